#include "platform/window/X11Window.h"

#include "platform/window/KeyCodes.h"
#include "platform/window/ServerClock.h"
#include "platform/window/UriList.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace iplug::igraphics
{
namespace
{
constexpr int kXdndVersion = 5;
// An outgoing drag that the target never finishes is given up after this.
constexpr double kDndTimeoutSeconds = 5.0;
// An incoming drop whose source sends nothing more of its list for this long is given up. Long: a
// loaded machine can take many seconds to pass a list of megabytes, and a list that comes after
// we gave up is lost, while waiting costs nothing (a new drop starts afresh).
constexpr double kDropWaitSeconds = 120.0;
constexpr long kMaxDropBytes = 16 << 20;
// How long frames wait for a host to give the window the size asked for (a GTK socket applies it
// when it lays out again) before they are drawn at the size it has.
constexpr double kSizeWaitSeconds = 1.0;

using CreateContextAttribsFn = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExtFn = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesaFn = int (*)(unsigned);
using CopySubBufferFn = void (*)(Display*, GLXDrawable, int, int, int, int);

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

void encodeUtf8(uint32_t cp, char* out)
{
  if (cp < 0x80)
    out[0] = static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x110000)
  {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

double nowSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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

  GLXContext context = nullptr;
  // What the context draws into: a GLX window over ours, whose buffers live as long as it does.
  // Mesa's GLX counts the contexts bound to a plain X window and may free its buffers when the
  // last one is let go, which now happens after every frame; the back buffer must keep the frame.
  GLXWindow glxWindow = 0;
  // Shows a rectangle of the back buffer, which keeps its content (GLX_MESA_copy_sub_buffer).
  CopySubBufferFn copySubBuffer = nullptr;
  // Whether the back buffer holds the frame on screen, and whether its size follows the window's.
  bool backHoldsFrame = false;
  bool backSized = true;
  // The window's size as the X server last reported it. A host may take over our size requests (a
  // GTK socket redirects them) and apply them frames later, or give another size: the buffers
  // follow what the server reports, not what was asked.
  int serverWidth = 0;
  int serverHeight = 0;
  // When a size that the server has not reported yet was asked for; negative when none is awaited.
  double sizeAskedAt = -1.0;
  // The back buffer's size: the server's when the buffers were last made anew.
  int bufferWidth = 0;
  int bufferHeight = 0;
  // Fully covered by other windows (VisibilityNotify): nothing drawn would be seen.
  bool obscured = false;
  // Destroyed with a window above it (DestroyNotify).
  bool windowGone = false;
  std::string glError;
  std::string plainMessage;
  GC gc = nullptr;
  // The context current before MakeContextCurrent (a host's own), restored by ReleaseContext.
  Display* prevDisplay = nullptr;
  GLXDrawable prevDraw = 0;
  GLXDrawable prevRead = 0;
  GLXContext prevContext = nullptr;
  // MakeContextCurrent calls not yet matched by ReleaseContext: a frame drawn while the window
  // opens or closes, inside the call that made the context current.
  int currentDepth = 0;

  // The windows above ours up to the root's child, each with whether it is mapped: ours shows
  // while it and all of them are mapped, which their map and unmap events tell without asking
  // the server for every frame.
  std::vector<std::pair<Window, bool>> ancestors;
  bool selfMapped = false;

  bool detectableRepeat = false;
  std::bitset<256> keysDown;
  // The keys last passed on to the host. A host that embeds us in a GTK socket sends every key its
  // window gets straight back to its focused child, so each would come back: one such return is
  // recognised by its type, key and time (GTK keeps these, not the rest) and dropped.
  struct SentKey
  {
    int type = 0;
    unsigned keycode = 0;
    Time time = 0;
  };
  std::array<SentKey, 16> sentKeys{};
  size_t nextSentKey = 0;
  float lastX = 0.f;
  float lastY = 0.f;
  ServerClock serverClock;

  bool haveXFixes = false;
  bool cursorHidden = false;
  bool cursorLocked = false;
  int lockX = 0;
  int lockY = 0;

  struct Atoms
  {
    Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
      xdndTypeList, xdndActionCopy, uriList, targets, dropProperty, xdndProxy, incr;
  } atom{};

  // File managers (GTK and Qt sources) look for a drop target on the top-level window under the
  // pointer only, never on a child like ours. Where the host's top-level takes no drops itself we
  // make it one that sends everything to our window (XdndProxy). topLevelWatched is the top-level
  // whose drop properties we follow, topLevelServed the one we made a proxy, while we are.
  Window topLevelWatched = 0;
  Window topLevelServed = 0;
  // Whether the served top-level's XdndAware is still the one we wrote: a host that makes its
  // window a drop target later writes its own, which is then its to keep. Our own writes not yet
  // heard of come first, in order.
  bool topLevelAwareOurs = false;
  int ownAwareWrites = 0;

  // Incoming drop. dropTarget is the window the source talks to (ours, or the top-level we serve),
  // which every answer names. A drop over another drop target inside the served top-level (a
  // second editor) is passed on to it: passedTo, with the enter message it was given.
  Window dropSource = 0;
  Window dropTarget = 0;
  Window passedTo = 0;
  XClientMessageEvent dropEnter{};
  bool dropOffersUris = false;
  float dropX = 0.f;
  float dropY = 0.f;
  bool dropWaiting = false;
  double dropStarted = 0.0;
  // A list sent in increments (INCR, as GTK sends one over 256 KB): what arrived so far, and
  // whether the read limit cut it.
  bool dropIncremental = false;
  bool dropCut = false;
  std::string dropText;

  // Outgoing drag.
  bool dragging = false;
  bool dragDropped = false;
  double dragEnded = 0.0;
  std::string dragData;
  Window dragTarget = 0;
  Window dragRecipient = 0; // the target's proxy, or the target
  bool dragAccepted = false;
  Time dragTime = CurrentTime;

  bool init(unsigned long parentId, int w, int h, std::string& error);
  void createContext(GLXFBConfig config);
  void handle(XEvent& ev);
  // The modifiers of an input event and its time on the steady clock.
  WindowMods modsAt(unsigned state, Time time)
  {
    WindowMods m = modsOf(state);
    m.time = serverClock.seconds(time, nowSeconds());
    return m;
  }
  void handleKey(XKeyEvent& ev, bool down, bool repeat);
  // Whether ev is a key this window passed on, sent back by the host (forgotten once seen).
  bool isReturnedKey(const XKeyEvent& ev);
  void handleMotion(XMotionEvent& ev);
  void handleClientMessage(XClientMessageEvent& ev);
  void handleSelectionNotify(XSelectionEvent& ev);
  void handleSelectionRequest(XSelectionRequestEvent& ev);
  // The drop message ev, sent to our window or to the top-level we serve, handled by us.
  void takeDropMessage(XClientMessageEvent& ev);
  // Positions over the served top-level go to the drop target under them: ours, another inside
  // it, or none (refused).
  void routeDropMessage(XClientMessageEvent& ev);
  void passDropMessage(Window to, XClientMessageEvent ev);
  void readIncrement();
  void dropListRead(std::string text);
  // Serves the host's top-level as a drop target, or stops, as its properties now say.
  void serveTopLevel();
  void stopServingTopLevel();
  Window windowProperty(Window w, Atom property);
  bool hasProperty(Window w, Atom property);
  void dragMotion(int rootX, int rootY, Time t);
  void dragRelease(Time t);
  void endDrag();
  // The deepest window below from under the root point that declares itself a drop target.
  Window findDndTarget(Window from, int rootX, int rootY);
  // A client message to `to` about window `about` (the target a proxy stands for; else `to`).
  void sendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4, Window about = 0);
  void drawPlainMessage();
  void finishDrop(bool ok);
  void watchAncestors();
  void noteMapped(Window w, bool mapped);
  void noteSize(int w, int h);
  GLXDrawable drawable() const { return glxWindow ? glxWindow : window; }
  // The windows of process pid (see X11Window::KeepProcessWindowsAbove).
  std::vector<Window> processWindows(long pid);
  // The host's top-level window above ours (see X11Window::TopLevelWindow).
  Window topLevel();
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
  width = serverWidth = bufferWidth = std::max(w, 1);
  height = serverHeight = bufferHeight = std::max(h, 1);
  const int screen = DefaultScreen(display);

  // A 3.2 core context needs an RGBA visual with a stencil buffer for the vector drawing.
  GLXFBConfig config = nullptr;
  XVisualInfo* visual = nullptr;
  int glxMajor = 0;
  int glxMinor = 0;
  if (glXQueryVersion(display, &glxMajor, &glxMinor) && (glxMajor > 1 || glxMinor >= 3))
  {
    const int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                         GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                         GLX_ALPHA_SIZE, 8, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    if (GLXFBConfig* configs = glXChooseFBConfig(display, screen, attrs, &count))
    {
      for (int i = 0; i < count && !visual; ++i)
      {
        visual = glXGetVisualFromFBConfig(display, configs[i]);
        if (visual) config = configs[i];
      }
      XFree(configs);
    }
    if (!visual) glError = "no OpenGL visual with RGBA and stencil";
  }
  else
    glError = "the X server offers no GLX 1.3";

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

  static const char* const kNames[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                                       "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList",
                                       "XdndActionCopy", "text/uri-list", "TARGETS", "KELPA_XDND_DATA",
                                       "XdndProxy", "INCR"};
  Atom got[15];
  XInternAtoms(display, const_cast<char**>(kNames), 15, False, got);
  atom = {got[0], got[1], got[2],  got[3],  got[4],  got[5],  got[6], got[7],
          got[8], got[9], got[10], got[11], got[12], got[13], got[14]};
  const Atom version = kXdndVersion;
  XChangeProperty(display, window, atom.xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  // A proxy's own XdndProxy names itself: sources take that as the sign the proxy is live.
  XChangeProperty(display, window, atom.xdndProxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&window), 1);

  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  detectableRepeat = supported != 0;
  int eventBase = 0;
  int errorBase = 0;
  haveXFixes = XFixesQueryExtension(display, &eventBase, &errorBase) != 0;

  if (config) createContext(config);
  XMapWindow(display, window);
  selfMapped = true; // a child's map request goes through at once
  watchAncestors();
  serveTopLevel();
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

Window X11WindowImpl::windowProperty(Window w, Atom property)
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

bool X11WindowImpl::hasProperty(Window w, Atom property)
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

void X11WindowImpl::serveTopLevel()
{
  const Window top = topLevel();
  if (top != topLevelServed) stopServingTopLevel();
  topLevelWatched = top == window ? 0 : top;
  if (!topLevelWatched) return;
  ErrorTrap trap(display);
  const Window proxy = windowProperty(top, atom.xdndProxy);
  if (proxy == window)
    topLevelServed = top;
  else if (proxy || hasProperty(top, atom.xdndAware))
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

void X11WindowImpl::stopServingTopLevel()
{
  if (!topLevelServed) return;
  ErrorTrap trap(display);
  // Only while the top-level still proxies to us: what is there otherwise is not ours to remove.
  if (windowProperty(topLevelServed, atom.xdndProxy) == window)
  {
    XDeleteProperty(display, topLevelServed, atom.xdndProxy);
    if (topLevelAwareOurs) XDeleteProperty(display, topLevelServed, atom.xdndAware);
  }
  trap.failed(display);
  topLevelServed = 0;
  topLevelAwareOurs = false;
  ownAwareWrites = 0;
}

void X11WindowImpl::noteMapped(Window w, bool mapped)
{
  if (w == window) selfMapped = mapped;
  for (auto& [ancestor, state] : ancestors)
    if (ancestor == w) state = mapped;
  // Drivers may give a window that shows again new buffers: the next frame fills the back buffer.
  if (mapped) backHoldsFrame = false;
}

void X11WindowImpl::noteSize(int w, int h)
{
  if (w == serverWidth && h == serverHeight) return;
  serverWidth = w;
  serverHeight = h;
  if (w == width && h == height) sizeAskedAt = -1.0;
  // New buffers at the new size, filled whole by the next frame.
  backSized = false;
  backHoldsFrame = false;
  if (context) listener->OnWindowExpose(0, 0, w, h);
}

void X11WindowImpl::createContext(GLXFBConfig config)
{
  auto create = reinterpret_cast<CreateContextAttribsFn>(
    glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (!create || !extensions || !strstr(extensions, "GLX_ARB_create_context_profile"))
  {
    glError = "the X server cannot make OpenGL core profile contexts";
    return;
  }
  const int attrs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2, GLX_CONTEXT_PROFILE_MASK_ARB,
                       GLX_CONTEXT_CORE_PROFILE_BIT_ARB, GLX_CONTEXT_FLAGS_ARB,
                       GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, None};
  {
    // An unsupported version is reported as an X error, which must not end the host.
    ErrorTrap trap(display);
    context = create(display, config, nullptr, True, attrs);
    if (trap.failed(display) && context)
    {
      glXDestroyContext(display, context);
      context = nullptr;
    }
  }
  if (!context)
  {
    glError = "OpenGL 3.2 core profile is not available";
    return;
  }
  {
    ErrorTrap trap(display);
    glxWindow = glXCreateWindow(display, config, window, nullptr);
    if (trap.failed(display)) glxWindow = 0;
  }
  if (strstr(extensions, "GLX_MESA_copy_sub_buffer"))
    copySubBuffer = reinterpret_cast<CopySubBufferFn>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  // The host's timer paces the frames; waiting for the screen would stall the host's UI thread.
  GLXContext prev = glXGetCurrentContext();
  Display* prevDpy = glXGetCurrentDisplay();
  GLXDrawable prevDraw = glXGetCurrentDrawable();
  GLXDrawable prevRead = glXGetCurrentReadDrawable();
  if (glXMakeCurrent(display, drawable(), context))
  {
    if (strstr(extensions, "GLX_EXT_swap_control"))
    {
      if (auto fn = reinterpret_cast<SwapIntervalExtFn>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
        fn(display, drawable(), 0);
    }
    else if (strstr(extensions, "GLX_MESA_swap_control"))
    {
      if (auto fn = reinterpret_cast<SwapIntervalMesaFn>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
        fn(0);
    }
  }
  if (prev && prevDpy)
    glXMakeContextCurrent(prevDpy, prevDraw, prevRead, prev);
  else
    glXMakeCurrent(display, None, nullptr);
}

void X11WindowImpl::sendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4, Window about)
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

void X11WindowImpl::handle(XEvent& ev)
{
  switch (ev.type)
  {
    case Expose:
      if (context)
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
        serveTopLevel();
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
      if (dragging && !dragDropped) dragRelease(b.time);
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
      if (isReturnedKey(ev.xkey)) break;
      const unsigned code = ev.xkey.keycode & 0xFF;
      const bool repeat = keysDown[code];
      keysDown[code] = true;
      handleKey(ev.xkey, true, repeat);
      break;
    }
    case KeyRelease:
    {
      if (isReturnedKey(ev.xkey)) break;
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
      handleKey(ev.xkey, false, false);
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
      handleClientMessage(ev.xclient);
      break;
    case PropertyNotify:
      if (ev.xproperty.window == window)
      {
        if (dropIncremental && ev.xproperty.atom == atom.dropProperty && ev.xproperty.state == PropertyNewValue)
          readIncrement();
      }
      else if (ev.xproperty.window == topLevelWatched &&
               (ev.xproperty.atom == atom.xdndProxy || ev.xproperty.atom == atom.xdndAware))
      {
        if (topLevelServed && ev.xproperty.atom == atom.xdndAware && ev.xproperty.state == PropertyNewValue)
        {
          if (ownAwareWrites > 0)
            --ownAwareWrites;
          else
          {
            // The host made its window a drop target: the drops are its own from now on.
            topLevelAwareOurs = false;
            stopServingTopLevel();
          }
        }
        serveTopLevel();
      }
      break;
    case SelectionNotify:
      handleSelectionNotify(ev.xselection);
      break;
    case SelectionRequest:
      handleSelectionRequest(ev.xselectionrequest);
      break;
    default: break;
  }
}

void X11WindowImpl::handleKey(XKeyEvent& ev, bool down, bool repeat)
{
  WindowKey key;
  key.down = down;
  key.repeat = repeat;
  key.mods = modsAt(ev.state, ev.time);
  char text[16] = {};
  KeySym sym = 0;
  const int n = XLookupString(&ev, text, sizeof(text) - 1, &sym, nullptr);
  key.keysym = sym;
  key.vk = VirtualKeyFromKeysym(sym);
  uint32_t cp = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    cp = static_cast<uint32_t>(sym);
  else if ((sym & 0xFF000000) == 0x01000000)
    cp = static_cast<uint32_t>(sym & 0x00FFFFFF);
  else if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
    cp = static_cast<unsigned char>(text[0]); // keypad digits and operators
  // Control combinations type nothing.
  if (cp && !key.mods.ctrl) encodeUtf8(cp, key.utf8);
  if (listener->OnWindowKey(key)) return;
  // A key another client sent us is the host's already (a host that focuses its own window passes
  // keys on this way): it reaches the host at most once, so it never goes back.
  if (ev.send_event) return;
  // A key the editor does not use belongs to the host (its transport and shortcuts). It goes to
  // the host's top-level window, the one the window manager gives the keyboard and whose key
  // handling applies the host's shortcuts: sent to our parent, it would reach no further than the
  // first client that listens for keys there (propagation stops at it).
  const Window top = topLevel();
  XEvent forward{};
  forward.xkey = ev;
  forward.xkey.window = top;
  forward.xkey.subwindow = None;
  sentKeys[nextSentKey] = {ev.type, ev.keycode, ev.time};
  nextSentKey = (nextSentKey + 1) % sentKeys.size();
  ErrorTrap trap(display);
  XSendEvent(display, top, False, down ? KeyPressMask : KeyReleaseMask, &forward);
  trap.failed(display);
}

bool X11WindowImpl::isReturnedKey(const XKeyEvent& ev)
{
  if (!ev.send_event) return false;
  for (SentKey& k : sentKeys)
    if (k.type == ev.type && k.keycode == ev.keycode && k.time == ev.time && k.time != 0)
    {
      k = SentKey{};
      return true;
    }
  return false;
}

void X11WindowImpl::handleMotion(XMotionEvent& ev)
{
  if (dragging && !dragDropped)
  {
    dragMotion(ev.x_root, ev.y_root, ev.time);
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

void X11WindowImpl::handleClientMessage(XClientMessageEvent& ev)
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

void X11WindowImpl::routeDropMessage(XClientMessageEvent& ev)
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

void X11WindowImpl::passDropMessage(Window to, XClientMessageEvent ev)
{
  // Still about the top-level, so that the target answers the source in its name.
  XEvent out{};
  out.xclient = ev;
  ErrorTrap trap(display);
  XSendEvent(display, to, False, NoEventMask, &out);
  trap.failed(display);
}

void X11WindowImpl::takeDropMessage(XClientMessageEvent& ev)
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

void X11WindowImpl::finishDrop(bool ok)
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

void X11WindowImpl::handleSelectionNotify(XSelectionEvent& ev)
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

void X11WindowImpl::readIncrement()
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

void X11WindowImpl::dropListRead(std::string text)
{
  const std::vector<std::string> paths = UriList::ParseFilePaths(text);
  const float x = dropX;
  const float y = dropY;
  // The source hears the answer before the files are handled (an import can take a while).
  const bool taken = !paths.empty() && listener->OnWindowDropAllowed(x, y);
  finishDrop(taken);
  if (taken) listener->OnWindowDrop(paths, x, y);
}

void X11WindowImpl::handleSelectionRequest(XSelectionRequestEvent& ev)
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

Window X11WindowImpl::findDndTarget(Window from, int rootX, int rootY)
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

void X11WindowImpl::dragMotion(int rootX, int rootY, Time t)
{
  dragTime = t;
  Window target = findDndTarget(DefaultRootWindow(display), rootX, rootY);
  Window recipient = target;
  if (target)
  {
    ErrorTrap trap(display);
    if (const Window proxy = windowProperty(target, atom.xdndProxy)) recipient = proxy;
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

void X11WindowImpl::dragRelease(Time t)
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

void X11WindowImpl::endDrag()
{
  dragging = false;
  dragDropped = false;
  dragTarget = 0;
  dragRecipient = 0;
  dragAccepted = false;
  dragData.clear();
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
  if (m.dragTarget)
    m.sendClient(m.dragRecipient, m.atom.xdndLeave, static_cast<long>(m.window), 0, 0, 0, 0, m.dragTarget);
  // A source hears the end only of a drop it made (and we were reading).
  if (m.dropWaiting) m.finishDrop(false);
  m.stopServingTopLevel();
  if (m.context)
  {
    if (glXGetCurrentContext() == m.context) glXMakeCurrent(m.display, None, nullptr);
    glXDestroyContext(m.display, m.context);
  }
  {
    // The window may have gone with the host's (its GLX window with it).
    ErrorTrap trap(m.display);
    if (m.cursorHidden && m.haveXFixes && !m.windowGone) XFixesShowCursor(m.display, m.window);
    if (m.glxWindow) glXDestroyWindow(m.display, m.glxWindow);
    if (m.gc) XFreeGC(m.display, m.gc);
    if (m.window && !m.windowGone) XDestroyWindow(m.display, m.window);
    if (m.colormap) XFreeColormap(m.display, m.colormap);
    trap.failed(m.display);
  }
  XCloseDisplay(m.display);
}

unsigned long X11Window::WindowId() const { return mImpl->window; }
void* X11Window::NativeDisplay() const { return mImpl->display; }

unsigned long X11Window::TopLevelWindow() const { return mImpl->topLevel(); }

Window X11WindowImpl::topLevel()
{
  Display* d = display;
  const Atom wmState = XInternAtom(d, "WM_STATE", True);
  Window top = window;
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
  trap.failed(d);
  return managed ? managed : top;
}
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
  X11WindowImpl& m = *mImpl;
  if (m.dragging && m.dragDropped && now - m.dragEnded > kDndTimeoutSeconds) m.endDrag();
  if (m.dropWaiting && now - m.dropStarted > kDropWaitSeconds) m.finishDrop(false);
}

void X11Window::Resize(int w, int h)
{
  X11WindowImpl& m = *mImpl;
  m.width = std::max(w, 1);
  m.height = std::max(h, 1);
  m.backHoldsFrame = false;
  m.backSized = false;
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

bool X11Window::GLAvailable() const { return mImpl->context != nullptr; }
const std::string& X11Window::GLError() const { return mImpl->glError; }

bool X11Window::MakeContextCurrent()
{
  X11WindowImpl& m = *mImpl;
  if (!m.context) return false;
  if (m.currentDepth > 0)
  {
    ++m.currentDepth;
    return true;
  }
  m.prevContext = glXGetCurrentContext();
  m.prevDisplay = glXGetCurrentDisplay();
  m.prevDraw = glXGetCurrentDrawable();
  m.prevRead = glXGetCurrentReadDrawable();
  // Without its window the context is still made current, on no drawable (allowed for OpenGL 3.0
  // and later contexts), so that the editor's GL objects can be deleted.
  if (m.windowGone ? !glXMakeContextCurrent(m.display, None, None, m.context)
                   : !glXMakeCurrent(m.display, m.drawable(), m.context))
    return false;
  m.currentDepth = 1;
  return true;
}

void X11Window::SwapBuffers()
{
  if (mImpl->context) glXSwapBuffers(mImpl->display, mImpl->drawable());
}

bool X11Window::CanShowParts() const { return mImpl->context && mImpl->copySubBuffer; }

bool X11Window::BackBufferHoldsFrame()
{
  X11WindowImpl& m = *mImpl;
  if (!CanShowParts()) return false;
  if (!m.backSized)
  {
    // Mesa's software renderer sizes a window's buffers anew only when a swap invalidates them;
    // parts copied from buffers of the old size would land in the wrong place, or fail. The
    // swap shows the frame already on screen.
    glXSwapBuffers(m.display, m.drawable());
    m.backSized = true;
    m.bufferWidth = m.serverWidth;
    m.bufferHeight = m.serverHeight;
  }
  const bool holds = m.backHoldsFrame;
  m.backHoldsFrame = true; // the caller puts the whole frame into it now
  return holds;
}

void X11Window::ShowPart(int x, int y, int w, int h)
{
  X11WindowImpl& m = *mImpl;
  // Within the back buffer: a part past it (a frame drawn at a size the host has not given the
  // window) makes the driver put an image at a negative place, an X error that would end the host.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, m.bufferWidth), y1 = std::min(y + h, m.bufferHeight);
  if (CanShowParts() && x1 > x0 && y1 > y0) m.copySubBuffer(m.display, m.drawable(), x0, y0, x1 - x0, y1 - y0);
}

void X11Window::ReleaseContext()
{
  X11WindowImpl& m = *mImpl;
  if (m.currentDepth == 0 || --m.currentDepth > 0) return;
  // No context of ours stays current outside our frames: another editor in the process (or the
  // host) would find it current and restore it later, on a window that may be gone by then. The
  // host's own context, where it had one, is current again as before; its drawable may have gone
  // meanwhile, which must not end the host.
  bool restored = false;
  if (m.prevContext && m.prevDisplay)
  {
    ErrorTrap trap(m.prevDisplay);
    restored = glXMakeContextCurrent(m.prevDisplay, m.prevDraw, m.prevRead, m.prevContext) && !trap.failed(m.prevDisplay);
  }
  if (!restored) glXMakeCurrent(m.display, None, nullptr);
  m.prevContext = nullptr;
}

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

bool X11Window::StartFileDrag(const std::vector<std::string>& paths)
{
  X11WindowImpl& m = *mImpl;
  if (m.dragging || paths.empty()) return false;
  Window root = 0;
  Window child = 0;
  int rx = 0;
  int ry = 0;
  int x = 0;
  int y = 0;
  unsigned state = 0;
  XQueryPointer(m.display, m.window, &root, &child, &rx, &ry, &x, &y, &state);
  if (!(state & (Button1Mask | Button2Mask | Button3Mask))) return false;
  XSetSelectionOwner(m.display, m.atom.xdndSelection, m.window, CurrentTime);
  if (XGetSelectionOwner(m.display, m.atom.xdndSelection) != m.window) return false;
  m.dragData = UriList::FromPaths(paths);
  m.dragging = true;
  m.dragDropped = false;
  m.dragTarget = 0;
  m.dragAccepted = false;
  m.dragMotion(rx, ry, CurrentTime);
  XFlush(m.display);
  return true;
}

bool X11Window::IsDraggingOut() const { return mImpl->dragging; }

std::vector<Window> X11WindowImpl::processWindows(long pid)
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
        data && format == 32 && count == 1 && *reinterpret_cast<const long*>(data) == pid)
    {
      XWindowAttributes a{};
      if (managed || (XGetWindowAttributes(display, w, &a) && a.map_state != IsUnmapped)) found.push_back(w);
    }
    if (data) XFree(data);
  }
  if (trap.failed(display)) found.clear(); // a window went away while we looked: look again later
  return found;
}

bool X11Window::KeepProcessWindowsAbove(long pid, unsigned long owner)
{
  X11WindowImpl& m = *mImpl;
  const std::vector<Window> windows = m.processWindows(pid);
  if (windows.empty()) return false;
  ErrorTrap trap(m.display);
  for (Window w : windows) XSetTransientForHint(m.display, w, static_cast<Window>(owner));
  return !trap.failed(m.display);
}

void X11Window::RaiseProcessWindows(long pid)
{
  X11WindowImpl& m = *mImpl;
  const Window root = DefaultRootWindow(m.display);
  const Atom active = XInternAtom(m.display, "_NET_ACTIVE_WINDOW", False);
  for (Window w : m.processWindows(pid))
  {
    ErrorTrap trap(m.display);
    // Through the window manager (source 2: a request the user made, as a pager's is); a window
    // manager that ignores it still restacks on the plain raise.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = active;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(m.display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XRaiseWindow(m.display, w);
    trap.failed(m.display);
  }
  XFlush(m.display);
}

} // namespace iplug::igraphics
