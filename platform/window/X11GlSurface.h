#pragma once
// The editor window's OpenGL 3.2 core context and how its frames reach the screen: the whole back
// buffer swapped, or parts of it copied where the driver can (GLX_MESA_copy_sub_buffer). It knows
// the window it draws into and nothing of its events. UI thread.

#include <GL/glx.h>

#include <string>

namespace iplug::igraphics
{

struct X11GlSurface
{
  using CopySubBufferFn = void (*)(Display*, GLXDrawable, int, int, int, int);

  Display* display = nullptr;
  Window window = 0;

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
  // The back buffer's size: the server's when the buffers were last made anew.
  int bufferWidth = 0;
  int bufferHeight = 0;
  std::string glError;
  // The context current before MakeContextCurrent (a host's own), restored by ReleaseContext.
  Display* prevDisplay = nullptr;
  GLXDrawable prevDraw = 0;
  GLXDrawable prevRead = 0;
  GLXContext prevContext = nullptr;
  // MakeContextCurrent calls not yet matched by ReleaseContext: a frame drawn while the window
  // opens or closes, inside the call that made the context current.
  int currentDepth = 0;

  // Before the window exists (display set): the visual it needs for a context and the
  // configuration that gives it, or null with glError saying why (the window is then made without
  // one).
  XVisualInfo* chooseVisual(GLXFBConfig& config);
  // Once the window exists; without success context stays null and glError says why.
  void createContext(GLXFBConfig config);
  GLXDrawable drawable() const { return glxWindow ? glxWindow : window; }
  // See X11Window: MakeContextCurrent (windowGone: the window went with the host's),
  // SwapBuffers, CanShowParts, BackBufferHoldsFrame (at the size the server last reported),
  // ShowPart, ReleaseContext.
  bool makeContextCurrent(bool windowGone);
  void swapBuffers();
  bool canShowParts() const { return context && copySubBuffer; }
  bool backBufferHoldsFrame(int serverWidth, int serverHeight);
  void showPart(int x, int y, int w, int h);
  void releaseContext();
  // The context, before the window goes.
  void destroyContext();
  // The GLX window, with errors trapped by the caller (the window may have gone with the host's).
  void destroyWindow();
};

} // namespace iplug::igraphics
