#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

// Modifier keys held during an event, and when it happened.
struct WindowMods
{
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  // The event's own time on the steady clock (seconds), from the X server's timestamp; negative
  // when unknown.
  double time = -1.0;
};

// One key event. A held key repeats as further downs with repeat set and no ups between them.
struct WindowKey
{
  bool down = true;
  bool repeat = false;
  unsigned long keysym = 0;
  int vk = 0;       // the framework's virtual key code (kVK_*), 0 when it has none
  char utf8[8] = {}; // the text the key types, empty for keys that type none
  WindowMods mods;
};

// What the window reports, on the thread that calls Dispatch (the host's UI thread).
// Positions are in window pixels, origin top left.
class X11WindowListener
{
public:
  virtual ~X11WindowListener() = default;
  // button: 1 left, 2 middle, 3 right
  virtual void OnWindowMouseDown(float x, float y, int button, const WindowMods& mods) = 0;
  virtual void OnWindowMouseUp(float x, float y, int button, const WindowMods& mods) = 0;
  // dx, dy: the travel since the last report (also while the cursor is locked and x, y stay put)
  virtual void OnWindowMouseMove(float x, float y, float dx, float dy, unsigned buttons, const WindowMods& mods) = 0;
  virtual void OnWindowMouseWheel(float x, float y, float delta, const WindowMods& mods) = 0;
  virtual void OnWindowMouseLeave() = 0;
  // true when the key was used
  virtual bool OnWindowKey(const WindowKey& key) = 0;
  virtual void OnWindowFocus(bool in) = 0;
  // this part of the window needs drawing again (another window moved away from it, the window
  // was mapped); parts of one exposure come one call each
  virtual void OnWindowExpose(int x, int y, int width, int height) = 0;
  // whether files dropped at x, y would be taken now; the drag source is told either way
  virtual bool OnWindowDropAllowed(float x, float y) = 0;
  // local file paths dropped at x, y (at least one), where OnWindowDropAllowed said yes
  virtual void OnWindowDrop(const std::vector<std::string>& paths, float x, float y) = 0;
};

struct X11WindowImpl;

// The editor's window: an X11 child of the host's window with an OpenGL 3.2 core context, our
// own code rather than pugl because pugl hides the ClientMessage and selection traffic that file
// drag and drop needs and cannot hide or lock the cursor. It owns its own display connection, so
// the host's event loop only has to watch ConnectionFd and call Dispatch.
//
// Threads: UI thread only.
class X11Window
{
public:
  // Creates the window inside parent (an X11 window id) at w x h pixels and maps it. Returns null,
  // with error set, only when no display can be opened. When no OpenGL 3.2 core context can be
  // made the window still exists: GLAvailable is false and the caller shows a plain message.
  static std::unique_ptr<X11Window> Create(unsigned long parent, int w, int h, X11WindowListener* listener,
                                           std::string& error);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  unsigned long WindowId() const;
  // The top-level window above this one, for dialogs to attach to and drops to come through: the
  // highest ancestor the window manager manages (it carries WM_STATE), else the highest below the
  // root, but never a frame the manager made (the window it framed and has not marked yet).
  unsigned long TopLevelWindow() const;
  // What the host and the window manager put around the window, in pixels: its place inside the
  // top-level window (a host's tool bar above it) and the window manager's frame around that.
  void SurroundingSize(int& width, int& height) const;
  void* NativeDisplay() const;
  int ConnectionFd() const;
  // Reads and handles every event waiting on the connection.
  void Dispatch();
  // Periodic housekeeping (an abandoned outgoing drag ends after a few seconds); now in seconds.
  void Tick(double now);

  void Resize(int w, int h);
  // True while the window and every window above it are mapped (X's map state IsViewable) and
  // other windows do not cover all of it (VisibilityNotify). A host that hides its editor window
  // unmaps the window or one of its parents; a child inside a hidden parent hears nothing of it,
  // so the window follows its parents' map and unmap events (as of the last Dispatch; no round
  // trip). Parts that show again come as exposures.
  bool IsShown() const;
  // While a host has not yet given the window the size Resize asked for (a GTK socket gives it
  // when it lays out again), for at most a second from the request: a frame drawn now would be
  // drawn at a size the window's buffers do not have. now in seconds of the steady clock.
  bool AwaitsSize(double now) const;
  int Width() const;
  int Height() const;
  void SetFocus();

  bool GLAvailable() const;
  const std::string& GLError() const;
  // Makes the window's context current, keeping the caller's to restore in ReleaseContext. Calls
  // nest; the outermost ReleaseContext leaves no context of ours current.
  bool MakeContextCurrent();
  // Shows the whole back buffer; its content is undefined afterwards.
  void SwapBuffers();
  // Whether ShowPart works (GLX_MESA_copy_sub_buffer); the back buffer then keeps its content.
  bool CanShowParts() const;
  // Before drawing a frame, with the context current: true when the back buffer still holds the
  // frame on screen, so that only what is drawn anew needs to go into it and be shown. False for
  // the first frame, after a resize and where parts cannot be shown: the caller then puts the
  // whole frame into it.
  bool BackBufferHoldsFrame();
  // Shows a rectangle of the back buffer, in pixels from the bottom left (OpenGL's).
  void ShowPart(int x, int y, int w, int h);
  void ReleaseContext();
  // Without OpenGL: the window shows this text centred on a plain background.
  void ShowPlainMessage(const std::string& text);

  // Hides the cursor; with lock, the pointer stays where it is and moves report travel only.
  void HideCursor(bool hide, bool lock);
  // Puts the pointer at x, y of the window.
  void MoveCursor(float x, float y);
  // File dialogs run as programs of their own; their windows are found by process id
  // (_NET_WM_PID): the windows the window manager lists for it, else (no window manager) its
  // mapped top-level windows (a child process's windows count as its own). Keeps them above owner
  // (their transient-for hint, which window managers keep in front of the owner), and asks the
  // window manager to take away a modal state; false while pid shows none yet.
  bool KeepProcessWindowsAbove(long pid, unsigned long owner);
  // Brings the windows of process pid to the front, a minimised one too, and gives them the focus.
  void RaiseProcessWindows(long pid);
  // Starts dragging files out of the window; call while a mouse button is held. False when refused.
  bool StartFileDrag(const std::vector<std::string>& paths);
  bool IsDraggingOut() const;

private:
  X11Window();
  std::unique_ptr<X11WindowImpl> mImpl;
};

} // namespace iplug::igraphics
