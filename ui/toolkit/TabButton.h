#pragma once
// A tab header: its label on a filled rectangle (styleName + "_bg", "_text"); every press fires
// the action. The editor sets styleName and textSize after construction. UI thread.

#include "ui/toolkit/Widget.h"

class TabButton : public Widget
{
public:
    TabButton(const iplug::igraphics::IRECT& bounds, const std::string& label, const std::string& font,
              iplug::igraphics::IActionFunction action);

    std::string label;
    std::string font;      // a font name registered with the graphics context
    float textSize = 0.f;  // 0 or less: 0.8 x the height

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
};
