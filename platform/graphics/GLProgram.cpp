#include "platform/graphics/GLProgram.h"

#include <GL/glext.h>

#include <chrono>
#include <cstdio>

namespace iplug::igraphics
{

namespace
{
// Seconds since the first use, for the error reports.
double Seconds()
{
  using clock = std::chrono::steady_clock;
  static const clock::time_point s_start = clock::now();
  return std::chrono::duration<double>(clock::now() - s_start).count();
}

GLuint CompileStage(GLenum stage, const std::string& source)
{
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE)
  {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}
} // namespace

void CheckGLError(const char* label)
{
  const GLenum code = glGetError();
  if (code != GL_NO_ERROR)
    std::printf("glError code: %08x, msg: %s, T=%f\n", code, label, Seconds());
}

GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource,
                   const std::vector<std::string>& attributes)
{
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource);
  if (!vs)
    return 0;
  const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource);
  if (!fs)
  {
    glDeleteShader(vs);
    return 0;
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  CheckGLError("glAttachShader");
  glAttachShader(p, fs);
  CheckGLError("glAttachShader");
  for (size_t k = 0; k < attributes.size(); ++k)
  {
    glBindAttribLocation(p, static_cast<GLuint>(k), attributes[k].c_str());
    CheckGLError("glBindAttribLocation");
  }
  glLinkProgram(p);
  CheckGLError("glLinkProgram");
  glDeleteShader(vs); // freed with the program
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE)
  {
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

} // namespace iplug::igraphics
