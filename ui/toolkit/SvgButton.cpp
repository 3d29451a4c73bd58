/*
 * Draws theme-coloured pictures: fitSvgInsideRect sizes each picture, SvgButton paints a box or
 * one of two icons by its value and pressed state, SvgView tints a passive picture, SimpleRect
 * fills one colour, and PathArray turns a flat coordinate list into closed Bézier paths.
 * SvgButton's mouse handlers set pressed and dragDelta before firing the action, so the action can
 * read them. Draw records the value it showed, so update can tell when it was changed from
 * outside.
 */
#include "ui/toolkit/SvgButton.h"

#include <algorithm>
#include <cstdio>

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

IRECT fitSvgInsideRect(const ISVG& svg, const IRECT& r, float scale)
{
    const float w = svg.W(), h = svg.H();
    // A picture that failed to parse has no size: nothing to fit, nothing to draw.
    if (!(w > 0.f) || !(h > 0.f))
        return IRECT(r.MW(), r.MH(), r.MW(), r.MH());
    // Example: a 100 x 50 picture in a 200 x 200 rectangle at the origin, at scale 0.8, gives k =
    // min(2, 4) x 0.8 = 1.6 and a 160 x 80 area at (20, 60, 180, 140).
    const float k = std::min(r.W() / w, r.H() / h) * scale;
    const float cw = k * w, ch = k * h;
    return IRECT(r.MW() - cw / 2.f, r.MH() - ch / 2.f, r.MW() + cw / 2.f, r.MH() + ch / 2.f);
}

SvgButton::SvgButton(const IRECT& bounds, const ISVG& picture, const std::string& style, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), icon(picture), iconOn(picture),
      iconRect(fitSvgInsideRect(picture, bounds, 0.8f)), boxRect(bounds)
{
    styleName = style;
}

void SvgButton::setScale(float s)
{
    iconRect = fitSvgInsideRect(icon, GetRECT(), s);
}

void SvgButton::OnMouseDown(float, float, const IMouseMod&)
{
    pressed = 1;
    dragDelta = 0.f;
    // SetDirty(true) fires the action, which sees pressed set and no drag.
    SetDirty(true);
}

void SvgButton::OnMouseDrag(float, float, float, float dY, const IMouseMod&)
{
    if (!dragMode)
        return;
    // This is the dY of this event only, not the total since the press.
    dragDelta = dY;
    SetDirty(true);
}

void SvgButton::OnMouseUp(float, float, const IMouseMod&)
{
    pressed = 0;
    dragDelta = 0.f;
    // In drag mode the release fires the action too, with pressed and dragDelta already back at 0.
    SetDirty(dragMode != 0);
}

void SvgButton::update()
{
    // shownValue is the value last drawn, cut to an int; a value set from outside redraws without
    // firing the action.
    if (GetValue() != (double)shownValue)
        SetDirty(false);
}

void SvgButton::Draw(IGraphics& g)
{
    const IRECT r = GetRECT();
    if (r.W() * r.H() < 0.1f)
        return;
    const StyleData& style = theme(g);
    const std::string& N = styleName;
    shownValue = (int)GetValue();
    const std::string suffix = GetValue() > 0.0 ? "_on" : "_off";

    IColor picture;
    if (look == kTwoIconLook)
    {
        picture = style.getColour(N + suffix);
        const ISVG& svg = shownValue != 0 ? iconOn : icon;
        if (iconRect.W() > 0.f && iconRect.H() > 0.f)
            g.DrawSVG(svg, iconRect, nullptr, &picture, &picture);
    }
    else
    {
        IColor fill = style.getColourOrDefault(N + "_bg" + suffix, IColor(0, 0, 0, 0));
        picture = style.getColour(N + "_icon" + suffix);
        const IColor border = style.getColour(N + "_border" + suffix);
        if (pressed)
        {
            // A press darkens the fill and the icon to 70%; dimming then halves the icon's alpha.
            fill = scaledRGB(fill, 0.7f);
            picture = scaledRGB(picture, 0.7f);
        }
        picture = scaledAlpha(picture, dimmed ? 0.5f : 1.f);
        float c = style.getValueOrDefault(N + "_corner", 0.f);
        // A negative corner is a fraction of the box: -1 gives fully rounded ends.
        if (c < 0.f)
            c = -c * std::min(boxRect.W(), boxRect.H()) / 2.f;
        g.FillRoundRect(fill, boxRect, c);
        g.DrawRoundRect(border, boxRect.GetPadded(-0.5f), c, nullptr, 1.f);
        if (iconRect.W() > 0.f && iconRect.H() > 0.f)
            g.DrawSVG(icon, iconRect, nullptr, &picture, &picture);
    }
    if (!label.empty())
    {
        // The label takes the picture colour as set above, including any press and dimming
        // adjustments in the box look.
        const IText font(0.8f * labelRect.H(), picture, "mainFont");
        g.DrawText(font, label.c_str(), labelRect);
    }
}

SvgView::SvgView(const IRECT& bounds, const ISVG& picture, const std::string& style, float s)
    : Widget(bounds, kNoParameter, nullptr), svg(picture), scale(s)
{
    styleName = style;
}

void SvgView::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    const IColor fill = style.getColourOrDefault(styleName + "_bg", IColor(0, 0, 0, 0));
    if (fill.A > 0)
        g.FillRect(fill, GetRECT());
    // The picture is tinted with the colour stored under the style name itself.
    const IColor colour = style.getColour(styleName);
    const IRECT where = fitSvgInsideRect(svg, GetRECT(), scale);
    if (where.W() > 0.f && where.H() > 0.f)
        g.DrawSVG(svg, where, nullptr, &colour, &colour);
}

SimpleRect::SimpleRect(const IRECT& bounds, const std::string& key) : IControl(bounds), colourKey(key) {}

void SimpleRect::Draw(IGraphics& g)
{
    g.FillRect(StyleOwner::getStyleOrEmpty(g).getColour(colourKey), GetRECT());
}

void PathArray::Draw(IGraphics& g) const
{
    const int n = (int)starts.size();
    if (n < 2)
        return;
    const int size = (int)coords.size();
    // starts holds n entries, giving n - 1 paths; path k uses coords from starts[k] up to starts[k
    // + 1]. Example: starts {0, 8} with 8 coords gives a move to (c0, c1), one cubic from c2 to
    // c7, then a close.
    for (int k = 0; k + 1 < n; ++k)
    {
        const int s = starts[(size_t)k];
        const int end = std::min(starts[(size_t)(k + 1)], size);
        // A path that starts outside the list or lacks a full first point is skipped.
        if (s < 0 || s + 1 >= size)
            continue;
        g.PathMoveTo(coords[(size_t)s], coords[(size_t)(s + 1)]);
        // Six coordinates a segment: two control points and the end point.
        for (int i = s + 2; i < end && i + 5 < size; i += 6)
            g.PathCubicTo(coords[(size_t)i], coords[(size_t)(i + 1)], coords[(size_t)(i + 2)],
                                coords[(size_t)(i + 3)], coords[(size_t)(i + 4)], coords[(size_t)(i + 5)]);
        g.PathClose();
    }
}

void PathArray::fromSvgString(const char* text)
{
    std::printf("TODO: implement this: %s\n", text ? text : "");
}
