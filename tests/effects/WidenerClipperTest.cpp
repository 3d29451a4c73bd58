/*
 * Tests two effects. StereoWidener turns a mono buffer into left and right outputs from gain, pan
 * and width: width 0 gives a two-sample delay with pan gains, width chooses and blends rows of
 * apPairs into four allpass coefficients, and gain moves a quarter of the way to its target each
 * call unless firstCall is set. HardClipper works in place from an amount and a sampleRate. Its
 * gain follower must leave the buffer alone once it settles at 1, and must stay finite after NaN
 * or infinite input.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "effects/HardClipper.h"
#include "effects/StereoWidener.h"

namespace {

// A sine stepping 0.37 rad per sample at amplitude 0.8, so every test gets the same nonzero input
// within ±0.8.
std::vector<float> ramp(int n)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = std::sin(0.37f * (float)i) * 0.8f;
    return v;
}

TEST(StereoWidener, WidthZeroDelaysByTwoSamplesWithThePanGains)
{
    struct Row { float gain, pan, wantL, wantR; };
    // Each row is gain, pan, expected left factor, expected right factor. For example, gain 2 and
    // pan -0.5 keep left at 2 and halve right to 1, while pan 1 silences left.
    const Row rows[] = {{1.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.0f, 0.5f}, {2.0f, -0.5f, 2.0f, 1.0f}};
    for (const Row& r : rows)
    {
        StereoWidener w;
        const std::vector<float> mono = ramp(200);
        std::vector<float> l(200), rr(200);
        float* out[2] = {l.data(), rr.data()};
        w.process(mono.data(), out, 200, r.gain, r.pan, 0.0f);
        EXPECT_EQ(l[0], 0.0f);
        EXPECT_EQ(l[1], 0.0f);
        for (int i = 2; i < 200; ++i)
        {
            // Exact equality: at width 0 the output must be the delayed input times the gain, with
            // no allpass rounding.
            ASSERT_EQ(l[(size_t)i], mono[(size_t)i - 2] * r.wantL) << i;
            ASSERT_EQ(rr[(size_t)i], mono[(size_t)i - 2] * r.wantR) << i;
        }
    }
}

TEST(StereoWidener, WidthPicksAndBlendsTheTableRows)
{
    struct Row { float width; int a, b; float f; };
    // Width 1 and above both land on row 5, and width 0.5 blends rows 2 and 3 half and half. Zero
    // and negative widths use row 0.
    const Row rows[] = {{1.0f, 5, 5, 0.0f}, {2.0f, 5, 5, 0.0f}, {0.5f, 2, 3, 0.5f}, {-1.0f, 0, 0, 0.0f}, {0.0f, 0, 0, 0.0f}};
    for (const Row& r : rows)
    {
        StereoWidener w;
        float l = 0.0f, rr = 0.0f;
        float* out[2] = {&l, &rr};
        // A zero-length call with null input must still set the coefficients, so the coefficient
        // check needs no audio.
        w.process(nullptr, out, 0, 1.0f, 0.0f, r.width); // n = 0 still jumps to the targets
        EXPECT_FALSE(w.firstCall);
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(w.ap[j].coef, apPairs[r.a][j] * (1.0f - r.f) + apPairs[r.b][j] * r.f) << r.width;
    }
    // Pins two table entries so that any edit to apPairs fails here.
    EXPECT_EQ(apPairs[5][2], -0.0003648215f);
    EXPECT_EQ(apPairs[3][1], 0.000243298f);
}

TEST(StereoWidener, PanChangeMovesTheGainAQuarterOfTheWayPerBlock)
{
    StereoWidener w;
    std::vector<float> mono(64, 0.0f), l(64), r(64);
    float* out[2] = {l.data(), r.data()};
    w.process(mono.data(), out, 64, 1.0f, 0.0f, 0.3f);
    EXPECT_EQ(w.gain[0], 1.0f); // the first call starts at its targets
    w.process(mono.data(), out, 64, 1.0f, 1.0f, 0.3f);
    // At pan 1 the left target is 0, so the gain moves from 1 by a quarter of the gap: 1 − 0.25 =
    // 0.75.
    EXPECT_NEAR(w.gain[0], 0.75f, 1e-6f);
    EXPECT_EQ(w.gain[1], 1.0f);
    w.process(mono.data(), out, 64, 1.0f, 1.0f, 0.3f);
    // The next call closes another quarter: 0.75 − 0.75 × 0.25 = 0.5625.
    EXPECT_NEAR(w.gain[0], 0.5625f, 1e-6f);
    w.firstCall = true; // the engine skipped the pad: jump again
    w.process(mono.data(), out, 64, 1.0f, 1.0f, 0.3f);
    EXPECT_EQ(w.gain[0], 0.0f);
}

TEST(StereoWidener, NonFiniteInputDoesNotStayInTheSections)
{
    StereoWidener w;
    std::vector<float> mono = ramp(256), l(256), r(256);
    mono[10] = std::numeric_limits<float>::quiet_NaN();
    float* out[2] = {l.data(), r.data()};
    w.process(mono.data(), out, 256, 1.0f, 0.0f, 1.0f);
    mono = ramp(256);
    // A clean second call shows that the NaN from the first call left nothing in the filter state.
    w.process(mono.data(), out, 256, 1.0f, 0.0f, 1.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(l[(size_t)i]) && std::isfinite(r[(size_t)i])) << i;
}

TEST(HardClipper, AmountZeroWithSettledGainIsBitExact)
{
    HardClipper c;
    c.sampleRate = 44100.0f;
    std::vector<float> buf = ramp(300);
    buf[5] = std::numeric_limits<float>::quiet_NaN();
    buf[6] = 1e30f;
    const std::vector<float> before = buf;
    c.process_inplace(buf.data(), 300, 0.0f);
    // memcmp compares bits, so the NaN at index 5 counts as unchanged, where a float comparison
    // would fail.
    EXPECT_EQ(std::memcmp(buf.data(), before.data(), buf.size() * sizeof(float)), 0);
}

TEST(HardClipper, AmountOneFlattensHalfWavesAtTheirCeilings)
{
    HardClipper c;
    c.sampleRate = 44100.0f;
    std::vector<float> buf(44100);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = (float)std::sin(2.0 * M_PI * 100.0 * (double)i / 44100.0);
    c.process_inplace(buf.data(), (int)buf.size(), 1.0f);
    // At the crests (a period is 441 samples); the fast follower overshoots only briefly where
    // the signal leaves the floor near the zero crossings.
    for (size_t k = 10; k < 100; ++k)
    {
        EXPECT_NEAR(buf[441 * k + 110], 0.305f / 1.5f, 0.002f) << k;
        EXPECT_NEAR(buf[441 * k + 331], -0.305f, 0.002f) << k;
    }
}

TEST(HardClipper, SmallSignalsAreAmplifiedAboutSixtyOneTimes)
{
    HardClipper c;
    c.sampleRate = 44100.0f;
    for (float x : {0.002f, -0.004f})
    {
        std::vector<float> buf(200, x);
        c.process_inplace(buf.data(), 200, 1.0f);
        EXPECT_NEAR(buf.back() / x, 61.0f, 0.1f) << x;
    }
}

TEST(HardClipper, WithoutSampleRateTheGainIsEachSamplesTarget)
{
    HardClipper c; // sampleRate 0: both follower coefficients are 1
    const float amount = 0.5f;
    // Worked: amount 0.5 gives f = 0.525 × 0.1 / 0.5 = 0.105 and N = 0.405. Input 0.9 has level
    // 1.35 and becomes 0.27, while input 0.01 is floored at level 0.105.
    const float f = (1.0f - 0.95f * amount) * 0.1f / (amount + 1e-9f);
    const float N = 0.3f + f;
    std::vector<float> buf = {0.9f, -0.9f, 0.01f, -0.2f};
    const std::vector<float> in = buf;
    c.process_inplace(buf.data(), 4, amount);
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float level = std::max(in[i] >= 0.0f ? 1.5f * in[i] : -in[i], f);
        EXPECT_EQ(buf[i], in[i] * (N / level)) << i;
    }
}

TEST(HardClipper, GainReturnsToOneAndThenLeavesTheBufferAlone)
{
    HardClipper c;
    c.sampleRate = 44100.0f;
    std::vector<float> buf = ramp(512);
    c.process_inplace(buf.data(), 512, 1.0f);
    // At amount 1 the gain must have moved clearly away from 1 before the recovery is checked.
    EXPECT_GT(std::fabs(c.gain - 1.0f), 0.1f);
    for (int k = 0; k < 20; ++k)
    {
        buf = ramp(512);
        c.process_inplace(buf.data(), 512, 0.0f);
    }
    // Twenty blocks at amount 0 bring the gain back to within 1e-5 of 1.
    EXPECT_LT(std::fabs(c.gain - 1.0f), 0.00001f);
    buf = ramp(512);
    const std::vector<float> before = buf;
    c.process_inplace(buf.data(), 512, 0.0f);
    EXPECT_EQ(buf, before);
}

TEST(HardClipper, NonFiniteSampleLeavesTheGainFinite)
{
    HardClipper c;
    c.sampleRate = 44100.0f;
    std::vector<float> buf = ramp(256);
    buf[3] = std::numeric_limits<float>::quiet_NaN();
    buf[9] = -std::numeric_limits<float>::infinity();
    c.process_inplace(buf.data(), 256, 0.7f);
    EXPECT_TRUE(std::isfinite(c.gain));
    for (float x : buf)
        ASSERT_TRUE(std::isfinite(x));
    // Puts NaN straight into the gain to check that the next call brings it back to a finite
    // value.
    c.gain = std::numeric_limits<float>::quiet_NaN(); // however it got there, the next call mends it
    buf = ramp(256);
    c.process_inplace(buf.data(), 256, 0.7f);
    EXPECT_TRUE(std::isfinite(c.gain));
    for (float x : buf)
        ASSERT_TRUE(std::isfinite(x));
}

} // namespace
