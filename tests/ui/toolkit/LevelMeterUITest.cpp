// The level meter: bar geometry, the gradient between shown and current level, the fall over
// frames on a fake clock, and redrawing only on change.

#include <gtest/gtest.h>

#include <cmath>

#include "ControlHarness.h"
#include "ui/toolkit/LevelMeterUI.h"

using namespace iplug::igraphics;
using Nums = std::vector<double>;

namespace
{
std::vector<IRECT> segments(const RecordingBackend& rec)
{
    std::vector<IRECT> out;
    for (const DrawRecord& r : rec.Find("PathRect"))
        out.emplace_back((float)r.num[0], (float)r.num[1], (float)r.num[2], (float)r.num[3]);
    return out;
}

// The gradient of the n-th filled segment: x1, y1, x2, y2.
Nums gradient(const RecordingBackend& rec, size_t n)
{
    const DrawRecord fill = rec.Find("PathFill").at(n);
    return Nums(fill.num.begin() + 11, fill.num.begin() + 15);
}
} // namespace

TEST(LevelMeterUI, BarGeometry)
{
    struct Row { IRECT bounds; float barGap, segmentGap; std::vector<IRECT> want; };
    const Row rows[] = {
        // 6 x 56, vertical: bars 2 wide and 2 apart, main segment 44 up from the bottom, over from 46.
        {IRECT(100, 200, 106, 256), 2, 2,
         {IRECT(100, 212, 102, 256), IRECT(100, 200, 102, 210), IRECT(104, 212, 106, 256), IRECT(104, 200, 106, 210)}},
        // 196 x 10, horizontal: bars 3 high, main segment 156 from the left, over from 158.
        {IRECT(586, 584, 782, 594), 4, 2,
         {IRECT(586, 584, 742, 587), IRECT(744, 584, 782, 587), IRECT(586, 591, 742, 594), IRECT(744, 591, 782, 594)}},
    };
    for (const Row& r : rows)
    {
        ControlHarness h;
        float levels[2] = {0.5f, 0.25f};
        auto* meter = h.attach(new LevelMeterUI(r.bounds, levels, 2, "m"));
        meter->barGap = r.barGap;
        meter->segmentGap = r.segmentGap;
        h.draw(*meter);
        EXPECT_EQ(segments(*h.rec), r.want);
    }
}

TEST(LevelMeterUI, GradientBetweenShownAndCurrentLevel)
{
    ControlHarness h;
    h.colour("m_on", IColor(255, 1, 2, 3));
    h.colour("m_bg", IColor(255, 4, 5, 6));
    LevelMeter record;
    record.levels[0] = 1.f;
    record.levels[1] = 1.21f;
    auto* meter = h.attach(new LevelMeterUI(IRECT(0, 0, 200, 10), record, 2, "m"));
    h.draw(*meter);  // first drawing: shows the levels directly
    EXPECT_EQ(meter->shownLevel[0], 1.f);
    h.now += 1.0 / 60;
    h.draw(*meter);  // at rest
    const float m = 160;
    // Level 1: solid "_on" up to 0.997 of the main segment, "_bg" from its end.
    const Nums g0 = gradient(*h.rec, 0);
    EXPECT_FLOAT_EQ((float)g0[0], (1 - 0.003f) * m);
    EXPECT_FLOAT_EQ((float)g0[2], m);
    const DrawRecord fill = h.rec->Find("PathFill").at(0);
    EXPECT_EQ(Nums(fill.num.begin() + 1, fill.num.begin() + 11), (Nums{255, 1, 2, 3, 0, 255, 4, 5, 6, 1}));
    // The over segment shares the gradient: past its end it is "_bg".
    EXPECT_EQ(gradient(*h.rec, 1), g0);
    // Level 1.21 reaches 1.1 x the main segment, into the over segment.
    EXPECT_FLOAT_EQ((float)gradient(*h.rec, 2)[2], 1.1f * m);
}

TEST(LevelMeterUI, FallOverFramesThenRest)
{
    ControlHarness h;
    float levels[2] = {0.81f, 0.f};
    auto* meter = h.attach(new LevelMeterUI(IRECT(0, 0, 100, 10), levels, 2, "m"));
    h.draw(*meter);
    levels[0] = 0.f;
    h.now += 1.0 / 60;
    meter->update();
    EXPECT_TRUE(meter->IsDirty());
    h.draw(*meter);
    // Fades from 0 up to 0.9 of the main segment; the shown level closes 1/60 of the gap.
    const Nums g = gradient(*h.rec, 0);
    EXPECT_FLOAT_EQ((float)g[0], -0.003f * 80);
    EXPECT_FLOAT_EQ((float)g[2], 0.9f * 80);
    EXPECT_NEAR(meter->shownLevel[0], 0.7965f, 1e-6);

    int frames = 1;
    float previous = meter->shownLevel[0];
    for (; frames < 2000; ++frames)
    {
        h.now += 1.0 / 60;
        meter->update();
        if (!meter->IsDirty())
            break;
        h.draw(*meter);
        EXPECT_LE(meter->shownLevel[0], previous);
        previous = meter->shownLevel[0];
    }
    EXPECT_EQ(meter->shownLevel[0], 0.f);  // snapped once within 0.001
    // 0.81 falling by 1/60 of the gap per frame reaches 0.001 after about 400 frames.
    EXPECT_GT(frames, 350);
    EXPECT_LT(frames, 450);
    for (int i = 0; i < 10; ++i)
    {
        h.now += 1.0 / 60;
        meter->update();
        EXPECT_FALSE(meter->IsDirty());
    }
}

TEST(LevelMeterUI, FallClosesTheGapByTheTimeSinceTheLastDrawingAtMostOneSecond)
{
    struct Row { double gap; float shown; };
    const Row rows[] = {{0.5, 0.425f}, {0.99, 0.0477f}, {1.0, 0.04f}, {5.0, 0.04f}};
    for (const Row& r : rows)
    {
        ControlHarness h;
        float levels[2] = {0.81f, 0.f};
        auto* meter = h.attach(new LevelMeterUI(IRECT(0, 0, 100, 10), levels, 2, "m"));
        h.draw(*meter);
        levels[0] = 0.04f;
        h.now += r.gap;
        h.draw(*meter);
        EXPECT_NEAR(meter->shownLevel[0], r.shown, 1e-5f) << r.gap;
        // The next frame fades from the current level (0.2 of the bar) to the shown one.
        h.now += 1.0 / 60;
        h.draw(*meter);
        const Nums g = gradient(*h.rec, 0);
        EXPECT_FLOAT_EQ((float)g[0], (0.2f - 0.003f) * 80) << r.gap;
        EXPECT_NEAR((float)g[2], std::sqrt(r.shown) * 80, 1e-3f) << r.gap;
    }
}

TEST(LevelMeterUI, HiddenNoChannelsAndTooManyChannels)
{
    ControlHarness h;
    float levels[2] = {0.5f, 0.5f};
    auto* hidden = h.attach(new LevelMeterUI(IRECT(0, 0, 100, 10), levels, 2, "m"));
    h.draw(*hidden);
    hidden->Hide(true);
    hidden->SetClean();
    levels[0] = 0.9f;
    hidden->update();
    EXPECT_FALSE(hidden->IsDirty());

    // No channels: nothing drawn, the seen levels still follow the record.
    ControlHarness h0;
    auto* none = h0.attach(new LevelMeterUI(IRECT(0, 0, 100, 10), levels, 0, "m"));
    h0.draw(*none);
    EXPECT_EQ(h0.rec->Count("PathRect"), 0);
    EXPECT_EQ(none->seenLevel[0], 0.9f);
    EXPECT_EQ(none->seenLevel[1], 0.5f);
    none->SetClean();
    none->update();
    EXPECT_FALSE(none->IsDirty());

    // More channels than the meter holds: limited to two bars, nothing read or written past them.
    ControlHarness h5;
    auto* many = h5.attach(new LevelMeterUI(IRECT(0, 0, 100, 10), levels, 5, "m"));
    EXPECT_EQ(many->numChannels, 2);
    h5.draw(*many);
    EXPECT_EQ(h5.rec->Count("PathRect"), 4);
    auto* negative = h5.attach(new LevelMeterUI(IRECT(0, 20, 100, 30), levels, -3, "m"));
    EXPECT_EQ(negative->numChannels, 0);
}
