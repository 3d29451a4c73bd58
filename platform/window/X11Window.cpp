#include "platform/window/X11Window.h"

#include "platform/window/ServerClock.h"
#include "platform/window/X11Connection.h"
#include "platform/window/X11DragDrop.h"
#include "platform/window/X11GlSurface.h"
#include "platform/window/X11KeyInput.h"
#include "platform/window/X11ProcessWindows.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <bitset>

// The window's life and its events are here; each role it hands events to is a part of its own
// that knows nothing of the others: the OpenGL context and present (X11GlSurface), drops in and
// drags out (X11DragDrop, X11DropProxy.cpp), keys (X11KeyInput), other processes' windows
// (X11ProcessWindows), over what they share on the connection (X11Connection).

namespace iplug::igraphics
{
namespace
{
// How long frames wait for a host to give the window the size asked for (a GTK socket applies it
// when it lays out again): until then the window keeps the picture it has. A host that never
// gives it gets frames all the same, of the new layout into the window at the size it has, cut
// to it from the lower left corner, where GL's rows start: an editor that stopped drawing would
// never show a change again.
constexpr double kSizeWaitSeconds = 1.0;

WindowMods modsOf(unsigned state)
{
  WindowMods m;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.alt = (state & Mod1Mask) != 0;
  return m;
}

unsigned buttonsOf(unsigned state)
{
  unsigned b = 0;
  if (state & Button1Mask) b |= 1;
  if (state & Button2Mask) b |= 2;
  if (state & Button3Mask) b |= 4;
  return b;
}
} // namespace

struct X11WindowImpl
{
  Display* display = nullptr;
  Window window = 0;
  Window parent = 0;
  Colormap colormap = 0;
  X11WindowListener* listener = nullptr;
  int width = 0;
  int height = 0;

  X11GlSurface gl;
  X11DragDrop dnd;
  X11KeyInput keys;

  // The window's size as the X server last reported it. A host may take over our size requests (a
  // GTK socket redirects them) and apply them frames later, or give another size: the buffers
  // follow what the server reports, not what was asked.
  int serverWidth = 0;
  int serverHeight = 0;
  // When a size that the server has not reported yet was asked for; negative when none is awaited.
  double sizeAskedAt = -1.0;
  // Fully covered by other windows (VisibilityNotify): nothing drawn would be seen.
  bool obscured = false;
  // Destroyed with a window above it (DestroyNotify).
  bool windowGone = false;
  std::string plainMessage;
  GC gc = nullptr;

  // The windows above ours up to the root's child, each with whether it is mapped: ours shows
  // while it and all of them are mapped, which their map and unmap events tell without asking
  // the server for every frame.
  std::vector<std::pair<Window, bool>> ancestors;
  bool selfMapped = false;

  bool detectableRepeat = false;
  std::bitset<256> keysDown;
  float lastX = 0.f;
  float lastY = 0.f;
  ServerClock serverClock;

  bool haveXFixes = false;
  bool cursorHidden = false;
  bool cursorLocked = false;
  int lockX = 0;
  int lockY = 0;

  bool init(unsigned long parentId, int w, int h, std::string& error);
  void handle(XEvent& ev);
  // The modifiers of an input event and its time on the steady clock.
  WindowMods modsAt(unsigned state, Time time)
  {
    WindowMods m = modsOf(state);
    m.time = serverClock.seconds(time, nowSeconds());
    return m;
  }
  void handleMotion(XMotionEvent& ev);
  void drawPlainMessage();
  void watchAncestors();
  void noteMapped(Window w, bool mapped);
  void noteSize(int w, int h);
};

bool X11WindowImpl::init(unsigned long parentId, int w, int h, std::string& error)
{
  display = XOpenDisplay(nullptr);
  if (!display)
  {
    error = "cannot open the X display";
    return false;
  }
  parent = static_cast<Window>(parentId);
  width = serverWidth = gl.bufferWidth = std::max(w, 1);
  height = serverHeight = gl.bufferHeight = std::max(h, 1);
  const int screen = DefaultScreen(display);

  GLXFBConfig config = nullptr;
  gl.display = display;
  XVisualInfo* visual = gl.chooseVisual(config);

  XSetWindowAttributes swa{};
  swa.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                   PropertyChangeMask | VisibilityChangeMask;
  swa.background_pixel = BlackPixel(display, screen);
  swa.border_pixel = 0;
  unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
  Visual* vis = CopyFromParent;
  int depth = CopyFromParent;
  {
    ErrorTrap trap(display);
    XWindowAttributes pa;
    if (!XGetWindowAttributes(display, parent, &pa) || trap.failed(display))
    {
      error = "the parent window does not exist";
      if (visual) XFree(visual);
      return false;
    }
    if (visual)
    {
      colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
      swa.colormap = colormap;
      mask |= CWColormap;
      vis = visual->visual;
      depth = visual->depth;
    }
    else
    {
      vis = pa.visual;
      depth = pa.depth;
    }
    window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           depth, InputOutput, vis, mask, &swa);
    if (trap.failed(display) || !window)
    {
      error = "cannot create the editor window";
      window = 0;
      if (visual) XFree(visual);
      return false;
    }
  }
  if (visual) XFree(visual);

  dnd.attach(display, window, listener);
  dnd.width = width;
  dnd.height = height;
  keys.display = display;
  keys.window = window;
  keys.listener = listener;

  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  detectableRepeat = supported != 0;
  int eventBase = 0;
  int errorBase = 0;
  haveXFixes = XFixesQueryExtension(display, &eventBase, &errorBase) != 0;

  gl.window = window;
  if (config) gl.createContext(config);
  XMapWindow(display, window);
  selfMapped = true; // a child's map request goes through at once
  watchAncestors();
  dnd.serveTopLevel();
  XFlush(display);
  return true;
}

void X11WindowImpl::watchAncestors()
{
  // The host's windows may go at any time: their errors must not end the host.
  ErrorTrap trap(display);
  std::vector<std::pair<Window, bool>> chain;
  Window w = window;
  for (int depth = 0; depth < 64; ++depth)
  {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, w, &root, &up, &children, &count)) break;
    if (children) XFree(children);
    if (!up || up == root) break;
    // Listening first, then asking: a change in between is in the answer or comes as an event.
    // Any of them may be the top-level, whose drop properties we follow.
    XSelectInput(display, up, StructureNotifyMask | PropertyChangeMask);
    XWindowAttributes a{};
    chain.emplace_back(up, XGetWindowAttributes(display, up, &a) && a.map_state != IsUnmapped);
    w = up;
  }
  for (const auto& [old, mapped] : ancestors)
    if (std::none_of(chain.begin(), chain.end(), [old = old](const auto& c) { return c.first == old; }))
      XSelectInput(display, old, NoEventMask);
  trap.failed(display);
  ancestors = std::move(chain);
}

void X11WindowImpl::noteMapped(Window w, bool mapped)
{
  if (w == window) selfMapped = mapped;
  for (auto& [ancestor, state] : ancestors)
    if (ancestor == w) state = mapped;
  // Drivers may give a window that shows again new buffers: the next frame fills the back buffer.
  if (mapped) gl.backHoldsFrame = false;
}

void X11WindowImpl::noteSize(int w, int h)
{
  if (w == serverWidth && h == serverHeight) return;
  serverWidth = dnd.width = w;
  serverHeight = dnd.height = h;
  if (w == width && h == height) sizeAskedAt = -1.0;
  // New buffers at the new size, filled whole by the next frame.
  gl.backSized = false;
  gl.backHoldsFrame = false;
  if (gl.context) listener->OnWindowExpose(0, 0, w, h);
}

void X11WindowImpl::handle(XEvent& ev)
{
  switch (ev.type)
  {
    case Expose:
      if (gl.context)
        listener->OnWindowExpose(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
      else if (ev.xexpose.count == 0)
        drawPlainMessage();
      break;
    case MapNotify:
      noteMapped(ev.xmap.window, true);
      break;
    case ConfigureNotify:
      // Only the server's own reports: a GTK socket answers a size request at once with a made-up
      // one of the size the window still has.
      if (ev.xconfigure.window == window && !ev.xconfigure.send_event)
        noteSize(ev.xconfigure.width, ev.xconfigure.height);
      break;
    case VisibilityNotify:
      if (ev.xvisibility.window == window) obscured = ev.xvisibility.state == VisibilityFullyObscured;
      break;
    case UnmapNotify:
      noteMapped(ev.xunmap.window, false);
      break;
    case ReparentNotify:
    case DestroyNotify:
      // A window above ours moved to another parent (a window manager's frame) or went. Ours goes
      // with the host's window above it when the host destroys that before removing the view:
      // nothing may be drawn into it or shown in it from then on.
      if (ev.type == DestroyNotify && ev.xdestroywindow.window == window)
        windowGone = true;
      else
      {
        watchAncestors();
        dnd.serveTopLevel();
      }
      break;
    case ButtonPress:
    {
      const XButtonEvent& b = ev.xbutton;
      // An embedded window gets the keyboard only when it asks for it.
      {
        ErrorTrap trap(display);
        XSetInputFocus(display, window, RevertToParent, b.time);
        trap.failed(display);
      }
      const WindowMods mods = modsAt(b.state, b.time);
      if (b.button >= 4 && b.button <= 5)
        listener->OnWindowMouseWheel(static_cast<float>(b.x), static_cast<float>(b.y), b.button == 4 ? 1.f : -1.f,
                                     mods);
      else if (b.button <= 3)
      {
        lastX = static_cast<float>(b.x);
        lastY = static_cast<float>(b.y);
        listener->OnWindowMouseDown(lastX, lastY, static_cast<int>(b.button), mods);
      }
      break;
    }
    case ButtonRelease:
    {
      const XButtonEvent& b = ev.xbutton;
      if (b.button > 3) break;
      // The pressed control still gets its release, so its capture ends.
      if (dnd.dragging && !dnd.dragDropped) dnd.dragRelease(b.time);
      const float x = cursorLocked ? static_cast<float>(lockX) : static_cast<float>(b.x);
      const float y = cursorLocked ? static_cast<float>(lockY) : static_cast<float>(b.y);
      listener->OnWindowMouseUp(x, y, static_cast<int>(b.button), modsAt(b.state, b.time));
      break;
    }
    case MotionNotify:
      handleMotion(ev.xmotion);
      break;
    case LeaveNotify:
      if (ev.xcrossing.mode == NotifyNormal && !(ev.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)))
        listener->OnWindowMouseLeave();
      break;
    case KeyPress:
    {
      if (keys.isReturnedKey(ev.xkey)) break;
      const unsigned code = ev.xkey.keycode & 0xFF;
      const bool repeat = keysDown[code];
      keysDown[code] = true;
      keys.handleKey(ev.xkey, true, repeat, modsAt(ev.xkey.state, ev.xkey.time));
      break;
    }
    case KeyRelease:
    {
      if (keys.isReturnedKey(ev.xkey)) break;
      const unsigned code = ev.xkey.keycode & 0xFF;
      // Without detectable auto-repeat the server sends a release and a press at the same time
      // for every repeat: the pair is one repeat, not a release.
      if (!detectableRepeat && XEventsQueued(display, QueuedAfterReading) > 0)
      {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time)
          break;
      }
      keysDown[code] = false;
      keys.handleKey(ev.xkey, false, false, modsAt(ev.xkey.state, ev.xkey.time));
      break;
    }
    case FocusIn:
      listener->OnWindowFocus(true);
      break;
    case FocusOut:
      keysDown.reset();
      listener->OnWindowFocus(false);
      break;
    case ClientMessage:
      dnd.handleClientMessage(ev.xclient);
      break;
    case PropertyNotify:
      dnd.handlePropertyNotify(ev.xproperty);
      break;
    case SelectionNotify:
      dnd.handleSelectionNotify(ev.xselection);
      break;
    case SelectionRequest:
      dnd.handleSelectionRequest(ev.xselectionrequest);
      break;
    default: break;
  }
}

void X11WindowImpl::handleMotion(XMotionEvent& ev)
{
  if (dnd.dragging && !dnd.dragDropped)
  {
    dnd.dragMotion(ev.x_root, ev.y_root, ev.time);
    return;
  }
  if (cursorLocked)
  {
    const int dx = ev.x - lockX;
    const int dy = ev.y - lockY;
    if (dx == 0 && dy == 0) return; // the motion our own warp caused
    XWarpPointer(display, None, window, 0, 0, 0, 0, lockX, lockY);
    listener->OnWindowMouseMove(static_cast<float>(lockX), static_cast<float>(lockY), static_cast<float>(dx),
                                static_cast<float>(dy), buttonsOf(ev.state), modsAt(ev.state, ev.time));
    return;
  }
  // Only the newest of several queued moves matters.
  XMotionEvent m = ev;
  while (XEventsQueued(display, QueuedAfterReading) > 0)
  {
    XEvent next;
    XPeekEvent(display, &next);
    if (next.type != MotionNotify || next.xmotion.window != window) break;
    XNextEvent(display, &next);
    m = next.xmotion;
  }
  const float x = static_cast<float>(m.x);
  const float y = static_cast<float>(m.y);
  listener->OnWindowMouseMove(x, y, x - lastX, y - lastY, buttonsOf(m.state), modsAt(m.state, m.time));
  lastX = x;
  lastY = y;
}

void X11WindowImpl::drawPlainMessage()
{
  if (!gc) gc = XCreateGC(display, window, 0, nullptr);
  const int screen = DefaultScreen(display);
  XSetForeground(display, gc, 0x303030);
  XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSetForeground(display, gc, WhitePixel(display, screen));
  // One line per line of the text, centred with the server's default font.
  XFontStruct* font = XQueryFont(display, XGContextFromGC(gc));
  const int lineHeight = font ? font->ascent + font->descent + 4 : 16;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= plainMessage.size())
  {
    size_t end = plainMessage.find('\n', pos);
    if (end == std::string::npos) end = plainMessage.size();
    lines.push_back(plainMessage.substr(pos, end - pos));
    pos = end + 1;
  }
  int y = (height - lineHeight * static_cast<int>(lines.size())) / 2 + lineHeight;
  for (const std::string& line : lines)
  {
    const int w = font ? XTextWidth(font, line.c_str(), static_cast<int>(line.size())) : 0;
    XDrawString(display, window, gc, std::max(4, (width - w) / 2), y, line.c_str(), static_cast<int>(line.size()));
    y += lineHeight;
  }
  if (font) XFreeFontInfo(nullptr, font, 1);
  XFlush(display);
}

// ---------------------------------------------------------------------------------------

X11Window::X11Window() : mImpl(std::make_unique<X11WindowImpl>()) {}

std::unique_ptr<X11Window> X11Window::Create(unsigned long parent, int w, int h, X11WindowListener* listener,
                                             std::string& error)
{
  std::unique_ptr<X11Window> win(new X11Window());
  win->mImpl->listener = listener;
  if (!win->mImpl->init(parent, w, h, error)) return nullptr;
  return win;
}

X11Window::~X11Window()
{
  X11WindowImpl& m = *mImpl;
  if (!m.display) return;
  m.dnd.close();
  m.gl.destroyContext();
  {
    // The window may have gone with the host's (its GLX window with it).
    ErrorTrap trap(m.display);
    if (m.cursorHidden && m.haveXFixes && !m.windowGone) XFixesShowCursor(m.display, m.window);
    m.gl.destroyWindow();
    if (m.gc) XFreeGC(m.display, m.gc);
    if (m.window && !m.windowGone) XDestroyWindow(m.display, m.window);
    if (m.colormap) XFreeColormap(m.display, m.colormap);
    trap.failed(m.display);
  }
  XCloseDisplay(m.display);
}

unsigned long X11Window::WindowId() const { return mImpl->window; }
void* X11Window::NativeDisplay() const { return mImpl->display; }

unsigned long X11Window::TopLevelWindow() const { return topLevel(mImpl->display, mImpl->window); }

void X11Window::SurroundingSize(int& width, int& height) const
{
  Display* d = mImpl->display;
  const Window top = static_cast<Window>(TopLevelWindow());
  int x = 0, y = 0;
  Window child = 0;
  ErrorTrap trap(d);
  if (top != mImpl->window) XTranslateCoordinates(d, mImpl->window, top, 0, 0, &x, &y, &child);
  long frame[4] = {0, 0, 0, 0}; // left, right, top, bottom
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (extents != None &&
      XGetWindowProperty(d, top, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32 && count == 4)
    std::copy(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + 4, frame);
  if (data) XFree(data);
  if (trap.failed(d)) x = y = 0;
  width = std::max(0, x) + static_cast<int>(std::max(0L, frame[0]) + std::max(0L, frame[1]));
  height = std::max(0, y) + static_cast<int>(std::max(0L, frame[2]) + std::max(0L, frame[3]));
}

int X11Window::ConnectionFd() const { return ConnectionNumber(mImpl->display); }

void X11Window::Dispatch()
{
  X11WindowImpl& m = *mImpl;
  while (XPending(m.display) > 0)
  {
    XEvent ev;
    XNextEvent(m.display, &ev);
    m.handle(ev);
  }
}

void X11Window::Tick(double now)
{
  mImpl->dnd.tick(now);
}

void X11Window::Resize(int w, int h)
{
  X11WindowImpl& m = *mImpl;
  m.width = std::max(w, 1);
  m.height = std::max(h, 1);
  m.gl.backHoldsFrame = false;
  m.gl.backSized = false;
  m.sizeAskedAt = m.width == m.serverWidth && m.height == m.serverHeight ? -1.0 : nowSeconds();
  XResizeWindow(m.display, m.window, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height));
  XFlush(m.display);
}

bool X11Window::IsShown() const
{
  const X11WindowImpl& m = *mImpl;
  return m.selfMapped && !m.obscured && !m.windowGone &&
         std::all_of(m.ancestors.begin(), m.ancestors.end(), [](const auto& a) { return a.second; });
}

bool X11Window::AwaitsSize(double now) const
{
  return mImpl->sizeAskedAt >= 0.0 && now - mImpl->sizeAskedAt < kSizeWaitSeconds;
}

int X11Window::Width() const { return mImpl->width; }
int X11Window::Height() const { return mImpl->height; }

void X11Window::SetFocus()
{
  ErrorTrap trap(mImpl->display);
  XSetInputFocus(mImpl->display, mImpl->window, RevertToParent, CurrentTime);
  trap.failed(mImpl->display);
}

bool X11Window::GLAvailable() const { return mImpl->gl.context != nullptr; }
const std::string& X11Window::GLError() const { return mImpl->gl.glError; }
bool X11Window::MakeContextCurrent() { return mImpl->gl.makeContextCurrent(mImpl->windowGone); }
void X11Window::SwapBuffers() { mImpl->gl.swapBuffers(); }
bool X11Window::CanShowParts() const { return mImpl->gl.canShowParts(); }
bool X11Window::BackBufferHoldsFrame() { return mImpl->gl.backBufferHoldsFrame(mImpl->serverWidth, mImpl->serverHeight); }
void X11Window::ShowPart(int x, int y, int w, int h) { mImpl->gl.showPart(x, y, w, h); }
void X11Window::ReleaseContext() { mImpl->gl.releaseContext(); }

void X11Window::ShowPlainMessage(const std::string& text)
{
  mImpl->plainMessage = text;
  mImpl->drawPlainMessage();
}

void X11Window::HideCursor(bool hide, bool lock)
{
  X11WindowImpl& m = *mImpl;
  if (hide != m.cursorHidden && m.haveXFixes)
  {
    if (hide)
      XFixesHideCursor(m.display, m.window);
    else
      XFixesShowCursor(m.display, m.window);
  }
  m.cursorHidden = hide;
  const bool wasLocked = m.cursorLocked;
  m.cursorLocked = hide && lock;
  if (m.cursorLocked && !wasLocked)
  {
    Window root = 0;
    Window child = 0;
    int rx = 0;
    int ry = 0;
    unsigned state = 0;
    XQueryPointer(m.display, m.window, &root, &child, &rx, &ry, &m.lockX, &m.lockY, &state);
  }
  XFlush(m.display);
}

void X11Window::MoveCursor(float x, float y)
{
  X11WindowImpl& m = *mImpl;
  const int px = static_cast<int>(x);
  const int py = static_cast<int>(y);
  XWarpPointer(m.display, None, m.window, 0, 0, 0, 0, px, py);
  if (m.cursorLocked)
  {
    m.lockX = px;
    m.lockY = py;
  }
  m.lastX = x;
  m.lastY = y;
  XFlush(m.display);
}

bool X11Window::StartFileDrag(const std::vector<std::string>& paths) { return mImpl->dnd.startFileDrag(paths); }
bool X11Window::IsDraggingOut() const { return mImpl->dnd.dragging; }

bool X11Window::KeepProcessWindowsAbove(long pid, unsigned long owner)
{
  return keepProcessWindowsAbove(mImpl->display, pid, static_cast<Window>(owner));
}

void X11Window::RaiseProcessWindows(long pid) { raiseProcessWindows(mImpl->display, pid); }

} // namespace iplug::igraphics
