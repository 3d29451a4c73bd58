#include "platform/window/X11ProcessWindows.h"

#include "platform/window/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace iplug::igraphics
{
namespace
{
// The parent of process pid, 0 when unknown. /proc/PID/stat has it after the command's name,
// which may hold blanks and parentheses but ends at the last ')'.
long parentProcess(long pid)
{
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = fopen(path.c_str(), "re");
  if (!f) return 0;
  char buf[512];
  const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
  fclose(f);
  buf[n] = 0;
  const char* end = strrchr(buf, ')');
  char state = 0;
  long parent = 0;
  if (!end || sscanf(end + 1, " %c %ld", &state, &parent) != 2) return 0;
  return parent;
}
} // namespace

std::vector<Window> processWindows(Display* display, long pid)
{
  std::vector<Window> found;
  if (pid <= 0) return found;
  const Window root = DefaultRootWindow(display);
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  ErrorTrap trap(display);
  // The window manager's list of the windows it manages; without one, the windows at the top of
  // the tree and one level below (a reparenting manager's frames hold the clients).
  std::vector<Window> candidates;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
        Success &&
      data && format == 32)
  {
    const long* ids = reinterpret_cast<const long*>(data);
    candidates.assign(ids, ids + count);
  }
  if (data) XFree(data);
  // Listed by the window manager, a window is a real one even while unmapped (minimised); found in
  // the tree, only a mapped one is (a toolkit's hidden leader window carries the id too).
  const bool managed = !candidates.empty();
  if (candidates.empty())
  {
    Window r = 0, p = 0, *top = nullptr;
    unsigned n = 0;
    if (XQueryTree(display, root, &r, &p, &top, &n))
      for (unsigned i = 0; i < n; ++i)
      {
        candidates.push_back(top[i]);
        Window* kids = nullptr;
        unsigned k = 0;
        if (XQueryTree(display, top[i], &r, &p, &kids, &k)) candidates.insert(candidates.end(), kids, kids + k);
        if (kids) XFree(kids);
      }
    if (top) XFree(top);
  }
  for (Window w : candidates)
  {
    data = nullptr;
    if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
        data && format == 32 && count == 1 &&
        // A program's own window, or one of a program it started (the shell around kdialog).
        (*reinterpret_cast<const long*>(data) == pid || parentProcess(*reinterpret_cast<const long*>(data)) == pid))
    {
      XWindowAttributes a{};
      if (managed || (XGetWindowAttributes(display, w, &a) && a.map_state != IsUnmapped)) found.push_back(w);
    }
    if (data) XFree(data);
  }
  if (trap.failed(display)) found.clear(); // a window went away while we looked: look again later
  return found;
}

namespace
{
// A client message about a managed window, sent to the window manager through the root window,
// where EWMH managers listen; the data's first, second and fourth longs.
void askWindowManager(Display* display, Window w, Atom type, long l0, long l1, long l3)
{
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[3] = l3;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}
} // namespace

bool keepProcessWindowsAbove(Display* display, long pid, Window owner)
{
  const std::vector<Window> windows = processWindows(display, pid);
  if (windows.empty()) return false;
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  ErrorTrap trap(display);
  for (Window w : windows)
  {
    XSetTransientForHint(display, w, owner);
    // Not modal: a window manager (openbox) hands the keyboard of the host's whole window
    // group to a modal dialog, even when the user activates the host's main window. kdialog
    // makes an attached dialog modal itself. The editor holds its own input while the dialog is
    // open; the host's other windows keep theirs. Asked of the window manager (remove, 0), as
    // the state of a managed window is changed; source 2: a request the user made.
    askWindowManager(display, w, state, 0, static_cast<long>(modal), 2);
  }
  XFlush(display);
  return !trap.failed(display);
}

void raiseProcessWindows(Display* display, long pid)
{
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  bool focused = false;
  for (Window w : processWindows(display, pid))
  {
    ErrorTrap trap(display);
    // Through the window manager (source 2: a request the user made, as a pager's is); a window
    // manager that ignores it still restacks on the plain raise.
    askWindowManager(display, w, active, 2, CurrentTime, 0);
    XRaiseWindow(display, w);
    // The keyboard too: the press that asked for the dialog gave the editor the focus, and the
    // user's next keys belong in the dialog's name field. Later than that press's own request.
    XWindowAttributes a;
    if (!focused && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable)
    {
      XSetInputFocus(display, w, RevertToParent, CurrentTime);
      focused = true;
    }
    trap.failed(display);
  }
  XFlush(display);
}

} // namespace iplug::igraphics
