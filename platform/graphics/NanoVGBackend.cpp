#include "platform/graphics/NanoVGBackend.h"

#include "platform/graphics/GLProgram.h"
#include "platform/graphics/SVG.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "nanovg.h"

namespace iplug::igraphics
{
// NanoVG's fill program once per paint type, with the type fixed in its source. Software
// renderers (Mesa's llvmpipe) run both sides of every branch, even of one on a uniform, so
// NanoVG's single program pays for its image and text lookups on every solid fill. Each draw
// call runs the program of its type instead, which computes the same pixels; without these
// programs (a source that does not compile, or one of another NanoVG) every call runs NanoVG's.
struct TypedPrograms
{
  static constexpr int kTypes = 4; // gradient, image, stencil, textured triangles
  static constexpr int kFragVectors = 11; // the uniform array; the type is its last value
  int types = kTypes; // the paint types 0 .. types - 1 have a program; any other runs NanoVG's
  GLuint nanoProgram = 0;
  GLint nanoFrag = -1, nanoView = -1, nanoTex = -1; // in NanoVG's program
  GLuint programs[kTypes] = {};
  GLint frag[kTypes] = {}, view[kTypes] = {}, tex[kTypes] = {};
  // Per flush: NanoVG's view size and texture unit, and which programs have them.
  GLfloat viewSize[2] = {0.f, 0.f};
  GLint texUnit = 0;
  bool current[kTypes] = {};

  bool ready() const { return programs[0] != 0; }
  void release();
};
} // namespace iplug::igraphics

namespace
{
using iplug::igraphics::TypedPrograms;

// While NanoVG compiles its program (at the context's creation): its vertex and fragment sources.
thread_local std::vector<std::vector<std::string>>* t_sources = nullptr;
// During a flush of a backend that has them: its typed programs.
thread_local TypedPrograms* t_typed = nullptr;

void CapturingShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
  if (t_sources && !lengths)
    t_sources->emplace_back(strings, strings + count);
  glShaderSource(shader, count, strings, lengths);
}

void TypedUniform1i(GLint location, GLint value)
{
  if (t_typed && location == t_typed->nanoTex)
    t_typed->texUnit = value;
  glUniform1i(location, value);
}

// NanoVG sets its view size once per flush, before any draw call.
void TypedUniform2fv(GLint location, GLsizei count, const GLfloat* value)
{
  if (t_typed && location == t_typed->nanoView && count == 1)
  {
    std::copy(value, value + 2, t_typed->viewSize);
    std::fill(std::begin(t_typed->current), std::end(t_typed->current), false);
  }
  glUniform2fv(location, count, value);
}

// A draw call's paint: its type picks the program it runs.
void TypedUniform4fv(GLint location, GLsizei count, const GLfloat* value)
{
  TypedPrograms* t = t_typed;
  if (!t || location != t->nanoFrag)
  {
    glUniform4fv(location, count, value);
    return;
  }
  const float paint = count == TypedPrograms::kFragVectors ? value[4 * count - 1] : -1.f;
  const int type = paint >= 0.f && paint < static_cast<float>(t->types) ? static_cast<int>(paint) : -1;
  if (type < 0)
  {
    // A paint without a program of its own runs NanoVG's, not the typed program the call before
    // left bound (whose uniforms are elsewhere).
    glUseProgram(t->nanoProgram);
    glUniform4fv(location, count, value);
    return;
  }
  glUseProgram(t->programs[type]);
  if (!t->current[type])
  {
    glUniform2fv(t->view[type], 1, t->viewSize);
    glUniform1i(t->tex[type], t->texUnit);
    t->current[type] = true;
  }
  glUniform4fv(t->frag[type], count, value);
}

// NanoVG's flush turns the scissor test off before it draws: here it leaves it as it is (every
// other capability NanoVG turns off is turned off), and FlushInArea below sets it.
void DisableKeepingScissor(GLenum capability)
{
  if (capability != GL_SCISSOR_TEST)
    glDisable(capability);
}
} // namespace

// The GL3 renderer without its uniform buffer: with one buffer range per draw call, Mesa's
// software renderer copies the whole buffer on every call, which made a frame of a few hundred
// controls cost a second. Plain uniforms cost the same on hardware.
#define NANOVG_GL3 1
#define NANOVG_GL_IMPLEMENTATION 1
#define glDisable DisableKeepingScissor
#define glShaderSource CapturingShaderSource
#define glUniform1i TypedUniform1i
#define glUniform2fv TypedUniform2fv
#define glUniform4fv TypedUniform4fv
#include "nanovg_gl.h"
#undef glUniform4fv
#undef glUniform2fv
#undef glUniform1i
#undef glShaderSource
#undef glDisable
#include "nanovg_gl_utils.h"

namespace
{
// NanoVG's program with the paint type fixed, linked as NanoVG links its own; 0 when it fails.
GLuint LinkTypedProgram(const std::vector<std::string>& vertex, const std::vector<std::string>& fragment, int type)
{
  static const std::string kTypeLine = "#define type int(frag[10].w)";
  std::string vs, fs;
  for (const std::string& part : vertex)
    vs += part;
  for (const std::string& part : fragment)
    fs += part;
  const size_t at = fs.find(kTypeLine);
  if (at == std::string::npos)
    return 0;
  fs.replace(at, kTypeLine.size(), "#define type " + std::to_string(type));
  return iplug::igraphics::LinkProgram(vs, fs, {"vertex", "tcoord"});
}

// The typed programs from the sources NanoVG compiled (vertex, then fragment); none when any fails.
void BuildTypedPrograms(NVGcontext* vg, const std::vector<std::vector<std::string>>& sources, TypedPrograms& t)
{
  const auto* gl = static_cast<const GLNVGcontext*>(nvgInternalParams(vg)->userPtr);
  if (sources.size() != 2 || sources[1].empty() || !gl)
    return;
  t.nanoProgram = gl->shader.prog;
  t.nanoFrag = gl->shader.loc[GLNVG_LOC_FRAG];
  t.nanoView = gl->shader.loc[GLNVG_LOC_VIEWSIZE];
  t.nanoTex = gl->shader.loc[GLNVG_LOC_TEX];
  for (int type = 0; type < t.types; ++type)
  {
    const GLuint program = LinkTypedProgram(sources[0], sources[1], type);
    t.programs[type] = program;
    if (!program)
    {
      t.release();
      return;
    }
    t.frag[type] = glGetUniformLocation(program, "frag");
    t.view[type] = glGetUniformLocation(program, "viewSize");
    t.tex[type] = glGetUniformLocation(program, "tex");
  }
}
} // namespace

namespace iplug::igraphics
{
void TypedPrograms::release()
{
  for (GLuint& program : programs)
  {
    if (program)
      glDeleteProgram(program);
    program = 0;
  }
}
} // namespace iplug::igraphics

namespace
{
// The area of the frame being drawn on this thread (GL window coordinates x, y, width, height),
// null between frames.
thread_local const int* t_frameArea = nullptr;

// NanoVG's flush with the GL scissor test on, set to the frame's area, so that a panel behind a
// small dirty area is not rasterised whole (NanoVG's own scissor only discards fragments after
// they were rasterised and shaded). Outside the flush the scissor test stays off, as GL code
// drawing between flushes (a control's own shader pass) expects.
void FlushInArea(void* uptr)
{
  if (t_frameArea)
  {
    glEnable(GL_SCISSOR_TEST);
    glScissor(t_frameArea[0], t_frameArea[1], t_frameArea[2], t_frameArea[3]);
  }
  glnvg__renderFlush(uptr);
  glDisable(GL_SCISSOR_TEST);
}
} // namespace

namespace iplug::igraphics
{

namespace
{
constexpr float kPi = 3.14159265358979f;

NVGcolor ToNVG(const IColor& c, float weight = 1.f)
{
  return nvgRGBA(static_cast<unsigned char>(std::clamp(c.R, 0, 255)), static_cast<unsigned char>(std::clamp(c.G, 0, 255)),
                 static_cast<unsigned char>(std::clamp(c.B, 0, 255)),
                 static_cast<unsigned char>(std::clamp(static_cast<int>(c.A * weight + 0.5f), 0, 255)));
}

uint32_t PackColour(const IColor* c)
{
  return c ? (uint32_t(c->A & 0xFF) << 24 | uint32_t(c->R & 0xFF) << 16 | uint32_t(c->G & 0xFF) << 8 | uint32_t(c->B & 0xFF))
           : 0u;
}

// The paint of a pattern. Stop offsets place the gradient's two colours along its axis.
NVGpaint ToPaint(NVGcontext* vg, const IPattern& p, float weight)
{
  const NVGcolor c0 = ToNVG(p.GetStopColor(0), weight), c1 = ToNVG(p.GetStopColor(1), weight);
  const float o0 = p.GetStopOffset(0), o1 = p.GetStopOffset(1);
  if (p.mType == EPatternType::Linear)
  {
    const float dx = p.mX2 - p.mX1, dy = p.mY2 - p.mY1;
    return nvgLinearGradient(vg, p.mX1 + o0 * dx, p.mY1 + o0 * dy, p.mX1 + o1 * dx, p.mY1 + o1 * dy, c0, c1);
  }
  return nvgRadialGradient(vg, p.mX1, p.mY1, o0 * p.mX2, o1 * p.mX2, c0, c1);
}
} // namespace

// Rasterised pictures per document, pixel size and colours. NanoVG only records draw calls until
// the frame is flushed: a picture that a call of the frame refers to must live until then (deleted
// earlier, the call draws with no texture, in black, and the canvas keeps that until the area is
// drawn again). So pictures are never deleted while a frame is drawn; after it, the least
// recently used beyond the bound go.
struct SVGCache
{
  static constexpr size_t kMaxImages = 256;
  using Key = std::tuple<uint64_t, int, int, uint32_t, uint32_t, bool, bool>;
  struct Entry
  {
    int image = -1;
    uint64_t used = 0; // the frame that last drew it
  };
  std::map<Key, Entry> images;
  uint64_t frame = 0;

  // Once the frame's drawing was flushed.
  void Trim(NVGcontext* vg)
  {
    ++frame;
    if (images.size() <= kMaxImages)
      return;
    std::vector<std::map<Key, Entry>::iterator> byAge;
    byAge.reserve(images.size());
    for (auto it = images.begin(); it != images.end(); ++it)
      byAge.push_back(it);
    const auto excess = static_cast<std::ptrdiff_t>(images.size() - kMaxImages);
    std::nth_element(byAge.begin(), byAge.begin() + excess, byAge.end(),
                     [](const auto& a, const auto& b) { return a->second.used < b->second.used; });
    for (auto it = byAge.begin(); it != byAge.begin() + excess; ++it)
    {
      if ((*it)->second.image > 0)
        nvgDeleteImage(vg, (*it)->second.image);
      images.erase(*it);
    }
  }
};

std::unique_ptr<NanoVGBackend> NanoVGBackend::Create(bool typedPrograms, int typedTypes)
{
  std::vector<std::vector<std::string>> sources;
  t_sources = &sources;
  NVGcontext* vg = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
  t_sources = nullptr;
  if (!vg)
    return nullptr;
  nvgInternalParams(vg)->renderFlush = FlushInArea;
  std::unique_ptr<NanoVGBackend> b(new NanoVGBackend());
  b->mVG = vg;
  b->mTyped = std::make_unique<TypedPrograms>();
  if (typedTypes >= 0)
    b->mTyped->types = std::min(typedTypes, TypedPrograms::kTypes);
  if (typedPrograms && b->mTyped->types > 0)
    BuildTypedPrograms(vg, sources, *b->mTyped);
  b->mAlive = std::make_shared<NVGcontext*>(vg);
  b->mSVGCache = std::make_unique<SVGCache>();
  return b;
}

NanoVGBackend::~NanoVGBackend()
{
  mAlive.reset(); // bitmaps that outlive us no longer touch the context
  FreeCanvas();
  if (mTyped)
    mTyped->release();
  if (mVG)
    nvgDeleteGL3(mVG); // frees every image, the cached pictures among them
}

void* NanoVGBackend::GetDrawContext() { return mVG; }

bool NanoVGBackend::HasTypedPrograms() const { return mTyped && mTyped->ready(); }

size_t NanoVGBackend::CachedPictures() const { return mSVGCache->images.size(); }

bool NanoVGBackend::MakeCanvas(int width, int height)
{
  FreeCanvas();
  mCanvas = nvgluCreateFramebuffer(mVG, width, height, 0);
  if (!mCanvas)
    return false;
  mCanvasW = width;
  mCanvasH = height;
  mPresentWhole = true;
  return true;
}

void NanoVGBackend::FreeCanvas()
{
  if (mCanvas)
    nvgluDeleteFramebuffer(static_cast<NVGLUframebuffer*>(mCanvas));
  mCanvas = nullptr;
  mCanvasW = mCanvasH = 0;
}

void NanoVGBackend::BeginFrame(float width, float height, float drawScale, float screenScale, const IRECT& dirty)
{
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &mTargetFramebuffer);
  mWidth = width;
  mHeight = height;
  mDrawScale = drawScale;
  mScreenScale = screenScale;
  // The window's device pixels, rounded once (as IGraphics::DeviceWidth); NanoVG's view is the
  // same size in window pixels, so that a window pixel is exactly screenScale device pixels.
  const int pxW = static_cast<int>(std::lround(width * drawScale * screenScale));
  const int pxH = static_cast<int>(std::lround(height * drawScale * screenScale));
  mViewW = static_cast<float>(pxW) / screenScale;
  mViewH = static_cast<float>(pxH) / screenScale;
  if (mDirect)
  {
    mCanvasW = pxW;
    mCanvasH = pxH;
  }
  else if ((pxW != mCanvasW || pxH != mCanvasH || !mCanvas) && pxW > 0 && pxH > 0)
    MakeCanvas(pxW, pxH);
  if (mCanvas)
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<NVGLUframebuffer*>(mCanvas)->fbo);
  glViewport(0, 0, pxW, pxH);

  // The area being redrawn in device pixels (GL's rows count from the bottom): cleared, and the
  // only place NanoVG draws until EndFrame.
  const float s = drawScale * screenScale;
  const int x0 = static_cast<int>(std::floor(dirty.L * s)), x1 = static_cast<int>(std::ceil(dirty.R * s));
  const int y0 = static_cast<int>(std::floor(dirty.T * s)), y1 = static_cast<int>(std::ceil(dirty.B * s));
  mArea[0] = x0;
  mArea[1] = pxH - y1;
  mArea[2] = std::max(0, x1 - x0);
  mArea[3] = std::max(0, y1 - y0);
  if (mDrawn.empty())
    mPresented.clear(); // a new frame
  if (mArea[2] > 0 && mArea[3] > 0)
    mDrawn.push_back({mArea[0], mArea[1], mArea[2], mArea[3]});
  glEnable(GL_SCISSOR_TEST);
  glScissor(mArea[0], mArea[1], mArea[2], mArea[3]);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  t_frameArea = mArea;
  t_typed = mTyped && mTyped->ready() ? mTyped.get() : nullptr;

  nvgBeginFrame(mVG, mViewW, mViewH, screenScale);
  mClip = dirty;
  ApplyState();
}

void NanoVGBackend::EndFrame()
{
  nvgEndFrame(mVG);
  mSVGCache->Trim(mVG); // the frame is flushed: no call refers to a picture any more
  t_frameArea = nullptr;
  t_typed = nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(mTargetFramebuffer));
}

void NanoVGBackend::DrawIntoTarget(bool direct)
{
  if (direct == mDirect)
    return;
  mDirect = direct;
  FreeCanvas();
  mDrawn.clear();
  mPresented.clear();
  mPresentWhole = true;
}

void NanoVGBackend::PresentFrame()
{
  mPresented.clear();
  if (mDirect)
  {
    mPresented.swap(mDrawn); // already there
    return;
  }
  if (!mCanvas)
    return;
  // Only what was drawn since the last present goes to the target, which keeps the rest.
  if (mPresentWhole)
    mPresented.push_back({0, 0, mCanvasW, mCanvasH});
  else
    for (const PixelBox& b : mDrawn)
    {
      const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
      const int x1 = std::min(b.x + b.w, mCanvasW), y1 = std::min(b.y + b.h, mCanvasH);
      if (x1 > x0 && y1 > y0)
        mPresented.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  mDrawn.clear();
  mPresentWhole = false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<NVGLUframebuffer*>(mCanvas)->fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(mTargetFramebuffer));
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    for (const PixelBox& b : mPresented)
      glBlitFramebuffer(b.x, b.y, b.x + b.w, b.y + b.h, b.x, b.y, b.x + b.w, b.y + b.h, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(mTargetFramebuffer));
}

void NanoVGBackend::ApplyState()
{
  nvgResetTransform(mVG);
  nvgScale(mVG, mDrawScale, mDrawScale);
  nvgResetScissor(mVG);
  nvgScissor(mVG, mClip.L, mClip.T, std::max(0.f, mClip.W()), std::max(0.f, mClip.H()));
  nvgGlobalAlpha(mVG, 1.f);
  nvgBeginPath(mVG);
}

void NanoVGBackend::RestoreState()
{
  // The frame was begun again by a caller that knows only the window's size in whole pixels.
  nvgBeginFrame(mVG, mViewW, mViewH, mScreenScale);
  ApplyState();
}

bool NanoVGBackend::ReadCanvas(std::vector<uint8_t>& rgba, int& width, int& height) const
{
  if (!mCanvas && !(mDirect && mCanvasW > 0 && mCanvasH > 0))
    return false;
  width = mCanvasW;
  height = mCanvasH;
  std::vector<uint8_t> raw(size_t(width) * height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER,
                    mCanvas ? static_cast<NVGLUframebuffer*>(mCanvas)->fbo : static_cast<GLuint>(mTargetFramebuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  rgba.resize(raw.size());
  const size_t row = size_t(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(rgba.data() + size_t(y) * row, raw.data() + size_t(height - 1 - y) * row, row);
  return true;
}

// ---- path ----

void NanoVGBackend::PathClear() { nvgBeginPath(mVG); }
void NanoVGBackend::PathMoveTo(float x, float y) { nvgMoveTo(mVG, x, y); }
void NanoVGBackend::PathLineTo(float x, float y) { nvgLineTo(mVG, x, y); }

void NanoVGBackend::PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  nvgBezierTo(mVG, c1x, c1y, c2x, c2y, x2, y2);
}

void NanoVGBackend::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  // Our angles start at 12 o'clock, NanoVG's at 3 o'clock; both turn clockwise on screen.
  const float toRad = kPi / 180.f;
  nvgArc(mVG, cx, cy, r, (a1 - 90.f) * toRad, (a2 - 90.f) * toRad, winding == EWinding::CW ? NVG_CW : NVG_CCW);
}

void NanoVGBackend::PathClose() { nvgClosePath(mVG); }
void NanoVGBackend::PathRect(const IRECT& r) { nvgRect(mVG, r.L, r.T, r.W(), r.H()); }

void NanoVGBackend::PathRoundRect(const IRECT& r, float tl, float tr, float br, float bl)
{
  nvgRoundedRectVarying(mVG, r.L, r.T, r.W(), r.H(), tl, tr, br, bl);
}

void NanoVGBackend::PathCircle(float cx, float cy, float r) { nvgCircle(mVG, cx, cy, r); }

void NanoVGBackend::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  const float weight = BlendWeight(blend);
  if (pattern.mType == EPatternType::Solid)
    nvgFillColor(mVG, ToNVG(pattern.GetStopColor(0), weight));
  else
    nvgFillPaint(mVG, ToPaint(mVG, pattern, weight));
  nvgFill(mVG);
  if (!options.mPreserve)
    nvgBeginPath(mVG);
}

void NanoVGBackend::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                               const IBlend* blend)
{
  const float weight = BlendWeight(blend);
  if (pattern.mType == EPatternType::Solid)
    nvgStrokeColor(mVG, ToNVG(pattern.GetStopColor(0), weight));
  else
    nvgStrokePaint(mVG, ToPaint(mVG, pattern, weight));
  nvgStrokeWidth(mVG, thickness);
  nvgMiterLimit(mVG, options.mMiterLimit);
  nvgLineCap(mVG, options.mCapOption == ELineCap::Round ? NVG_ROUND : options.mCapOption == ELineCap::Square ? NVG_SQUARE : NVG_BUTT);
  nvgLineJoin(mVG, options.mJoinOption == ELineJoin::Round ? NVG_ROUND : options.mJoinOption == ELineJoin::Bevel ? NVG_BEVEL : NVG_MITER);
  nvgStroke(mVG);
  if (!options.mPreserve)
    nvgBeginPath(mVG);
}

void NanoVGBackend::SetClip(const IRECT& r)
{
  mClip = r;
  nvgResetScissor(mVG);
  nvgScissor(mVG, r.L, r.T, std::max(0.f, r.W()), std::max(0.f, r.H()));
}

// ---- text ----

int NanoVGBackend::SelectFont(const IText& text)
{
  int font = nvgFindFont(mVG, text.mFont.c_str());
  if (font < 0)
    font = mFirstFont;
  if (font < 0)
    return -1;
  nvgFontFaceId(mVG, font);
  nvgFontSize(mVG, text.mSize);
  int align = text.mAlign == EAlign::Near ? NVG_ALIGN_LEFT : text.mAlign == EAlign::Center ? NVG_ALIGN_CENTER : NVG_ALIGN_RIGHT;
  align |= text.mVAlign == EVAlign::Top ? NVG_ALIGN_TOP : text.mVAlign == EVAlign::Middle ? NVG_ALIGN_MIDDLE : NVG_ALIGN_BOTTOM;
  nvgTextAlign(mVG, align);
  return font;
}

namespace
{
// The anchor of the text in the rectangle: the point its alignment refers to.
void Anchor(const IText& text, const IRECT& r, float& x, float& y)
{
  x = text.mAlign == EAlign::Near ? r.L : text.mAlign == EAlign::Center ? r.MW() : r.R;
  y = text.mVAlign == EVAlign::Top ? r.T : text.mVAlign == EVAlign::Middle ? r.MH() : r.B;
}
} // namespace

void NanoVGBackend::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  if (SelectFont(text) < 0)
    return;
  float x, y;
  Anchor(text, bounds, x, y);
  nvgFillColor(mVG, ToNVG(text.mFGColor, BlendWeight(blend)));
  if (text.mAngle != 0.f)
  {
    nvgSave(mVG);
    nvgTranslate(mVG, x, y);
    nvgRotate(mVG, text.mAngle * kPi / 180.f);
    nvgText(mVG, 0.f, 0.f, str, nullptr);
    nvgRestore(mVG);
  }
  else
    nvgText(mVG, x, y, str, nullptr);
}

float NanoVGBackend::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  if (SelectFont(text) < 0)
  {
    bounds = IRECT();
    return 0.f;
  }
  float x, y, b[4];
  Anchor(text, bounds, x, y);
  nvgTextBounds(mVG, x, y, str, nullptr, b);
  IRECT r(b[0], b[1], b[2], b[3]);
  if (text.mAngle != 0.f)
  {
    // The box around the rotated rectangle.
    const float a = text.mAngle * kPi / 180.f, c = std::cos(a), s = std::sin(a);
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const auto& [px, py] : {std::pair{r.L, r.T}, {r.R, r.T}, {r.R, r.B}, {r.L, r.B}})
    {
      const float rx = x + (px - x) * c - (py - y) * s, ry = y + (px - x) * s + (py - y) * c;
      minX = std::min(minX, rx);
      maxX = std::max(maxX, rx);
      minY = std::min(minY, ry);
      maxY = std::max(maxY, ry);
    }
    r = IRECT(minX, minY, maxX, maxY);
  }
  bounds = r;
  return r.W();
}

bool NanoVGBackend::LoadFont(const char* name, const void* data, int size)
{
  // stb_truetype trusts the file's table offsets: fonts are our own embedded ones, but anything
  // that is not even a TrueType or OpenType file is turned away before it is parsed.
  static const char* const kTags[] = {"\x00\x01\x00\x00", "OTTO", "true", "ttcf"};
  if (size < 12 || std::none_of(std::begin(kTags), std::end(kTags), [data](const char* tag) {
        return std::memcmp(data, tag, 4) == 0;
      }))
    return false;
  // NanoVG keeps the pointer it is given: hand it a copy that it frees with the context.
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (!copy)
    return false;
  std::memcpy(copy, data, static_cast<size_t>(size));
  const int font = nvgCreateFontMem(mVG, name, copy, size, 1);
  if (font < 0)
    return false; // NanoVG freed the copy
  if (mFirstFont < 0)
    mFirstFont = font;
  return true;
}

// ---- pictures and images ----

void NanoVGBackend::DrawSVG(const ISVG& svg, const IRECT& dest, const IBlend* blend, const IColor* stroke,
                            const IColor* fill)
{
  // Rasterised at device pixels, so the picture is as sharp as the display.
  const float s = mDrawScale * mScreenScale;
  // At most a texture's worth of pixels a side, whatever rectangle a caller asks for.
  constexpr float kMaxSide = 4096.f;
  const int pw = static_cast<int>(std::lround(std::clamp(dest.W() * s, 1.f, kMaxSide)));
  const int ph = static_cast<int>(std::lround(std::clamp(dest.H() * s, 1.f, kMaxSide)));
  const SVGCache::Key key{svg.mHolder->id, pw, ph, PackColour(stroke), PackColour(fill), stroke != nullptr, fill != nullptr};
  auto [entry, added] = mSVGCache->images.try_emplace(key);
  entry->second.used = mSVGCache->frame;
  if (added)
  {
    std::vector<uint8_t> pixels;
    if (RenderSVG(*svg.mHolder, pw, ph, stroke, fill, pixels))
      entry->second.image = nvgCreateImageRGBA(mVG, pw, ph, NVG_IMAGE_PREMULTIPLIED, pixels.data());
    // A failed picture stays as it is (no image), and is not tried again every frame.
  }
  const int image = entry->second.image;
  if (image < 0)
    return;
  const NVGpaint paint = nvgImagePattern(mVG, dest.L, dest.T, dest.W(), dest.H(), 0.f, image, BlendWeight(blend));
  nvgBeginPath(mVG);
  nvgRect(mVG, dest.L, dest.T, dest.W(), dest.H());
  nvgFillPaint(mVG, paint);
  nvgFill(mVG);
  nvgBeginPath(mVG);
}

void NanoVGBackend::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend)
{
  const NVGpaint paint =
    nvgImagePattern(mVG, dest.L, dest.T, dest.W(), dest.H(), 0.f, bitmap.GetAPIBitmap()->GetImage(), BlendWeight(blend));
  nvgBeginPath(mVG);
  nvgRect(mVG, dest.L, dest.T, dest.W(), dest.H());
  nvgFillPaint(mVG, paint);
  nvgFill(mVG);
  nvgBeginPath(mVG);
}

IBitmap NanoVGBackend::CreateBitmap(const uint8_t* rgba, int width, int height, float scale)
{
  const int image = nvgCreateImageRGBA(mVG, width, height, 0, rgba);
  if (image <= 0)
    return IBitmap();
  std::weak_ptr<NVGcontext*> alive = mAlive;
  std::shared_ptr<const APIBitmap> api(new APIBitmap(image, width, height, scale), [alive, image](const APIBitmap* b) {
    if (auto vg = alive.lock())
      nvgDeleteImage(*vg, image);
    delete b;
  });
  return IBitmap(std::move(api));
}

} // namespace iplug::igraphics
