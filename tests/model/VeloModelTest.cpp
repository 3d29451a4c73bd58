/*
 * Checks the built-in velocity tables in kVelos: the model order, some measured values that must
 * hold exactly, and limits on every row. The helpers read one flat row as 12 gains, then 20-point
 * warp lines, then 20-point offset lines. Row 3 must be neutral, and rows 1 and 2 must lie between
 * rows 0 and 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/VeloModel.h"

namespace {

const float* gains(int model, int row) { return kVelos[model].rows[row]; }
// Seven 20-point warp lines follow the 12 gains, filling floats 12 to 151.
const float* warp(int model, int row, int line) { return kVelos[model].rows[row] + 12 + 20 * line; }
// Offset lines begin at float 152, just past the seventh warp line.
const float* offsets(int model, int row, int line) { return kVelos[model].rows[row] + 152 + 20 * line; }

TEST(VeloModel, NamesInIndexOrder) {
    const char* names[] = {"Kick", "Snare", "Tom", "Hihat Closed", "Hihat Open", "Crash", "Piano"};
    for (int m = 0; m < kNumVeloModels; ++m)
        EXPECT_STREQ(kVelos[m].name, names[m]);
    // getVeloData must return a pointer into the table itself.
    EXPECT_EQ(getVeloData(2), &kVelos[2]);
}

TEST(VeloModel, MeasuredRowsHoldExactly) {
    const float kick0[12] = {1.496f, 1.306f, 1.183f, 1.118f, 0.965f, 0.749f, 0.598f, 0.531f, 0.528f, 0.592f, 0.754f, 0.952f};
    const float kick4[12] = {0.903f, 0.969f, 1.047f, 1.077f, 1.058f, 1.017f, 0.982f, 0.982f, 0.987f, 0.993f, 0.998f, 0.989f};
    const float piano0[12] = {1.842f, 1.661f, 1.343f, 0.993f, 0.664f, 0.468f, 0.408f, 0.491f, 0.814f, 1.486f, 2.387f, 2.96f};
    const float kickWarp[20] = {0.f, 6.13f, 12.02f, 17.88f, 23.86f, 29.03f, 34.39f, 39.41f, 43.9f, 47.74f,
                                52.2f, 56.56f, 60.91f, 65.7f, 70.73f, 75.79f, 80.84f, 85.89f, 90.95f, 96.f};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(gains(0, 0)[i], kick0[i]) << i;
        EXPECT_EQ(gains(0, 4)[i], kick4[i]) << i;
        EXPECT_EQ(gains(6, 0)[i], piano0[i]) << i;
    }
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(warp(0, 0, 0)[p], kickWarp[p]) << p;
    const float* o = offsets(0, 0, 5);
    // The fifth offset line of the first kick row peaks at point 9, at 9.68.
    EXPECT_EQ(*std::max_element(o, o + 20), 9.68f);
    EXPECT_EQ(o[9], 9.68f);
}

TEST(VeloModel, NeutralRowAndLayoutLimits) {
    for (int m = 0; m < kNumVeloModels; ++m) {
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(gains(m, 3)[i], 1.f);
        for (int k = 0; k < 7; ++k)
            for (int p = 0; p < 20; ++p)
                EXPECT_NEAR(warp(m, 3, k)[p], float(p) * 96.f / 19.f, 1e-3f);
        for (int r = 0; r < 6; ++r)
            for (int p = 0; p < 20; ++p)
                EXPECT_LE(std::fabs(offsets(m, 3, r)[p]), 0.55f);
        // Rows 0 to 4 must have positive gains, warps rising strictly from 0 to about 96, and
        // offsets pinned to 0 at both ends.
        for (int row = 0; row < 5; ++row) {
            for (int i = 0; i < 12; ++i)
                EXPECT_GT(gains(m, row)[i], 0.f);
            for (int k = 0; k < 7; ++k) {
                const float* w = warp(m, row, k);
                EXPECT_EQ(w[0], 0.f);
                EXPECT_NEAR(w[19], 96.f, 0.1f);
                for (int p = 1; p < 20; ++p)
                    EXPECT_GT(w[p], w[p - 1]) << m << " row " << row << " line " << k;
            }
            for (int r = 0; r < 6; ++r) {
                EXPECT_EQ(offsets(m, row, r)[0], 0.f);
                EXPECT_EQ(offsets(m, row, r)[19], 0.f);
            }
        }
    }
}

TEST(VeloModel, MiddleRowsLieBetweenTheirNeighbours) {
    for (int m = 0; m < kNumVeloModels; ++m)
        for (int row = 1; row <= 2; ++row)
            for (int i = 0; i < VeloModel::kRowSize; ++i) {
                // Each entry of rows 1 and 2, across the whole row, must fall within the span of
                // rows 0 and 3, allowing 1e-4.
                const float lo = std::min(kVelos[m].rows[0][i], kVelos[m].rows[3][i]);
                const float hi = std::max(kVelos[m].rows[0][i], kVelos[m].rows[3][i]);
                EXPECT_GE(kVelos[m].rows[row][i], lo - 1e-4f);
                EXPECT_LE(kVelos[m].rows[row][i], hi + 1e-4f);
            }
}

} // namespace
