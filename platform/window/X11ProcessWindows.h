#pragma once
// The windows of another process (a file dialog program's), found by _NET_WM_PID, kept above the
// editor's top-level window or brought to the front (see X11Window::KeepProcessWindowsAbove and
// RaiseProcessWindows). UI thread.

#include <X11/Xlib.h>

#include <vector>

namespace iplug::igraphics
{

// The windows the window manager lists for process pid or a child of it, else (no window manager) its mapped
// top-level windows; none while a window goes away as they are looked at.
std::vector<Window> processWindows(Display* display, long pid);
// False while pid shows no window yet.
bool keepProcessWindowsAbove(Display* display, long pid, Window owner);
void raiseProcessWindows(Display* display, long pid);

} // namespace iplug::igraphics
