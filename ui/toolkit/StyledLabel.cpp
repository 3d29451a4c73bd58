/*
 * Draws a label: the theme's styled box over the whole bounds, then the text inside the margin in
 * the style's text colour. When clickable is set, presses can fire the action, and setString swaps
 * the text.
 */
#include "ui/toolkit/StyledLabel.h"

#include <algorithm>

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

StyledLabel::StyledLabel(const IRECT& bounds, const std::string& text, const std::string& style, float textSize,
                         EAlign align, EVAlign valign, float margin, const std::string& font)
    : Widget(bounds, kNoParameter, nullptr), text(text), font(font.empty() ? "mainFont" : font), textSize(textSize),
      margin(margin), align(align), valign(valign)
{
    styleName = style;
}

void StyledLabel::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    // The box has a default corner of 0 and no shadow offset, so the theme's keys for styleName
    // decide the rest.
    style.drawRect(g, styleName, mRECT, 0.f, 0.f, -1.f);
    if (text.empty())
        return;
    const IColor colour = style.getColourOrDefault(styleName + "_text", COLOR_TRANSPARENT);
    if (colour.A == 0)
        return;
    // Automatic size example: a 100 x 30 label gets 0.8 x 30 = 24.
    const float size = textSize > 0 ? textSize : 0.8f * std::min(mRECT.W(), mRECT.H());
    const IText look(size, colour, font.c_str(), align, valign, textAngle);
    // The framework clips every control's drawing to its bounds.
    g.DrawText(look, text.c_str(), mRECT.GetPadded(-margin));
}

bool StyledLabel::IsHit(float x, float y) const
{
    return clickable && mTargetRECT.Contains(x, y);
}

void StyledLabel::OnMouseDown(float, float, const IMouseMod&)
{
    // SetDirty's argument decides whether this press fires the action; OnMouseUp does the same for
    // the release.
    SetDirty(fireOnPress);
}

void StyledLabel::OnMouseUp(float, float, const IMouseMod&)
{
    SetDirty(fireOnRelease);
}

void StyledLabel::setString(const std::string& s)
{
    text = s;
    SetDirty(false);
}

IRECT StyledLabel::getTextRect()
{
    IRECT r = mRECT.GetHPadded(-margin);
    if (IGraphics* g = GetUI())
    {
        const float size = textSize > 0 ? textSize : 0.8f * mRECT.H();
        // MeasureText writes the measured text area into r, which starts as the bounds narrowed by
        // the margin.
        g->MeasureText(IText(size, COLOR_BLACK, font.c_str(), align, valign, 0.f), text.c_str(), r);
    }
    return r;
}
