/*
 * Checks the limiter and compressor units: their names and Param defaults, a peak bound for the
 * limiter, the compressor's settled reduction, that attack and release are read from the Params
 * while processing, and that non-finite input or zero channels leave the state finite. Each test
 * binds a Unit's Param array with setParamPtr, sets values, then calls setup before rendering.
 * Unit::run copies the input and processes it in place in calls of a fixed size.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "effects/FxLimiter.h"

namespace {

// Four Params cover either unit; run overwrites l and r with the input, so one Unit can be run
// again.
struct Unit
{
    Param params[4];
    std::vector<float> l, r;
    void run(FxUnit& fx, const std::vector<float>& inL, const std::vector<float>& inR, int call = 64)
    {
        l = inL;
        r = inR;
        for (size_t pos = 0; pos < l.size(); pos += (size_t)call)
        {
            // The last call takes the remainder: 100 samples at call 64 give calls of 64 and 36.
            const int n = (int)std::min((size_t)call, l.size() - pos);
            float* io[2] = {l.data() + pos, r.data() + pos};
            fx.process(io, io, n);
        }
    }
};

// setParamPtr writes each unit's names and defaults into the given array, so reusing p for the
// compressor overwrites the limiter's entries.
TEST(FxUnit, NamesAndParamCounts)
{
    FxLimiter lim;
    FxCompressor comp;
    EXPECT_EQ(lim.getNumParams(), 4);
    EXPECT_EQ(comp.getNumParams(), 4);
    EXPECT_STREQ(lim.getName(), "Limiter");
    EXPECT_STREQ(comp.getName(), "Compressor");
    Param p[4];
    lim.setParamPtr(p);
    const char* limNames[] = {"Ceiling", "Knee", "Attack", "Release"};
    const float limDefaults[] = {-3.0f, 3.0f, 5.0f, 100.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(p[i].name, limNames[i]);
        EXPECT_EQ(p[i].value, limDefaults[i]);
    }
    comp.setParamPtr(p);
    const char* compNames[] = {"Ratio", "Threshold", "Attack", "Release"};
    const float compDefaults[] = {3.0f, -10.0f, 5.0f, 50.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(p[i].name, compNames[i]);
        EXPECT_EQ(p[i].value, compDefaults[i]);
    }
}

// The input switches every 4000 samples between amplitude 1 and 10, since (i / 4000) % 2 is 0 or
// 1, so the limiter meets sudden 20 dB jumps. For each release, 0 ms included, the peak must stay
// at or below 0.7108, a little above 10^(-3/20) ≈ 0.708 for the default -3 dB ceiling, and still
// exceed 0.5.
TEST(FxLimiter, NeverAboveTheCeiling)
{
    for (float release : {0.0f, 100.0f, 500.0f})
    {
        FxLimiter lim;
        Unit u;
        lim.setParamPtr(u.params);
        u.params[3].setVal(release);
        lim.setup(44100.0f, 2);
        std::vector<float> in(44100);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float)std::sin(0.05 * (double)i) * (1.0f + 9.0f * (float)((i / 4000) % 2));
        u.run(lim, in, in);
        float p = 0.0f;
        for (float x : u.l)
            p = std::max(p, std::fabs(x));
        EXPECT_LE(p, 0.7108f) << release;
        EXPECT_GT(p, 0.5f) << release;
    }
}

// At ratio 1.5 the 12 dB over the threshold come out as 12 / 1.5 = 8 dB over, a 4 dB reduction,
// which one second of constant input lets settle.
TEST(FxCompressor, RatioOneAndAHalfTwelveDbOverSettlesAtFourDbReduction)
{
    FxCompressor comp;
    Unit u;
    comp.setParamPtr(u.params);
    u.params[0].setVal(1.5f);
    comp.setup(44100.0f, 2);
    const float x = std::pow(10.0f, 2.0f / 20.0f); // 12 dB over the -10 dB threshold
    const std::vector<float> in(44100, x);
    u.run(comp, in, in);
    EXPECT_NEAR(20.0f * std::log10(u.l.back() / x), -4.0f, 0.01f);
}

TEST(FxCompressor, AttackAndReleaseComeFromTheParams)
{
    // Attack 0 ms: the gain jumps at once; 50 ms: it has barely moved after one sample.
    for (float attack : {0.0f, 50.0f})
    {
        FxCompressor comp;
        Unit u;
        comp.setParamPtr(u.params);
        u.params[2].setVal(attack);
        comp.setup(44100.0f, 2);
        comp.attackMs = 25.0f; // whatever the fields held, the Params decide
        const std::vector<float> in(1, 1.0f);
        u.run(comp, in, in);
        EXPECT_EQ(comp.attackMs, attack);
        // Input 1.0 is 0 dB, 10 dB over the default -10 dB threshold; at the default ratio 3 the
        // full reduction is -10 * (1 - 1/3) ≈ -6.67 dB, reached on the first sample only with
        // attack 0.
        const float settled = std::pow(10.0f, -10.0f * (1.0f - 1.0f / 3.0f) / 20.0f);
        if (attack == 0.0f)
            EXPECT_NEAR(u.l[0], settled, 0.001f);
        else
            EXPECT_GT(u.l[0], 0.99f);
    }
    // Release 0 ms: after the loud part the gain is back to unity at once.
    FxCompressor comp;
    Unit u;
    comp.setParamPtr(u.params);
    u.params[3].setVal(0.0f);
    comp.setup(44100.0f, 2);
    // 100 ms of full level pull the gain down; the final 0.01 sample (-40 dB, under the threshold)
    // must pass unchanged when release is 0.
    std::vector<float> in(4410, 1.0f);
    in.push_back(0.01f);
    u.run(comp, in, in);
    EXPECT_EQ(comp.releaseMs, 0.0f);
    EXPECT_NEAR(u.l.back(), 0.01f, 1e-6f);
}

TEST(FxCompressor, NonFiniteSamplesCountAsSilence)
{
    FxCompressor comp;
    Unit u;
    comp.setParamPtr(u.params);
    comp.setup(44100.0f, 2);
    std::vector<float> in(256, 0.5f);
    in[7] = std::numeric_limits<float>::quiet_NaN();
    in[8] = std::numeric_limits<float>::infinity();
    u.run(comp, in, in);
    for (float x : u.l)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(comp.env));
}

TEST(FxCompressor, WithoutChannelsOnlyTheGainMoves)
{
    FxCompressor comp;
    Unit u;
    comp.setParamPtr(u.params);
    // With 0 channels process changes no sample, so x stays 1.0 and only env moves.
    comp.setup(44100.0f, 0);
    comp.env = -1.0f;
    float x = 1.0f;
    float* io[1] = {&x};
    comp.process(io, io, 1);
    EXPECT_EQ(x, 1.0f);
    EXPECT_GT(comp.env, -1.0f); // the level floor is far under the threshold: back towards unity
}

} // namespace
