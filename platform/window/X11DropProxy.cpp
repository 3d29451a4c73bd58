#include "platform/window/X11DragDrop.h"

#include "platform/window/X11Connection.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace iplug::igraphics
{

void X11DragDrop::serveTopLevel()
{
  const Window top = topLevel(display, window);
  if (top != topLevelServed) stopServingTopLevel();
  topLevelWatched = top == window ? 0 : top;
  if (!topLevelWatched) return;
  ErrorTrap trap(display);
  const Window proxy = windowProperty(display, top, atom.xdndProxy);
  if (proxy == window)
    topLevelServed = top;
  else if (proxy || hasProperty(display, top, atom.xdndAware))
    // The host's own drop target, or another editor's proxy (which passes us what lands on us);
    // when that editor closes, its properties go and we hear of it.
    topLevelServed = 0;
  else
  {
    const Atom version = kXdndVersion;
    XChangeProperty(display, top, atom.xdndProxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XChangeProperty(display, top, atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    ++ownAwareWrites;
    topLevelAwareOurs = true;
    topLevelServed = top;
  }
  if (trap.failed(display)) topLevelServed = 0;
}

void X11DragDrop::stopServingTopLevel()
{
  if (!topLevelServed) return;
  ErrorTrap trap(display);
  // Only while the top-level still proxies to us: what is there otherwise is not ours to remove.
  if (windowProperty(display, topLevelServed, atom.xdndProxy) == window)
  {
    XDeleteProperty(display, topLevelServed, atom.xdndProxy);
    if (topLevelAwareOurs) XDeleteProperty(display, topLevelServed, atom.xdndAware);
  }
  trap.failed(display);
  topLevelServed = 0;
  topLevelAwareOurs = false;
  ownAwareWrites = 0;
}

void X11DragDrop::routeDropMessage(XClientMessageEvent& ev)
{
  const Atom type = ev.message_type;
  if (type == atom.xdndEnter)
  {
    passedTo = 0;
    dropEnter = ev;
    takeDropMessage(ev);
    return;
  }
  if (type == atom.xdndPosition)
  {
    const int rootX = static_cast<int>((ev.data.l[2] >> 16) & 0xFFFF);
    const int rootY = static_cast<int>(ev.data.l[2] & 0xFFFF);
    const Window under = findDndTarget(topLevelServed, rootX, rootY);
    const Window to = under == window ? 0 : under;
    if (to != passedTo)
    {
      XClientMessageEvent leave = ev;
      leave.message_type = atom.xdndLeave;
      std::fill(leave.data.l + 1, leave.data.l + 5, 0L);
      if (passedTo) passDropMessage(passedTo, leave);
      passedTo = to;
      if (to) passDropMessage(to, dropEnter);
    }
    if (passedTo)
      passDropMessage(passedTo, ev);
    else
      takeDropMessage(ev); // over our window it may be taken; elsewhere it is refused
    return;
  }
  // Leave and drop go where the positions went; the exchange then ends here.
  const Window to = passedTo;
  passedTo = 0;
  if (!to)
  {
    takeDropMessage(ev);
    return;
  }
  passDropMessage(to, ev);
  dropSource = 0;
  dropOffersUris = false;
}

void X11DragDrop::passDropMessage(Window to, XClientMessageEvent ev)
{
  // Still about the top-level, so that the target answers the source in its name.
  XEvent out{};
  out.xclient = ev;
  ErrorTrap trap(display);
  XSendEvent(display, to, False, NoEventMask, &out);
  trap.failed(display);
}

} // namespace iplug::igraphics
