#include "platform/window/X11GlSurface.h"

#include "platform/window/X11Connection.h"

#include <algorithm>
#include <cstring>

namespace iplug::igraphics
{
namespace
{
using CreateContextAttribsFn = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExtFn = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesaFn = int (*)(unsigned);
} // namespace

XVisualInfo* X11GlSurface::chooseVisual(GLXFBConfig& config)
{
  const int screen = DefaultScreen(display);
  // A 3.2 core context needs an RGBA visual with a stencil buffer for the vector drawing.
  config = nullptr;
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
  return visual;
}

void X11GlSurface::createContext(GLXFBConfig config)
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

bool X11GlSurface::makeContextCurrent(bool windowGone)
{
  if (!context) return false;
  if (currentDepth > 0)
  {
    ++currentDepth;
    return true;
  }
  prevContext = glXGetCurrentContext();
  prevDisplay = glXGetCurrentDisplay();
  prevDraw = glXGetCurrentDrawable();
  prevRead = glXGetCurrentReadDrawable();
  // Without its window the context is still made current, on no drawable (allowed for OpenGL 3.0
  // and later contexts), so that the editor's GL objects can be deleted.
  if (windowGone ? !glXMakeContextCurrent(display, None, None, context)
                 : !glXMakeCurrent(display, drawable(), context))
    return false;
  currentDepth = 1;
  return true;
}

void X11GlSurface::swapBuffers()
{
  if (context) glXSwapBuffers(display, drawable());
}

bool X11GlSurface::backBufferHoldsFrame(int serverWidth, int serverHeight)
{
  if (!canShowParts()) return false;
  if (!backSized)
  {
    // Mesa's software renderer sizes a window's buffers anew only when a swap invalidates them;
    // parts copied from buffers of the old size would land in the wrong place, or fail. The
    // swap shows the frame already on screen.
    glXSwapBuffers(display, drawable());
    backSized = true;
    bufferWidth = serverWidth;
    bufferHeight = serverHeight;
  }
  const bool holds = backHoldsFrame;
  backHoldsFrame = true; // the caller puts the whole frame into it now
  return holds;
}

void X11GlSurface::showPart(int x, int y, int w, int h)
{
  // Within the back buffer: a part past it (a frame drawn at a size the host has not given the
  // window) makes the driver put an image at a negative place, an X error that would end the host.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, bufferWidth), y1 = std::min(y + h, bufferHeight);
  if (canShowParts() && x1 > x0 && y1 > y0) copySubBuffer(display, drawable(), x0, y0, x1 - x0, y1 - y0);
}

void X11GlSurface::releaseContext()
{
  if (currentDepth == 0 || --currentDepth > 0) return;
  // No context of ours stays current outside our frames: another editor in the process (or the
  // host) would find it current and restore it later, on a window that may be gone by then. The
  // host's own context, where it had one, is current again as before; its drawable may have gone
  // meanwhile, which must not end the host.
  bool restored = false;
  if (prevContext && prevDisplay)
  {
    ErrorTrap trap(prevDisplay);
    restored = glXMakeContextCurrent(prevDisplay, prevDraw, prevRead, prevContext) && !trap.failed(prevDisplay);
  }
  if (!restored) glXMakeCurrent(display, None, nullptr);
  prevContext = nullptr;
}

void X11GlSurface::destroyContext()
{
  if (context)
  {
    if (glXGetCurrentContext() == context) glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
  }
}

void X11GlSurface::destroyWindow()
{
  if (glxWindow) glXDestroyWindow(display, glxWindow);
}

} // namespace iplug::igraphics
