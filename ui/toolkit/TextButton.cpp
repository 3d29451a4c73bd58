/*
 * Draws a styled text button whose colours follow its toggle state, and handles presses itself. A
 * mouse-down flips a toggle's value, calls action with the button and redraws without firing the
 * framework's action.
 */
#include "ui/toolkit/TextButton.h"

#include <algorithm>

#include "foundation/StringUtils.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"

using namespace iplug::igraphics;

TextButton::TextButton(const IRECT& bounds, const std::string& text, const std::string& style, Action action,
                       int toggle)
    : Widget(bounds, kNoParameter, nullptr), toggle(toggle), action(std::move(action)), text(text)
{
    styleName = style;
    // Double clicks arrive as single presses, so quick clicks each toggle.
    SetMouseDblAsSingleClick(true);
}

void TextButton::OnMouseDown(float, float, const IMouseMod&)
{
    pressed = true;
    if (toggle)
        SetValue(GetValue() == 0 ? 1 : 0);
    if (action)
        action(this);
    SetDirty(false);
}

void TextButton::OnMouseUp(float, float, const IMouseMod&)
{
    pressed = false;
    SetDirty(false);
}

void TextButton::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    std::string state = styleName;
    if (toggle)
        state += (int)GetValue() != 0 ? "_on" : "_off";

    const IColor bg = style.getColourOrDefault(state + "_bg", COLOR_TRANSPARENT);
    const IColor borderColour = style.getColourOrDefault(state + "_border", COLOR_TRANSPARENT);
    // Corner and border width come from styleName alone, not from the state prefix.
    const float corner = style.getValueOrDefault(styleName + "_corner", 0.f);
    const float border = style.getValueOrDefault(styleName + "_border", 0.f);

    if (bg.A > 0)
        g.FillRoundRect(scaledRGB(bg, 1.f - 0.3f * (float)pressed), mRECT, corner);
    if (border > 0 && borderColour.A >= 1)
        g.DrawRoundRect(borderColour, mRECT.GetPadded(-border / 2), corner, nullptr, border);

    const std::vector<std::string> lines = splitString(text, std::string("\n"));
    // Each line gets an equal share of the height: a 40-high button with two lines gives 20 each
    // and automatic text of 16.
    const float h = mRECT.H() / (float)lines.size();
    // A null font is the framework's default, "Roboto-Regular".
    IText textStyle(textSize >= 0 ? textSize : 0.8f * h, style.getColour(state + "_text"), font);
    float widest = 0;
    for (const std::string& line : lines)
    {
        IRECT r = mRECT;
        widest = std::max(widest, g.MeasureText(textStyle, line.c_str(), r));
    }
    // All lines shrink by one factor so the widest fits with 1 pixel spare on each side: widest
    // 120 in width 102 scales the size by 100/120.
    if (widest > mRECT.W() - 2)
        textStyle.mSize *= (mRECT.W() - 2) / widest;
    for (size_t i = 0; i < lines.size(); ++i)
        g.DrawText(textStyle, lines[i].c_str(), IRECT(mRECT.L, mRECT.T + i * h, mRECT.R, mRECT.T + (i + 1) * h));
}
