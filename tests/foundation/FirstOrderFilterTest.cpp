/*
 * Checks FirstOrderFilter's low shelf by its coefficients and by its output: the gain at DC and at
 * Nyquist, a unity shelf that passes input unchanged, state kept across empty runs and coefficient
 * changes, and a two-channel run with buffer offsets that must match a one-channel run.
 */
#include "foundation/FirstOrderFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Runs 20000 samples of 1 through the filter in place and returns the last one, the settled step
// response, which the tests compare with the DC gain.
float settle(FirstOrderFilter& f)
{
    std::vector<float> x(20000, 1.f);
    f.process(x.data(), x.data(), (int)x.size());
    return x.back();
}
} // namespace

TEST(FirstOrderFilter, DcGains)
{
    struct Row { float fc, gain; };
    for (Row r : {Row{140.f / 44100.f, 0.1f}, Row{140.f / 44100.f, 10.f}, Row{0.01f, 2.f}})
    {
        FirstOrderFilter f{};
        f.setLowShelf(r.fc, r.gain);
        // Taking H(z) = (b0 + b1 z^-1) / (1 + a1 z^-1), z = 1 gives the DC gain; the tolerance
        // scales with the gain, so gain 10 allows 0.001 and gain 0.1 allows 0.00001.
        EXPECT_NEAR((f.b0 + f.b1) / (1.f + f.a1), r.gain, 1e-4f * r.gain);
        EXPECT_NEAR(settle(f), r.gain, 1e-4f * r.gain) << r.gain;
    }
}

TEST(FirstOrderFilter, NyquistGainNearOne)
{
    FirstOrderFilter f{};
    // A shelf at 140/44100 that cuts the lows to 0.1 must leave the top of the band within 0.02 of
    // unity.
    f.setLowShelf(140.f / 44100.f, 0.1f);
    // H(-1) = (b0 - b1)/(1 - a1)
    EXPECT_NEAR((f.b0 - f.b1) / (1.f - f.a1), 1.f, 0.02f);
}

TEST(FirstOrderFilter, UnityGainPassesSignal)
{
    FirstOrderFilter f{};
    f.setLowShelf(0.05f, 1.f);
    // Gain 1 must give b0 exactly 1 and b1 equal to a1, so numerator and denominator match and
    // every sample passes through.
    EXPECT_EQ(f.b0, 1.f);
    EXPECT_EQ(f.b1, f.a1);
    float x[5] = {1.f, -2.f, 0.5f, 3.f, 0.f};
    float y[5];
    f.process(x, y, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(y[i], x[i], 1e-6f);
}

TEST(FirstOrderFilter, EmptyRunKeepsState)
{
    FirstOrderFilter f{};
    f.setLowShelf(0.01f, 0.1f);
    float x[3] = {1, 1, 1};
    f.process(x, x, 3);
    float s = f.state[0];
    // A run of zero samples with null buffers must leave the state as it was.
    f.process(nullptr, nullptr, 0);
    EXPECT_EQ(f.state[0], s);
    float keep = f.state[0];
    f.setLowShelf(0.02f, 0.5f);  // coefficients only
    EXPECT_EQ(f.state[0], keep);
}

TEST(FirstOrderFilter, TwoChannelsWithOffsets)
{
    FirstOrderFilter stereo{}, mono{};
    stereo.setLowShelf(0.01f, 0.1f);
    mono.setLowShelf(0.01f, 0.1f);
    float l[8] = {9, 9, 1, 2, 3, 4, 9, 9}, r[8] = {9, 9, 1, 2, 3, 4, 9, 9};
    float ol[6] = {}, orr[6] = {};
    float* in[2] = {l, r};
    float* out[2] = {ol, orr};
    // Reads 4 samples from offset 2 of each input and writes them from offset 1 of each output, so
    // the result must equal a mono run on l + 2.
    stereo.process2(in, 2, out, 1, 4);
    float expected[4];
    mono.process(l + 2, expected, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ol[1 + i], expected[i]);
        EXPECT_EQ(orr[1 + i], expected[i]);
    }
    // Output outside the written span stays at its initial zero.
    EXPECT_EQ(ol[0], 0.f);
    EXPECT_EQ(ol[5], 0.f);
    EXPECT_EQ(stereo.state[0], stereo.state[1]);
}
