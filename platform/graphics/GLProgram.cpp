/*
 * GL helpers for building and feeding shader programs. CompileStage and LinkProgram turn source
 * into a program; on any failure they delete every object made so far and return 0.
 * SetNamedUniforms pushes values by name, and ParseAttributes reads vertex inputs from source text
 * line by line. CheckGLError prints any pending error with the seconds since the first report.
 * Every call needs a current GL context.
 */
#include "platform/graphics/GLProgram.h"

#include <GL/glext.h>

#include <algorithm>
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
  // A function-local static is set on the first call, so the first report reads close to 0.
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
  // A failed compile deletes the shader and returns 0 without reading its log.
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
  // Attribute bindings only take effect at the next link, so they precede glLinkProgram; entry k
  // of the list gets location k.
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

void SetNamedUniforms(GLuint program, const std::vector<ShaderTrial::Uniform>& uniforms)
{
  for (const ShaderTrial::Uniform& u : uniforms)
  {
    const GLint loc = glGetUniformLocation(program, u.name.c_str());
    // A name the program does not declare, or one the compiler dropped as unused, gives −1 and is
    // skipped.
    if (loc < 0)
      continue;
    // isInt sends v[0] truncated to int; any count other than 1, 2 or 3 sends four floats from v.
    if (u.isInt)
      glUniform1i(loc, static_cast<int>(u.v[0]));
    else if (u.count == 1)
      glUniform1f(loc, u.v[0]);
    else if (u.count == 2)
      glUniform2fv(loc, 1, u.v);
    else if (u.count == 3)
      glUniform3fv(loc, 1, u.v);
    else
      glUniform4fv(loc, 1, u.v);
  }
}

std::string CurrentRendererName()
{
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : std::string();
}

// Internal and pixel formats of a float texture with this many channels.
bool FloatTextureFormats(int channels, GLint& internal, GLenum& format)
{
  switch (channels)
  {
  case 1: internal = GL_R32F; format = GL_RED; return true;
  case 2: internal = GL_RG32F; format = GL_RG; return true;
  case 3: internal = GL_RGB32F; format = GL_RGB; return true;
  case 4: internal = GL_RGBA32F; format = GL_RGBA; return true;
  default: return false;
  }
}


std::vector<int> ParseAttributes(const std::string& source, std::vector<std::string>* names)
{
  std::vector<int> sizes;
  size_t start = 0;
  while (start < source.size())
  {
    size_t end = source.find('\n', start);
    if (end == std::string::npos)
      end = source.size();
    const std::string line = source.substr(start, end - start);
    start = end + 1;
    // Only lines that begin exactly with "in" and then a space or tab count, so indented
    // declarations and "inout" are skipped.
    if (line.size() < 3 || line.compare(0, 2, "in") != 0 || (line[2] != ' ' && line[2] != '\t'))
      continue;
    // The declaration up to its ";" (or the whole line without one), split at blanks: the last
    // word is the name, the one before it the type, whatever the spacing.
    std::vector<std::string> words;
    const std::string decl = line.substr(0, line.find(';'));
    for (size_t i = 0; i < decl.size();)
    {
      const size_t from = decl.find_first_not_of(" \t\r", i);
      if (from == std::string::npos)
        break;
      const size_t to = std::min(decl.find_first_of(" \t\r", from), decl.size());
      words.push_back(decl.substr(from, to - from));
      i = to;
    }
    // E.g. "in  vec3 aPos;" splits into in, vec3, aPos, giving type vec3 and name aPos. With fewer
    // than three words both are empty but a slot is still pushed, so sizes and names stay in
    // declaration order.
    const std::string type = words.size() >= 3 ? words[words.size() - 2] : std::string();
    if (names)
      names->push_back(words.size() >= 3 ? words.back() : std::string());
    // Any type other than float or vec2 to vec4 gives 0.
    sizes.push_back(type == "float" ? 1 : type == "vec2" ? 2 : type == "vec3" ? 3 : type == "vec4" ? 4 : 0);
  }
  return sizes;
}

} // namespace iplug::igraphics
