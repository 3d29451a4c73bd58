// Track buttons: the wave button's activity bumps, their decay, where the curve ends, and what
// the pad button and the wave button draw.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ControlHarness.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/DrumPad.h"

using namespace iplug::igraphics;

namespace
{
std::vector<float> firstBins(const WaveButton& w, int n)
{
    return std::vector<float>(w.activity.begin(), w.activity.begin() + n);
}
} // namespace

TEST(WaveButton, VoiceActivityBumps)
{
    // Width 1 on 12 points: half width 12/60 + 2 = 2.2 points.
    const float near1 = std::pow(1.f - 1.f / 4.84f, 2.f);
    const float near2 = std::pow(1.f - 4.f / 4.84f, 2.f);
    struct Case
    {
        const char* what;
        int active;
        float position, width, amount;
        std::vector<float> bins;  // the first 12
    } cases[] = {
        {"at rest: symmetric", 0, 0.5f, 0.f, 1.f, {0, 0, 0, 0, 0, 0.5625f, 1, 0.5625f, 0, 0, 0, 0}},
        {"animated: full before the centre", 1, 0.5f, 0.f, 1.f, {0, 0, 0, 0, 0, 1, 1, 0.5625f, 0, 0, 0, 0}},
        {"at the start", 0, 0.f, 0.f, 2.f, {2, 1.125f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"at the end: nothing past the last point", 0, 1.f, 0.f, 1.f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5625f}},
        // width 1 on 12 points: half width 12/60 + 2 = 2.2
        {"wider", 0, 0.25f, 1.f, 1.f, {0, near2, near1, 1, near1, near2, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        WaveButton w(IRECT(0, 0, 100, 30), nullptr);
        w.wave.assign(12, 0.5f);
        w.active = c.active;
        w.addVoice(c.position, c.width, c.amount);
        const std::vector<float> got = firstBins(w, 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(got[(size_t)i], c.bins[(size_t)i], 1e-5f) << c.what << " bin " << i;
        for (size_t i = 12; i < w.activity.size(); ++i)
            EXPECT_EQ(w.activity[i], 0.f) << c.what;
    }
}

TEST(WaveButton, SwellDecaysAndActiveFollowsTheActivity)
{
    WaveButton w(IRECT(0, 0, 100, 30), nullptr);
    w.wave.assign(12, 0.5f);
    w.lastDrawTime = 10.0;
    w.addVoice(0.5f, 0.f, 1.f);
    std::vector<float> v;
    // The swell adds a·w / (2w + 1): a quarter of the activity for w = 0.5.
    const float sum = w.swell(v, 10.08);
    EXPECT_NEAR(v[6], 0.5f + 0.25f, 1e-6f);
    EXPECT_NEAR(v[5], 0.5f + 0.5625f / 4.f, 1e-6f);
    EXPECT_NEAR(sum, (1.f + 2.f * 0.5625f) / 4.f, 1e-6f);
    EXPECT_EQ(w.active, 1);
    // One time constant later: e^-1 of it, less 0.001.
    EXPECT_NEAR(w.activity[6], std::exp(-1.f) - 0.001f, 1e-6f);

    // A long pause lets everything fall to zero; the next drawing is plain and inactive.
    w.swell(v, 20.0);
    EXPECT_EQ(w.active, 1);
    EXPECT_EQ(w.activity[6], 0.f);
    w.swell(v, 20.02);
    EXPECT_EQ(w.active, 0);
    EXPECT_EQ(v, std::vector<float>(12, 0.5f));
}

TEST(WaveButton, CurveEndsWhereTheTailEnergyExceedsTheThreshold)
{
    struct Case
    {
        std::vector<float> values;
        float end;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, 3.f - 0.001f / 0.25f},
        {{0.5f, 0.01f, 0.01f, 0.f}, 1.f - (0.001f - 0.0002f) / 0.25f},  // tail 2e-4 before point 0
        {{0.f, 0.f, 0.f}, 3.f},                                         // never exceeds: the full width
        {{0.02f, 0.02f, 0.02f}, 0.5f},  // tail 0.0004, 0.0008, then 0.0012 at point 0
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WaveButton::curveEnd(c.values), c.end, 1e-4f);
}

TEST(WaveButton, PressAndReleaseFireTheActionTwice)
{
    ControlHarness h;
    std::vector<int> seen;
    WaveButton* w = h.attach(new WaveButton(IRECT(0, 0, 100, 30), [&](IControl* c) {
        seen.push_back(static_cast<WaveButton*>(c)->pressed);
    }));
    for (int i = 0; i < 2; ++i)  // a double click: two press and release pairs
    {
        h.g->OnMouseDown(50, 15, IMouseMod(true));
        h.now += 0.05;
        h.g->OnMouseUp(50, 15, IMouseMod(true));
        h.now += 0.05;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
    w->setMute(true);
    EXPECT_EQ(w->muted, 1);
}

TEST(DrumTrackUI, PressFiresOnceAndShowsTheNumberTopRight)
{
    ControlHarness h;
    int actions = 0;
    DrumTrackUI* pad = h.attach(new DrumTrackUI(IRECT(0, 40, 136, 100), 0, 18, [&](IControl*) { ++actions; }));
    h.g->OnMouseDown(10, 50, IMouseMod(true));
    EXPECT_EQ(pad->pressed, 1);
    h.g->OnMouseUp(10, 50, IMouseMod(true));
    EXPECT_EQ(pad->pressed, 0);
    EXPECT_EQ(actions, 1);
}

TEST(DrumTrackUI, NumberOverlayAndMute)
{
    const IColor track(255, 0x66, 0xbb, 0xff), text(0xdd, 0, 0, 0), overlayOff(0x99, 0x11, 0x11, 0x33);
    const IColor overlayNeutral(0x22, 0x88, 0x88, 0x88);
    struct Case
    {
        int overlay;
        bool muted;
        IColor fill;
        int textAlpha;
        int trackIndex = 0;
        const char* number = "1";
    } cases[] = {
        {DrumTrackUI::kOverlayOn, false, track, 0xdd},  // a transparent overlay leaves the plain colour
        {DrumTrackUI::kOverlayOff, false, blend(track, overlayOff), 0xdd},
        {DrumTrackUI::kOverlayOn, true, track, 53},  // 221 x 0.24
        {DrumTrackUI::kOverlayNeutral, false, blend(track, overlayNeutral), 0xdd, 7, "8"},
        // States just past either end tint as "off".
        {-1, false, blend(track, overlayOff), 0xdd, 7, "8"},
        {3, false, blend(track, overlayOff), 0xdd},
    };
    for (const Case& c : cases)
    {
        ControlHarness h;
        h.colour("track1", track);
        h.colour("track_text", text);
        h.colour("track_overlay_off", overlayOff);
        h.colour("track_overlay_neutral", overlayNeutral);
        h.colour("track_overlay_on", IColor(0, 0, 0, 0));
        h.value("track_mute_alpha", 0.24f);
        DrumTrackUI* pad = h.attach(new DrumTrackUI(IRECT(0, 40, 136, 100), c.trackIndex, 18, nullptr));
        pad->colourKey = "track1";
        pad->overlayState = c.overlay;
        pad->muted = c.muted;
        h.draw(*pad);
        const auto fills = h.rec->Find("FillRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].num, (std::vector<double>{(double)c.fill.A, (double)c.fill.R, (double)c.fill.G,
                                                     (double)c.fill.B, 0, 40, 136, 100}));
        const auto texts = h.rec->Find("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.number);
        EXPECT_EQ(texts[0].num[0], c.textAlpha);
        // An 18 x 25.2 box in the top right corner, at 18 points.
        EXPECT_NEAR(texts[0].num[4], 118.0, 1e-5);
        EXPECT_NEAR(texts[0].num[5], 40.0, 1e-5);
        EXPECT_NEAR(texts[0].num[6], 136.0, 1e-5);
        EXPECT_NEAR(texts[0].num[7], 65.2, 1e-5);
        EXPECT_EQ(texts[0].num[8], 18.0);
    }
}

namespace
{
struct WaveRig : ControlHarness
{
    WaveButton* w;
    WaveRig()
    {
        colour("wave_fill", IColor(255, 100, 100, 100));
        colour("wave_border", IColor(255, 10, 10, 10));
        value("wave_border", 1.f);
        value("wave_padding", 4.f);
        w = attach(new WaveButton(IRECT(0, 0, 108, 30), nullptr));
    }
    // The colour of the last fill (a solid pattern: type, then the first stop's colour).
    IColor lastFill(const char* op = "PathFill") const
    {
        const auto fills = rec->Find(op);
        const DrawRecord& r = fills.back();
        return IColor((int)r.num[1], (int)r.num[2], (int)r.num[3], (int)r.num[4]);
    }
};
} // namespace

TEST(WaveButton, CurvePathEndsWhereTheSoundDoes)
{
    struct Case
    {
        std::vector<float> wave;
        int curves;
        double endX;
    } cases[] = {
        // 12 points over 100 (inset 4): 11 segments; the end lies just short of the last point.
        {std::vector<float>(12, 0.5f), 11, 4.0 + (12.0 - 0.004) * 100.0 / 12.0},
        // A silent second half: the curve stops after point 5.
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}, 5, 4.0 + (6.0 - 0.004) * 100.0 / 12.0},
    };
    for (const Case& c : cases)
    {
        WaveRig rig;
        rig.w->wave = c.wave;
        rig.draw(*rig.w);
        EXPECT_EQ(rig.rec->Count("PathCubicTo"), c.curves);
        const auto moves = rig.rec->Find("PathMoveTo");
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].num, (std::vector<double>{4.0, 26.0}));
        const auto lines = rig.rec->Find("PathLineTo");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].num, (std::vector<double>{4.0, 26.0 - 0.5 * 22.0}));  // up to point 0
        EXPECT_NEAR(lines[1].num[0], c.endX, 1e-3);
        EXPECT_EQ(lines[1].num[1], 26.0);
        EXPECT_EQ(rig.rec->Count("PathFill"), 1);
        EXPECT_EQ(rig.rec->Count("PathStroke"), 1);
    }
}

TEST(WaveButton, ColoursFollowHoverPressMuteAndPlay)
{
    WaveRig rig;
    rig.w->wave.assign(12, 0.5f);
    rig.colour("wave_fill_over", IColor(255, 1, 2, 3));
    rig.colour("wavebox_fill_down", IColor(255, 7, 7, 7));
    rig.colour("wave_fill_play", IColor(255, 255, 255, 255));
    rig.value("track_mute_alpha", 0.24f);

    rig.draw(*rig.w);
    EXPECT_EQ(rig.lastFill(), IColor(255, 100, 100, 100));
    EXPECT_EQ(rig.rec->Count("FillRoundRect"), 0);  // no box colour in this theme

    rig.w->over = 1;
    rig.w->pressed = 1;
    rig.draw(*rig.w);
    EXPECT_EQ(rig.lastFill(), IColor(255, 1, 2, 3));
    const auto box = rig.rec->Find("FillRoundRect");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].num[1], 7.0);

    rig.w->over = 0;
    rig.w->pressed = 0;
    rig.w->setMute(true);
    rig.draw(*rig.w);
    EXPECT_EQ(rig.lastFill().A, 61);  // 255 x 0.24

    // Playing voices tint the fill toward the play colour and keep the button animated.
    rig.w->setMute(false);
    rig.now += 1.0;
    rig.draw(*rig.w);
    rig.w->addVoice(0.5f, 0.f, 1.f);
    rig.now += 0.001;
    rig.draw(*rig.w);
    EXPECT_GT(rig.lastFill().R, 100);
    EXPECT_EQ(rig.w->active, 1);

    WaveButton empty(IRECT(0, 0, 10, 10), nullptr);
    rig.rec->Clear();
    empty.Draw(*rig.g);
    EXPECT_TRUE(rig.rec->records.empty());
}
