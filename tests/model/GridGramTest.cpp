/*
 * Checks the core state and conversions of GridGram: a default blob of seven 41-point time lines
 * over 0..96 and six 49-point band lines over 0..80, the spacing limits and derived fields of
 * regularize, copyFrom with and without metadata, clear, vectorize and fromVector, the time-unit
 * conversions, the band frequency table and the PCM hash. regularize both moves points toward
 * allowed spacing and refreshes tailPos, tailIndex, decay, perceptualAmp and changeCount, so most
 * tests call it before reading those fields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/GridGram.h"
#include "model/PulGarConstants.h"

namespace {

TEST(GridGram, FreshBlobIsUnregularized) {
    GridGram g;
    // Before any regularize, the derived fields hold placeholder values: 1e30 for the amplitude
    // and -1 for the tail.
    EXPECT_EQ(g.perceptualAmp, 1e30f);
    EXPECT_EQ(g.tailPos, -1.f);
    EXPECT_EQ(g.tailIndex, -1);
    EXPECT_EQ(g.enabled, 1);
    EXPECT_EQ(g.changeCount, 0);
    ASSERT_EQ(g.timeLines.size(), 7u);
    ASSERT_EQ(g.bandLines.size(), 6u);
    for (const auto& v : g.timeLines) {
        ASSERT_EQ(v.size(), 41u);
        EXPECT_EQ(v.front(), 0.f);
        EXPECT_EQ(v.back(), 96.f);
        EXPECT_NEAR(v[20], 48.f, 1e-4f);
    }
    for (const auto& v : g.bandLines) {
        ASSERT_EQ(v.size(), 49u);
        EXPECT_EQ(v.back(), 80.f);
        EXPECT_NEAR(v[24], 40.f, 1e-4f);
    }
    // The work buffers are at least as long as the longest line, which has 49 points.
    EXPECT_GE(g.fwdWork.size(), 49u);
    EXPECT_GE(g.bwdWork.size(), 49u);
}

TEST(GridGram, DefaultGridRegularizesToKnownValues) {
    GridGram g;
    const GridGram before = g;
    // The return value is how far points moved. Evenly spaced lines are already within the limits,
    // so it returns 0 and only the derived fields and changeCount change.
    EXPECT_EQ(g.regularize(), 0.f);
    EXPECT_EQ(g.timeLines, before.timeLines);
    EXPECT_EQ(g.bandLines, before.bandLines);
    // tailPos 97 and tailIndex 41 lie one past the last position, 96, and one past the last index,
    // 40.
    EXPECT_EQ(g.tailPos, 97.f);
    EXPECT_EQ(g.tailIndex, 41);
    EXPECT_EQ(g.changeCount, 1);
    // On the even grid, all seven decay values come out near 11.69.
    for (float d : g.decay)
        EXPECT_NEAR(d, 11.69f, 0.01f);
    EXPECT_GT(g.perceptualAmp, 0.f);
    EXPECT_TRUE(std::isfinite(g.perceptualAmp));
}

TEST(GridGram, SpacingStepSpreadsBunchedLinesAndKeepsEnds) {
    GridGram g;
    auto& t = g.timeLines[3];
    for (int i = 1; i < 40; ++i)
        t[size_t(i)] = 10.f; // all bunched at one position
    auto& b = g.bandLines[2];
    for (int j = 1; j < 48; ++j)
        b[size_t(j)] = 0.01f * float(j); // the whole line in the first band, then one gap of ~79.5
    float moved = 0.f;
    // The movement is summed over 40 passes, so lines bunched this far have enough passes to
    // spread out.
    for (int pass = 0; pass < 40; ++pass)
        moved += g.regularize();
    EXPECT_GT(moved, 0.f);
    // These are the gap bounds observed after spreading. Every time gap and band gap is checked
    // against them, with 1e-4 of slack.
    const float minT = 0.0753228f, maxT = 6.539373f, minB = 0.0630252f, maxB = 4.559767f;
    EXPECT_EQ(t.front(), 0.f);
    EXPECT_EQ(t.back(), 96.f);
    EXPECT_EQ(b.front(), 0.f);
    EXPECT_EQ(b.back(), 80.f);
    for (int i = 1; i < 41; ++i) {
        EXPECT_GE(t[size_t(i)] - t[size_t(i - 1)], minT - 1e-4f) << i;
        EXPECT_LE(t[size_t(i)] - t[size_t(i - 1)], maxT + 1e-4f) << i;
    }
    for (int j = 1; j < 49; ++j) {
        EXPECT_GE(b[size_t(j)] - b[size_t(j - 1)], minB - 1e-4f) << j;
        EXPECT_LE(b[size_t(j)] - b[size_t(j - 1)], maxB + 1e-4f) << j;
    }
    // Once inside the limits nothing moves any more.
    EXPECT_EQ(g.regularize(), 0.f);
}

TEST(GridGram, SparseEndGivesShorterTail) {
    GridGram g;
    // Every line is dense up to position 66, then 5 sparse gaps of 6 (inside the spacing limits).
    auto& v = g.timeLines[0];
    // Index 35 lands on 66 and indices 36..40 on 72..96, so the line still ends at 96.
    for (int i = 0; i <= 35; ++i)
        v[size_t(i)] = float(i) * 66.f / 35.f;
    for (int i = 36; i <= 40; ++i)
        v[size_t(i)] = 66.f + float(i - 35) * 6.f;
    for (size_t k = 1; k < 7; ++k)
        g.timeLines[k] = v;
    g.regularize();
    // The tail starts at index 36, the first sparse point, and tailPos is 67, one past the dense
    // end at 66.
    EXPECT_EQ(g.tailIndex, 36);
    EXPECT_NEAR(g.tailPos, 67.f, 1e-3f);
    for (float d : g.decay)
        EXPECT_EQ(d, 0.f); // the dense part ends well before the last two gaps
}

TEST(GridGram, CopyFromWithAndWithoutMeta) {
    GridGram src;
    src.timeLines[2][5] = 11.f;
    src.regularize();
    src.name = "kick";
    src.enabled = 0;
    src.editCount = 4;

    GridGram dst;
    dst.name = "old";
    const int count = dst.changeCount;
    // copyFrom with false copies the lines and derived fields but keeps the destination's name,
    // enabled and editCount; each copy adds one to the destination's changeCount.
    dst.copyFrom(src, false);
    EXPECT_EQ(dst.timeLines, src.timeLines);
    EXPECT_EQ(dst.bandLines, src.bandLines);
    EXPECT_EQ(dst.perceptualAmp, src.perceptualAmp);
    EXPECT_EQ(dst.tailPos, src.tailPos);
    EXPECT_EQ(dst.tailIndex, src.tailIndex);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(dst.decay[k], src.decay[k]);
    EXPECT_EQ(dst.name, "old");
    EXPECT_EQ(dst.enabled, 1);
    EXPECT_EQ(dst.editCount, 0);
    EXPECT_EQ(dst.changeCount, count + 1);

    dst.copyFrom(src, true);
    EXPECT_EQ(dst.name, "kick");
    EXPECT_EQ(dst.enabled, 0);
    EXPECT_EQ(dst.editCount, 4);
    EXPECT_EQ(dst.changeCount, count + 2);
    EXPECT_EQ(src.changeCount, 1); // the source's counter is not copied

    GridGram self = src;
    const GridGram copy = self;
    // Copying a blob onto itself leaves its data unchanged and still counts one change.
    self.copyFrom(self, true);
    EXPECT_EQ(self.timeLines, copy.timeLines);
    EXPECT_EQ(self.name, copy.name);
    EXPECT_EQ(self.changeCount, copy.changeCount + 1);
}

TEST(GridGram, ClearVectorizeFromVector) {
    GridGram g;
    g.timeLines[1][3] = 30.f;
    g.name = "x";
    g.enabled = 0;
    // clear resets the lines but leaves name and enabled untouched.
    g.clear();
    EXPECT_EQ(g.name, "x");
    EXPECT_EQ(g.enabled, 0);
    const auto v = g.vectorize();
    ASSERT_EQ(v.size(), 568u);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(v[size_t(i)], 2.4f * float(i + 1), 1e-4f) << i;
    EXPECT_NEAR(v[280], 80.f / 48.f, 1e-5f);
    EXPECT_EQ(v.back(), 80.f);

    GridGram h;
    h.timeLines[0][0] = 3.f;
    // After fromVector the start point reads 0 again despite the stray 3, and the round trip
    // through vectorize is exact.
    h.fromVector(v);
    EXPECT_EQ(h.timeLines[0][0], 0.f);
    EXPECT_EQ(h.vectorize(), v);

    // A short vector fills what it holds and never reads beyond it.
    GridGram s;
    s.fromVector(std::vector<float>(10, 1.f));
    EXPECT_EQ(s.timeLines[0].back(), 96.f);
}

TEST(GridGram, TimeUnits) {
    int nt = 0, nb = 0;
    // getGridSize writes the number of points per time line (41) and per band line (49) through
    // its references.
    GridGram::getGridSize(nt, nb);
    EXPECT_EQ(nt, 41);
    EXPECT_EQ(nb, 49);
    // One position unit is about 0.5876 s, and at 689.0625 frames per second that is about 404.9
    // frames.
    EXPECT_NEAR(GridGram::unitPosToSecond(1.f), 0.5876f, 1e-4f);
    EXPECT_NEAR(GridGram::unitPosToSecond(1.f) * 689.0625f, 404.9f, 0.05f);
    // At the low end, positions map straight to frames: grid position 10 (10/96 of a unit) is 10
    // frames.
    EXPECT_NEAR(GridGram::unitPosToSecond(10.f / 96.f), 10.f / 689.0625f, 1e-7f);
    // Both pieces of the time rule meet at position 25.
    EXPECT_NEAR(GridGram::gridPosToFrames(25.f), 25.f, 1e-3f);
    // Converting units to seconds and back gives grid position 96u on both sides of the meeting
    // point at 25.
    for (float u : {0.f, 0.05f, 0.2f, 25.f / 96.f, 0.3f, 0.5f, 0.9f, 1.f})
        EXPECT_NEAR(GridGram::secondToGridPos(GridGram::unitPosToSecond(u)), 96.f * u, 2e-4f) << u;
}

TEST(GridGram, BandTable) {
    // There are 80 band frequencies, from 24 Hz up to 20000 Hz.
    EXPECT_EQ(PulGarConstants::k_bandHz[0], 24.f);
    EXPECT_EQ(PulGarConstants::k_bandHz[79], 20000.f);
    // Consecutive differences grow by a constant factor.
    for (int k = 2; k < 80; ++k) {
        const float r = (PulGarConstants::k_bandHz[k] - PulGarConstants::k_bandHz[k - 1]) /
                        (PulGarConstants::k_bandHz[k - 1] - PulGarConstants::k_bandHz[k - 2]);
        EXPECT_NEAR(r, 1.057044f, 2e-4f) << k;
    }
    // kCoord0 is the (band, time) extent of positions, and kGrid0 holds the point counts in the
    // same order.
    EXPECT_EQ(kCoord0, V2(80.f, 96.f));
    EXPECT_EQ(kGrid0, V2(49.f, 41.f));
}

TEST(GridGram, PcmHash) {
    // The expected values match folding each sample as h = 33h + 32768x from h = 0: {1} gives
    // 32768 and {1, -0.5} gives 33*32768 - 16384. Empty and NaN inputs give 0.
    EXPECT_EQ(getPcmHash({}), 0u);
    EXPECT_EQ(getPcmHash({1.f}), 32768u);
    EXPECT_EQ(getPcmHash({1.f, -0.5f}), 33u * 32768u - 16384u);
    EXPECT_EQ(getPcmHash({NAN}), 0u);
}

} // namespace
