/*
 * Draws a Param's on/off ring and toggles the Param on each click; OnMouseDown marks the widget
 * dirty so the new state shows at once.
 */
#include "ui/toolkit/OnButton.h"

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

OnButton::OnButton(const IRECT& bounds, Param* param, const std::string& style)
    : Widget(bounds, kNoParameter, nullptr), param(param), style(style)
{
    // Double clicks count as single ones, so every click toggles.
    SetMouseDblAsSingleClick(true);
}

void OnButton::OnMouseDown(float, float, const IMouseMod&)
{
    if (!param)
        return;
    param->toggle();
    SetDirty(false);
}

void OnButton::Draw(IGraphics& g)
{
    if (!param)
        return;
    const float u = param->convertValToUnit(param->getEffective());
    const IColor c = theme(g).getColour(style + (u > 0.5f ? "_on" : "_off"));
    const float w = mRECT.W();
    const float t = 0.07f * w + 0.7f;
    // Example: w = 20 gives a stroke of 2.1 and a radius of 8.53.
    const float r = w / 2 - 0.7f * t;
    const float cx = mRECT.MW(), cy = mRECT.MH();
    g.DrawCircle(c, cx, cy, r, nullptr, t);
    g.DrawLine(c, cx, cy - r / 2, cx, cy + r / 2, nullptr, t);
}
