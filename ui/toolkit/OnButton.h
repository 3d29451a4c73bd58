#pragma once
// The on/off switch of a Param (an effect slot's power switch): a ring with a bar, in the colour
// of style + "_on" while the Param's position is above one half, else style + "_off". A click
// sets the Param to 1 when it is exactly 0, else to 0; the Param's listener hears it, no action
// runs. UI thread.

#include "foundation/Param.h"
#include "ui/toolkit/Widget.h"

class OnButton : public Widget
{
public:
    OnButton(const iplug::igraphics::IRECT& bounds, Param* param, const std::string& style);

    Param* param;       // not owned; may be null until the editor binds it
    std::string style;  // this control's own prefix (styleName stays empty)

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
};
