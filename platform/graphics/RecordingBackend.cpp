/*
 * Records drawing calls instead of drawing them. Each call becomes a DrawRecord holding its op
 * name, its arguments flattened into numbers and an optional text, at the nesting depth kept by
 * BeginCall and EndCall. The AppendNumbers overloads flatten colours, rectangles and patterns in a
 * fixed order. Find, Count, TopLevel and Dump read the records back for tests. MeasureText sizes
 * text from its code point count alone, so layout can be checked without any font.
 */
#include "platform/graphics/RecordingBackend.h"

#include "platform/graphics/SVG.h"

#include <cstdio>
#include <sstream>

namespace iplug::igraphics
{

void AppendNumbers(std::vector<double>& num, const IColor& c) { num.insert(num.end(), {double(c.A), double(c.R), double(c.G), double(c.B)}); }

void AppendNumbers(std::vector<double>& num, const IRECT& r) { num.insert(num.end(), {r.L, r.T, r.R, r.B}); }

// The number of values depends on the stops. A pattern with two stops gives 1 + 2 × (4 + 1) + 4 =
// 15 numbers.
void AppendNumbers(std::vector<double>& num, const IPattern& p)
{
  num.push_back(static_cast<double>(p.mType));
  for (const IColorStop& s : p.mStops)
  {
    AppendNumbers(num, s.mColor);
    num.push_back(s.mOffset);
  }
  num.insert(num.end(), {p.mX1, p.mY1, p.mX2, p.mY2});
}

std::string DrawRecord::ToString() const
{
  std::ostringstream out;
  // Numbers use the stream's default formatting, so 0.5 prints as "0.5" and 255 as "255". The text
  // is wrapped in quotes only when it is non-empty.
  out << op;
  for (double n : num)
    out << ' ' << n;
  if (!text.empty())
    out << " \"" << text << '"';
  return out.str();
}

std::vector<DrawRecord> RecordingBackend::Find(const std::string& op) const
{
  std::vector<DrawRecord> found;
  for (const DrawRecord& r : records)
    if (r.op == op)
      found.push_back(r);
  return found;
}

// Builds the full copy that Find returns, then takes its size.
int RecordingBackend::Count(const std::string& op) const { return static_cast<int>(Find(op).size()); }

std::vector<DrawRecord> RecordingBackend::TopLevel() const
{
  std::vector<DrawRecord> found;
  for (const DrawRecord& r : records)
    if (r.depth == 0)
      found.push_back(r);
  return found;
}

std::string RecordingBackend::Dump() const
{
  std::string out;
  for (const DrawRecord& r : records)
    out += std::string(2 * r.depth, ' ') + r.ToString() + "\n";
  return out;
}

void RecordingBackend::Add(const char* op, std::vector<double> num, std::string text)
{
  // Stamps the record with the current depth, which only BeginCall and EndCall change.
  records.push_back(DrawRecord{op, std::move(num), std::move(text), mDepth});
}

void RecordingBackend::BeginCall(const char* op, std::vector<double> num, std::string text)
{
  // The record is added before the depth rises, so the high-level call sits at the outer depth and
  // the back-end calls after it nest one level in. Each BeginCall needs a matching EndCall, or
  // every later record stays indented.
  Add(op, std::move(num), std::move(text));
  ++mDepth;
}

void RecordingBackend::BeginFrame(float width, float height, float drawScale, float screenScale, const IRECT& dirty)
{
  // Counted apart from records, so Clear does not reset it.
  ++framesBegun;
  std::vector<double> num{width, height, drawScale, screenScale};
  AppendNumbers(num, dirty);
  Add("BeginFrame", std::move(num));
}

void RecordingBackend::EndFrame() { Add("EndFrame", {}); }
void RecordingBackend::PresentFrame() { Add("PresentFrame", {}); }
void RecordingBackend::PathClear() { Add("PathClear", {}); }
void RecordingBackend::PathMoveTo(float x, float y) { Add("PathMoveTo", {x, y}); }
void RecordingBackend::PathLineTo(float x, float y) { Add("PathLineTo", {x, y}); }

void RecordingBackend::PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  Add("PathCubicTo", {c1x, c1y, c2x, c2y, x2, y2});
}

void RecordingBackend::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  // The winding is stored as 0 for CW and 1 for any other value.
  Add("PathArc", {cx, cy, r, a1, a2, winding == EWinding::CW ? 0. : 1.});
}

void RecordingBackend::PathClose() { Add("PathClose", {}); }

void RecordingBackend::PathRect(const IRECT& r)
{
  std::vector<double> num;
  AppendNumbers(num, r);
  Add("PathRect", std::move(num));
}

void RecordingBackend::PathRoundRect(const IRECT& r, float tl, float tr, float br, float bl)
{
  std::vector<double> num;
  AppendNumbers(num, r);
  num.insert(num.end(), {tl, tr, br, bl});
  Add("PathRoundRect", std::move(num));
}

void RecordingBackend::PathCircle(float cx, float cy, float r) { Add("PathCircle", {cx, cy, r}); }

void RecordingBackend::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  std::vector<double> num;
  AppendNumbers(num, pattern);
  // The fill rule is stored as 1 for even-odd and 0 otherwise.
  num.push_back(options.mFillRule == EFillRule::EvenOdd ? 1. : 0.);
  num.push_back(BlendWeight(blend));
  Add("PathFill", std::move(num));
}

void RecordingBackend::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                                  const IBlend* blend)
{
  std::vector<double> num;
  AppendNumbers(num, pattern);
  num.insert(num.end(), {thickness, options.mMiterLimit, BlendWeight(blend)});
  Add("PathStroke", std::move(num));
}

void RecordingBackend::SetClip(const IRECT& r)
{
  std::vector<double> num;
  AppendNumbers(num, r);
  Add("SetClip", std::move(num));
}

void RecordingBackend::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  std::vector<double> num;
  AppendNumbers(num, text.mFGColor);
  AppendNumbers(num, bounds);
  num.insert(num.end(), {text.mSize, double(int(text.mAlign)), double(int(text.mVAlign)), text.mAngle, BlendWeight(blend)});
  Add("DrawText", std::move(num), str);
}

float RecordingBackend::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so each code point counts
  // once. A two-byte "é" adds 1.
  int chars = 0;
  for (const char* p = str; *p; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
      ++chars;
  // At size 13, "ab" gives w = 0.5 × 13 × 2 = 13 and h = 13.
  const float w = 0.5f * text.mSize * chars, h = text.mSize;
  // Center alignment in L=0, R=100 with w=13 gives x = 50 − 6.5 = 43.5. Any alignment other than
  // Near or Center takes the right edge.
  const float x = text.mAlign == EAlign::Near ? bounds.L : text.mAlign == EAlign::Center ? bounds.MW() - 0.5f * w : bounds.R - w;
  const float y = text.mVAlign == EVAlign::Top ? bounds.T : text.mVAlign == EVAlign::Middle ? bounds.MH() - 0.5f * h : bounds.B - h;
  // The caller's bounds are overwritten with the measured box.
  bounds = IRECT(x, y, x + w, y + h);
  return w;
}

bool RecordingBackend::LoadFont(const char* name, const void*, int size)
{
  // The font data is ignored and the byte size is recorded with the name as text; loading never
  // fails.
  Add("LoadFont", {double(size)}, name);
  return true;
}

void RecordingBackend::DrawSVG(const ISVG& svg, const IRECT& dest, const IBlend* blend, const IColor* stroke,
                               const IColor* fill)
{
  std::vector<double> num;
  AppendNumbers(num, dest);
  // A null stroke or fill is recorded as transparent, so the record keeps a fixed length. A null
  // colour and a transparent one then look the same.
  AppendNumbers(num, stroke ? *stroke : COLOR_TRANSPARENT);
  AppendNumbers(num, fill ? *fill : COLOR_TRANSPARENT);
  num.push_back(BlendWeight(blend));
  // With no holder, the text is empty.
  Add("DrawSVG", std::move(num), svg.mHolder ? svg.mHolder->name : std::string());
}

void RecordingBackend::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend)
{
  std::vector<double> num{double(bitmap.W()), double(bitmap.H())};
  AppendNumbers(num, dest);
  num.push_back(BlendWeight(blend));
  Add("DrawFittedBitmap", std::move(num));
}

IBitmap RecordingBackend::CreateBitmap(const uint8_t*, int width, int height, float scale)
{
  // The pixel data is ignored; only the width, height and scale given reach the record and the
  // bitmap.
  Add("CreateBitmap", {double(width), double(height), scale});
  return IBitmap(std::make_shared<APIBitmap>(0, width, height, scale));
}

} // namespace iplug::igraphics
