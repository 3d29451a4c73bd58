#include "platform/graphics/RenderGL.h"

#include "platform/graphics/GLProgram.h"
#include "platform/graphics/IGraphics.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "nanovg.h"
#include "nanovg_gl.h"
#include "nanovg_gl_utils.h"

namespace iplug::igraphics
{

namespace
{
NVGcontext* VG(IGraphics& g) { return static_cast<NVGcontext*>(g.GetDrawContext()); }

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SetTextureParameters()
{
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

RenderGL::~RenderGL()
{
  if (framebuffer)
    nvgluDeleteFramebuffer(framebuffer);
  if (mPlainImage)
    nvgluDeleteFramebuffer(mPlainImage);
  if (mReferenceImage)
    nvgluDeleteFramebuffer(mReferenceImage);
  for (const Texture& t : textures)
    if (t.id >= 0)
    {
      const GLuint id = static_cast<GLuint>(t.id);
      glDeleteTextures(1, &id);
    }
  if (vertexBuffer >= 0)
  {
    const GLuint b[2] = {static_cast<GLuint>(vertexBuffer), static_cast<GLuint>(indexBuffer)};
    glDeleteBuffers(2, b);
  }
  if (vertexArray >= 0)
  {
    const GLuint va = static_cast<GLuint>(vertexArray);
    glDeleteVertexArrays(1, &va);
  }
  if (program)
    glDeleteProgram(program);
  if (mPlainProgram)
    glDeleteProgram(mPlainProgram);
  if (mReferenceProgram)
    glDeleteProgram(mReferenceProgram);
}

void RenderGL::setShader(const std::string& vertexSource, const std::string& fragmentSource)
{
  vertexShader = vertexSource;
  fragmentShader = fragmentSource;
  shaderPending = true;
  refused = false;
  referenceSeconds = -1.0; // a new program is judged beside a reference measured anew
  mPlainFragmentShader.clear();
  mPlainPending = true;
}

int RenderGL::createTexture(int width, int height, int channels, bool mipmap)
{
  Texture t;
  t.width = width;
  t.height = height;
  t.channels = channels;
  t.mipmap = mipmap ? 1 : 0;
  if (width > 0 && height > 0 && channels > 0)
    t.data.assign(static_cast<size_t>(width) * height * channels, 0.f);
  GLuint id = 0;
  glGenTextures(1, &id);
  t.id = static_cast<int>(id);
  const int index = static_cast<int>(textures.size());
  glActiveTexture(GL_TEXTURE0 + index);
  glBindTexture(GL_TEXTURE_2D, id);
  CheckGLError("makeTexture");
  SetTextureParameters();
  CheckGLError("makeTexture1");
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  CheckGLError("makeTexture2");
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  CheckGLError("makeTexture3");
  glActiveTexture(GL_TEXTURE0);
  textures.push_back(std::move(t));
  return index;
}

void RenderGL::setRect(IGraphics& g, const IRECT& r)
{
  rect = r;
  const float s = g.GetDrawScale() * g.GetScreenScale();
  pixelWidth = static_cast<int>(r.W() * s + 0.5f);
  pixelHeight = static_cast<int>(r.H() * s + 0.5f);
  if (framebuffer)
    nvgluDeleteFramebuffer(framebuffer);
  framebuffer = nullptr;
  if (mPlainImage)
    nvgluDeleteFramebuffer(mPlainImage);
  mPlainImage = nullptr;
  if (mReferenceImage)
    nvgluDeleteFramebuffer(mReferenceImage);
  mReferenceImage = nullptr;
  mPlainImageValid = false;
  mInputsChanged = true;
  referenceSeconds = -1.0; // its cost was for the pixels before
  // A rectangle of no pixels has no framebuffer: the pass then draws nothing.
  if (pixelWidth > 0 && pixelHeight > 0 && VG(g))
    framebuffer = nvgluCreateFramebuffer(VG(g), pixelWidth, pixelHeight, 0);
}

std::vector<int> RenderGL::parseAttributes(const std::string& source, std::vector<std::string>* names)
{
  return ParseAttributes(source, names);
}

int RenderGL::strideFloats() const
{
  int n = 0;
  for (int s : attributeSizes)
    n += s;
  return n;
}

void RenderGL::compileShader()
{
  // A new program that fails to compile or link is deleted with its shaders; the previous
  // program stays in use.
  std::vector<std::string> names;
  const std::vector<int> sizes = parseAttributes(vertexShader, &names);
  const GLuint p = LinkProgram(vertexShader, fragmentShader, names);
  if (!p)
    return;
  if (frameLimitSeconds > 0.0)
    warmUp(p, sizes);
  attributeSizes = sizes;
  glBindVertexArray(static_cast<GLuint>(vertexArray));
  CheckGLError("glBindVertexArray");
  glValidateProgram(p);
  GLint valid = GL_FALSE;
  glGetProgramiv(p, GL_VALIDATE_STATUS, &valid);
  if (program)
    glDeleteProgram(program);
  program = p;
  programReady = true;
  mInputsChanged = true;
  glUseProgram(program);
  CheckGLError("setShader");
}

void RenderGL::bindGeometry(const std::vector<int>& sizes)
{
  int floats = 0;
  for (int n : sizes)
    floats += n;
  const int stride = 4 * floats;
  glBindVertexArray(static_cast<GLuint>(vertexArray));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(vertexBuffer));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stride) * numVertices, vertices, GL_STATIC_DRAW);
  int offset = 0;
  for (size_t k = 0; k < sizes.size(); ++k)
  {
    glVertexAttribPointer(static_cast<GLuint>(k), sizes[k], GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
    glEnableVertexAttribArray(static_cast<GLuint>(k));
    offset += 4 * sizes[k];
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(indexBuffer));
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(12) * numTriangles, indices, GL_STATIC_DRAW);
}

void RenderGL::warmUp(GLuint p, const std::vector<int>& sizes)
{
  if (!framebuffer || !vertices || !indices || numTriangles <= 0 || numVertices <= 0)
    return;
  // One pixel: the software renderer compiles the program for drawing at its first draw, which
  // would otherwise count as the first pass's shading.
  GLint savedFbo = 0, viewport[4];
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFbo);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->fbo);
  glUseProgram(p);
  bindGeometry(sizes);
  // With the pass's own textures on their units: it compiles the program anew for other ones
  // (NanoVG's image on unit 0), and the pass would pay that.
  bindTextures();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, 1, 1);
  glDrawElements(GL_TRIANGLES, 3 * numTriangles, GL_UNSIGNED_INT, nullptr);
  glFinish();
  for (size_t k = 0; k < sizes.size(); ++k)
    glDisableVertexAttribArray(static_cast<GLuint>(k));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFbo));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void RenderGL::setPlainShader(const std::string& fragmentSource)
{
  mPlainFragmentShader = fragmentSource;
  mPlainPending = true;
}

const std::vector<float>* RenderGL::sampledData(int index) const
{
  if (index < 0 || static_cast<size_t>(index) >= mUploaded.size() || mUploaded[static_cast<size_t>(index)].width < 0)
    return nullptr;
  return &mUploaded[static_cast<size_t>(index)].data;
}

template <class Set>
void RenderGL::setOnPlain(const std::string& name, Set set, const float* v, int n)
{
  if (!mPlainProgram)
    return;
  const GLint loc = glGetUniformLocation(mPlainProgram, name.c_str());
  if (loc < 0)
    return;
  glUseProgram(mPlainProgram);
  set(loc);
  glUseProgram(program);
  mPlainUniforms.push_back({loc, std::vector<float>(v, v + n)});
}

int RenderGL::uniformLocation(const std::string& name) const
{
  // glUniform sets the program in use: when that is not ours (no pass began, so NanoVG's or
  // none is bound) the value is dropped rather than written into another program. Names the
  // program does not use are ignored too.
  if (!programReady)
    return -1;
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  return static_cast<GLuint>(current) == program ? glGetUniformLocation(program, name.c_str()) : -1;
}

void RenderGL::setUniformColor(const std::string& name, const IColor& colour, float gamma, bool gammaOnAlpha)
{
  const int loc = uniformLocation(name);
  if (loc < 0)
    return;
  float v[4] = {colour.R / 255.f, colour.G / 255.f, colour.B / 255.f, colour.A / 255.f};
  if (gamma != 1.f)
    for (int i = 0; i < (gammaOnAlpha ? 4 : 3); ++i)
      v[i] = std::pow(v[i], gamma);
  setVec4(loc, name, v, "setUniformColor");
}

void RenderGL::setUniformVec4(const std::string& name, const float* v)
{
  const int loc = uniformLocation(name);
  if (loc >= 0)
    setVec4(loc, name, v, "setUniformVec4");
}

void RenderGL::setVec4(int loc, const std::string& name, const float* v, const char* label)
{
  glUniform4fv(loc, 1, v);
  CheckGLError(label);
  setOnPlain(name, [&](GLint at) { glUniform4fv(at, 1, v); }, v, 4);
  noteUniform(name, loc, v, 4);
}

void RenderGL::setUniform(const ShaderTrial::Uniform& u)
{
  switch (u.count)
  {
  case 1:
    if (u.isInt)
      setUniformInt(u.name, static_cast<int>(u.v[0]));
    else
      setUniformFloat(u.name, u.v[0]);
    break;
  case 2: setUniformVec2(u.name, u.v); break;
  case 3: setUniformVec3(u.name, u.v); break;
  case 4: setUniformVec4(u.name, u.v); break;
  default: break;
  }
}

void RenderGL::setUniformInt(const std::string& name, int value)
{
  const int loc = uniformLocation(name);
  if (loc < 0)
    return;
  glUniform1i(loc, value);
  CheckGLError("setUniformInt");
  const float f = static_cast<float>(value);
  setOnPlain(name, [&](GLint at) { glUniform1i(at, value); }, &f, 1);
  noteUniform(name, loc, &f, 1, true);
}

void RenderGL::setUniformFloat(const std::string& name, float value)
{
  const int loc = uniformLocation(name);
  if (loc < 0)
    return;
  glUniform1f(loc, value);
  CheckGLError("setUniformFloat");
  setOnPlain(name, [&](GLint at) { glUniform1f(at, value); }, &value, 1);
  noteUniform(name, loc, &value, 1);
}

void RenderGL::setUniformVec2(const std::string& name, const float* v)
{
  const int loc = uniformLocation(name);
  if (loc < 0)
    return;
  glUniform2fv(loc, 1, v);
  CheckGLError("setUniformVec2");
  setOnPlain(name, [&](GLint at) { glUniform2fv(at, 1, v); }, v, 2);
  noteUniform(name, loc, v, 2);
}

void RenderGL::setUniformVec3(const std::string& name, const float* v)
{
  const int loc = uniformLocation(name);
  if (loc < 0)
    return;
  glUniform3fv(loc, 1, v);
  CheckGLError("setUniformVec3");
  setOnPlain(name, [&](GLint at) { glUniform3fv(at, 1, v); }, v, 3);
  noteUniform(name, loc, v, 3);
}

void RenderGL::noteUniform(const std::string& name, int location, const float* v, int n, bool isInt)
{
  mUniforms.push_back({location, std::vector<float>(v, v + n)});
  if (frameLimitSeconds > 0.0 && !referenceShader.empty())
  {
    ShaderTrial::Uniform u{name, n, isInt, {0.f, 0.f, 0.f, 0.f}};
    std::copy(v, v + std::min(n, 4), u.v);
    mNamedUniforms.push_back(std::move(u));
  }
}

double RenderGL::watchLimit() const
{
  if (referenceShader.empty())
    return frameLimitSeconds;
  return std::max({frameLimitSeconds, holdLimitSeconds, 2.0 * ShaderTrial::kReferenceRatio * referenceSeconds});
}

double RenderGL::now() const { return clock ? clock() : Now(); }

double RenderGL::referencePass(IGraphics& g)
{
  std::vector<std::string> names;
  const std::vector<int> sizes = parseAttributes(vertexShader, &names);
  const std::string sources = vertexShader + '\0' + referenceShader;
  if (mReferenceSources != sources)
  {
    if (mReferenceProgram)
      glDeleteProgram(mReferenceProgram);
    mReferenceProgram = LinkProgram(vertexShader, referenceShader, names);
    mReferenceSources = sources;
    // Its first draw's compile is not its cost.
    if (mReferenceProgram && sizes == attributeSizes)
      warmUp(mReferenceProgram, sizes);
  }
  if (!mReferenceImage && VG(g))
  {
    mReferenceImage = nvgluCreateFramebuffer(VG(g), pixelWidth, pixelHeight, 0);
    bindTextures(); // making its image bound that on unit 0
  }
  if (!mReferenceProgram || !mReferenceImage || !framebuffer || sizes != attributeSizes)
    return -1.0;
  glBindFramebuffer(GL_FRAMEBUFFER, mReferenceImage->fbo);
  bindGeometry(attributeSizes);
  glUseProgram(mReferenceProgram);
  SetNamedUniforms(mReferenceProgram, mNamedUniforms);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFinish();
  const double t0 = now();
  glDrawElements(GL_TRIANGLES, 3 * numTriangles, GL_UNSIGNED_INT, nullptr);
  glFinish();
  const double t = now() - t0;
  CheckGLError("reference pass");
  glUseProgram(program);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->fbo);
  return t;
}

void RenderGL::initDraw(IGraphics& g)
{
  mPassActive = false;
  mUniforms.clear();
  mNamedUniforms.clear();
  mPlainUniforms.clear();
  if (vertexArray < 0)
  {
    GLuint va = 0;
    glGenVertexArrays(1, &va);
    vertexArray = static_cast<int>(va);
    CheckGLError("glGenVertexArrays");
    GLuint b[2] = {0, 0};
    glGenBuffers(2, b);
    vertexBuffer = static_cast<int>(b[0]);
    indexBuffer = static_cast<int>(b[1]);
    CheckGLError("glGenBuffers");
  }
  if (shaderPending)
  {
    compileShader();
    shaderPending = false;
  }
  if (mPlainPending && programReady)
  {
    // Only with the program it pairs with; one that fails leaves every triangle to the other.
    if (mPlainProgram)
      glDeleteProgram(mPlainProgram);
    std::vector<std::string> names;
    parseAttributes(vertexShader, &names);
    mPlainProgram = mPlainFragmentShader.empty() ? 0 : LinkProgram(vertexShader, mPlainFragmentShader, names);
    mPlainPending = false;
    mPlainImageValid = false;
    mInputsChanged = true;
  }
  // Without a program or a framebuffer there is nothing to draw into: the frame goes on untouched.
  if (!programReady || !framebuffer || !VG(g))
    return;
  CheckGLError("initDraw: top");
  nvgEndFrame(VG(g));
  CheckGLError("initDraw: nvgEndFrame");
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
  CheckGLError("initDraw: get fbo id");
  nvgluBindFramebuffer(framebuffer);
  CheckGLError("initDraw nvgBindFramebuffer");
  nvgBeginFrame(VG(g), static_cast<float>(pixelWidth), static_cast<float>(pixelHeight), g.GetScreenScale());
  CheckGLError("initDraw nvgBeginFrame");
  glUseProgram(program);
  CheckGLError("initDraw glUseProgram");
  // NanoVG has just drawn with its own images on unit 0: put ours back on their units.
  bindTextures();
  mPassActive = true;
}

void RenderGL::bindTextures()
{
  for (size_t i = 0; i < textures.size(); ++i)
  {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[i].id));
  }
  glActiveTexture(GL_TEXTURE0);
}

bool RenderGL::uploadTextures()
{
  bool uploaded = false;
  mUploaded.resize(textures.size());
  for (size_t i = 0; i < textures.size(); ++i)
  {
    const Texture& t = textures[i];
    Uploaded& up = mUploaded[i];
    // Data that GL already holds is not sent again: a picture that never changes (with its
    // mipmaps) costs nothing after its first pass.
    // Compared as bytes: a library compare runs many times faster than a loop over floats, which
    // matters for a 512 x 512 picture compared on every frame.
    const bool sameSize = up.width == t.width && up.height == t.height && up.channels == t.channels;
    if (sameSize && t.keepsData)
      continue;
    if (sameSize && up.data.size() == t.data.size() &&
        std::memcmp(up.data.data(), t.data.data(), t.data.size() * sizeof(float)) == 0)
      continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.id));
    CheckGLError("finishDraw uploadTexture");
    SetTextureParameters();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    CheckGLError("finishDraw uploadTexture 2");
    GLint internal;
    GLenum format;
    // Each texel is read with its own channel count, and never past the caller's data.
    const size_t needed = static_cast<size_t>(std::max(0, t.width)) * std::max(0, t.height) * std::max(0, t.channels);
    if (FloatTextureFormats(t.channels, internal, format) && needed > 0 && t.data.size() >= needed)
    {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // Storage of the same size is written in place rather than made anew.
      if (sameSize)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, GL_FLOAT, t.data.data());
      else
        glTexImage2D(GL_TEXTURE_2D, 0, internal, t.width, t.height, 0, format, GL_FLOAT, t.data.data());
      CheckGLError("finishDraw uploadTexture 3");
      if (t.mipmap)
        glGenerateMipmap(GL_TEXTURE_2D);
      up.width = t.width;
      up.height = t.height;
      up.channels = t.channels;
      up.data = t.data;
      uploaded = true;
    }
    CheckGLError("finishDraw uploadTexture 4");
  }
  return uploaded;
}

RenderGL::Box RenderGL::visibleBox(IGraphics& g) const
{
  const float s = g.GetDrawScale() * g.GetScreenScale();
  const IRECT clip = g.GetDrawClip().Intersect(rect);
  if (clip.Empty())
    return Box();
  // Whole pixels around the clip, in the image (its rows count from the bottom).
  const int left = static_cast<int>(std::floor((clip.L - rect.L) * s)), right = static_cast<int>(std::ceil((clip.R - rect.L) * s));
  const int top = static_cast<int>(std::floor((clip.T - rect.T) * s)), bottom = static_cast<int>(std::ceil((clip.B - rect.T) * s));
  return Box{std::max(0, left), std::max(0, pixelHeight - bottom), std::min(pixelWidth, right),
             std::min(pixelHeight, pixelHeight - top)};
}

bool RenderGL::copiesResult(IGraphics& g) const
{
  if (!opaqueResult || !programReady || !framebuffer)
    return false;
  // Whole pixels only: then the image drawn into the rectangle would show each of its pixels
  // unchanged, and the copy is exact.
  const float s = g.GetDrawScale() * g.GetScreenScale();
  const auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
  if (!whole(rect.L * s) || !whole(rect.T * s) || std::lround(rect.W() * s) != pixelWidth ||
      std::lround(rect.H() * s) != pixelHeight)
    return false;
  // NanoVG shades a clip edge inside a pixel partly: such edges are left to it.
  const IRECT clip = g.GetDrawClip().Intersect(rect);
  return clip.Empty() || (whole(clip.L * s) && whole(clip.R * s) && whole(clip.T * s) && whole(clip.B * s));
}

bool RenderGL::copyResult(IGraphics& g, int frameHeight)
{
  if (!copiesResult(g))
    return false;
  const IRECT clip = g.GetDrawClip().Intersect(rect);
  if (clip.Empty())
    return true;
  const float s = g.GetDrawScale() * g.GetScreenScale();
  const float x0 = rect.L * s, y0 = rect.T * s;
  // The clip, in the frame's pixels (GL's rows count from the bottom); the offscreen image is
  // upright there too.
  const int cx0 = static_cast<int>(std::floor(clip.L * s)), cx1 = static_cast<int>(std::ceil(clip.R * s));
  const int cy0 = static_cast<int>(std::floor(clip.T * s)), cy1 = static_cast<int>(std::ceil(clip.B * s));
  const int left = static_cast<int>(std::lround(x0)), bottom = frameHeight - static_cast<int>(std::lround(y0)) - pixelHeight;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer->fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  glEnable(GL_SCISSOR_TEST);
  glScissor(cx0, frameHeight - cy1, cx1 - cx0, cy1 - cy0);
  glBlitFramebuffer(0, 0, pixelWidth, pixelHeight, left, bottom, left + pixelWidth, bottom + pixelHeight,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  CheckGLError("finishDraw copy result");
  return true;
}

void RenderGL::drawTriangles(bool skipPlain)
{
  const bool split = mPlainProgram && plainTriangles;
  for (int first = 0; first < numTriangles;)
  {
    const bool plain = split && plainTriangles[first] != 0;
    int end = split ? first + 1 : numTriangles;
    while (end < numTriangles && (plainTriangles[end] != 0) == plain)
      ++end;
    if (!(plain && skipPlain))
    {
      if (split)
        glUseProgram(plain ? mPlainProgram : program);
      glDrawElements(GL_TRIANGLES, 3 * (end - first), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(static_cast<intptr_t>(12) * first));
    }
    first = end;
  }
  if (split)
    glUseProgram(program);
}

bool RenderGL::plainImageReady(IGraphics& g)
{
  if (!trianglesTile || !opaqueResult || !mPlainProgram || !plainTriangles || !framebuffer || !indices || !vertices ||
      numTriangles <= 0)
    return false;
  if (mPlainImageValid && mPlainImageUniforms == mPlainUniforms)
    return true;
  if (!mPlainImage)
  {
    mPlainImage = VG(g) ? nvgluCreateFramebuffer(VG(g), pixelWidth, pixelHeight, 0) : nullptr;
    bindTextures(); // making its image bound that on unit 0
  }
  if (!mPlainImage)
    return false;
  // Every triangle by the plain program: as they cover each pixel, the image holds the plain
  // program's pixel everywhere, whichever triangle it came from.
  glBindFramebuffer(GL_FRAMEBUFFER, mPlainImage->fbo);
  glClearColor(0.2f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(mPlainProgram);
  glDrawElements(GL_TRIANGLES, 3 * numTriangles, GL_UNSIGNED_INT, nullptr);
  glUseProgram(program);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->fbo);
  CheckGLError("finishDraw plain image");
  mPlainImageUniforms = mPlainUniforms;
  mPlainImageValid = true;
  return true;
}

void RenderGL::finishDraw(IGraphics& g)
{
  if (!mPassActive)
    return;
  mPassActive = false;
  NVGcontext* vg = VG(g);

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glViewport(0, 0, pixelWidth, pixelHeight);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // Shade only what the frame shows of the image, and nothing that is already there from the
  // same inputs (a redraw for the brush or a neighbour).
  const size_t vertexFloats = vertices ? static_cast<size_t>(std::max(0, strideFloats() * numVertices)) : 0;
  const size_t indexCount = indices ? static_cast<size_t>(std::max(0, 3 * numTriangles)) : 0;
  const size_t plainCount = mPlainProgram && plainTriangles ? static_cast<size_t>(std::max(0, numTriangles)) : 0;
  const bool sameInputs = !mInputsChanged && mShaded.program == program && mShaded.framebuffer == framebuffer &&
                          mShaded.uniforms == mUniforms && mShaded.vertices.size() == vertexFloats &&
                          std::equal(mShaded.vertices.begin(), mShaded.vertices.end(), vertices) &&
                          mShaded.indices.size() == indexCount &&
                          std::equal(mShaded.indices.begin(), mShaded.indices.end(), indices) &&
                          mShaded.plain.size() == plainCount &&
                          std::equal(mShaded.plain.begin(), mShaded.plain.end(), plainTriangles);
  const Box visible = visibleBox(g);
  Box shade = visible;
  if (sameInputs)
  {
    const Box& done = mShaded.box;
    shade = done.contains(visible) || visible.empty()
              ? Box()
              : Box{std::min(done.x0, visible.x0), std::min(done.y0, visible.y0), std::max(done.x1, visible.x1),
                    std::max(done.y1, visible.y1)};
  }
  else
  {
    mShaded.program = program;
    mShaded.framebuffer = framebuffer;
    mShaded.uniforms = mUniforms;
    mShaded.vertices.assign(vertices, vertices + vertexFloats);
    mShaded.indices.assign(indices, indices + indexCount);
    mShaded.plain.assign(plainTriangles, plainTriangles + plainCount);
    mShaded.box = Box();
  }

  bindGeometry(attributeSizes);
  bool tooSlow = false;
  if (!shade.empty())
  {
    // Where the triangles tile the image, the plain ones (much of the cost of rasterising so
    // many small triangles) are copied from the plain program's image instead of drawn.
    const bool plainFromImage = plainImageReady(g);
    // The whole image is cleared and drawn without a scissor, which the software renderer does
    // faster (about 5 % of the animated view's frame).
    const bool whole = shade == Box{0, 0, pixelWidth, pixelHeight};
    if (!whole)
    {
      glEnable(GL_SCISSOR_TEST);
      glScissor(shade.x0, shade.y0, shade.x1 - shade.x0, shade.y1 - shade.y0);
    }
    glClearColor(0.2f, 0.f, 0.f, 1.f);
    // The watchdog is armed over the draw and its finish: it acts while the pass still holds
    // this thread, however long that lasts.
    const bool watched = frameLimitSeconds > 0.0 && onOverLimit;
    bool late = false;
    // The tries of one frame hold this thread together: the watch limit is theirs, so that a
    // program whose every try stays just within it is still on record while the frame holds.
    double shadedBefore = 0.0;
    // The time of the program's pass.
    auto shadePass = [&] {
      glClear((plainFromImage ? 0 : GL_COLOR_BUFFER_BIT) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      if (plainFromImage)
      {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mPlainImage->fbo);
        glBlitFramebuffer(shade.x0, shade.y0, shade.x1, shade.y1, shade.x0, shade.y0, shade.x1, shade.y1,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->fbo);
      }
      if (watched)
      {
        if (!mWatchdog)
          mWatchdog = std::make_unique<FrameWatchdog>([this] { onOverLimit(); });
        mWatchdog->arm(std::max(watchLimit() - shadedBefore, 0.0));
      }
      // What was queued before (the frame's drawing so far) is not the pass's time.
      if (frameLimitSeconds > 0.0)
        glFinish();
      const double t0 = now();
      if (indices && vertices && numTriangles > 0)
        drawTriangles(plainFromImage);
      CheckGLError("drawElements");
      if (frameLimitSeconds <= 0.0)
        return 0.0;
      // A limited program is timed as it shades (its trial cannot foresee every uniform).
      glFinish();
      const double t = now() - t0;
      shadedBefore += t;
      // What the watchdog did for an over-long pass holds: the pass is dropped as such.
      late = (watched && mWatchdog->disarm()) || late;
      return t;
    };
    double t = shadePass();
    if (frameLimitSeconds > 0.0)
    {
      // Within the limit a pass needs no reference. Over it, only the reference drawn now, over the
      // same pixels under the same load, tells whether the program is the slow one; a pass over
      // both is drawn again, with the reference again, so that a try the scheduler stretched does
      // not count alone. The tries are counted as the trial counts a frame's.
      const bool referenced = !referenceShader.empty();
      bool kept = !late && t <= frameLimitSeconds;
      Drop judged = Drop::OverLimit; // how the last try was judged
      int tries = 1;
      for (; referenced && !kept && !late; ++tries)
      {
        const double r = referencePass(g);
        if (r < 0.0)
          break;
        // A reference drawn at a quiet moment does not make the watchdog hasty while the load
        // lasts.
        referenceSeconds = std::max(r, 0.5 * referenceSeconds);
        kept = ShaderTrial::withinLimit(t, frameLimitSeconds, r);
        judged = Drop::BesideReference;
        if (kept || tries >= ShaderTrial::kFrameTries)
          break;
        t = shadePass();
        judged = Drop::OverLimit;
        kept = !late && t <= frameLimitSeconds;
      }
      lastPassTries = tries;
      if (!kept)
      {
        tooSlow = true;
        refusedSeconds = t;
        refusedBy = late ? Drop::Held : judged;
      }
    }
    glDisable(GL_SCISSOR_TEST);
    mShaded.box = shade;
  }

  // Uploaded after the draw: the next pass samples what this one wrote.
  mInputsChanged = uploadTextures();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  CheckGLError("finishDraw viewport");

  nvgEndFrame(vg);
  CheckGLError("finishDraw nvgEndFrame");
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  CheckGLError("finishDraw bind saved framebuffer");
  const bool copied = copyResult(g, viewport[3]);
  nvgBeginFrame(vg, static_cast<float>(static_cast<int>(g.Width() * g.GetDrawScale())),
                static_cast<float>(static_cast<int>(g.Height() * g.GetDrawScale())), g.GetScreenScale());
  CheckGLError("finishDraw nvgBeginFrame");
  // A new NanoVG frame starts with no transform and no clip: put the editor's back.
  g.RestoreDrawState();

  if (!copied)
  {
    const float ss = g.GetScreenScale();
    const IBitmap image(std::make_shared<const APIBitmap>(framebuffer->image, pixelWidth, pixelHeight, ss));
    const IBlend blend(EBlend::Default, 1.f);
    g.DrawFittedBitmap(image, rect, &blend);
  }

  for (size_t k = 0; k < attributeSizes.size(); ++k)
  {
    glDisableVertexAttribArray(static_cast<GLuint>(k));
    CheckGLError("finishDraw DisableVertexAttribArray");
  }
  glBindVertexArray(0);
  CheckGLError("finishDraw glBindVertexArray 0");
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  bindTextures();
  glUseProgram(0);
  if (tooSlow)
  {
    // This pass is shown; no other is drawn with it.
    glDeleteProgram(program);
    program = 0;
    programReady = false;
    refused = true;
    mInputsChanged = true;
  }
}

} // namespace iplug::igraphics
