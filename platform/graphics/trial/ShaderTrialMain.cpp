// kelpa-shader-trial: compiles a shader program and draws one whole frame with it, on an OpenGL
// context of its own (EGL without a display, on the editor's renderer), and reports the time of
// each on standard output: "compiling" once it has its context, "compiled <seconds>" (the
// compile, the link and the renderer's own compile at the first draw, on one pixel), then
// "frame <seconds>" for each frame asked for; or "fails" when the program does not compile or
// link; or "renderer <name>" when EGL offers only another renderer than the editor's. With a
// reference program, its own "reference compiled <seconds>" and "reference frame <seconds>" come
// just before each of the program's, and a frame over its limit is drawn again, the reference
// first, up to ShaderTrial::kFrameTries times. The
// request (ShaderTrial::Request) comes on standard input; descriptor 3 is the editor's life line.
// The editor kills it when it takes too long, and it ends with the editor's process.
#include "platform/graphics/GLProgram.h"
#include "platform/graphics/ShaderTrial.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using iplug::igraphics::ShaderTrial;

namespace
{
double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns the time as the editor reads it, so that both judge the same number.
double Say(const char* what, double seconds = -1.0)
{
  char text[64] = "";
  if (seconds >= 0.0)
  {
    std::snprintf(text, sizeof(text), "%.6f", seconds);
    std::printf("%s %s\n", what, text);
  }
  else
    std::printf("%s\n", what);
  std::fflush(stdout);
  return seconds < 0.0 ? seconds : std::strtod(text, nullptr);
}

bool ContextOn(EGLDisplay display)
{
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    return false;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return true;
  eglTerminate(display);
  return false;
}

// A context on the renderer named (any, when empty): the display-less platform first, then each
// device EGL offers. The renderer found is left in `found`.
bool MakeContext(const std::string& wanted, std::string& found)
{
  auto getPlatformDisplay =
    reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay)
    return false;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  bool made = ContextOn(display);
  if (made)
    found = iplug::igraphics::CurrentRendererName();
  if (made && (wanted.empty() || found == wanted))
    return true;
  if (made)
  {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display);
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (queryDevices && queryDevices(16, devices, &count))
    for (EGLint i = 0; i < count; ++i)
    {
      display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
      if (!ContextOn(display))
        continue;
      found = iplug::igraphics::CurrentRendererName();
      if (found == wanted)
        return true;
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglTerminate(display);
    }
  return false;
}

int Run(const ShaderTrial::Request& r)
{
  using namespace iplug::igraphics;
  Say("compiling");
  std::vector<std::string> names;
  const std::vector<int> sizes = ParseAttributes(r.vertexSource, &names);
  GLuint colour = 0, fbo = 0, vao = 0, buffers[2] = {0, 0};
  // One image that holds the largest frame; each frame draws on its own size of it.
  int width = r.width, height = r.height;
  for (const ShaderTrial::Request::Frame& f : r.frames)
  {
    width = std::max(width, f.width);
    height = std::max(height, f.height);
  }
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  int floats = 0;
  for (int n : sizes)
    floats += n;
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.vertices.size() * sizeof(float)), r.vertices.data(),
               GL_STATIC_DRAW);
  for (size_t k = 0, offset = 0; k < sizes.size(); offset += 4 * static_cast<size_t>(sizes[k]), ++k)
  {
    glVertexAttribPointer(static_cast<GLuint>(k), sizes[k], GL_FLOAT, GL_FALSE, 4 * floats,
                          reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(static_cast<GLuint>(k));
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.indices.size() * sizeof(uint32_t)),
               r.indices.data(), GL_STATIC_DRAW);

  for (size_t i = 0; i < r.textures.size(); ++i)
  {
    const ShaderTrial::Texture& t = r.textures[i];
    GLint internal;
    GLenum format;
    if (!FloatTextureFormats(t.channels, internal, format))
      continue;
    GLuint id = 0;
    glGenTextures(1, &id);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width, t.height, 0, format, GL_FLOAT, t.data.data());
    if (t.mipmap)
      glGenerateMipmap(GL_TEXTURE_2D);
  }
  glActiveTexture(GL_TEXTURE0);

  GLuint reference = 0, program = 0;
  auto setUniforms = [&](const std::vector<ShaderTrial::Uniform>& uniforms) {
    for (GLuint p : {reference, program})
    {
      if (!p)
        continue;
      glUseProgram(p);
      SetNamedUniforms(p, uniforms);
    }
  };
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const GLsizei count = static_cast<GLsizei>(r.indices.size());
  // The time of a frame of program p.
  auto draw = [&](GLuint p, int w, int h) {
    glUseProgram(p);
    const double t0 = Now();
    glViewport(0, 0, w, h);
    glClearColor(0.2f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    glFinish();
    return Now() - t0;
  };
  // A program linked, given the first frame's values and drawn on one pixel; 0 when it does not
  // compile or link.
  auto compile = [&](const std::string& source, GLuint& p, double& seconds) {
    const double start = Now();
    p = LinkProgram(r.vertexSource, source, names);
    if (!p)
      return false;
    setUniforms(r.uniforms);
    seconds = Now() - start + draw(p, 1, 1);
    return true;
  };
  // The reference is compiled first, and so pays what a first compile in a process pays; it is
  // told before the program's compile begins, which may not end.
  double seconds = 0.0;
  if (!r.referenceSource.empty())
  {
    if (!compile(r.referenceSource, reference, seconds))
    {
      Say("fails"); // the editor's own program: nothing can be judged beside it here
      return 0;
    }
    Say("reference compiled", seconds);
  }
  if (!compile(r.fragmentSource, program, seconds))
  {
    Say("fails");
    return 0;
  }
  Say("compiled", seconds);
  // A frame, the reference's just before it; drawn again while it misses its limit, as the
  // editor judges it.
  auto frame = [&](int w, int h) {
    for (int tries = 0; tries < ShaderTrial::kFrameTries; ++tries)
    {
      const double referenceTime = reference ? Say("reference frame", draw(reference, w, h)) : -1.0;
      const double time = Say("frame", draw(program, w, h));
      if (!reference || ShaderTrial::withinLimit(time, r.frameLimitSeconds, referenceTime))
        return;
    }
  };
  frame(r.width, r.height);
  for (const ShaderTrial::Request::Frame& f : r.frames)
  {
    setUniforms(f.uniforms);
    if (!f.data.empty())
    {
      // Uploaded before the frame is timed: the editor's pass uploads after its draw.
      const ShaderTrial::Texture& t = r.textures[0];
      GLint internal;
      GLenum format;
      if (FloatTextureFormats(t.channels, internal, format))
      {
        glActiveTexture(GL_TEXTURE0);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width, t.height, 0, format, GL_FLOAT, f.data.data());
        if (t.mipmap)
          glGenerateMipmap(GL_TEXTURE_2D);
        glFinish();
      }
    }
    frame(f.width, f.height);
  }
  return 0;
}
} // namespace

int main()
{
  // Ends with the editor's process, even when that is killed: nothing is ever written to the
  // life line, whose end comes when the last process holding its other end (the editor's) has
  // ended. Without one (not started by the editor) it ends at once.
  std::thread([] {
    char c;
    for (;;)
    {
      const ssize_t n = ::read(3, &c, 1);
      if (n == 0 || (n < 0 && errno != EINTR))
        ::_exit(1);
    }
  }).detach();
  std::string bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(0, buffer, sizeof(buffer))) != 0;)
  {
    if (n > 0)
      bytes.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      return 1;
  }
  ShaderTrial::Request request;
  if (!ShaderTrial::Request::decode(bytes, request))
    return 1;
  // Both programs compiled anew, not one of them from the driver's cache of an earlier run: their
  // times are compared.
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // Only the editor's own renderer tells what its thread will pay for the program.
  std::string found;
  if (!MakeContext(request.renderer, found))
  {
    if (!found.empty())
      std::printf("renderer %s\n", found.c_str());
    std::fflush(stdout);
    ::_exit(0);
  }
  Run(request);
  // Nothing more to do: the driver's teardown (and a leak checker's report on it) are skipped.
  std::fflush(stdout);
  ::_exit(0);
}
