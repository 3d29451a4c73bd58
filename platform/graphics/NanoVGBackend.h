#pragma once

#include "platform/graphics/IDrawBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct NVGcontext;

namespace iplug::igraphics
{

struct SVGCache;
struct TypedPrograms;

// NanoVG on OpenGL 3.2 core. Frames are drawn into an offscreen canvas at device pixels that
// keeps its content between frames, so only the dirty areas are drawn again; PresentFrame copies
// the areas drawn since the last present from the canvas to the framebuffer that was bound at
// BeginFrame (the window's), or the whole canvas when that holds nothing of it. Between BeginFrame
// and EndFrame the GL scissor test holds every draw to the area, also through NanoVG's flushes:
// the software renderer then rasterises nothing outside it. Create, use and destroy it with its
// GL context current.
class NanoVGBackend : public IDrawBackend
{
public:
  // Null when NanoVG cannot start on the current context (no GL 3.2 core). typedPrograms: each
  // draw call runs NanoVG's fill program made for its paint type (the same pixels, and far
  // cheaper on a software renderer); off only to compare with NanoVG's own program. typedTypes
  // (tests): only the first that many paint types get a program, the others run NanoVG's, as a
  // paint type of a newer NanoVG would; negative: all.
  static std::unique_ptr<NanoVGBackend> Create(bool typedPrograms = true, int typedTypes = -1);
  ~NanoVGBackend() override;

  // Whether draw calls run the programs made for their paint types (see Create).
  bool HasTypedPrograms() const;
  // With direct, frames are drawn straight into the framebuffer bound at BeginFrame, which must
  // keep its content from frame to frame (a window's back buffer that is never swapped), and no
  // canvas is kept: nothing is copied. Off by default.
  void DrawIntoTarget(bool direct);
  // The canvas (or with DrawIntoTarget the target) as 8-bit RGBA rows from the top (for tests
  // and screenshots).
  bool ReadCanvas(std::vector<uint8_t>& rgba, int& width, int& height) const;
  int CanvasWidth() const { return mCanvasW; }
  int CanvasHeight() const { return mCanvasH; }
  // How many rasterised pictures are kept (for tests): at most 256 between frames.
  size_t CachedPictures() const;

  // A rectangle of the canvas in device pixels, rows counted from the bottom (OpenGL's).
  struct PixelBox
  {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelBox&) const = default;
  };
  // What the last PresentFrame put into the target: the areas drawn since the present before, or
  // the whole canvas; emptied when the next frame begins.
  const std::vector<PixelBox>& PresentedBoxes() const { return mPresented; }
  // The next PresentFrame copies the whole canvas: the target holds nothing of the frames before
  // (a buffer swap leaves the window's back buffer undefined). A new canvas does the same.
  void PresentWholeNext() { mPresentWhole = true; }

  void BeginFrame(float width, float height, float drawScale, float screenScale, const IRECT& dirty) override;
  void EndFrame() override;
  void PresentFrame() override;
  void* GetDrawContext() override;
  void RestoreState() override;
  void PathClear() override;
  void PathMoveTo(float x, float y) override;
  void PathLineTo(float x, float y) override;
  void PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override;
  void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding) override;
  void PathClose() override;
  void PathRect(const IRECT& r) override;
  void PathRoundRect(const IRECT& r, float tl, float tr, float br, float bl) override;
  void PathCircle(float cx, float cy, float r) override;
  void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) override;
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                  const IBlend* blend) override;
  void SetClip(const IRECT& r) override;
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) override;
  float MeasureText(const IText& text, const char* str, IRECT& bounds) override;
  bool LoadFont(const char* name, const void* data, int size) override;
  void DrawSVG(const ISVG& svg, const IRECT& dest, const IBlend* blend, const IColor* stroke,
               const IColor* fill) override;
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend) override;
  IBitmap CreateBitmap(const uint8_t* rgba, int width, int height, float scale) override;

private:
  NanoVGBackend() = default;
  bool MakeCanvas(int width, int height);
  void FreeCanvas();
  void ApplyState();
  int SelectFont(const IText& text);

  NVGcontext* mVG = nullptr;
  // Bitmaps created here free their images through this, while the context lives.
  std::shared_ptr<NVGcontext*> mAlive;
  std::unique_ptr<SVGCache> mSVGCache;
  std::unique_ptr<TypedPrograms> mTyped;
  void* mCanvas = nullptr; // NVGLUframebuffer*
  int mCanvasW = 0, mCanvasH = 0;
  int mTargetFramebuffer = 0;
  float mDrawScale = 1.f, mScreenScale = 1.f;
  float mWidth = 0.f, mHeight = 0.f;
  float mViewW = 0.f, mViewH = 0.f; // NanoVG's view: the canvas in window pixels
  IRECT mClip;
  int mArea[4] = {0, 0, 0, 0}; // the frame's area in GL window coordinates: x, y, width, height
  std::vector<PixelBox> mDrawn;     // the areas drawn since the last present
  std::vector<PixelBox> mPresented; // what the last present copied
  bool mPresentWhole = true;
  bool mDirect = false;
  int mFirstFont = -1;
};

} // namespace iplug::igraphics
