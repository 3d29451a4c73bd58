// What each knob type draws, checked on the recording back-end: the rotary arcs and their
// angles, the pointer's speed limit, rims and shadows, the bars and the slider's geometry.

#include <gtest/gtest.h>

#include <vector>

#include "ControlHarness.h"
#include "ui/toolkit/Knob.h"

using namespace iplug::igraphics;

namespace
{
const IColor kOn(255, 0, 200, 0);
const IColor kOff(255, 60, 60, 60);

Param linear(float value)
{
    Param p;
    p.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "Level", 0.f, false);
    p.setVal(value);
    return p;
}

// Range -1..1 with default 0: drawn from the middle.
Param centred(float value)
{
    Param p;
    p.set(Param::kLinear, -1.f, 1.f, 1.f, "%.2f", "Pan", 0.f, false);
    p.setVal(value);
    return p;
}

struct DrawRig : ControlHarness
{
    KnobWidget* knob;
    DrawRig(Param* p, KnobWidget::Type type, IRECT r)
    {
        colour("k_track_on", kOn);
        colour("k_track_off", kOff);
        knob = attach(new KnobWidget(r, p, type, "k", nullptr));
    }
    std::vector<DrawRecord> frame(const char* op)
    {
        draw(*knob);
        return rec->Find(op);
    }
};

// The numbers of a record from position i on.
std::vector<double> tail(const DrawRecord& r, size_t i)
{
    return std::vector<double>(r.num.begin() + (long)i, r.num.end());
}
} // namespace

TEST(KnobDraw, RotaryOnlyWhenTallerThanTwoAndAHalfRows)
{
    // textSize 14 gives rows of 16: 40 is not above 2.5 rows, 41 is.
    Param p = linear(0.5f);
    DrawRig low(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 40));
    EXPECT_EQ(low.frame("DrawArc").size(), 0u);
    EXPECT_EQ(low.rec->Count("DrawText"), 1);  // the label
    DrawRig tall(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 41));
    EXPECT_EQ(tall.frame("DrawArc").size(), 2u);
}

TEST(KnobDraw, ArcAnglesRunClockwiseFromTheBottomLeft)
{
    struct Case
    {
        const char* what;
        bool centre;
        float value;
        double from, to;
    } cases[] = {
        {"linear middle", false, 0.5f, -135.0, 0.0},
        {"linear top", false, 1.f, -135.0, 135.0},
        {"centred at its default", true, 0.f, -2.7, 2.7},
        {"centred top", true, 1.f, 0.0, 135.0},
        {"centred bottom", true, -1.f, -135.0, 0.0},
    };
    for (const Case& c : cases)
    {
        Param p = c.centre ? centred(c.value) : linear(c.value);
        // 60 x 81: arc radius (min(60, 81 - 16) - 2) / 2 = 29 around (30, 65 x 0.54).
        DrawRig rig(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 81));
        const auto arcs = rig.frame("DrawArc");
        ASSERT_EQ(arcs.size(), 2u) << c.what;
        const std::vector<double> off = tail(arcs[0], 4), on = tail(arcs[1], 4);
        EXPECT_NEAR(off[0], 30.0, 1e-4);
        EXPECT_NEAR(off[1], 35.1, 1e-4);
        EXPECT_NEAR(off[2], 29.0, 1e-4);
        EXPECT_NEAR(off[3], -135.0, 1e-4);
        EXPECT_NEAR(off[4], 135.0, 1e-4);
        EXPECT_NEAR(on[3], c.from, 1e-3) << c.what;
        EXPECT_NEAR(on[4], c.to, 1e-3) << c.what;
        EXPECT_EQ(on[5], 1.5);
        // Not dragging: the value arc at 0.8 of its alpha.
        EXPECT_EQ(arcs[1].num[0], 204.0);
    }
}

TEST(KnobDraw, PointerFollowsAtLimitedSpeedWhileTheArcJumps)
{
    Param p = linear(0.f);
    DrawRig rig(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 81));
    rig.draw(*rig.knob);
    EXPECT_EQ(rig.knob->drawnValue, 0.f);  // the first drawing jumps
    p.setVal(1.f);
    int frames = 0;
    for (; frames < 30 && rig.knob->drawnValue < 1.f; ++frames)
    {
        rig.now += 1.0 / 60.0;
        const auto arcs = rig.frame("DrawArc");
        EXPECT_NEAR(tail(arcs[1], 4)[4], 135.0, 1e-4);
    }
    // 5 ranges per second: 0.2 s, 12 frames at 60 fps.
    EXPECT_GE(frames, 12);
    EXPECT_LE(frames, 13);
}

TEST(KnobDraw, RimPointerShadowAndBody)
{
    Param p = linear(0.5f);
    DrawRig rig(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 81));
    rig.colour("k_fill", IColor(255, 100, 100, 100));
    rig.colour("k_edge", IColor(255, 50, 50, 50));
    rig.colour("k_notch", IColor(255, 255, 255, 255));
    struct Case
    {
        float shadow;
        double alpha;
    } cases[] = {{0.5f, 127.0}, {10.f, 10.0}};
    for (const Case& c : cases)
    {
        rig.value("k_shadow", c.shadow);
        rig.value("k_fade", 40.f);
        rig.value("k_shine", 0.f);
        rig.draw(*rig.knob);
        std::vector<DrawRecord> radial, linearFills, strokes;
        for (const DrawRecord& r : rig.rec->Find("PathFill"))
            (r.num[0] == 2.0 ? radial : linearFills).push_back(r);
        ASSERT_EQ(radial.size(), 1u);
        EXPECT_EQ(radial[0].num[1], c.alpha);  // first stop's alpha
        EXPECT_EQ(radial[0].num[5], 0.5);      // from half the radius
        // Body: 20 darker at the lower left, 20 lighter at the upper right.
        bool body = false;
        for (const DrawRecord& r : linearFills)
            if (r.num[0] == 1.0 && r.num[2] == 80.0 && r.num[7] == 120.0)
                body = true;
        EXPECT_TRUE(body);
    }
    // Rim: radius body - 0.49 = 24.51, thickness 0.7; pointer straight up at 0.5.
    const auto circles = rig.rec->Find("PathCircle");
    bool rim = false;
    for (const DrawRecord& r : circles)
        rim = rim || std::abs(r.num[2] - 24.51) < 1e-4;
    EXPECT_TRUE(rim);
    const auto lines = rig.rec->Find("DrawLine");
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<double> l = tail(lines[0], 4);  // x1 y1 x2 y2 thickness
    const double rn = 0.95 * 25.0 - 1.0;
    EXPECT_NEAR(l[0], 30.0, 1e-4);
    EXPECT_NEAR(l[1], 35.1 - 0.5 * rn, 1e-4);
    EXPECT_NEAR(l[3], 35.1 - rn, 1e-4);
    EXPECT_NEAR(l[4], 1.2, 1e-6);
}

TEST(KnobDraw, VerticalBarsGrowFromTheBottomOrTheMiddle)
{
    struct Case
    {
        bool centre;
        float value;
        IRECT bar;
    } cases[] = {
        {false, 0.25f, IRECT(0, 75, 20, 104)},  // reaches 4 below, cut square by the clip
        {true, 0.5f, IRECT(0, 24, 20, 50)},     // 0.75 of the range: from the middle up, 0.01 past it
    };
    for (const Case& c : cases)
    {
        Param p = c.centre ? centred(c.value) : linear(c.value);
        DrawRig rig(&p, KnobWidget::kVerticalBar, IRECT(0, 0, 20, 100));
        rig.knob->barAlpha = 0.5f;
        const auto fills = rig.frame("FillRoundRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].num[0], 102.0);  // 0.8 for not dragging, then the bar alpha
        EXPECT_NEAR(fills[0].num[4], c.bar.L, 1e-4);
        EXPECT_NEAR(fills[0].num[5], c.bar.T, 1e-4);
        EXPECT_NEAR(fills[0].num[6], c.bar.R, 1e-4);
        EXPECT_NEAR(fills[0].num[7], c.bar.B, 1e-4);
        EXPECT_EQ(fills[0].num[8], 2.0);
        // The value shows only under the mouse.
        EXPECT_EQ(rig.rec->Count("DrawText"), 0);
        rig.knob->SetMouseIsOver(true);
        rig.draw(*rig.knob);
        EXPECT_EQ(rig.rec->Count("DrawText"), 1);
    }
}

TEST(KnobDraw, SliderGeometry)
{
    Param p = linear(0.5f);
    DrawRig rig(&p, KnobWidget::kSlider, IRECT(0, 0, 200, 20));
    rig.draw(*rig.knob);
    // Thumb radius 0.3 x 20 = 6, inset 10: a track of 180 from x = 10.
    EXPECT_EQ(rig.knob->sliderLength, 180.f);
    const auto line = rig.rec->Find("DrawLine");
    ASSERT_EQ(line.size(), 1u);
    const double yc = (20.0 - 16.0) * 0.54;
    EXPECT_NEAR(line[0].num[4], 10.0, 1e-5);
    EXPECT_NEAR(line[0].num[5], yc, 1e-5);
    EXPECT_NEAR(line[0].num[6], 190.0, 1e-5);
    const auto thumbs = rig.rec->Find("FillCircle");
    ASSERT_EQ(thumbs.size(), 2u);
    EXPECT_EQ(tail(thumbs[0], 4), (std::vector<double>{100.0, (double)(float)yc, 6.0}));
    EXPECT_NEAR(thumbs[1].num[6], 4.5, 1e-6);
    // An 18-pixel drag now moves by 0.1.
    rig.g->OnMouseDown(100, 10, IMouseMod(true));
    rig.g->OnMouseDrag(118, 10, 18.f, 0.f, IMouseMod(true));
    EXPECT_NEAR(p.value, 0.6f, 1e-6f);
}

TEST(KnobDraw, BackgroundBrightensWithTheValue)
{
    struct Case
    {
        float value;
        IColor bg;
    } cases[] = {
        {0.f, IColor(255, 0, 0, 0)},
        {1.f, IColor(127, 255, 255, 255)},
        {0.5f, IColor(191, 128, 128, 128)},  // the per-channel mean, alpha included
    };
    for (const Case& c : cases)
    {
        Param p = linear(c.value);
        DrawRig rig(&p, KnobWidget::kValueBox, IRECT(0, 0, 60, 20));
        rig.colour("k_bg", IColor(255, 0, 0, 0));
        rig.value("k_value_to_bg", 0.5f);
        const auto fills = rig.frame("FillRoundRect");
        ASSERT_FALSE(fills.empty());
        EXPECT_EQ(std::vector<double>(fills[0].num.begin(), fills[0].num.begin() + 4),
                  (std::vector<double>{(double)c.bg.A, (double)c.bg.R, (double)c.bg.G, (double)c.bg.B}));
    }
}

TEST(KnobDraw, ValueRowBarsAndTextPlacement)
{
    Param p = centred(0.f);
    DrawRig rig(&p, KnobWidget::kValueOverLabel, IRECT(0, 0, 100, 40));
    rig.draw(*rig.knob);
    // Value box above the label row: (2, 0, 98, 20); the centred bar spans 0.49..0.51 of it.
    EXPECT_EQ(rig.knob->valueBox, IRECT(2, 0, 98, 20));
    const auto fills = rig.rec->Find("FillRoundRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NEAR(fills[0].num[4], 2.0 + 96.0 * 0.49, 1e-3);
    EXPECT_NEAR(fills[0].num[6], 2.0 + 96.0 * 0.51, 1e-3);
    EXPECT_EQ(rig.rec->Count("DrawText"), 2);

    // Disabled or unbound: nothing at all.
    rig.knob->enabled = false;
    rig.draw(*rig.knob);
    EXPECT_EQ(rig.rec->Count("FillRoundRect") + rig.rec->Count("DrawText"), 0);
}

TEST(KnobDraw, DraggingRotaryShowsTheValueInPlaceOfTheLabel)
{
    Param p = linear(0.25f);
    DrawRig rig(&p, KnobWidget::kRotary, IRECT(0, 0, 60, 81));
    rig.draw(*rig.knob);
    auto texts = rig.rec->Find("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Level");
    rig.knob->dragging = true;
    rig.draw(*rig.knob);
    texts = rig.rec->Find("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "0.25");
}
