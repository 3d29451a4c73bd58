#pragma once
// A multi-line, word-wrapped text on the theme's styled box: the editor's help box. The text is
// wrapped greedily at spaces and line breaks for the box's width (splitTextLines); with resize,
// setString fits the box around the text at the control's top-left corner. UI thread.

#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit/Widget.h"

// Wraps text for the width of r as the context measures it with `text`; fills `lines` (cleared
// first) and returns the widest line's width. Lines break at spaces (the space at a break is
// dropped) and at line breaks (empty lines are dropped). A word wider than the width, with no
// space to break at, keeps a line of its own.
float splitTextLines(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& text, const std::string& str,
                     const iplug::igraphics::IRECT& r, std::vector<std::string>& lines);
// The same for any measure of a line's width.
float splitTextLines(const std::function<float(const std::string&)>& measure, const std::string& str, float width,
                     std::vector<std::string>& lines);

class TextBox : public Widget
{
public:
    TextBox(iplug::igraphics::IRECT bounds, const std::string& style, float textSize, float margin,
            float shadowSize);

    const char* font = "mainFont";
    float textSize;
    float margin;        // inset of the text inside the box
    float shadowSize;    // shadow feather of the box
    float shadowOffset;  // half the shadow size
    float lineHeight = 0.f;  // fixed by the first setString: 1.15 x the measured height of "Pp"
    float wrapWidth;
    iplug::igraphics::EVAlign valign = iplug::igraphics::EVAlign::Top;
    iplug::igraphics::IRECT box;  // where the box is drawn
    std::string text;
    std::vector<std::string> lines;

    // Stores and wraps the text; with resize, the box is laid around the text so that the text's
    // left edge stays at the control's left and its top, centre or bottom (valign) at its top.
    // Returns the control's bounds. Needs the control to be attached.
    iplug::igraphics::IRECT setString(const std::string& text, bool resize, iplug::igraphics::EVAlign valign);
    // Moves the control and its box so that the bounds' top-left corner is at (x, y).
    void setLeftTop(float x, float y);

    void Draw(iplug::igraphics::IGraphics& g) override;

private:
    iplug::igraphics::IText textStyle(const iplug::igraphics::IColor& colour) const;
};
