// The editor's size in a host that holds it as a GTK socket does (Ardour): a size asked for reaches
// the window only when the socket lays out again, frames later, or never. What the screen shows
// in that gap, not only once it has passed.

#include <gtest/gtest.h>

#include "platform/window/EditorViewKit.h"

using namespace editortest;

namespace
{
// Until the socket applies a size, each of the editor's timer calls could draw a frame, at a size
// the window does not have yet: the window keeps the picture it had, whole, and shows nothing of
// the new layout, up and down, by a little and by a lot.
TEST_F(EditorView, UntilTheSocketAppliesASizeTheWindowKeepsItsPicture)
{
  const float scales[] = {1.f, 2.5f, 1.25f, 1.f, 1.5f};
  std::vector<std::vector<uint32_t>> fresh;
  for (float s : scales) fresh.push_back(freshScreen(loop, s));
  // Laid out again a few of the editor's timer calls later: the gap is seen from inside.
  host.actAsSocket(6);
  makePlug();
  open(0.0);
  ASSERT_EQ(awaitScreen(fresh[0]), "");
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  for (size_t to = 1; to < std::size(scales); ++to)
  {
    SCOPED_TRACE(testing::Message() << scales[to - 1] << " to " << scales[to]);
    int oldW = 0, oldH = 0;
    const std::vector<uint32_t> before = host.screen(oldW, oldH);
    ASSERT_EQ(before, fresh[to - 1]);
    const int frames = ui->FramesShown();
    const double asked = wintest::nowSeconds();
    plug->GetUI()->Resize(kW, kH, scales[to]);
    // The socket takes the request the editor's window sends it.
    ASSERT_TRUE(loop.pumpUntil([&] { return host.socketLayoutPending(); }));
    int ticksInGap = 0;
    while (true)
    {
      const int next = loop.timerCalls + 1;
      ASSERT_TRUE(loop.pumpUntil([&] { return loop.timerCalls >= next; }));
      if (!host.socketLayoutPending()) break;
      // Past its second's wait the editor draws again (a slow sanitizer build gets there first).
      if (wintest::nowSeconds() >= asked + 1.0) continue;
      // Still the old size: the editor had this timer call to draw in, and drew nothing.
      ++ticksInGap;
      int w = 0, h = 0;
      const std::vector<uint32_t> shown = host.screen(w, h);
      ASSERT_EQ(w, oldW);
      ASSERT_EQ(h, oldH);
      EXPECT_EQ(screenDifference(shown, w, before), "") << "timer call " << ticksInGap << " of the gap";
      EXPECT_EQ(ui->FramesShown(), frames);
    }
    EXPECT_GE(ticksInGap, 1);
    // The size the socket gives: the picture a fresh opening at that size shows.
    EXPECT_EQ(awaitScreen(fresh[to]), "");
  }
}

// A size the host never gives: frames wait for it a second from the request, not less and not
// longer (both ends, bracketed by the steady clock around the request). Then the editor draws
// again, into the window at the size it has, rather than never showing a change again.
TEST_F(EditorView, FramesWaitASecondForASizeTheHostNeverGives)
{
  host.actAsSocket(1 << 30);
  makePlug();
  open(0.0);
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  X11Window* window = ui->Window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->AwaitsSize(wintest::nowSeconds()));
  const double asked0 = wintest::nowSeconds();
  plug->GetUI()->Resize(kW, kH, 1.25f);
  const double asked1 = wintest::nowSeconds();
  EXPECT_TRUE(window->AwaitsSize(asked1));
  EXPECT_TRUE(window->AwaitsSize(asked0 + 1.0 - 1e-3));
  EXPECT_FALSE(window->AwaitsSize(asked1 + 1.0));
  ASSERT_TRUE(loop.pumpUntil([&] { return host.socketLayoutPending(); }));
  ASSERT_TRUE(awaitFrames(*ui));
  EXPECT_GE(wintest::nowSeconds(), asked0 + 1.0);
  // The window kept its size; what it shows is what a full redraw shows, and a change shows.
  const auto lit = [&] {
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = host.screen(w, h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return std::count(shown.begin(), shown.end(), 0xFFFF00u);
  };
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "");
  EXPECT_EQ(lit(), 0);
  plug->fader->SetValue(1.0);
  plug->fader->SetDirty(false);
  ASSERT_TRUE(awaitFrames(*ui));
  EXPECT_GT(lit(), 0);
  EXPECT_EQ(screenAgainstFullRedraw(*ui), "");
}
} // namespace
