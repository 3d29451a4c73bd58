/*
 * Draws a tab header as a filled rectangle with its label, and fires the action on each press
 * through SetDirty(true).
 */
#include "ui/toolkit/TabButton.h"

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

TabButton::TabButton(const IRECT& bounds, const std::string& label, const std::string& font, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), label(label), font(font)
{
}

void TabButton::OnMouseDown(float, float, const IMouseMod&)
{
    SetDirty(true);
}

void TabButton::Draw(IGraphics& g)
{
    // A tab squeezed to no width draws nothing.
    if (mRECT.W() <= 0)
        return;
    const StyleData& style = theme(g);
    g.FillRect(style.getColourOrDefault(styleName + "_bg", COLOR_TRANSPARENT), mRECT);
    // Automatic size example: a 30-pixel-high tab gets 24-point text.
    const float size = textSize > 0 ? textSize : 0.8f * mRECT.H();
    g.DrawText(IText(size, style.getColour(styleName + "_text"), font.c_str()), label.c_str(), mRECT);
}
