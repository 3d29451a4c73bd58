#pragma once
// A text on the theme's styled box (StyleData::drawRect with styleName); the text colour is
// styleName + "_text" (no text without it). Automatic size (textSize 0 or less) is 0.8 x the
// smaller side. With `clickable` set it fires its action on press and/or release. UI thread.

#include "ui/toolkit/Widget.h"

class StyledLabel : public Widget
{
public:
    using EAlign = iplug::igraphics::EAlign;
    using EVAlign = iplug::igraphics::EVAlign;

    StyledLabel(const iplug::igraphics::IRECT& bounds, const std::string& text, const std::string& style,
                float textSize, EAlign align, EVAlign valign, float margin, const std::string& font);

    std::string text;
    std::string font;       // "mainFont" when constructed with an empty name
    float textSize;         // 0 or less: automatic
    float margin;           // inset of the text inside the bounds
    float textAngle = 0.f;  // degrees
    EAlign align;
    EVAlign valign;
    bool clickable = false;
    bool fireOnPress = true;
    bool fireOnRelease = false;

    void Draw(iplug::igraphics::IGraphics& g) override;
    bool IsHit(float x, float y) const override;
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

    // Replaces the text and redraws.
    void setString(const std::string& s);
    // Where the text lies as measured (angle 0, size textSize or 0.8 x the height), inside the
    // bounds narrowed by the margin on the left and right. Needs the control to be attached.
    iplug::igraphics::IRECT getTextRect();
};
