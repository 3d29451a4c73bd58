/*
 * Draws and handles the mouse for a track row's two controls: a numbered pad filled with a theme
 * colour plus an overlay tint, and a wave curve whose points swell with voice activity. addVoice
 * adds bumps to the activity array between frames. Each wave Draw calls swell, which mixes the
 * activity into the wave values and decays it by the time since the previous draw. curveEnd then
 * trims the silent tail before the curve is built from cubic segments. Colours come from the theme
 * at draw time.
 */
#include "ui/toolkit/DrumPad.h"

#include <cmath>
#include <cstdio>

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/ControlClock.h"

using namespace iplug::igraphics;

namespace
{
// Fallback for missing theme colours: with zero alpha, the alpha tests in WaveButton::Draw skip
// any layer that uses it.
const IColor kTransparent(0, 0, 0, 0);

float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

// The theme's "_over" (or other) variant of a colour when it defines one.
IColor variant(const StyleData& style, const std::string& key, const char* suffix, const IColor& plain)
{
    return style.getColourOrDefault(key + suffix, plain);
}
} // namespace

DrumTrackUI::DrumTrackUI(const IRECT& bounds, int index, int size, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), fontSize(size), trackIndex(index)
{
    styleName = "track_";
}

void DrumTrackUI::OnMouseDown(float, float, const IMouseMod&)
{
    pressed = 1;
    SetDirty(true);
}

void DrumTrackUI::OnMouseUp(float, float, const IMouseMod&)
{
    pressed = 0;
    SetDirty(false);
}

IColor DrumTrackUI::fillColour(const StyleData& style) const
{
    static const char* const kOverlayKeys[] = {"track_overlay_off", "track_overlay_neutral", "track_overlay_on"};
    const IColor fill = style.getColourOrDefault(colourKey, kTransparent);
    // An overlay state outside 0..2 falls back to the off overlay, which keeps the table index in
    // range.
    const int state = overlayState >= 0 && overlayState <= 2 ? overlayState : 0;
    return blend(fill, style.getColourOrDefault(kOverlayKeys[state], kTransparent));
}

IRECT DrumTrackUI::OpaqueArea(IGraphics& g) const
{
    // Only a fill with alpha 255 claims the rectangle, shrunk to whole pixels at the current
    // scale; a translucent fill returns an empty rectangle.
    return fillColour(theme(g)).A == 255 ? mRECT.GetPixelInner(g.GetTotalScale()) : IRECT();
}

void DrumTrackUI::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    const IRECT r = GetRECT();
    g.FillRect(fillColour(style), r);

    IColor text = style.getColour(styleName + "text");
    if (muted)
        text = scaledAlpha(text, style.getValueOrDefault(styleName + "mute_alpha", 0.5f));
    char number[16];
    // Tracks count from one on screen, so trackIndex 0 prints "1".
    std::snprintf(number, sizeof(number), "%d", trackIndex + 1);
    // The number sits in the top right corner.
    const IRECT box(r.R - (float)fontSize, r.T, r.R, r.T + 1.4f * (float)fontSize);
    // A null fontName falls back to the named Roboto face.
    const IText font((float)fontSize, text, fontName ? fontName : "Roboto-Regular");
    g.DrawText(font, number, box);
}

WaveButton::WaveButton(const IRECT& bounds, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), activity(kMaxPoints, 0.f)
{
    styleName = "wave";
    wave.reserve(kMaxPoints);
    // A quick second click arrives as another press, so each tap sounds the pad.
    SetMouseDblAsSingleClick(true);
}

void WaveButton::OnMouseDown(float, float, const IMouseMod&)
{
    pressed = 1;
    SetDirty(true);
}

void WaveButton::OnMouseUp(float, float, const IMouseMod&)
{
    pressed = 0;
    SetDirty(true);
}

void WaveButton::OnMouseOver(float, float, const IMouseMod&)
{
    over = 1;
    SetDirty(false);
}

void WaveButton::OnMouseOut()
{
    over = 0;
    SetDirty(false);
}

void WaveButton::setMute(bool mute)
{
    // An unchanged state returns before marking the control dirty, so repeated calls each frame
    // cause no redraw.
    if ((muted != 0) == mute)
        return;
    muted = mute ? 1 : 0;
    SetDirty(false);
}

void WaveButton::addVoice(float position, float width, float amount)
{
    const int n = points();
    // With 64 points, position 0.5 and width 0, c is 32 and hw is 2, so points 31 to 34 get t of
    // -0.5, 0, 0.5 and 1 and weights 0.5625, 1, 0.5625 and 0; while active, point 31 is clamped to
    // t 0 and gets weight 1.
    const float c = position * (float)n;
    const float hw = width * (float)n / 60.f + 2.f;
    // While the curve is already animated only the side after the voice tapers, so a moving voice
    // leaves a trail behind it.
    const float lo = active ? 0.f : -100.f;
    // Truncation and the two clamps keep the range inside 0..n; with no wave points, the loop does
    // not run.
    const int first = std::max((int)(c - hw + 1.f), 0);
    const int end = std::min((int)(c + hw + 1.f), n);
    for (int i = first; i < end; ++i)
    {
        const float t = std::max((float)i - c, lo) / hw;
        const float k = 1.f - t * t;
        activity[(size_t)i] += amount * k * k;
    }
    SetDirty(false);
}

float WaveButton::swell(std::vector<float>& values, double now)
{
    const int n = points();
    // Decay is exponential in the elapsed time: 16 ms between draws gives exp(-0.2), about 0.82.
    // Because lastDrawTime starts at -100, the first draw uses any earlier activity and then
    // decays it almost to zero.
    const float decay = (float)std::exp(-(now - lastDrawTime) / kDecaySeconds);
    lastDrawTime = now;
    values.assign((size_t)n, 0.f);
    float sum = 0.f;
    bool any = false;
    for (int i = 0; i < n; ++i)
    {
        const float w = wave[(size_t)i];
        float& a = activity[(size_t)i];
        // The swell grows with activity but is damped by the wave level: w 0.5 and a 1 add 0.25,
        // giving 0.75. A point with zero wave never swells.
        const float extra = a * w / (2.f * w + 1.f);
        values[(size_t)i] = w + extra;
        sum += extra;
        any = any || a > 0.f;
        // Subtracting a fixed 0.001 brings the activity to exactly zero in finite time, which lets
        // active fall back to 0.
        a = std::max(decay * a - 0.001f, 0.f);
    }
    active = any ? 1 : 0;
    return sum;
}

float WaveButton::curveEnd(const std::vector<float>& values)
{
    const int n = (int)values.size();
    float total = 0.f;
    // Walking from the end, the values {0.5, 0.03, 0} add 0 and then 0.0009, both below 0.001. At
    // point 0 the energy 0.25 crosses the limit, giving an end of 1 - 0.0001/0.25 = 0.9996.
    for (int k = n - 1; k >= 0; --k)
    {
        const float e = values[(size_t)k] * values[(size_t)k];
        if (total + e > 0.001f)
            return (float)(k + 1) - (0.001f - total) / e;
        total += e;
    }
    return (float)n;
}

void WaveButton::Draw(IGraphics& g)
{
    // Returning here keeps n at least 1 for the division by n and the reads of v[0] below.
    if (wave.empty())
        return;
    const StyleData& style = theme(g);
    const IRECT r = GetRECT();
    IColor boxFill = style.getColourOrDefault("wavebox_fill", kTransparent);
    IColor boxBorder = style.getColourOrDefault("wavebox_border", kTransparent);
    IColor curveFill = style.getColourOrDefault("wave_fill", kTransparent);
    IColor curveBorder = style.getColourOrDefault("wave_border", kTransparent);
    if (over)
    {
        boxFill = variant(style, "wavebox_fill", "_over", boxFill);
        boxBorder = variant(style, "wavebox_border", "_over", boxBorder);
        curveFill = variant(style, "wave_fill", "_over", curveFill);
        curveBorder = variant(style, "wave_border", "_over", curveBorder);
    }
    if (pressed)
        boxFill = variant(style, "wavebox_fill", "_down", boxFill);
    if (muted)
    {
        const float alpha = style.getValueOrDefault("track_mute_alpha", 0.5f);
        curveFill = scaledAlpha(curveFill, alpha);
        curveBorder = scaledAlpha(curveBorder, alpha);
    }
    const float corner = style.getValueOrDefault("wavebox_corner", 0.f);
    const float boxBorderWidth = style.getValueOrDefault("wavebox_border", 0.f);
    const float curveBorderWidth = style.getValueOrDefault("wave_border", 0.f);
    const float pad = style.getValueOrDefault("wave_padding", 4.f);

    if (boxFill.A > 0)
        g.FillRoundRect(boxFill, r, corner);
    if (boxBorder.A > 0 && boxBorderWidth > 0.f)
        g.DrawRoundRect(boxBorder, r.GetPadded(-boxBorderWidth / 2.f), corner, nullptr, boxBorderWidth);

    const int n = points();
    const float x0 = r.L + pad;
    const float baseline = r.B - pad;
    const float height = r.H() - 2.f * pad;
    const float dx = (r.W() - 2.f * pad) / (float)n;

    std::vector<float> v;
    const float sum = swell(v, controlSecond(*this));
    if (sum > 0.001f)
    {
        IColor play = style.getColourOrDefault("wave_fill_play", kTransparent);
        // The play tint's alpha follows the average swell. With 64 points, a sum of 4 gives 4*4/64
        // = 0.25 of the theme's alpha, and the full alpha is reached at an average of 0.25.
        play.A = (int)((float)play.A * std::min(4.f * sum / (float)n, 1.f));
        curveFill = blend(curveFill, play);
    }

    const float end = curveEnd(v);
    auto y = [&](float value) { return baseline - clamp01(value) * height; };
    // The tangent at each point is a central difference inside the curve, a one-sided difference
    // at the last point, and v[0] itself at the first point, where the curve rises from the
    // baseline.
    auto slope = [&](int j) {
        if (j == 0)
            return v[0];
        const int next = std::min(j + 1, n - 1);
        return (v[(size_t)next] - v[(size_t)(j - 1)]) / (float)(next - (j - 1));
    };
    g.PathClear();
    g.PathMoveTo(x0, baseline);
    g.PathLineTo(x0, y(v[0]));
    // Control points sit a third of the way along each segment, offset by the tangent divided by
    // three; segments stop once the next point lies past the trimmed end.
    for (int i = 0; i + 1 < n && (float)(i + 1) < end; ++i)
    {
        const float xi = x0 + (float)i * dx;
        g.PathCubicTo(xi + dx / 3.f, y(clamp01(v[(size_t)i] + slope(i) / 3.f)), xi + 2.f * dx / 3.f,
                            y(clamp01(v[(size_t)(i + 1)] - slope(i + 1) / 3.f)), xi + dx, y(v[(size_t)(i + 1)]));
    }
    // The path closes down to the baseline at the fractional end, not at the last point.
    g.PathLineTo(x0 + end * dx, baseline);
    g.PathClose();
    const bool stroke = curveBorderWidth != 0.f && curveBorder.A != 0;
    if (curveFill.A != 0)
    {
        IFillOptions fill;
        fill.mPreserve = stroke;  // the border strokes the same path
        g.PathFill(IPattern(curveFill), fill);
    }
    if (stroke)
        g.PathStroke(IPattern(curveBorder), curveBorderWidth);
}
