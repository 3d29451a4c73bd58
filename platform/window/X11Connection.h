#pragma once
// What every part of the editor's window shares on its display connection: X errors of foreign
// windows kept from the host, the steady clock, window properties and the host's top-level window.
// UI thread.

#include <X11/Xlib.h>

namespace iplug::igraphics
{

// X errors from calls that touch foreign windows (a drag partner that went away, a parent that is
// gone) must not reach the default handler, which ends the host. The trap catches errors of our
// own connection while it is set and passes any other connection's to the handler it replaced.
struct ErrorTrap
{
  static inline Display* s_display = nullptr;
  static inline int s_error = 0;
  static inline XErrorHandler s_previous = nullptr;

  explicit ErrorTrap(Display* d)
  {
    XSync(d, False);
    s_display = d;
    s_error = 0;
    s_previous = XSetErrorHandler(handler);
  }
  // true when a request since the trap was set failed
  bool failed(Display* d)
  {
    XSync(d, False);
    return s_error != 0;
  }
  ~ErrorTrap()
  {
    XSetErrorHandler(s_previous);
    s_display = nullptr;
  }
  static int handler(Display* d, XErrorEvent* e)
  {
    if (d == s_display)
    {
      s_error = e->error_code;
      return 0;
    }
    return s_previous ? s_previous(d, e) : 0;
  }
};

// The steady clock, in seconds.
double nowSeconds();
// The window that property of w names (one XA_WINDOW value), else 0.
Window windowProperty(Display* display, Window w, Atom property);
bool hasProperty(Display* display, Window w, Atom property);
// The host's top-level window above window (see X11Window::TopLevelWindow).
Window topLevel(Display* display, Window window);

} // namespace iplug::igraphics
