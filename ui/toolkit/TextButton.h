#pragma once
// A styled text button, optionally a toggle. Theme keys: the state prefix (styleName, plus
// "_on" / "_off" for a toggle) + "_bg", "_border" (colour), "_text"; styleName + "_corner" and
// "_border" (width). Lines of `text` are separated by "\n" and shrink together to fit the width.
// A press toggles the value (toggle mode) and calls `action` itself; the framework's action
// function is never fired. UI thread.

#include "ui/toolkit/Widget.h"

class TextButton : public Widget
{
public:
    using Action = std::function<void(TextButton* button)>;

    TextButton(const iplug::igraphics::IRECT& bounds, const std::string& text, const std::string& style,
               Action action, int toggle);

    int toggle;                      // non-zero: the button is a toggle (its value 0 or 1)
    const char* font = "mainFont";   // null: "Roboto-Regular"
    float textSize = -1.f;           // negative: 0.8 x the line height
    Action action;
    std::string text;
    bool pressed = false;            // between mouse-down and mouse-up

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
};
