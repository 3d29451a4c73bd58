/*
 * Paints a background, then for each edge whose bit is set, a linear gradient from the edge colour
 * to the same colour at zero alpha, followed by a border line. Every value is read from the theme
 * at draw time.
 */
#include "ui/toolkit/FadeBox.h"

#include <cmath>

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

FadeBox::FadeBox(const IRECT& bounds, const std::string& style, int edges)
    : Widget(bounds, kNoParameter, nullptr), edges(edges)
{
    styleName = style;
}

IRECT FadeBox::OpaqueArea(IGraphics& g) const
{
    return theme(g).getColourOrDefault(styleName + "_bg", COLOR_TRANSPARENT).A == 255
             ? mRECT.GetPixelInner(g.GetTotalScale())
             : IRECT();
}

void FadeBox::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    const float fade = style.getValueOrDefault(styleName + "_fade", 0.f);
    const float fadeSize = style.getValueOrDefault(styleName + "_fade_size", 0.1f);
    const float border = style.getValueOrDefault(styleName + "_border", 0.f);
    const IColor bg = style.getColourOrDefault(styleName + "_bg", COLOR_TRANSPARENT);
    if (bg.A > 0)
        g.FillRect(bg, mRECT);

    const int level = fade > 0 ? 255 : 0;
    // The magnitude of _fade is the edge alpha and its sign picks white or black, so -128 gives
    // half-transparent black.
    const IColor edge((int)std::fabs(fade), level, level, level);
    const IColor clear(0, level, level, level);
    const bool fades = fade != 0 && fadeSize > 0;
    const IColor borderColour = style.getColourOrDefault(styleName + "_border", COLOR_TRANSPARENT);
    // Lines are centred half a border width inside the edge, so the whole stroke stays within the
    // rectangle; the fade starts there too.
    const float b = border / 2;
    const IRECT& r = mRECT;

    struct Side { int bit; float x1, y1, x2, y2; float lx1, ly1, lx2, ly2; };
    const Side sides[] = {
        {kLeft, r.L + b, r.T, r.L + fadeSize, r.T, r.L + b, r.T, r.L + b, r.B},
        {kRight, r.R - b, r.T, r.R - fadeSize, r.T, r.R - b, r.T, r.R - b, r.B},
        {kTop, r.L, r.T + b, r.L, r.T + fadeSize, r.L, r.T + b, r.R, r.T + b},
        {kBottom, r.L, r.B - b, r.L, r.B - fadeSize, r.L, r.B - b, r.R, r.B - b},
    };
    for (const Side& s : sides)
    {
        if (!(edges & s.bit))
            continue;
        if (fades)
        {
            g.PathClear();
            g.PathRect(r);
            // The whole rectangle is filled once per side, with the gradient axis running inward
            // from that side.
            g.PathFill(IPattern::CreateLinearGradient(s.x1, s.y1, s.x2, s.y2, {edge, 0.f}, {clear, 1.f}));
        }
        if (border > 0)
            g.DrawLine(borderColour, s.lx1, s.ly1, s.lx2, s.ly2, nullptr, border);
    }
}
