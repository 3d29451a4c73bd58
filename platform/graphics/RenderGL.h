#pragma once

#include "platform/graphics/FrameWatchdog.h"
#include "platform/graphics/IGraphicsStructs.h"
#include "platform/graphics/ShaderTrial.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct NVGLUframebuffer;

namespace iplug::igraphics
{

class IGraphics;

// A control's own OpenGL shader program drawn in the middle of the editor's NanoVG frame:
// initDraw ends the frame and binds an offscreen framebuffer of the target rectangle's size in
// device pixels; the caller sets uniforms and texture data; finishDraw draws the indexed
// triangles, uploads the textures (so a pass samples what the previous pass uploaded),
// resumes the editor's frame with its transform and clip, and draws the offscreen image into
// the rectangle. UI thread, inside IGraphics::Draw with the GL context current (setShader may
// be called at any time on the UI thread).
class RenderGL
{
public:
  struct Texture
  {
    int id = -1;
    int width = -1, height = -1;
    int channels = -1; // 1 to 4 floats per texel
    int mipmap = -1;   // non-zero: mipmaps are generated on upload
    std::vector<float> data; // width x height x channels, first row at texture coordinate 0
    // Set by a caller whose data never changes after its first upload: it is then not compared
    // with what GL holds on every pass (a 512 x 512 picture cost a 4 MB compare every frame).
    bool keepsData = false;
  };

  RenderGL() = default;
  ~RenderGL(); // with the GL context current
  RenderGL(const RenderGL&) = delete;
  RenderGL& operator=(const RenderGL&) = delete;

  // Also drops the plain program: set that again after.
  void setShader(const std::string& vertexSource, const std::string& fragmentSource);
  // An optional second fragment program, linked with the same vertex program, for the triangles
  // marked in `plainTriangles`: a cheaper one that gives the same pixels there. Each triangle is
  // drawn by its own program, all in their order, so overlaps come out as with one program.
  void setPlainShader(const std::string& fragmentSource);
  // Appends a float texture bound on unit (its index); returns the index.
  int createTexture(int width, int height, int channels, bool mipmap);
  // Target rectangle in points; remakes the offscreen framebuffer at device pixels.
  void setRect(IGraphics& g, const IRECT& r);

  void setUniformColor(const std::string& name, const IColor& colour, float gamma, bool gammaOnAlpha);
  void setUniformInt(const std::string& name, int value);
  void setUniformFloat(const std::string& name, float value);
  void setUniformVec2(const std::string& name, const float* v);
  void setUniformVec3(const std::string& name, const float* v);
  void setUniformVec4(const std::string& name, const float* v);
  // Any of the above by its component count (a colour as four values 0..1).
  void setUniform(const ShaderTrial::Uniform& u);

  void initDraw(IGraphics& g);
  void finishDraw(IGraphics& g);

  // Set when the program writes alpha 1 everywhere (the blob view's own program does): the
  // result is then copied into the frame where it lands pixel for pixel, which the software
  // renderer does far faster than drawing it as an image, with the same pixels.
  bool opaqueResult = false;
  // Whether a pass drawn now would copy its result into the frame, replacing every pixel of
  // the rectangle the frame shows: what lies there before needs no drawing.
  bool copiesResult(IGraphics& g) const;

  // A limit on a program that may be too slow (a theme's own, which was tried whole elsewhere
  // before it is set here: see ShaderTrial), in seconds; 0: none. Its pass is timed, and a
  // program whose pass took longer is dropped after it: the values of a later pass may cost more
  // than its trial's. It sets `refused` (until the next setShader) and leaves no program in use,
  // as the caller then chooses another. The renderer's own compile at a first draw is paid on one
  // pixel before the first pass, so it is not judged as shading.
  double frameLimitSeconds = 0.0;
  bool refused = false;
  double refusedSeconds = 0.0; // the dropped program's pass
  // How it was dropped, for the caller's words: its last try over ShaderTrial::kReferenceRatio
  // times the reference drawn just after it; its frame held past the watch's limit (onOverLimit
  // came, no reference was drawn after that try); or over frameLimitSeconds with no reference.
  enum class Drop
  {
    OverLimit,
    BesideReference,
    Held,
  };
  Drop refusedBy = Drop::OverLimit;
  // The program a limited one stands in for (the built-in one, as fragment source), which judges
  // it: the limit is a wall-clock time, which a loaded machine stretches for every program alike.
  // A pass over frameLimitSeconds is judged beside the reference drawn over the same pixels just
  // after it, in the same frame, under the same load: it is kept within
  // ShaderTrial::kReferenceRatio times that; otherwise it is drawn again, with the reference again
  // after it, up to ShaderTrial::kFrameTries times in all, as its trial draws a frame. A reference
  // of another frame never keeps a pass: the load, and the built-in program's cost, change. The
  // reference is compiled here at the first such pass. Empty: a pass over the limit is dropped.
  std::string referenceShader;
  // The reference's cost for the watchdog (holdLimitSeconds): the longest of its recent passes,
  // halved at each new one; -1: not measured for this program at this size.
  double referenceSeconds = -1.0;
  // The passes of the program drawn in the last frame that shaded a limited one (its tries).
  int lastPassTries = 0;
  // With a reference: onOverLimit comes once the tries of a frame's pass have shaded for this
  // long together, or for twice the ratio times the reference's cost when that is longer (a pass
  // surely too slow, whatever the load); without one, at frameLimitSeconds.
  double holdLimitSeconds = 0.0;
  // Called on a thread of its own once a limited pass has shaded for longer than its limit, while
  // it still shades (the driver holds this thread until it ends, which may be never): what must
  // outlive such a pass is done here. finishDraw returns only once the call has, and the pass is
  // then dropped however soon it ends. Set on the UI thread, outside a pass.
  std::function<void()> onOverLimit;
  // The clock a limited pass and its reference are timed on, in seconds: the steady clock unless
  // set (tests set one that no wait advances, so that a stall never decides their verdict).
  std::function<double()> clock;

  // numTriangles flags, non-zero where the plain program draws the triangle; null: none does.
  const uint8_t* plainTriangles = nullptr;
  // Set by the caller, pass by pass, when the triangles cover every pixel of the rectangle
  // exactly once (none overlaps another). With an opaque result and a plain program whose
  // pixels depend on its uniforms and the pixel's place alone (the embedded grid-only one), the
  // plain triangles are then not drawn: their pixels are copied from an image of the plain
  // program over the whole rectangle, drawn again only when its uniforms or the rectangle change.
  bool trianglesTile = false;
  // The data GL holds of texture i, which a pass samples (the upload follows the draw); null
  // before its first upload.
  const std::vector<float>* sampledData(int index) const;

  // ---- caller-set geometry (not owned) ----
  const uint32_t* indices = nullptr;
  int numVertices = 0;
  int numTriangles = 0;
  int pixelWidth = 0, pixelHeight = 0;
  IRECT rect;
  std::vector<Texture> textures;
  std::string vertexShader, fragmentShader;
  bool shaderPending = false;
  const float* vertices = nullptr;
  int vertexBuffer = -1, indexBuffer = -1;
  unsigned int program = 0;
  int vertexArray = -1;
  bool programReady = false;
  std::vector<int> attributeSizes;
  NVGLUframebuffer* framebuffer = nullptr;
  int savedFramebuffer = 0;

  // Attribute sizes from a vertex source, in declaration order (lines starting with "in ");
  // names go to `names`. Public for tests.
  static std::vector<int> parseAttributes(const std::string& vertexSource, std::vector<std::string>* names);
  // Floats per vertex.
  int strideFloats() const;
  // True between an initDraw that switched to the offscreen framebuffer and its finishDraw.
  bool passActive() const { return mPassActive; }

private:
  // What GL holds of texture i: the data last uploaded and the size of its storage.
  struct Uploaded
  {
    int width = -1, height = -1, channels = -1;
    std::vector<float> data;
  };

  void compileShader();
  // Draws the new program p on one pixel of the framebuffer.
  void warmUp(unsigned int p, const std::vector<int>& sizes);
  // Binds the vertex array and fills the buffers with the caller's geometry, attributes of sizes.
  void bindGeometry(const std::vector<int>& sizes);
  // Draws the triangles in runs of one program each; without the plain ones (skipPlain) only
  // the others.
  void drawTriangles(bool skipPlain);
  // Whether the plain program's pixels can come from its image in this pass; makes the image
  // when its uniforms or size changed. Binds the pass's framebuffer again.
  bool plainImageReady(IGraphics& g);
  template <class Set> void setOnPlain(const std::string& name, Set set, const float* v, int n);
  int uniformLocation(const std::string& name) const;
  // Binds each texture on its unit (its index).
  void bindTextures();
  // Uploads the textures whose data GL does not hold yet; true when any was uploaded.
  bool uploadTextures();
  void noteUniform(const std::string& name, int location, const float* v, int n, bool isInt = false);
  // When onOverLimit comes for a pass.
  double watchLimit() const;
  double now() const; // on `clock`
  // Draws the reference program over the pass's pixels (with the pass's values) in an image of
  // its own and returns its time; -1 when it cannot be drawn. Leaves the program in use and the
  // pass's framebuffer bound.
  double referencePass(IGraphics& g);
  void setVec4(int location, const std::string& name, const float* v, const char* label);
  // Copies the result into the frame's framebuffer when it lands on whole pixels; false when
  // it must be drawn as an image instead.
  bool copyResult(IGraphics& g, int frameHeight);
  bool mPassActive = false;
  std::vector<Uploaded> mUploaded;

  // What the offscreen image holds: the inputs it was shaded from and the part of it (in its
  // pixels, rows from the bottom) that is up to date. A pass with the same inputs shades only
  // what the frame shows of it and is not up to date yet.
  struct Box
  {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(const Box& b) const { return b.empty() || (b.x0 >= x0 && b.x1 <= x1 && b.y0 >= y0 && b.y1 <= y1); }
    bool operator==(const Box&) const = default;
  };
  struct UniformValue
  {
    int location;
    std::vector<float> values;
    bool operator==(const UniformValue&) const = default;
  };
  struct Shaded
  {
    unsigned int program = 0;
    const NVGLUframebuffer* framebuffer = nullptr;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> plain;
    std::vector<UniformValue> uniforms;
    Box box;
  };
  Box visibleBox(IGraphics& g) const;
  std::vector<UniformValue> mUniforms; // set in this pass
  std::vector<ShaderTrial::Uniform> mNamedUniforms; // the same by name, for the reference
  unsigned int mReferenceProgram = 0;
  std::string mReferenceSources; // what mReferenceProgram was linked from
  // Where the reference is drawn beside a pass, so that the pass's own pixels stay in the frame.
  NVGLUframebuffer* mReferenceImage = nullptr;
  Shaded mShaded;
  // The image's inputs changed beyond what a pass compares: a texture upload, a new program or
  // a new framebuffer (either may reuse the name of the one before).
  bool mInputsChanged = true;
  std::string mPlainFragmentShader;
  bool mPlainPending = false;
  unsigned int mPlainProgram = 0;
  std::vector<UniformValue> mPlainUniforms; // set on the plain program in this pass
  // The plain program over the whole rectangle, and what it was drawn with.
  NVGLUframebuffer* mPlainImage = nullptr;
  bool mPlainImageValid = false;
  std::vector<UniformValue> mPlainImageUniforms;
  // Watches limited passes for onOverLimit; made at the first.
  std::unique_ptr<FrameWatchdog> mWatchdog;
};

} // namespace iplug::igraphics
