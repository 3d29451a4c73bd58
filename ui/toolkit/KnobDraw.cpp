// KnobWidget::Draw: one knob in the look of its Type. Every colour and number is read from the
// theme at every drawing, under the style prefix S plus a suffix.

#include <cmath>

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/InsetBox.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/ControlClock.h"

using namespace iplug::igraphics;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kSweep = 0.75f;  // the rotary sweep: 270 of 360 degrees, centred at twelve o'clock

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : std::min(v, hi);
}

// Degrees, clockwise from twelve o'clock: -135 at 0, +135 at 1.
float sweepDegrees(float t)
{
    return (kSweep * t - 0.375f) * 360.f;
}

// A theme strength above 1 is an alpha on the 0..255 scale, up to 1 a fraction of it.
float strength(float v)
{
    // Exactly 1 still counts as a fraction: 1 gives 255, 0.5 gives 127.5, and 200 stays 200.
    return v > 1.f ? v : v * 255.f;
}

const IColor kTransparent(0, 0, 0, 0);

// A bar from fraction a to b of the box, at least n wide and never left of the box.
IRECT barRect(const IRECT& box, float a, float b, float n)
{
    const float xa = box.L + box.W() * a;
    const float xb = box.L + box.W() * b;
    // Example: box L = 0, W = 100, a = b = 0.5, n = 4 gives xa = xb = 50, left = 48 and right =
    // 52, so an empty span still shows a bar 4 wide around its point.
    const float left = std::max(std::min((xa + xb) / 2.f - n / 2.f, xa), box.L);
    const float right = std::max(left + n, xb);
    return IRECT(left, box.T, right, box.B);
}
} // namespace

void KnobWidget::Draw(IGraphics& g)
{
    const IRECT r = GetRECT();
    // An early return leaves lastFrameTime untouched, so the first drawing after it sees a large
    // dt and the pointer jumps to the value.
    if (!enabled || !param || r.W() < 0.1f || r.H() < 0.1f)
        return;
    const StyleData& style = theme(g);
    const std::string& S = styleName;
    const double now = controlSecond(*this);
    const float w = r.W(), h = r.H();

    const float u = clampf(position(), 0.f, 1.f);
    const bool m = param->isShownModulated();
    // d drives the track and the modulation marks, while u, directly or through drawnValue, drives
    // the pointer, the slider knob and the background tint.
    const float d = shownPositionOf();

    // Line height is textHeight when it is non-negative, else textSize + 2, so a 12-point text
    // gives H = 14.
    const int H = (int)(textHeight >= 0 ? (float)textHeight : textSize + 2.f);
    const bool tall = h > 2.5f * (float)H;
    const bool swap = dragging && type == kRotary && !showValue;
    const bool drawLabel = showLabel && !swap && type != kValueBox;
    bool drawValue = swap || showValue;
    const bool over = GetMouseIsOver();

    IColor bg = style.getColourOrDefault(S + "_bg", kTransparent);
    const IColor mod = style.getColourOrDefault(S + "_mod", kTransparent);
    IColor on = style.getColourOrDefault(trackColourKey.empty() ? S + "_track_on" : trackColourKey, kTransparent);
    const IColor off = style.getColourOrDefault(S + "_track_off", kTransparent);
    const float c = style.getValueOrDefault(S + "_corner", 0.f);
    // The track colour is drawn unchanged only while dragging; otherwise scaledAlpha with 0.8 is
    // applied.
    if (!dragging)
        on = scaledAlpha(on, 0.8f);

    // Background, lightening or darkening with the value.
    const float toBg = style.getValueOrDefault(S + "_value_to_bg", 0.f);
    if (toBg != 0.f)
    {
        // Example: _value_to_bg = -0.4 gives a = 102, a black of alpha 102, and bg is mixed toward
        // it by u, so the background darkens as the value rises.
        const int a = (int)(std::fabs(toBg) * 255.f);
        const IColor x = toBg > 0.f ? IColor(a, 255, 255, 255) : IColor(a, 0, 0, 0);
        bg = lerp(bg, x, u);
    }
    if (bg.A > 0)
        g.FillRoundRect(bg, r, c);

    const float b = style.getValueOrDefault(S + "_border", 0.f);
    drawInsetBox(g, style, S, r, c, b, style.getColourOrDefault(S + "_border", kTransparent));

    // The pointer follows the value at a limited speed; the first drawing jumps.
    const float dt = (float)(now - lastFrameTime);
    lastFrameTime = now;
    // The pointer moves at most dt × drawSpeed per drawing: with drawSpeed 4 and 0.05 s between
    // drawings, that is 0.2 of the range.
    drawnValue = clampf(u, drawnValue - dt * drawSpeed, drawnValue + dt * drawSpeed);

    float a0 = 0.f, a1 = d, e0 = 0.f, e1 = drawnValue;
    const bool centred = centredDisplay && param->isCentered();
    // Centred example: d = 0.3 gives a0 = 0.29 and a1 = 0.5, a span from the value to the middle;
    // d = 0.5 gives 0.49 to 0.51.
    if (centred)
    {
        // Arcs and bars grow from the middle, at least 0.01 wide on each side.
        a0 = clampf(d - 0.01f, 0.f, 0.5f);
        a1 = clampf(d + 0.01f, 0.5f, 1.f);
        e0 = clampf(drawnValue - 0.01f, 0.f, 0.5f);
        e1 = clampf(drawnValue + 0.01f, 0.5f, 1.f);
    }

    IRECT labelBox, box;
    if (type == kLabelBeside || type == kLabelBesidePlain)
    {
        labelBox = IRECT(r.L, r.T, r.L + w / 2.f, r.B);
        box = IRECT(r.L + w / 2.f, r.T, r.R, r.B);
    }
    else if (type == kVerticalBar)
        box = IRECT(r.L + 4.f, r.MH() - H / 2.f, r.R - 4.f, r.MH() + H / 2.f);
    else
    {
        labelBox = IRECT(r.L, r.B - H, r.R, r.B);
        // The value box moves up one line only when a label is drawn and the type is not rotary;
        // otherwise it takes the bottom line.
        const float y = drawLabel && type != kRotary ? r.B - H : r.B;
        box = IRECT(r.L + 2.f, y - H, r.R - 2.f, y);
    }
    if (valueBoxHeight >= 0.f)
    {
        const float mid = box.MH();
        box.T = mid - valueBoxHeight / 2.f;
        box.B = mid + valueBoxHeight / 2.f;
    }
    box.R -= valueRightInset;

    if (type == kVerticalBar)
    {
        // Clipped to the control so the rounded track takes the control's shape; an empty
        // rectangle lifts the clip afterwards.
        g.PathClipRegion(r);
        const float radius = std::min(w / 2.f, 2.f);
        const IColor valueBg = style.getColourOrDefault(S + "_value_bg", kTransparent);
        if (valueBg.A > 0)
            g.FillRoundRect(valueBg, r, radius);
        if (showTrack)
        {
            // Reaches below the rectangle so that the clip cuts its lower corners square.
            const IRECT bar(r.L, r.B - h * a1, r.R, centred ? r.B - h * a0 : r.B + 4.f);
            // With centred values h = 100, a0 = 0.29 and a1 = 0.5, the bar runs from 50 to 29
            // above the bottom edge.
            g.FillRoundRect(scaledAlpha(on, barAlpha), bar, radius);
        }
        if (m)
            g.FillCircle(mod, r.L + 5.f, r.T + 5.f, 2.f);
        g.PathClipRegion(IRECT());
        drawValue = drawValue && (over || dragging);
    }

    if (drawLabel)
    {
        std::string text = getLabel();
        if (style.getValueOrDefault(S + "_uppercase", 0.f) > 0.f)
            text = StyleData::toUpper(text);
        const IText font(textSize, style.getColour(S + "_label"), labelFont.c_str(),
                         (EAlign)labelAlign);
        g.DrawText(font, text.c_str(), labelBox.GetPadded(-textInset));
    }

    if (drawValue)
    {
        char text[64] = {};
        param->getDesc(text, (int)sizeof(text));
        text[sizeof(text) - 1] = 0;
        const IColor valueBg = style.getColourOrDefault(S + "_value_bg", kTransparent);
        // The value background is drawn only when the box is shorter than the control or the
        // control has no background of its own.
        if ((h > box.H() || bg.A == 0) && valueBg.A > 0)
            g.FillRoundRect(valueBg, box, 2.f);
        if (type == kValueOverLabel || type == kLabelBeside)
        {
            const float n = std::max(2.f * c, 1.f);
            const bool hoverMod = m && over;
            if (showTrack)
                g.FillRoundRect(hoverMod ? scaledAlpha(on, 0.5f) : on, barRect(box, a0, a1, n), c);
            // When the control is hovered and modulated, the half-alpha solid bar shows the
            // modulated position d and this outline shows the pointer position drawnValue.
            if (hoverMod && showTrack)
                g.DrawRoundRect(on, barRect(box, e0, e1, n), c, nullptr, 2.f);
        }
        const IText font(textSize, style.getColour(S + "_value"), valueFont.c_str(),
                         (EAlign)valueAlign);
        g.DrawText(font, text, box.GetPadded(-textInset));
    }

    if (type >= kValueOverLabel && m && mod.A > 0)
        g.FillCircle(mod, box.L + 4.f, box.T + 4.f, 2.f);

    const float t = drawLabel || drawValue ? (float)H : 0.f;
    // Centre line for the slider and the rotary, 54% down the height left after one text line: h =
    // 60 and H = 14 with text give yc = T + 24.84.
    const float yc = r.T + (h - t) * 0.54f;

    if (type == kSlider)
    {
        const IColor line = style.getColour(S + "_line");
        const IColor fill = style.getColour(S + "_fill");
        const float radius = 0.3f * h;
        // Example: h = 40 gives radius 12 and pad 16, so a 200-wide control gets a 168-long line.
        const float pad = (float)((int)radius + 4);
        const float x0 = r.L + pad;
        const float len = w - 2.f * pad;
        g.DrawLine(line, x0, yc, x0 + len, yc, nullptr, 1.f);
        g.FillCircle(line, x0 + drawnValue * len, yc, radius);
        g.FillCircle(fill, x0 + drawnValue * len, yc, radius - 1.5f);
        if (m)
            g.FillCircle(mod, x0 + d * len, yc, 0.6f * radius);
        sliderLength = len;
        // Returning here skips the valueBox update at the end, so a slider keeps its previous
        // valueBox.
        return;
    }

    if (type == kRotary && tall)
    {
        const float xc = r.MW();
        // Example: w = 60, h = 80 and H = 14 give ra = (60 - 2) / 2 = 29 for the track and rb = 25
        // for the body.
        const float ra = (std::min(w, h - (float)H) - 2.f) / 2.f;
        const float rb = ra - 4.f;
        const float shine = strength(style.getValueOrDefault(S + "_shine", 0.f));
        const float shadow = strength(style.getValueOrDefault(S + "_shadow", 0.f));
        const float fade = strength(style.getValueOrDefault(S + "_fade", 0.f));

        if (off.A > 0)
            g.DrawArc(off, xc, yc, ra, sweepDegrees(0.f), sweepDegrees(1.f), nullptr, 1.5f);
        if (on.A > 0 && showTrack)
            g.DrawArc(on, xc, yc, ra, sweepDegrees(a0), sweepDegrees(a1), nullptr, 1.5f);
        if (m)
        {
            // Same angle as sweepDegrees, in radians; sin for x and -cos for y put zero at twelve
            // o'clock and turn clockwise, since screen y grows downward.
            const float th = (kSweep * d - 0.375f) * 2.f * kPi;
            g.FillCircle(mod, xc + ra * std::sin(th), yc - ra * std::cos(th), 1.2f);
        }
        if (shadow > 0.f)
        {
            // The shadow sits below the knob by 0.6 of rb, capped at 9, and fades from its alpha
            // at half of its 1.2 rb radius to clear.
            const float cy = yc + 0.6f * std::min(rb, 15.f);
            g.PathCircle(xc, cy, 1.2f * rb);
            g.PathFill(IPattern::CreateRadialGradient(xc, cy, 1.2f * rb, IColorStop{IColor((int)shadow, 0, 0, 0), 0.5f},
                                                      IColorStop{IColor(0, 0, 0, 0), 1.f}));
        }
        const IColor fill = style.getColourOrDefault(S + "_fill", kTransparent);
        if (fill.A > 0)
        {
            // Darker lower left, lighter upper right.
            const float k = 0.7071f * rb;
            g.PathCircle(xc, yc, rb);
            g.PathFill(IPattern::CreateLinearGradient(xc - k, yc + k, xc + k, yc - k,
                                                      IColorStop{addRGB(fill, (int)(-fade / 2.f)), 0.f},
                                                      IColorStop{addRGB(fill, (int)(fade / 2.f)), 1.f}));
        }
        const IColor edge = style.getColourOrDefault(S + "_edge", kTransparent);
        if (shine > 0.f || edge.A > 0)
        {
            const IColor top = edge.A > 0 ? addRGB(edge, (int)(shine / 2.f)) : IColor((int)shine, 255, 255, 255);
            const IColor bottom = edge.A > 0 ? addRGB(edge, (int)(-shine / 2.f)) : IColor((int)shine, 0, 0, 0);
            g.PathCircle(xc, yc, rb - 0.49f);
            g.PathStroke(verticalGradient(xc, yc - rb, top, yc + rb, bottom), 0.7f);
        }
        // The notch runs from half to all of rn along the pointer angle: rb = 25 gives rn = 22.75,
        // a line from 11.375 to 22.75 out.
        const float rn = 0.95f * rb - 1.f;
        const float phi = (kSweep * drawnValue - 0.375f) * 2.f * kPi;
        g.DrawLine(style.getColourOrDefault(S + "_notch", kTransparent), xc + 0.5f * rn * std::sin(phi),
                   yc - 0.5f * rn * std::cos(phi), xc + rn * std::sin(phi), yc - rn * std::cos(phi), nullptr, 1.2f);
    }

    valueBox = box;
}
