#pragma once
// Shader programs of our own GL drawing (the shader pass and NanoVG's typed programs), and the
// report of GL errors. UI thread, with the GL context current.

#include "platform/graphics/ShaderTrial.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace iplug::igraphics
{

// Reports a pending GL error with the label; drawing goes on.
void CheckGLError(const char* label);

// Compiles and links a program, binding the attributes to locations 0, 1, ... in order; 0 when
// either stage fails to compile or the program fails to link (everything made is deleted).
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource,
                   const std::vector<std::string>& attributes);

// Attribute sizes from a vertex source, in declaration order (lines starting with "in "); names
// go to `names`.
std::vector<int> ParseAttributes(const std::string& vertexSource, std::vector<std::string>* names);

// Gives the program in use the values of those uniforms it declares (the others are skipped): a
// theme's program and the built-in one it is judged against take the same values.
void SetNamedUniforms(GLuint program, const std::vector<ShaderTrial::Uniform>& uniforms);

// The renderer of the context current on this thread (GL_RENDERER); empty without one.
std::string CurrentRendererName();

// Internal and pixel formats of a float texture of 1 to 4 channels; false for other counts.
bool FloatTextureFormats(int channels, GLint& internal, GLenum& format);

} // namespace iplug::igraphics
