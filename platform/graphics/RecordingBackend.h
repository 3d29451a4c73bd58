#pragma once

#include "platform/graphics/IDrawBackend.h"

#include <string>
#include <vector>

namespace iplug::igraphics
{

// One drawing call as the recorder saw it. `op` is the IGraphics call name ("FillRoundRect",
// "DrawText", ...) or, for the back-end calls a shape is made of, the back-end call
// ("PathRoundRect", "PathFill", "SetClip", ...). `depth` is 0 for calls a control made and 1
// for the back-end calls inside one of them. Numbers are in argument order; a colour is four
// numbers A, R, G, B; a rectangle four numbers L, T, R, B; a pattern its type (0 solid, 1 linear,
// 2 radial), its two stops' colours and offsets and its four coordinates.
struct DrawRecord
{
  std::string op;
  std::vector<double> num;
  std::string text;
  int depth = 0;

  std::string ToString() const; // "op n1 n2 ... "text""
};

// A back-end that draws nothing and records every call. Text measures as 0.5 x size per
// character (UTF-8 code point) wide and size high; fonts always load; bitmaps get the size given.
class RecordingBackend : public IDrawBackend
{
public:
  std::vector<DrawRecord> records;
  int framesBegun = 0;

  // ---- helpers for tests ----
  void Clear() { records.clear(); }
  // The records with this op, at any depth.
  std::vector<DrawRecord> Find(const std::string& op) const;
  int Count(const std::string& op) const;
  // Only the calls controls made (depth 0).
  std::vector<DrawRecord> TopLevel() const;
  // Everything, one record per line.
  std::string Dump() const;

  // Used by IGraphics to note a high-level call before the back-end calls it is made of.
  void BeginCall(const char* op, std::vector<double> num, std::string text = {});
  void EndCall() { --mDepth; }

  // ---- IDrawBackend ----
  void BeginFrame(float width, float height, float drawScale, float screenScale, const IRECT& dirty) override;
  void EndFrame() override;
  void PresentFrame() override;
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
  void Add(const char* op, std::vector<double> num, std::string text = {});
  int mDepth = 0;
};

// Appends a colour, a rectangle or a pattern to a record's numbers (the order DrawRecord states).
void AppendNumbers(std::vector<double>& num, const IColor& c);
void AppendNumbers(std::vector<double>& num, const IRECT& r);
void AppendNumbers(std::vector<double>& num, const IPattern& p);

} // namespace iplug::igraphics
