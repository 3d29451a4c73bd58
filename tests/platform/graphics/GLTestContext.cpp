/*
 * Provides a displayless OpenGL 3.2 core context (EGL on Mesa's surfaceless platform) for pixel
 * tests, offscreen renderbuffer targets to draw into and read back, and a check of read-back
 * pictures against golden PNG files under the source tree. The GL calls in TargetFramebuffer go to
 * whatever context is current on the thread, so a GLTestContext must be alive and Ok() before one
 * is built. The golden check either rewrites the file or counts pixels whose largest channel
 * difference passes a tolerance.
 */
#include "GLTestContext.h"

#include "platform/graphics/StbImage.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include "tests/SourceDir.h"

namespace kelpa_test
{

// Leaves the new framebuffer bound, so drawing right after construction lands in it.
TargetFramebuffer::TargetFramebuffer(int width, int height) : w(width), h(height)
{
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
}

TargetFramebuffer::~TargetFramebuffer()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &colour);
}

void TargetFramebuffer::Bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo); }

void TargetFramebuffer::Fill(float r, float g, float b) const
{
  Bind();
  glClearColor(r, g, b, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<uint8_t> TargetFramebuffer::Read() const
{
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // Rows are packed with no padding, so exactly w*h*4 bytes are written, e.g. 200 x 150 gives
  // 120000.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

GLTestContext::GLTestContext()
{
#ifdef __SANITIZE_ADDRESS__
  // Mesa's software renderer keeps small blocks of its code generator for the process's life;
  // what is allocated while a context lives is not counted as leaked (the logic tests, on the
  // recording back-end, keep the layer itself under the leak checker).
  __lsan_disable();
#endif
  auto getPlatformDisplay =
    reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay)
  {
    mError = "no eglGetPlatformDisplayEXT";
    return;
  }
  // On any failure below, mOk stays false and mError says which step failed. If there is no
  // display, mDisplay stays null and the destructor only turns leak checking back on.
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
  {
    mError = "no surfaceless EGL display";
    return;
  }
  mDisplay = display;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config and no surfaces: the context draws only into framebuffer objects such as
  // TargetFramebuffer.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
  {
    mError = "no OpenGL 3.2 core context";
    return;
  }
  mContext = context;
  mOk = true;
}

GLTestContext::~GLTestContext()
{
  if (mDisplay)
  {
    // The context is released from the thread before it is destroyed and the display terminated.
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mContext)
      eglDestroyContext(mDisplay, mContext);
    eglTerminate(mDisplay);
  }
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
}

std::string SourceDir()
{
  return kelpaSourceDir();
}

double ProcessCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // For example, 2 s and 500000000 ns give 2.5.
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::string CompareWithGolden(const Picture& picture, const std::string& name, int tolerance, int maxDiffering)
{
  const std::filesystem::path dir = std::filesystem::path(SourceDir()) / "tests/platform/graphics/golden";
  const std::string path = (dir / (name + ".png")).string();
  // Only the exact value "1" regenerates. The picture is written as the new golden and an empty
  // result makes the test pass.
  if (const char* regen = std::getenv("KELPA_REGENERATE_GOLDEN"); regen && std::string(regen) == "1")
  {
    std::filesystem::create_directories(dir);
    stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4);
    return {};
  }
  int w = 0, h = 0, n = 0;
  // Four channels are forced, so the golden's bytes line up with picture.rgba whatever the PNG
  // stored.
  stbi_uc* golden = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!golden)
    return "cannot read " + path;
  std::string result;
  if (w != picture.width || h != picture.height)
    result = "size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) + " but golden " +
             std::to_string(w) + "x" + std::to_string(h);
  else
  {
    int differing = 0, worst = 0;
    for (size_t p = 0; p < size_t(w) * h; ++p)
    {
      // d is the largest channel difference of the pixel: golden (10,20,30,255) against
      // (10,50,30,255) gives 30, which counts as differing under the default tolerance of 24.
      int d = 0;
      for (int c = 0; c < 4; ++c)
        d = std::max(d, std::abs(int(golden[4 * p + c]) - int(picture.rgba[4 * p + c])));
      worst = std::max(worst, d);
      if (d > tolerance)
        ++differing;
    }
    if (differing > maxDiffering)
    {
      result = std::to_string(differing) + " pixels differ (worst by " + std::to_string(worst) + ")";
      // The actual picture goes to the temp directory as <name>_actual.png for inspection; the
      // golden file is left as it is.
      stbi_write_png((std::filesystem::temp_directory_path() / (name + "_actual.png")).c_str(), w, h, 4,
                     picture.rgba.data(), w * 4);
    }
  }
  // Reached on every path after a successful load, including a size mismatch.
  stbi_image_free(golden);
  return result;
}

} // namespace kelpa_test
