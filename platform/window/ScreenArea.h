#pragma once

namespace iplug::igraphics
{

// The part of the screen a window may take: the work area the window manager leaves free of
// panels and docks (_NET_WORKAREA of the current desktop), else the whole screen. display is an
// X Display* to ask, or null to open the default display for the question. False, with nothing
// set, when there is no display. UI thread.
bool ScreenWorkArea(void* display, int& width, int& height);

} // namespace iplug::igraphics
