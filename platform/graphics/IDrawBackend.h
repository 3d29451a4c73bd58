#pragma once

#include "platform/graphics/IGraphicsStructs.h"

#include <cstdint>
#include <vector>

namespace iplug::igraphics
{

// What IGraphics needs of a renderer: a path model (NanoVG's), clip, text, pictures and
// images. Coordinates are editor points; the back-end applies the draw scale and the screen
// scale. Two back-ends: NanoVG on OpenGL 3 (NanoVGBackend.h) and a recorder for tests
// (RecordingBackend.h). UI thread only; the NanoVG one needs its GL context current.
class IDrawBackend
{
public:
  virtual ~IDrawBackend() = default;

  // ---- frames ----
  // Starts drawing the area `dirty` of a window of width x height points. Everything drawn
  // before in that area is cleared to opaque black, and nothing is drawn outside it until
  // EndFrame. A frame of several areas begins and ends each in turn.
  virtual void BeginFrame(float width, float height, float drawScale, float screenScale, const IRECT& dirty) = 0;
  // Finishes drawing the area.
  virtual void EndFrame() = 0;
  // Shows everything drawn so far in the current framebuffer (the window's).
  virtual void PresentFrame() {}
  // The NanoVG context (NVGcontext*), or null for back-ends without one.
  virtual void* GetDrawContext() { return nullptr; }
  // Re-applies the draw scale transform and the clip after the frame was ended and begun
  // again in the middle of drawing (the shader pass does that).
  virtual void RestoreState() {}

  // ---- path ----
  virtual void PathClear() = 0;
  virtual void PathMoveTo(float x, float y) = 0;
  virtual void PathLineTo(float x, float y) = 0;
  virtual void PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) = 0;
  // Degrees clockwise from 12 o'clock.
  virtual void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding) = 0;
  virtual void PathClose() = 0;
  virtual void PathRect(const IRECT& r) = 0;
  // Corner radii top-left, top-right, bottom-right, bottom-left, each already > 0 or 0.
  virtual void PathRoundRect(const IRECT& r, float tl, float tr, float br, float bl) = 0;
  virtual void PathCircle(float cx, float cy, float r) = 0;
  virtual void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) = 0;
  virtual void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                          const IBlend* blend) = 0;
  // The clip in points; every drawing call after it is limited to it, and to the frame's area.
  // It is given whole, whatever part of it the area takes: a control is clipped by its own
  // rectangle in every area.
  virtual void SetClip(const IRECT& r) = 0;

  // ---- text ----
  virtual void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) = 0;
  // The rectangle the text covers when drawn into `bounds` with its alignment; returns its width.
  virtual float MeasureText(const IText& text, const char* str, IRECT& bounds) = 0;
  // Copies the font data.
  virtual bool LoadFont(const char* name, const void* data, int size) = 0;

  // ---- pictures and images ----
  // Colours replace the picture's own fill and stroke colours (null: keep them).
  virtual void DrawSVG(const ISVG& svg, const IRECT& dest, const IBlend* blend, const IColor* stroke,
                       const IColor* fill) = 0;
  // The whole bitmap stretched into dest.
  virtual void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend) = 0;
  // A bitmap from 8-bit RGBA pixels (not premultiplied), width x height, for `scale` pixels per
  // point. Invalid on failure.
  virtual IBitmap CreateBitmap(const uint8_t* rgba, int width, int height, float scale) = 0;
};

} // namespace iplug::igraphics
