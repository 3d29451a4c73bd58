// The parts of a frame shown on the window: boxes merged for showing hold both boxes whole, in
// either order, whichever side of the other a box lies on.

#include <gtest/gtest.h>

#include "platform/window/IGraphicsLinux.h"

#include <string>
#include <vector>

using namespace iplug::igraphics;
using Box = iplug::igraphics::NanoVGBackend::PixelBox;

namespace
{
bool holds(const Box& outer, const Box& inner)
{
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

std::string text(const Box& b)
{
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

// A box of 50 by 40 at 100, 100, and another at each of its sides, apart and overlapping.
const Box kA{100, 100, 50, 40};
struct Case
{
  const char* where;
  Box b;
  Box united;
};
const Case kCases[] = {
  {"left, apart", {10, 110, 30, 20}, {10, 100, 140, 40}},
  {"left, overlapping", {80, 110, 40, 20}, {80, 100, 70, 40}},
  {"left, touching", {90, 100, 10, 40}, {90, 100, 60, 40}},
  {"right, apart", {300, 110, 30, 20}, {100, 100, 230, 40}},
  {"right, overlapping", {140, 110, 40, 20}, {100, 100, 80, 40}},
  {"right, touching", {150, 100, 10, 40}, {100, 100, 60, 40}},
  {"above, apart", {110, 10, 20, 30}, {100, 10, 50, 130}},
  {"above, overlapping", {110, 80, 20, 30}, {100, 80, 50, 60}},
  {"below, apart", {110, 300, 20, 30}, {100, 100, 50, 230}},
  {"below, overlapping", {110, 130, 20, 30}, {100, 100, 50, 60}},
  {"above left, apart", {0, 0, 10, 10}, {0, 0, 150, 140}},
  {"below right, overlapping", {140, 130, 100, 100}, {100, 100, 140, 130}},
  {"past both sides", {90, 110, 70, 10}, {90, 100, 70, 40}},
  {"past top and bottom", {110, 90, 10, 60}, {100, 90, 50, 60}},
  {"inside", {110, 110, 10, 10}, {100, 100, 50, 40}},
  {"around", {0, 0, 400, 300}, {0, 0, 400, 300}},
  {"the same", {100, 100, 50, 40}, {100, 100, 50, 40}},
  {"at the origin, one pixel", {0, 0, 1, 1}, {0, 0, 150, 140}},
};
} // namespace

TEST(ShownParts, TwoBoxesUniteIntoTheSmallestBoxHoldingBothWholeInEitherOrder)
{
  for (const Case& c : kCases)
  {
    for (const auto& [first, second] : {std::pair{kA, c.b}, std::pair{c.b, kA}})
    {
      const Box u = UniteBoxes(first, second);
      EXPECT_EQ(u, c.united) << c.where << ": " << text(u) << " from " << text(first) << " and " << text(second);
      EXPECT_TRUE(holds(u, first)) << c.where;
      EXPECT_TRUE(holds(u, second)) << c.where;
    }
  }
}

// Every pixel drawn is shown: each box drawn lies whole in one part, in either order; boxes near
// each other are shown as one, big ones far apart each by itself.
TEST(ShownParts, EveryBoxDrawnLiesWholeInAPartShown)
{
  std::vector<Box> parts;
  for (const Case& c : kCases)
    for (const std::vector<Box>& drawn : {std::vector<Box>{kA, c.b}, std::vector<Box>{c.b, kA}})
    {
      PartsToShow(drawn, parts);
      // Small and near: merged, into the box both unite to.
      EXPECT_EQ(parts, std::vector<Box>{c.united}) << c.where;
      for (const Box& d : drawn)
        EXPECT_TRUE(holds(parts.front(), d)) << c.where;
    }
  // Big boxes at opposite corners: each shown by itself, whole.
  const Box topLeft{0, 0, 400, 400}, bottomRight{1600, 1200, 400, 400};
  for (const std::vector<Box>& drawn : {std::vector<Box>{topLeft, bottomRight}, std::vector<Box>{bottomRight, topLeft}})
  {
    PartsToShow(drawn, parts);
    EXPECT_EQ(parts, drawn);
  }
  // Three, where merging two brings the third in.
  const std::vector<Box> three{{0, 0, 300, 300}, {1700, 0, 300, 300}, {300, 0, 1400, 300}};
  PartsToShow(three, parts);
  const std::vector<Box> whole{{0, 0, 2000, 300}};
  EXPECT_EQ(parts, whole);
  PartsToShow({}, parts);
  EXPECT_TRUE(parts.empty());
}
