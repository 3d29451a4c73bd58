/*
 * Draws a sunken box as three layers: a top shadow, an inset border and a bottom shine, each
 * taking its strength or width from the theme or the caller.
 */
#include "ui/toolkit/InsetBox.h"

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/StyleData.h"

using namespace iplug::igraphics;

IPattern verticalGradient(float x, float y0, const IColor& c0, float y1, const IColor& c1)
{
    return IPattern::CreateLinearGradient(x, y0, x, y1, IColorStop{c0, 0.f}, IColorStop{c1, 1.f});
}

void drawInsetBox(IGraphics& g, const StyleData& style, const std::string& name, const IRECT& box, float corner,
                  float border, const IColor& borderColour)
{
    // Theme values are fractions of full alpha, so 0.4 gives 102, and zero or less skips the
    // layer.
    const int shadow = (int)(255.f * style.getValueOrDefault(name + "_bg_shadow", 0.f));
    if (shadow > 0)
    {
        g.PathClear();
        g.PathRoundRect(box, corner);
        // The shadow is drawn before the border so the border lies over it, and it fades to
        // nothing 8 points below the top.
        g.PathFill(verticalGradient(box.L, box.T, IColor(shadow, 0, 0, 0), box.T + 8.f, IColor(0, 0, 0, 0)));
    }
    if (border > 0.f)
        g.DrawRoundRect(borderColour, box.GetPadded(-border / 2.f), corner, nullptr, border);
    const int shine = (int)(255.f * style.getValueOrDefault(name + "_bg_shine", 0.f));
    if (shine > 0)
    {
        g.PathClear();
        g.PathRoundRect(box, corner);
        g.PathStroke(verticalGradient(box.L, box.B, IColor(shine, 255, 255, 255), box.B - corner - 2.f,
                                      IColor(0, 255, 255, 255)),
                     border);
    }
}
