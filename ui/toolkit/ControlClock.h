#pragma once
// The time base of control gestures and animations: the graphics context's clock (which tests
// replace with a fake one), or the process clock for a control not attached yet. UI thread.

#include "foundation/FileIO.h"
#include "platform/graphics/IGraphics.h"

inline double controlSecond(const iplug::igraphics::IControl& control)
{
    const iplug::igraphics::IGraphics* ui = control.GetUI();
    return ui ? ui->GetTime() : getSecond();
}
