#pragma once
// A panel or frame drawn as the theme's styled box (StyleData::drawRect); while its value is above
// 0 it uses the second style `styleNameOn` (a selected tab or effect slot). With `clickable` set
// it takes presses inside its constructed bounds and fires its action; otherwise the mouse passes
// through it. A shadow widens the drawn bounds but never the hit rectangle. UI thread.

#include <string>

#include "platform/graphics/IControl.h"

class StyledRect : public iplug::igraphics::IControl
{
public:
    StyledRect(const iplug::igraphics::IRECT& bounds, const std::string& styleName, float shadowOffset,
               float shadowFeather);

    std::string styleName;
    std::string styleNameOn;   // empty: no second style
    float corner = -1.f;       // default corner radius when the theme has none
    float shadowOffset;
    float shadowFeather;
    bool clickable = false;
    iplug::igraphics::IRECT box;  // the box is always drawn here

    void Draw(iplug::igraphics::IGraphics& g) override;
    iplug::igraphics::IRECT OpaqueArea(iplug::igraphics::IGraphics& g) const override;
    bool IsHit(float x, float y) const override;
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};
