#pragma once

// The small value types of the drawing layer: rectangles, colours, text styles, mouse and
// key state, blends, stroke and fill options, patterns, pictures and bitmaps.
// All coordinates are editor points (origin top left, y down) unless a name says pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

class IControl;
class IPopupMenu;

constexpr int kNoParameter = -1;
constexpr int kNoValIdx = -1;
constexpr int kNoTag = -1;

using IActionFunction = std::function<void(IControl*)>;

// ---------------------------------------------------------------------------------------------
// IRECT: left, top, right, bottom as floats. A rectangle with no width or no height is empty.
struct IRECT
{
  float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

  IRECT() = default;
  IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  bool Empty() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  float Area() const { return W() * H(); }

  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }

  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  bool Contains(float x, float y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
  bool ContainsEdge(float x, float y) const { return !Empty() && x >= L && x <= R && y >= T && y <= B; }
  bool Contains(const IRECT& r) const
  {
    return !Empty() && !r.Empty() && r.L >= L && r.R <= R && r.T >= T && r.B <= B;
  }
  bool Intersects(const IRECT& r) const
  {
    return !Empty() && !r.Empty() && r.L < R && L < r.R && r.T < B && T < r.B;
  }
  // An empty rectangle takes no part in a union.
  IRECT Union(const IRECT& r) const
  {
    if (Empty())
      return r;
    if (r.Empty())
      return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  // The common part, or an empty rectangle when there is none.
  IRECT Intersect(const IRECT& r) const
  {
    if (!Intersects(r))
      return IRECT();
    return IRECT(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
  }

  // Positive padding grows the rectangle, negative padding shrinks it.
  IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  IRECT GetHPadded(float p) const { return IRECT(L - p, T, R + p, B); }
  IRECT GetVPadded(float p) const { return IRECT(L, T - p, R, B + p); }
  IRECT GetMidHPadded(float p) const { return IRECT(MW() - p, T, MW() + p, B); }
  IRECT GetMidVPadded(float p) const { return IRECT(L, MH() - p, R, MH() + p); }
  void Pad(float p) { *this = GetPadded(p); }

  IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
  IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
  IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
  IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
  IRECT GetReducedFromTop(float h) const { return IRECT(L, T + h, R, B); }
  IRECT GetReducedFromBottom(float h) const { return IRECT(L, T, R, B - h); }
  IRECT GetReducedFromLeft(float w) const { return IRECT(L + w, T, R, B); }
  IRECT GetReducedFromRight(float w) const { return IRECT(L, T, R - w, B); }

  IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  IRECT GetHShifted(float x) const { return GetTranslated(x, 0.f); }
  IRECT GetVShifted(float y) const { return GetTranslated(0.f, y); }
  void Translate(float x, float y) { *this = GetTranslated(x, y); }
  IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
  void Scale(float s) { *this = GetScaled(s); }
  // A rectangle of w x h with the same centre.
  IRECT GetCentredInside(float w, float h) const
  {
    return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
  }

  // Row i of n equal rows, column i of n equal columns, cell (row, col) of a grid.
  IRECT SubRectVertical(int n, int i) const
  {
    const float h = H() / static_cast<float>(n);
    return IRECT(L, T + h * i, R, T + h * (i + 1));
  }
  IRECT SubRectHorizontal(int n, int i) const
  {
    const float w = W() / static_cast<float>(n);
    return IRECT(L + w * i, T, L + w * (i + 1), B);
  }
  IRECT GetGridCell(int row, int col, int nRows, int nCols) const
  {
    return SubRectVertical(nRows, row).SubRectHorizontal(nCols, col);
  }

  // Outwards to whole units of 1/scale (whole device pixels when scale is pixels per point).
  IRECT GetPixelAligned(float scale = 1.f) const
  {
    return IRECT(std::floor(L * scale) / scale, std::floor(T * scale) / scale, std::ceil(R * scale) / scale,
                 std::ceil(B * scale) / scale);
  }
  // Inwards to whole units of 1/scale: the whole device pixels the rectangle covers (empty when
  // it covers none).
  IRECT GetPixelInner(float scale = 1.f) const
  {
    const IRECT inner(std::ceil(L * scale) / scale, std::ceil(T * scale) / scale, std::floor(R * scale) / scale,
                      std::floor(B * scale) / scale);
    return inner.W() > 0.f && inner.H() > 0.f ? inner : IRECT();
  }
  // Smaller coordinate first on both axes.
  IRECT GetNormalised() const
  {
    return IRECT(std::min(L, R), std::min(T, B), std::max(L, R), std::max(T, B));
  }
};

// ---------------------------------------------------------------------------------------------
// IRECTList: the areas of a frame to redraw. A rectangle that overlaps or nearly touches one
// already listed is merged with it; others stay apart, so that two small changes at opposite
// corners redraw two small areas rather than everything between them. Clear keeps the storage.
class IRECTList
{
public:
  // Rectangles closer than this (points) are merged: one area costs less than two slivers.
  static constexpr float kMergeGap = 4.f;

  // Adds r (ignored when it has no area), merging it with every listed rectangle it nearly touches.
  void Add(IRECT r)
  {
    if (!(r.W() > 0.f && r.H() > 0.f))
      return;
    for (size_t i = 0; i < mRects.size();)
    {
      if (r.GetPadded(kMergeGap).Intersects(mRects[i]))
      {
        // The grown rectangle may now reach ones it missed before: look at them all again.
        r = r.Union(mRects[i]);
        mRects.erase(mRects.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
      }
      else
        ++i;
    }
    mRects.push_back(r);
  }
  void Clear() { mRects.clear(); }
  bool Empty() const { return mRects.empty(); }
  int Size() const { return static_cast<int>(mRects.size()); }
  const IRECT& Get(int i) const { return mRects[static_cast<size_t>(i)]; }
  const IRECT* begin() const { return mRects.data(); }
  const IRECT* end() const { return mRects.data() + mRects.size(); }
  // The union of every rectangle (empty when there are none).
  IRECT Bounds() const
  {
    IRECT u;
    for (const IRECT& r : mRects)
      u = u.Union(r);
    return u;
  }

private:
  std::vector<IRECT> mRects;
};

// ---------------------------------------------------------------------------------------------
// IColor: alpha, red, green, blue, each 0..255.
struct IColor
{
  int A = 255, R = 0, G = 0, B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }

  void Clamp()
  {
    A = std::clamp(A, 0, 255);
    R = std::clamp(R, 0, 255);
    G = std::clamp(G, 0, 255);
    B = std::clamp(B, 0, 255);
  }
  IColor WithOpacity(float alpha) const
  {
    return IColor(std::clamp(static_cast<int>(alpha * 255.f), 0, 255), R, G, B);
  }
};

constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
constexpr IColor COLOR_BLACK(255, 0, 0, 0);
constexpr IColor COLOR_WHITE(255, 255, 255, 255);
constexpr IColor COLOR_GRAY(255, 127, 127, 127);
constexpr IColor COLOR_RED(255, 255, 0, 0);
constexpr IColor COLOR_GREEN(255, 0, 255, 0);
constexpr IColor COLOR_BLUE(255, 0, 0, 255);

// ---------------------------------------------------------------------------------------------
// Text style. The font is a name registered with IGraphics::LoadFont; an unknown name (or an
// empty one) falls back to the first font loaded.
enum class EAlign
{
  Near,
  Center,
  Far
};
enum class EVAlign
{
  Top,
  Middle,
  Bottom
};

constexpr const char* DEFAULT_FONT = "Roboto-Regular";
constexpr float DEFAULT_TEXT_SIZE = 14.f;
constexpr IColor DEFAULT_TEXT_FGCOLOR = COLOR_BLACK;
constexpr IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;
constexpr IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;

struct IText
{
  float mSize = DEFAULT_TEXT_SIZE;
  IColor mFGColor = DEFAULT_TEXT_FGCOLOR;
  std::string mFont = DEFAULT_FONT;
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;
  float mAngle = 0.f; // degrees, clockwise, around the text's anchor point
  IColor mTextEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR;
  IColor mTextEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR;

  IText() = default;
  // A null font means the default font.
  IText(float size, const IColor& color = DEFAULT_TEXT_FGCOLOR, const char* font = nullptr,
        EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
        const IColor& teBG = DEFAULT_TEXTENTRY_BGCOLOR, const IColor& teFG = DEFAULT_TEXTENTRY_FGCOLOR)
    : mSize(size), mFGColor(color), mFont(font ? font : DEFAULT_FONT), mAlign(align), mVAlign(valign),
      mAngle(angle), mTextEntryBGColor(teBG), mTextEntryFGColor(teFG)
  {
  }
  IText(float size, EVAlign valign, const IColor& color = DEFAULT_TEXT_FGCOLOR)
    : mSize(size), mFGColor(color), mVAlign(valign)
  {
  }
  IText(float size, EAlign align, const IColor& color = DEFAULT_TEXT_FGCOLOR)
    : mSize(size), mFGColor(color), mAlign(align)
  {
  }
};

// ---------------------------------------------------------------------------------------------
// Mouse buttons and modifier keys of an event. C is the platform's command modifier
// (Control on Linux, Command on macOS).
struct IMouseMod
{
  bool L = false, R = false, S = false, C = false, A = false;

  IMouseMod() = default;
  IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
    : L(l), R(r), S(s), C(c), A(a)
  {
  }
};

// One pointer position, for the calls that take a list of points.
struct IMouseInfo
{
  float x = 0.f, y = 0.f;
  IMouseMod ms;
};

// ---------------------------------------------------------------------------------------------
// Virtual key codes (the Windows values the framework uses on every platform).
enum EVirtualKey
{
  kVK_NONE = 0,
  kVK_BACK = 0x08,
  kVK_TAB = 0x09,
  kVK_RETURN = 0x0D,
  kVK_SHIFT = 0x10,
  kVK_CONTROL = 0x11,
  kVK_MENU = 0x12,
  kVK_ESCAPE = 0x1B,
  kVK_SPACE = 0x20,
  kVK_PRIOR = 0x21,
  kVK_NEXT = 0x22,
  kVK_END = 0x23,
  kVK_HOME = 0x24,
  kVK_LEFT = 0x25,
  kVK_UP = 0x26,
  kVK_RIGHT = 0x27,
  kVK_DOWN = 0x28,
  kVK_DELETE = 0x2E,
  kVK_0 = 0x30, // to kVK_9 = 0x39
  kVK_A = 0x41, // to kVK_Z = 0x5A
  kVK_Z = 0x5A,
};

// A key event: the character it types as UTF-8 (empty for keys that type none), the
// virtual key code and the modifiers. Auto-repeated presses arrive as presses with isRepeat.
struct IKeyPress
{
  char utf8[5] = {0};
  int VK = kVK_NONE;
  bool S = false, C = false, A = false;
  bool isRepeat = false;

  IKeyPress() = default;
  IKeyPress(const char* text, int vk, bool s = false, bool c = false, bool a = false) : VK(vk), S(s), C(c), A(a)
  {
    // Whole UTF-8 characters, as many as fit: a cut one would type invalid bytes.
    size_t n = 0;
    while (text && text[n])
    {
      const unsigned char lead = static_cast<unsigned char>(text[n]);
      const size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      size_t have = 1;
      while (have < len && text[n + have])
        ++have;
      if (have < len || n + len > 4)
        break;
      n += len;
    }
    if (n > 0)
      std::memcpy(utf8, text, n);
  }
};

// ---------------------------------------------------------------------------------------------
// Blend: source-over drawing at a weight (opacity multiplier) 0..1.
enum class EBlend
{
  Default
};

struct IBlend
{
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;

  IBlend() = default;
  explicit IBlend(EBlend method, float weight = 1.f) : mMethod(method), mWeight(std::clamp(weight, 0.f, 1.f)) {}
};

inline float BlendWeight(const IBlend* blend) { return blend ? blend->mWeight : 1.f; }

enum class ELineCap
{
  Butt,
  Round,
  Square
};
enum class ELineJoin
{
  Miter,
  Round,
  Bevel
};
enum class EFillRule
{
  Winding,
  EvenOdd
};
enum class EWinding
{
  CW,
  CCW
};

struct IStrokeOptions
{
  float mMiterLimit = 10.f;
  bool mPreserve = false; // keep the path after stroking
  ELineCap mCapOption = ELineCap::Butt;
  ELineJoin mJoinOption = ELineJoin::Miter;
};

struct IFillOptions
{
  EFillRule mFillRule = EFillRule::Winding;
  bool mPreserve = false; // keep the path after filling
};

// ---------------------------------------------------------------------------------------------
// A paint: one colour, or a two-stop linear or radial gradient. Stop offsets 0..1 run along the
// gradient's axis (linear: from (x1, y1) to (x2, y2); radial: from the centre out to the radius);
// before the first stop the paint is the first colour, after the last the second.
enum class EPatternType
{
  Solid,
  Linear,
  Radial
};

struct IColorStop
{
  IColor mColor;
  float mOffset = 0.f;
};

struct IPattern
{
  EPatternType mType = EPatternType::Solid;
  std::array<IColorStop, 2> mStops{};
  float mX1 = 0.f, mY1 = 0.f, mX2 = 0.f, mY2 = 0.f; // linear: end points; radial: centre in 1, radius in mX2
  int mNStops = 1;

  IPattern(const IColor& color = COLOR_BLACK) : mStops{{{color, 0.f}, {color, 1.f}}} {}

  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2, const IColorStop& first,
                                       const IColorStop& second)
  {
    IPattern p;
    p.mType = EPatternType::Linear;
    p.mStops = {first, second};
    p.mNStops = 2;
    p.mX1 = x1;
    p.mY1 = y1;
    p.mX2 = x2;
    p.mY2 = y2;
    return p;
  }
  static IPattern CreateRadialGradient(float cx, float cy, float r, const IColorStop& first,
                                       const IColorStop& second)
  {
    IPattern p;
    p.mType = EPatternType::Radial;
    p.mStops = {first, second};
    p.mNStops = 2;
    p.mX1 = cx;
    p.mY1 = cy;
    p.mX2 = r;
    return p;
  }
  const IColor& GetStopColor(int i) const { return mStops[i].mColor; }
  float GetStopOffset(int i) const { return mStops[i].mOffset; }
};

// ---------------------------------------------------------------------------------------------
// A parsed SVG picture, shared by copies. An SVG that failed to load is invalid, has size 0
// and draws nothing.
struct SVGHolder; // defined in SVG.h

struct ISVG
{
  std::shared_ptr<const SVGHolder> mHolder;

  ISVG() = default;
  explicit ISVG(std::shared_ptr<const SVGHolder> holder) : mHolder(std::move(holder)) {}
  bool IsValid() const;
  float W() const; // intrinsic width in points, 0 when invalid
  float H() const;
};

// A drawable image of the back-end: its image id, its size in pixels and the pixels per point
// it was made for. Images the back-end creates are freed when the last IBitmap lets go.
class APIBitmap
{
public:
  APIBitmap() = default;
  APIBitmap(int imageId, int widthPx, int heightPx, float scale)
    : mImage(imageId), mWidth(widthPx), mHeight(heightPx), mScale(scale)
  {
  }
  int GetImage() const { return mImage; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  float GetScale() const { return mScale; }

private:
  int mImage = 0;
  int mWidth = 0, mHeight = 0;
  float mScale = 1.f;
};

// A bitmap as controls see it: a shared APIBitmap and its size in points.
struct IBitmap
{
  std::shared_ptr<const APIBitmap> mAPIBitmap;
  int mW = 0, mH = 0; // points
  int mNFrames = 1;

  IBitmap() = default;
  // Size in points = pixels / scale, truncated.
  IBitmap(std::shared_ptr<const APIBitmap> api, int nFrames = 1)
    : mAPIBitmap(std::move(api)), mNFrames(nFrames)
  {
    if (mAPIBitmap)
    {
      mW = static_cast<int>(mAPIBitmap->GetWidth() / mAPIBitmap->GetScale());
      mH = static_cast<int>(mAPIBitmap->GetHeight() / mAPIBitmap->GetScale());
    }
  }
  bool IsValid() const { return mAPIBitmap && mW > 0 && mH > 0; }
  int W() const { return mW; }
  int H() const { return mH; }
  int N() const { return mNFrames; }
  const APIBitmap* GetAPIBitmap() const { return mAPIBitmap.get(); }
};

// ---------------------------------------------------------------------------------------------
// Services' enums.
enum class EFileAction
{
  Open,
  Save
};

enum EMsgBoxType
{
  kMB_OK = 0,
  kMB_OKCANCEL = 1,
  kMB_YESNOCANCEL = 3,
  kMB_YESNO = 4,
};

enum EMsgBoxResult
{
  kNoResult = 0,
  kOK = 1,
  kCANCEL = 2,
  kYES = 6,
  kNO = 7,
};

using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult result)>;
// The chosen file's full path; empty when the dialog was cancelled or could not open.
using IFileDialogCompletionHandlerFunc = std::function<void(const std::string& path)>;
// Runs later, on the UI thread, when the system's program that was to show an address or a folder
// ended with a failure.
using IOpenFailedFunc = std::function<void()>;
using IKeyHandlerFunc = std::function<bool(const IKeyPress& key, bool isUp)>;
using IDisplayTickFunc = std::function<void()>;
// Seconds on a monotonic clock.
using IClockFunc = std::function<double()>;

} // namespace iplug::igraphics
