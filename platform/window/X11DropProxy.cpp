#include "platform/window/X11DragDrop.h"

#include "platform/window/X11Connection.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace iplug::igraphics
{
namespace
{
// New values of XdndAware and of our mark on one window, counted in the event queue and left there.
struct AwareWrites
{
  Window window;
  Atom aware;
  Atom mark;
  int awareCount;
  int markCount;
};

Bool countAwareWrites(Display*, XEvent* ev, XPointer arg)
{
  auto* c = reinterpret_cast<AwareWrites*>(arg);
  if (ev->type == PropertyNotify && ev->xproperty.window == c->window && ev->xproperty.state == PropertyNewValue)
  {
    if (ev->xproperty.atom == c->aware) ++c->awareCount;
    if (ev->xproperty.atom == c->mark) ++c->markCount;
  }
  return False;
}
} // namespace

bool X11DragDrop::proxyLive(Window proxy)
{
  // As the drop protocol has it: a proxy's own XdndProxy names itself. A window that went (with
  // the process of an editor that was killed) has none, nor has another client's window that was
  // given its id afterwards.
  ErrorTrap trap(display);
  const bool namesItself = windowProperty(display, proxy, atom.xdndProxy) == proxy;
  return !trap.failed(display) && namesItself;
}

void X11DragDrop::serveTopLevel()
{
  const Window top = topLevel(display, window);
  if (top != topLevelServed) stopServingTopLevel();
  topLevelWatched = top == window ? 0 : top;
  if (!topLevelWatched) return;
  // Editors in other processes decide at the same time (a killed one's window goes under all of
  // them at once): what they find and what they write come one after the other, never between.
  XGrabServer(display);
  takeTopLevel(top);
  XUngrabServer(display);
  XFlush(display);
}

void X11DragDrop::takeTopLevel(Window top)
{
  Window proxy = 0;
  bool aware = false;
  bool awareMarked = false;
  {
    ErrorTrap trap(display);
    proxy = windowProperty(display, top, atom.xdndProxy);
    aware = hasProperty(display, top, atom.xdndAware);
    awareMarked = hasProperty(display, top, atom.awareMark);
    if (trap.failed(display))
    {
      topLevelServed = 0;
      return;
    }
  }
  if (proxy == window)
  {
    // Ours: set by this window, or by one whose id it was given after that one's process died.
    topLevelServed = top;
    return;
  }
  if (proxy && proxyLive(proxy))
  {
    // Another editor's proxy (which passes us what lands on us), or the host's own. When that
    // editor closes, its properties go and we hear of it; when its process dies, its window goes.
    topLevelServed = 0;
    ErrorTrap trap(display);
    XSelectInput(display, proxy, StructureNotifyMask);
    trap.failed(display);
    return;
  }
  if (aware && awareMarked && hostAwareUnheard(top))
  {
    // The host made its window a drop target since an editor marked it: the mark goes.
    disownAware(top);
    awareMarked = false;
  }
  if (!proxy && aware && !awareMarked)
  {
    // The host's own drop target.
    topLevelServed = 0;
    return;
  }
  // No proxy, or a dead one: ours from now on. The XdndAware goes with it, marked as an editor's
  // on the server, where a later editor (of any process) finds it; one we did not mark is left as
  // it is.
  ErrorTrap trap(display);
  bool wroteAware = false;
  if (!aware || awareMarked)
  {
    XChangeProperty(display, top, atom.awareMark, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    const Atom version = kXdndVersion;
    XChangeProperty(display, top, atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    wroteAware = true;
  }
  XChangeProperty(display, top, atom.xdndProxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&window), 1);
  // Counted only where we hear of it: one never heard of would pass a host's write as ours.
  XWindowAttributes a{};
  const bool heard = XGetWindowAttributes(display, top, &a) && (a.your_event_mask & PropertyChangeMask);
  topLevelServed = top;
  if (trap.failed(display))
  {
    topLevelServed = 0;
    return;
  }
  if (wroteAware && heard)
  {
    auto it =
      std::find_if(ownAwareWrites.begin(), ownAwareWrites.end(), [top](const auto& o) { return o.first == top; });
    if (it == ownAwareWrites.end())
      ownAwareWrites.emplace_back(top, 1);
    else
      ++it->second;
  }
}

bool X11DragDrop::hostAwareUnheard(Window w)
{
  // An editor writes its mark just before every XdndAware it writes, under a grab; a host's
  // XdndAware comes alone. Our mark stays beside the host's until we hear of that, and what is
  // there must not be taken for ours before: deleted, a GTK source would find only the Motif
  // protocol's mark that GTK sets beside its XdndAware, and speak that.
  XSync(display, False);
  AwareWrites c{w, atom.xdndAware, atom.awareMark, 0, 0};
  XEvent ev;
  XCheckIfEvent(display, &ev, countAwareWrites, reinterpret_cast<XPointer>(&c));
  return c.awareCount > c.markCount;
}

bool X11DragDrop::heardOwnAwareWrite(Window w)
{
  auto it = std::find_if(ownAwareWrites.begin(), ownAwareWrites.end(), [w](const auto& o) { return o.first == w; });
  if (it == ownAwareWrites.end()) return false;
  if (--it->second == 0) ownAwareWrites.erase(it);
  return true;
}

void X11DragDrop::stopServingTopLevel()
{
  if (!topLevelServed) return;
  ErrorTrap trap(display);
  // Only while the top-level still proxies to us: what is there otherwise is not ours to remove.
  // The proxy goes last: an editor that finds none takes the top-level over, and must not lose
  // what it sets to our deleting.
  if (windowProperty(display, topLevelServed, atom.xdndProxy) == window)
  {
    if (hasProperty(display, topLevelServed, atom.awareMark))
    {
      if (!hostAwareUnheard(topLevelServed)) XDeleteProperty(display, topLevelServed, atom.xdndAware);
      XDeleteProperty(display, topLevelServed, atom.awareMark);
    }
    XDeleteProperty(display, topLevelServed, atom.xdndProxy);
  }
  trap.failed(display);
  // Writes of ours not heard of yet stay counted: they are heard of all the same, and a host's
  // write after them must not pass for one of them if we come back to this window.
  topLevelServed = 0;
}

void X11DragDrop::disownTopLevelAware() { disownAware(topLevelServed); }

void X11DragDrop::disownAware(Window w)
{
  ErrorTrap trap(display);
  XDeleteProperty(display, w, atom.awareMark);
  trap.failed(display);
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
