/*
 * Checks the GridGram outputs used for drawing and playback: the lattice of grid points and
 * amplitudes from getGridAndAmps, the per-gap densities from getSubAmp, the mixed waveform from
 * getMixWaveform and the clamped lerp helper. Each test starts from a default GridGram passed once
 * through regularize, so the expected values follow from even spacing: time gaps of 96/40 = 2.4
 * and band gaps of 80/48.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/GridGram.h"

namespace {

// Calling regularize on the default lines leaves the points where they are but fills the tail,
// decay and amplitude fields that the readers need.
GridGram regularBlob() {
    GridGram g;
    g.regularize();
    return g;
}

TEST(GridGramDisplay, RegularGridLiesOnTheLattice) {
    const GridGram g = regularBlob();
    std::vector<std::vector<V2>> grid;
    GridGram::Lines amps;
    g.getGridAndAmps(grid, amps, 0.f, false);
    ASSERT_EQ(grid.size(), 41u);
    ASSERT_EQ(amps.size(), 41u);
    // The expected amplitude is one time factor times one band factor: (0.41667 - 40*0.41176468/96
    // = 0.24510) * (0.6 - 48*0.41176468/80 = 0.35294) ≈ 0.08650, and the next line pins that
    // product.
    const float expected = (1.f / 2.4f - 40.f * 0.41176468f / 96.f) * (0.6f - 48.f * 0.41176468f / 80.f);
    EXPECT_NEAR(expected, 0.0865f, 1e-4f);
    for (int i = 0; i < 41; ++i) {
        ASSERT_EQ(grid[size_t(i)].size(), 49u);
        for (int j = 0; j < 49; ++j) {
            const V2 p = grid[size_t(i)][size_t(j)];
            // Interior points sit at i/40 and j/48, but the outer rows and columns are pushed out
            // by 0.001, to -0.001 and 1.001.
            const float x = i == 0 ? -0.001f : i == 40 ? 1.001f : float(i) / 40.f;
            const float y = j == 0 ? -0.001f : j == 48 ? 1.001f : float(j) / 48.f;
            EXPECT_NEAR(p.x, x, 1e-5f) << i << "," << j;
            EXPECT_NEAR(p.y, y, 1e-5f) << i << "," << j;
            EXPECT_NEAR(amps[size_t(i)][size_t(j)], expected, 1e-4f) << i << "," << j;
        }
    }
}

TEST(GridGramDisplay, FadeAndContrastShapeTheAmplitudes) {
    GridGram g = regularBlob();
    g.dragDeform(V2(0.3f, 0.2f), V2(0.05f, -0.05f), V2(0.2f, 0.2f));
    std::vector<std::vector<V2>> grid(3); // wrong shapes are replaced
    GridGram::Lines amps(41, std::vector<float>(5)); // right count, wrong length
    // With true the amplitudes are shaped; the same grid is read again below with false, so each
    // shaped value can be compared with its raw value.
    g.getGridAndAmps(grid, amps, 0.f, true);
    ASSERT_EQ(grid.size(), 41u);
    ASSERT_EQ(amps[0].size(), 49u);
    // Edges fade toward 0, the middle keeps most of its value.
    GridGram::Lines raw;
    g.getGridAndAmps(grid, raw, 0.f, false);
    // Index 24 is the middle of 49 band points and 20 is the middle of 41 time points, so [0][24]
    // and [20][0] are edge samples and [20][24] is the centre.
    EXPECT_LT(amps[0][24], 0.05f * raw[0][24]);
    EXPECT_LT(amps[20][0], 0.05f * raw[20][0]);
    EXPECT_GT(amps[20][24], 0.2f * raw[20][24]);
    for (const auto& row : amps)
        for (float a : row) {
            EXPECT_TRUE(std::isfinite(a));
            EXPECT_GE(a, 0.f);
        }
}

TEST(GridGramDisplay, SubAmpDensities) {
    GridGram g = regularBlob();
    const auto raw = GridGram::getSubAmp(g.timeLines, 0.f);
    const auto smooth = GridGram::getSubAmp(g.timeLines, 1.f);
    // Gaps of 2.4 stop the carry completely.
    EXPECT_EQ(raw, smooth);
    // Each entry is one over its gap minus the constant times 40/96: 0.41667 - 0.17157 = 0.24510,
    // the time factor of the display amplitude.
    EXPECT_NEAR(raw[0][5], 1.f / 2.4f - 40.f * 0.41176468f / 96.f, 1e-5f);
    // Dense spots spread to their neighbours when smoothed.
    GridGram::Lines line = {{0.f, 0.1f, 0.2f, 0.3f, 5.f, 10.f}};
    const auto r2 = GridGram::getSubAmp(line, 0.f);
    const auto s2 = GridGram::getSubAmp(line, 1.f);
    EXPECT_NE(r2[0][2], s2[0][2]);
    // A line of one value has no gaps.
    GridGram::Lines one = {{3.f}};
    // A one-value line still yields an entry, and that entry is 0.
    EXPECT_EQ(GridGram::getSubAmp(one, 1.f)[0][0], 0.f);
}

TEST(GridGramDisplay, MixWaveform) {
    const GridGram a = regularBlob();
    GridGram b = regularBlob();
    b.dragDeform(V2(0.2f, 0.1f), V2(0.f, -0.08f), V2(0.3f, 0.3f));
    std::vector<float> empty;
    // The output length is taken from the vector passed in, so an empty vector stays empty.
    GridGram::getMixWaveform(&a, &b, 0.5f, empty);
    EXPECT_TRUE(empty.empty());

    std::vector<float> one(1, 7.f);
    GridGram::getMixWaveform(&a, nullptr, 0.f, one);
    // The old value 7 is overwritten: a length-one output holds 0.5.
    EXPECT_NEAR(one[0], 0.5f, 1e-6f);

    std::vector<float> w1(64), w2(64);
    GridGram::getMixWaveform(&b, nullptr, 0.3f, w1);
    // Mixing a blob with itself at 0.3 must give exactly the samples that the blob alone gives.
    GridGram::getMixWaveform(&b, &b, 0.3f, w2);
    EXPECT_EQ(w1, w2);
    float peak = 0.f;
    for (float v : w1) {
        EXPECT_GE(v, 0.f);
        peak = std::max(peak, v);
    }
    // Samples stay within 0..1, and at least one of them is above zero.
    EXPECT_LE(peak, 1.f);
    EXPECT_GT(peak, 0.f);
}

TEST(GridGramDisplay, SilentBlobGivesZeros) {
    // Every time line puts its whole sound at the very end: no sample rises above the floor.
    GridGram g;
    // Only the first gap, from 0 to 96, has any length; every later gap is 0.
    for (auto& v : g.timeLines)
        for (size_t i = 1; i < v.size(); ++i)
            v[i] = 96.f;
    std::vector<float> out(32, 3.f);
    GridGram::getMixWaveform(&g, nullptr, 0.f, out);
    for (float v : out)
        EXPECT_EQ(v, 0.f);
    // With both blobs null the whole output is written as zeros.
    GridGram::getMixWaveform(nullptr, nullptr, 0.f, out);
    for (float v : out)
        EXPECT_EQ(v, 0.f);
}

TEST(GridGramDisplay, Lerp) {
    // The table handed to lerp with a count n and a position x.
    const float v[4] = {0.f, 10.f, 20.f, 40.f};
    struct Row {
        int n;
        float x, y;
    };
    // Position 1.5 gives 15 between 10 and 20; -3 clamps to entry 0; 9 clamps to 2.999, giving 20
    // + 0.999*20 = 39.98; a count of 1 or 0, or a NaN position, gives 0.
    const std::vector<Row> rows = {
        {4, 0.f, 0.f}, {4, 1.5f, 15.f}, {4, -3.f, 0.f}, {4, 2.5f, 30.f},
        {4, 9.f, 40.f - 0.001f * 20.f}, {1, 5.f, 0.f}, {0, 1.f, 0.f}, {2, NAN, 0.f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(GridGram::lerp(v, r.n, r.x), r.y, 1e-4f) << r.n << " " << r.x;
}

} // namespace
