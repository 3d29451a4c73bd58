#include "platform/window/X11Connection.h"

#include <X11/Xatom.h>

#include <ctime>

namespace iplug::igraphics
{

double nowSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Window windowProperty(Display* display, Window w, Atom property)
{
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window value = 0;
  if (XGetWindowProperty(display, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
        Success &&
      data && format == 32 && count == 1)
    value = static_cast<Window>(*reinterpret_cast<const long*>(data));
  if (data) XFree(data);
  return value;
}

bool hasProperty(Display* display, Window w, Atom property)
{
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool has = XGetWindowProperty(display, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data) == Success &&
                   type != None;
  if (data) XFree(data);
  return has;
}

namespace
{
// Whether the root's child top was made by the window manager as a frame: a manager runs (it alone
// takes the root's children's requests) and takes those of top's children too, as it must do with
// the windows it put in its frames. A reparenting manager (openbox) puts a window in its frame
// first and marks it with WM_STATE only afterwards; until then this is what tells the frame.
bool isManagersFrame(Display* d, Window top)
{
  XWindowAttributes root{}, frame{};
  return XGetWindowAttributes(d, DefaultRootWindow(d), &root) && (root.all_event_masks & SubstructureRedirectMask) &&
         XGetWindowAttributes(d, top, &frame) && (frame.all_event_masks & SubstructureRedirectMask);
}
} // namespace

Window topLevel(Display* d, Window window)
{
  const Atom wmState = XInternAtom(d, "WM_STATE", True);
  Window top = window;
  Window below = 0; // the window below top on the way up from ours
  Window managed = 0;
  Window w = window;
  ErrorTrap trap(d);
  // Embedded windows nest a few levels deep; the bound only guards against a broken tree.
  for (int depth = 0; depth < 64 && w; ++depth)
  {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &up, &children, &count)) break;
    if (children) XFree(children);
    below = top == w ? 0 : top;
    top = w;
    if (wmState != None)
    {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
            Success && type != None)
        managed = w;
      if (data) XFree(data);
    }
    if (up == root) break;
    w = up;
  }
  // The host's own window, never a frame the window manager made around it: one it has put in a
  // frame but not marked yet is the frame's child (a window directly in the root's child is ours
  // in the host's, which takes our requests as a GTK socket does).
  if (!managed && below && below != window && isManagersFrame(d, top)) managed = below;
  trap.failed(d);
  return managed ? managed : top;
}

} // namespace iplug::igraphics
