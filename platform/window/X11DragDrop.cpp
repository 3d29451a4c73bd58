#include "platform/window/X11DragDrop.h"

#include "platform/window/UriList.h"
#include "platform/window/X11Connection.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace iplug::igraphics
{
namespace
{
// An outgoing drag that the target never finishes is given up after this.
constexpr double kDndTimeoutSeconds = 5.0;
// An incoming drop whose source sends nothing more of its list for this long is given up. Long: a
// loaded machine can take many seconds to pass a list of megabytes, and a list that comes after
// we gave up is lost, while waiting costs nothing (a new drop starts afresh).
constexpr double kDropWaitSeconds = 120.0;
constexpr long kMaxDropBytes = 16 << 20;
} // namespace

void X11DragDrop::attach(Display* d, Window w, X11WindowListener* l)
{
  display = d;
  window = w;
  listener = l;
  static const char* const kNames[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                                       "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                                       "XdndActionCopy", "text/uri-list", "TARGETS", "KELPA_XDND_DATA",
                                       "XdndProxy", "INCR", "KELPA_XDND_AWARE", "WM_STATE"};
  Atom got[17];
  XInternAtoms(display, const_cast<char**>(kNames), 17, False, got);
  atom = {got[0], got[1], got[2],  got[3],  got[4],  got[5],  got[6],  got[7], got[8],
          got[9], got[10], got[11], got[12], got[13], got[14], got[15], got[16]};
  const Atom version = kXdndVersion;
  XChangeProperty(display, window, atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  // A proxy's own XdndProxy names itself: sources take that as the sign the proxy is live.
  XChangeProperty(display, window, atom.xdndProxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&window), 1);
}

void X11DragDrop::close()
{
  if (dragTarget)
    sendClient(dragRecipient, atom.xdndLeave, static_cast<long>(window), 0, 0, 0, 0, dragTarget);
  // A source hears the end only of a drop it made (and we were reading). One whose drag hovers
  // over us hears that nothing is taken here now: its last answer, an acceptance, would make it
  // drop on a window that is gone when let go there and wait for an end that never comes (GTK
  // waits minutes). Refused, it ends the drag at once, or goes on to another target.
  if (dropWaiting)
    finishDrop(false);
  else if (dropSource)
    sendClient(dropSource, atom.xdndStatus, static_cast<long>(dropTarget), 0, 0, 0, 0);
  stopServingTopLevel();
}

void X11DragDrop::tick(double now)
{
  if (dragging && dragDropped && now - dragEnded > kDndTimeoutSeconds) endDrag();
  if (dropWaiting && now - dropStarted > kDropWaitSeconds) finishDrop(false);
}

void X11DragDrop::sendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4, Window about)
{
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = display;
  ev.xclient.window = about ? about : to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  ErrorTrap trap(display);
  XSendEvent(display, to, False, NoEventMask, &ev);
  trap.failed(display);
}

void X11DragDrop::handleClientMessage(XClientMessageEvent& ev)
{
  const Atom type = ev.message_type;
  if (type == atom.xdndStatus || type == atom.xdndFinished)
  {
    if (!dragging || static_cast<Window>(ev.data.l[0]) != dragTarget) return;
    if (type == atom.xdndStatus)
      dragAccepted = (ev.data.l[1] & 1) != 0;
    else
      endDrag();
    return;
  }
  if (type != atom.xdndEnter && type != atom.xdndPosition && type != atom.xdndLeave && type != atom.xdndDrop) return;
  // Sent to the top-level we serve: ours, or another drop target's under the pointer.
  if (topLevelServed && ev.window == topLevelServed)
    routeDropMessage(ev);
  else
    takeDropMessage(ev);
}

void X11DragDrop::handlePropertyNotify(XPropertyEvent& ev)
{
  if (ev.window == window)
  {
    if (dropIncremental && ev.atom == atom.dropProperty && ev.state == PropertyNewValue)
      readIncrement();
  }
  else if (ev.atom == atom.wmState)
  {
    // A window above ours marked managed or withdrawn: a window manager marks the window it put
    // in its frame only afterwards, and the drops belong on that window, not on the frame.
    serveTopLevel();
  }
  else if (ev.atom == atom.xdndProxy || ev.atom == atom.xdndAware)
  {
    const bool own = ev.atom == atom.xdndAware && ev.state == PropertyNewValue && heardOwnAwareWrite(ev.window);
    if (ev.window != topLevelWatched) return;
    if (topLevelServed && ev.atom == atom.xdndAware && ev.state == PropertyNewValue && !own)
    {
      // The host made its window a drop target: the drops are its own from now on, and so is the
      // XdndAware there.
      disownTopLevelAware();
      stopServingTopLevel();
    }
    serveTopLevel();
  }
}

void X11DragDrop::takeDropMessage(XClientMessageEvent& ev)
{
  const Atom type = ev.message_type;
  if (type == atom.xdndEnter)
  {
    dropSource = static_cast<Window>(ev.data.l[0]);
    dropTarget = ev.window;
    dropOffersUris = false;
    if (ev.data.l[1] & 1)
    {
      // More than three types: the full list is a property of the source.
      Atom actual = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      ErrorTrap trap(display);
      if (XGetWindowProperty(display, dropSource, atom.xdndTypeList, 0, 1024, False, XA_ATOM, &actual, &format, &count,
                             &after, &data) == Success &&
          data && format == 32)
      {
        const Atom* types = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
          if (types[i] == atom.uriList) dropOffersUris = true;
      }
      if (data) XFree(data);
      trap.failed(display);
    }
    else
      for (int i = 2; i < 5; ++i)
        if (static_cast<Atom>(ev.data.l[i]) == atom.uriList) dropOffersUris = true;
  }
  else if (type == atom.xdndPosition)
  {
    const Window source = static_cast<Window>(ev.data.l[0]);
    const int rootX = static_cast<int>((ev.data.l[2] >> 16) & 0xFFFF);
    const int rootY = static_cast<int>(ev.data.l[2] & 0xFFFF);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, DefaultRootWindow(display), window, rootX, rootY, &x, &y, &child);
    dropX = static_cast<float>(x);
    dropY = static_cast<float>(y);
    // Through the top-level, positions come from anywhere over it: only ours may be taken.
    const bool inside = x >= 0 && y >= 0 && x < width && y < height;
    const bool accept = source == dropSource && dropOffersUris && inside && listener->OnWindowDropAllowed(dropX, dropY);
    // Flag 2: keep sending positions, the whole window is one target. Refused, no action: the
    // source keeps looking.
    sendClient(source, atom.xdndStatus, static_cast<long>(ev.window), accept ? 3 : 2, 0, 0,
               accept ? static_cast<long>(atom.xdndActionCopy) : 0);
  }
  else if (type == atom.xdndLeave)
  {
    dropSource = 0;
    dropOffersUris = false;
  }
  else if (type == atom.xdndDrop)
  {
    const Window source = static_cast<Window>(ev.data.l[0]);
    const bool inside = dropX >= 0.f && dropY >= 0.f && dropX < static_cast<float>(width) &&
                        dropY < static_cast<float>(height);
    // Refused in the exchange, so that the source knows, when nothing would take the drop now (a
    // message box is open).
    if (source != dropSource || !dropOffersUris || !inside || !listener->OnWindowDropAllowed(dropX, dropY))
    {
      sendClient(source, atom.xdndFinished, static_cast<long>(ev.window), 0, 0, 0, 0);
      dropSource = 0;
      return;
    }
    XConvertSelection(display, atom.xdndSelection, atom.uriList, atom.dropProperty, window,
                      static_cast<Time>(ev.data.l[2]));
    dropWaiting = true;
    dropIncremental = false;
    dropCut = false;
    dropText.clear();
    dropStarted = nowSeconds();
  }
}

void X11DragDrop::finishDrop(bool ok)
{
  if (dropSource)
    sendClient(dropSource, atom.xdndFinished, static_cast<long>(dropTarget), ok ? 1 : 0,
               ok ? static_cast<long>(atom.xdndActionCopy) : 0, 0, 0);
  dropSource = 0;
  dropWaiting = false;
  dropOffersUris = false;
  dropIncremental = false;
  dropText.clear();
  dropText.shrink_to_fit();
}

void X11DragDrop::handleSelectionNotify(XSelectionEvent& ev)
{
  if (!dropWaiting || ev.selection != atom.xdndSelection) return;
  if (ev.property == None)
  {
    finishDrop(false);
    return;
  }
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, ev.property, 0, kMaxDropBytes / 4, True, AnyPropertyType, &actual, &format,
                         &count, &after, &data) == Success)
  {
    if (actual == atom.incr)
    {
      // The list comes in pieces, each a new value of the property once we delete the last
      // (deleting the INCR property above asked for the first).
      if (data) XFree(data);
      dropIncremental = true;
      dropStarted = nowSeconds();
      return;
    }
    if (data && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
    // A list longer than is read: only its whole entries count (a cut entry could name another
    // file, or a folder above the one dropped). The server keeps a property read in part.
    if (after > 0)
    {
      text = UriList::WholeEntries(text);
      XDeleteProperty(display, window, ev.property);
    }
  }
  if (data) XFree(data);
  dropListRead(std::move(text));
}

void X11DragDrop::readIncrement()
{
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Each piece is read whole and deleted, which asks for the next; an empty one ends the list.
  // What passes the read limit is deleted unread, so the source still ends its transfer.
  if (XGetWindowProperty(display, window, atom.dropProperty, 0, kMaxDropBytes / 4, True, AnyPropertyType, &actual,
                         &format, &count, &after, &data) != Success)
  {
    finishDrop(false);
    return;
  }
  if (after > 0) XDeleteProperty(display, window, atom.dropProperty);
  const size_t room = static_cast<size_t>(kMaxDropBytes) - dropText.size();
  if (data && format == 8 && !dropCut)
  {
    dropText.append(reinterpret_cast<const char*>(data), std::min<size_t>(count, room));
    dropCut = count > room || after > 0;
  }
  if (data) XFree(data);
  dropStarted = nowSeconds(); // the source is alive: the time limit counts from here
  if (count > 0 || after > 0) return;
  std::string text = dropCut ? UriList::WholeEntries(dropText) : std::move(dropText);
  dropListRead(std::move(text));
}

void X11DragDrop::dropListRead(std::string text)
{
  const std::vector<std::string> paths = UriList::ParseFilePaths(text);
  const float x = dropX;
  const float y = dropY;
  // The source hears the answer before the files are handled (an import can take a while).
  const bool taken = !paths.empty() && listener->OnWindowDropAllowed(x, y);
  finishDrop(taken);
  if (taken) listener->OnWindowDrop(paths, x, y);
}

void X11DragDrop::handleSelectionRequest(XSelectionRequestEvent& ev)
{
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = ev.requestor;
  reply.xselection.selection = ev.selection;
  reply.xselection.target = ev.target;
  reply.xselection.time = ev.time;
  reply.xselection.property = None;
  const Atom property = ev.property != None ? ev.property : ev.target;
  ErrorTrap trap(display);
  if (ev.selection == atom.xdndSelection && !dragData.empty())
  {
    if (ev.target == atom.uriList)
    {
      XChangeProperty(display, ev.requestor, property, atom.uriList, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(dragData.data()), static_cast<int>(dragData.size()));
      reply.xselection.property = property;
    }
    else if (ev.target == atom.targets)
    {
      const Atom list[2] = {atom.targets, atom.uriList};
      XChangeProperty(display, ev.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 2);
      reply.xselection.property = property;
    }
  }
  XSendEvent(display, ev.requestor, False, NoEventMask, &reply);
  trap.failed(display);
}

Window X11DragDrop::findDndTarget(Window from, int rootX, int rootY)
{
  Window root = DefaultRootWindow(display);
  Window current = from;
  Window found = 0;
  ErrorTrap trap(display);
  for (int depth = 0; depth < 64; ++depth)
  {
    Window child = 0;
    int x = 0;
    int y = 0;
    if (!XTranslateCoordinates(display, root, current, rootX, rootY, &x, &y, &child) || !child) break;
    current = child;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, current, atom.xdndAware, 0, 1, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
      found = current;
    if (data) XFree(data);
  }
  if (trap.failed(display)) return 0;
  return found;
}

void X11DragDrop::dragMotion(int rootX, int rootY, Time t)
{
  dragTime = t;
  Window target = findDndTarget(DefaultRootWindow(display), rootX, rootY);
  Window recipient = target;
  if (target)
  {
    ErrorTrap trap(display);
    if (const Window proxy = windowProperty(display, target, atom.xdndProxy)) recipient = proxy;
    if (trap.failed(display)) target = recipient = 0;
  }
  if (recipient == window) target = 0; // not onto ourselves, nor the top-level we serve
  if (target != dragTarget)
  {
    if (dragTarget) sendClient(dragRecipient, atom.xdndLeave, static_cast<long>(window), 0, 0, 0, 0, dragTarget);
    dragTarget = target;
    dragRecipient = recipient;
    dragAccepted = false;
    if (target)
      sendClient(recipient, atom.xdndEnter, static_cast<long>(window), static_cast<long>(kXdndVersion) << 24,
                 static_cast<long>(atom.uriList), 0, 0, target);
  }
  if (dragTarget)
    sendClient(dragRecipient, atom.xdndPosition, static_cast<long>(window), 0, (rootX << 16) | (rootY & 0xFFFF),
               static_cast<long>(t), static_cast<long>(atom.xdndActionCopy), dragTarget);
}

void X11DragDrop::dragRelease(Time t)
{
  if (dragTarget && dragAccepted)
  {
    sendClient(dragRecipient, atom.xdndDrop, static_cast<long>(window), 0, static_cast<long>(t), 0, 0, dragTarget);
    dragDropped = true;
    dragEnded = nowSeconds(); // the target asks for the data and finishes, or times out
    return;
  }
  if (dragTarget) sendClient(dragRecipient, atom.xdndLeave, static_cast<long>(window), 0, 0, 0, 0, dragTarget);
  endDrag();
}

void X11DragDrop::endDrag()
{
  dragging = false;
  dragDropped = false;
  dragTarget = 0;
  dragRecipient = 0;
  dragAccepted = false;
  dragData.clear();
}

bool X11DragDrop::startFileDrag(const std::vector<std::string>& paths)
{
  if (dragging || paths.empty()) return false;
  Window root = 0;
  Window child = 0;
  int rx = 0;
  int ry = 0;
  int x = 0;
  int y = 0;
  unsigned state = 0;
  XQueryPointer(display, window, &root, &child, &rx, &ry, &x, &y, &state);
  if (!(state & (Button1Mask | Button2Mask | Button3Mask))) return false;
  XSetSelectionOwner(display, atom.xdndSelection, window, CurrentTime);
  if (XGetSelectionOwner(display, atom.xdndSelection) != window) return false;
  dragData = UriList::FromPaths(paths);
  dragging = true;
  dragDropped = false;
  dragTarget = 0;
  dragAccepted = false;
  dragMotion(rx, ry, CurrentTime);
  XFlush(display);
  return true;
}

} // namespace iplug::igraphics
