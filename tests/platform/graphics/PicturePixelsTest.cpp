// Pixels: the NanoVG back-end's rasterised pictures (SVG) on Mesa's software OpenGL, when a frame
// or a chain of size changes needs more of them than the back-end keeps.

#include "PixelsFixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <gtest/gtest.h>

using namespace kelpa_test;

namespace
{
// A square that fills its picture: every pixel inside shows the fill colour it is drawn with.
const char* kSquareSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
<path d="M0 0 H16 V16 H0 Z"/></svg>)";

// More distinct pictures than the back-end keeps (256).
constexpr int kManyPictures = 300;

// The colour of picture k: each one a picture of its own, none of them black.
IColor ColourOf(int k) { return IColor(255, 40 + k % 200, 60 + (k * 7) % 190, 90 + (k * 13) % 160); }

// With the square picture loaded.
struct PicturePixels : Pixels
{
  ISVG square;

  void MakeWithSquare(int w, int h)
  {
    Make(w, h, 1.f, 1.f);
    square = g->LoadSVG("square", kSquareSVG, int(std::strlen(kSquareSVG)));
    ASSERT_TRUE(square.IsValid());
  }
};

// "" when the pixel at (x, y) of the canvas (device pixels) shows the colour, else what it shows.
std::string Shows(const Picture& p, int x, int y, const IColor& c)
{
  if (x < 0 || y < 0 || x >= p.width || y >= p.height)
    return "no pixel " + std::to_string(x) + ", " + std::to_string(y);
  const int want[3] = {c.R, c.G, c.B};
  for (int ch = 0; ch < 3; ++ch)
    if (std::abs(p.At(x, y, ch) - want[ch]) > 2)
      return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " + std::to_string(p.At(x, y, 0)) + " " +
             std::to_string(p.At(x, y, 1)) + " " + std::to_string(p.At(x, y, 2)) + ", not " + std::to_string(c.R) +
             " " + std::to_string(c.G) + " " + std::to_string(c.B);
  return "";
}
} // namespace

// A picture drawn early in a frame (the logo) keeps its pixels when the same frame then draws more
// new pictures than the back-end keeps; once the frame is done it keeps no more than that.
TEST_F(PicturePixels, APictureDrawnBeforeTheFrameFillsTheCacheKeepsItsPixels)
{
  MakeWithSquare(200, 100);
  const IColor logo(255, 230, 120, 40);
  Add(IRECT(0, 0, 40, 40), [this, logo](IGraphics& g, const IRECT& r) { g.DrawSVG(square, r, nullptr, &logo, &logo); });
  Add(IRECT(100, 0, 120, 20), [this](IGraphics& g, const IRECT& r) {
    for (int k = 0; k < kManyPictures; ++k)
    {
      const IColor c = ColourOf(k);
      g.DrawSVG(square, r, nullptr, &c, &c);
    }
  });
  const Picture p = Frame();
  EXPECT_EQ(Shows(p, 20, 20, logo), "") << "the picture drawn first";
  EXPECT_EQ(Shows(p, 110, 10, ColourOf(kManyPictures - 1)), "") << "the picture drawn last";
  EXPECT_LE(backend->CachedPictures(), 256u);
  EXPECT_GT(backend->CachedPictures(), 0u);

  // The next frame draws them again, the first as well.
  g->SetAllControlsDirty();
  const Picture again = Frame();
  EXPECT_EQ(Shows(again, 20, 20, logo), "");
  EXPECT_EQ(Shows(again, 110, 10, ColourOf(kManyPictures - 1)), "");
  EXPECT_LE(backend->CachedPictures(), 256u);
}

// The editor's size changed from the logo's menu, again and again, from a fresh view at 100 %:
// every size rasterises each icon anew, and four sizes of the icons are more pictures than the
// back-end keeps. After every change the logo (drawn first) and every icon show their colours.
TEST_F(PicturePixels, AChainOfSizeChangesShowsEveryPictureAtEveryStep)
{
  constexpr int kCols = 10, kRows = 8; // 80 icons: four sizes of them fill the cache
  constexpr int kW = 20 + kCols * 20, kH = 40 + kRows * 20;
  MakeWithSquare(kW, kH);
  const IColor logo(255, 230, 120, 40);
  Add(IRECT(0, 0, 40, 30), [this, logo](IGraphics& g, const IRECT& r) { g.DrawSVG(square, r, nullptr, &logo, &logo); });
  for (int k = 0; k < kCols * kRows; ++k)
  {
    const IRECT r = IRECT::MakeXYWH(20.f + float(k % kCols) * 20.f, 40.f + float(k / kCols) * 20.f, 16.f, 16.f);
    const IColor c = ColourOf(k);
    Add(r, [this, c](IGraphics& g, const IRECT& box) { g.DrawSVG(square, box, nullptr, &c, &c); });
  }
  const float chain[] = {1.f, 1.25f, 1.f, 1.5f, 1.f, 2.f, 1.25f, 1.5f, 2.f, 1.5f, 1.25f, 2.f, 1.f, 2.f, 1.25f};
  for (size_t step = 0; step < std::size(chain); ++step)
  {
    const float s = chain[step];
    SCOPED_TRACE(testing::Message() << "step " << step << " at " << s);
    g->Resize(kW, kH, s);
    const Picture p = Frame();
    ASSERT_EQ(p.width, int(std::lround(kW * s)));
    EXPECT_EQ(Shows(p, int(20 * s), int(15 * s), logo), "") << "the logo";
    for (int k = 0; k < kCols * kRows; ++k)
    {
      const int x = int((28.f + float(k % kCols) * 20.f) * s), y = int((48.f + float(k / kCols) * 20.f) * s);
      ASSERT_EQ(Shows(p, x, y, ColourOf(k)), "") << "icon " << k;
    }
    EXPECT_LE(backend->CachedPictures(), 256u);
  }
}
