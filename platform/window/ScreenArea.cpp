/*
 * Finds the usable screen size. It starts from the default screen's full size and shrinks it to
 * the window manager's work area for the current desktop when that property is present and holds
 * positive sizes.
 */
#include "platform/window/ScreenArea.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace iplug::igraphics
{
namespace
{
// The CARDINALs of a property of the root window; empty when it is missing.
std::vector<long> rootCardinals(Display* d, const char* name)
{
  std::vector<long> values;
  const Atom property = XInternAtom(d, name, True);
  if (property == None) return values;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 1024 values. For format-32 data Xlib hands back an array of longs, so the cast
  // matches the buffer.
  if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32)
    values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
  if (data) XFree(data);
  return values;
}
} // namespace

bool ScreenWorkArea(void* display, int& width, int& height)
{
  Display* d = static_cast<Display*>(display);
  // Only a display opened here is closed before returning; a display passed in by the caller stays
  // open.
  const bool own = !d;
  if (own) d = XOpenDisplay(nullptr);
  if (!d) return false;
  const int screen = DefaultScreen(d);
  width = DisplayWidth(d, screen);
  height = DisplayHeight(d, screen);
  // Four values per desktop: x, y, width, height.
  const std::vector<long> desktop = rootCardinals(d, "_NET_CURRENT_DESKTOP");
  const std::vector<long> area = rootCardinals(d, "_NET_WORKAREA");
  // A missing or negative desktop number falls back to desktop 0. For example, desktop 2 reads
  // area[8..11], which needs at least 12 values.
  const size_t index = desktop.empty() || desktop[0] < 0 ? 0 : static_cast<size_t>(desktop[0]);
  if (area.size() >= 4 * (index + 1) && area[4 * index + 2] > 0 && area[4 * index + 3] > 0)
  {
    // Taking the minimum keeps the result no larger than the physical screen.
    width = static_cast<int>(std::min<long>(width, area[4 * index + 2]));
    height = static_cast<int>(std::min<long>(height, area[4 * index + 3]));
  }
  if (own) XCloseDisplay(d);
  return true;
}

} // namespace iplug::igraphics
