/*
 * Checks the precomputed tables of PulGarConstants, both against quoted values and against
 * properties the tables must have. The tables are a 256-point analysis window and three per-band
 * filter tables. Each filter table is one flat array plus a size array giving how many entries
 * each of the k_numBands bands holds. A band's entries start at the sum of the sizes before it.
 * Frequencies are compared with k_bandHz using bins of 44100/256 Hz and a frame step of 64
 * samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "model/AnalysisTables.h"

namespace {

using namespace PulGarConstants;

constexpr double kPi = 3.14159265358979323846;

// Offset of band b's entries in a concatenated per-band table.
int offsetOf(const int* sizes, int b)
{
    // For example, band 2 of k_binFilts starts at 4 + 4 = 8.
    return std::accumulate(sizes, sizes + b, 0);
}

TEST(AnalysisWindow, ShapeAndSum)
{
    EXPECT_EQ(k_winAna[0], 0.f);
    EXPECT_NEAR(k_winAna[128], 0.016873647f, 1e-8f);
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += k_winAna[i];
        if (i > 0) {
            // The window mirrors about index 128, with index i matching 256 - i, so index 0 is the
            // only one without a partner.
            EXPECT_EQ(k_winAna[i], k_winAna[256 - i]) << i;
        }
        if (i > 0 && i <= 128) {
            EXPECT_GT(k_winAna[i], k_winAna[i - 1]) << i;
        }
    }
    EXPECT_NEAR(sum, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(k_winAna[1], 1.745115e-06f);
    EXPECT_FLOAT_EQ(k_winAna[100], 0.01450486f);
}

TEST(AnalysisTables, SizesAndTotals)
{
    struct Row {
        const int* sizes;
        size_t total;
        size_t entries;
    } rows[] = {
        {k_binFilts_sizes, 391, k_binFilts.size()},
        {k_subFilts_sizes, 601, k_subFilts.size()},
        {k_nrgFilts_sizes, 563, k_nrgFilts.size()},
    };
    for (const Row& r : rows) {
        // The sizes must add up both to the quoted total and to the array length.
        EXPECT_EQ(size_t(offsetOf(r.sizes, k_numBands)), r.total);
        EXPECT_EQ(r.entries, r.total);
    }
    for (int b = 0; b < k_numBands; ++b) {
        // Bands 0 to 8 hold 4 entries and the rest hold 5: 9 * 4 + 71 * 5 = 391. k_nrgFilts bands
        // below 50 are empty.
        EXPECT_EQ(k_binFilts_sizes[b], b <= 8 ? 4 : 5) << b;
        EXPECT_EQ(k_nrgFilts_sizes[b] == 0, b < 50) << b;
    }
    EXPECT_EQ(k_subFilts_sizes[0], 31);
    EXPECT_EQ(k_subFilts_sizes[41], 4);
    EXPECT_EQ(k_subFilts_sizes[42], 3);
    EXPECT_EQ(k_subFilts_sizes[61], 2);
    EXPECT_EQ(k_subFilts_sizes[62], 1);
    EXPECT_EQ(k_nrgFilts_sizes[50], 9);
    EXPECT_EQ(k_nrgFilts_sizes[78], 34);
    EXPECT_EQ(k_nrgFilts_sizes[79], 31);
}

TEST(BinFilts, QuotedRows)
{
    struct Row {
        int band;
        std::vector<float> entries;
    } rows[] = {
        {0, {0.f, 0.97936f, 0.43227f, 0.00321f}},
        {29, {5.f, 0.31301f, 0.99999f, 0.317f, 0.0f}},
        {79, {115.f, 0.24147f, 0.98937f, 0.39755f, 0.00162f}},
    };
    for (const Row& r : rows) {
        const int at = offsetOf(k_binFilts_sizes, r.band);
        ASSERT_EQ(size_t(k_binFilts_sizes[r.band]), r.entries.size());
        // Each band's first entry is its start bin stored as a float, so it is compared exactly.
        // The weights follow it.
        EXPECT_EQ(k_binFilts[at], r.entries[0]) << r.band;
        // The rows are quoted to five decimals.
        for (size_t i = 1; i < r.entries.size(); ++i)
            EXPECT_NEAR(k_binFilts[at + i], r.entries[i], 6e-6f) << "band " << r.band << " weight " << i;
    }
}

TEST(BinFilts, EveryBandCoversItsCentre)
{
    for (int b = 0; b < k_numBands; ++b) {
        const int at = offsetOf(k_binFilts_sizes, b);
        // Band centre in bins: Hz divided by about 172.27. The start is the bin below
        // floor(centre), clamped at 0.
        const double centre = k_bandHz[b] / (44100.0 / 256.0);
        const int start = int(k_binFilts[at]);
        EXPECT_EQ(start, std::max(0, int(std::floor(centre)) - 1)) << b;
        float sum = 0.f, peak = 0.f;
        for (int i = 1; i < k_binFilts_sizes[b]; ++i) {
            sum += k_binFilts[at + i];
            peak = std::max(peak, k_binFilts[at + i]);
            EXPECT_GE(k_binFilts[at + i], 0.f);
        }
        EXPECT_GE(peak, 0.76f) << b; // the centre lies within half a bin of some bin
        // From band 9 on the weights sum to 1.63.
        if (b >= 9)
            EXPECT_NEAR(sum, 1.63f, 1e-4f) << b;
        else
            EXPECT_LT(sum, 1.63f) << b; // cut at bin 0
    }
}

TEST(SubFilts, QuotedRows)
{
    // Band 62 on: a single tap, the centre gain.
    for (int b = 62; b < k_numBands; ++b) {
        const int at = offsetOf(k_subFilts_sizes, b);
        // Bands 62 and up have one tap each, so the band is a plain real gain.
        EXPECT_NEAR(k_subFilts[at].real(), 0.73017f, 6e-6f) << b;
        EXPECT_EQ(k_subFilts[at].imag(), 0.f);
    }
    // Band 0, quoted to six decimals.
    struct Tap {
        int j;
        float re, im;
    } taps[] = {
        {0, 0.034833f, 0.f},
        {1, 0.033781f, 0.007609f},
        {2, 0.030788f, 0.014610f},
        {30, 0.000075f, -0.000032f},
    };
    ASSERT_EQ(k_subFilts_sizes[0], 31);
    for (const Tap& t : taps) {
        EXPECT_NEAR(k_subFilts[t.j].real(), t.re, 6e-7f) << "tap " << t.j;
        EXPECT_NEAR(k_subFilts[t.j].imag(), t.im, 6e-7f) << "tap " << t.j;
    }
    // Its phase step matches band 0's centre as the frames see it.
    const double nominal = 2.0 * kPi * k_bandHz[0] * 64.0 / 44100.0;
    EXPECT_LT(std::fabs(std::arg(k_subFilts[1]) - nominal), 0.003);
}

TEST(SubFilts, ShapesOfEveryBand)
{
    double prevGain = 2.0;
    for (int b = 0; b < k_numBands; ++b) {
        const int at = offsetOf(k_subFilts_sizes, b);
        const int s = k_subFilts_sizes[b];
        EXPECT_EQ(k_subFilts[at].imag(), 0.f) << b;
        EXPECT_GT(k_subFilts[at].real(), 0.f) << b;
        for (int j = 1; j < s; ++j)
            EXPECT_LE(std::abs(k_subFilts[at + j]), std::abs(k_subFilts[at + j - 1])) << b << " " << j;
        if (s > 1 && b >= 49) {
            // Where the bins are narrower than the band the filter is close to a plain gain.
            EXPECT_LT(std::abs(k_subFilts[at + 1]), 0.02f) << b;
            EXPECT_NEAR(k_subFilts[at].real(), 0.73f, 0.04f) << b;
        }
        if (b <= 48) {
            // The filter passes the band's centre frequency as the frames see it.
            const double nominal = 2.0 * kPi * k_bandHz[b] * 64.0 / 44100.0;
            // remainder wraps the difference into [-π, π], so a step that wrapped past ±π still
            // compares correctly.
            const double dev = std::remainder(std::arg(k_subFilts[at + 1]) - nominal, 2.0 * kPi);
            EXPECT_LT(std::fabs(dev), 0.3) << b;
        }
        // The gain at the band centre: one gain for all but the lowest bands, which ease from
        // band 0's higher gain into it.
        const double centre = 2.0 * kPi * k_bandHz[b] * 64.0 / 44100.0;
        double gain = k_subFilts[at].real();
        for (int m = 1; m < s; ++m)
            gain += 2.0 * (std::complex<double>(k_subFilts[at + m]) * std::polar(1.0, -centre * m)).real();
        // From band 4 on the gain is 0.73017. Bands 0 to 3 lie above it and below 1, and fall band
        // by band. prevGain starts at 2 so that band 0 passes.
        if (b >= 4) {
            EXPECT_NEAR(gain, 0.73017, 1e-5) << b;
        } else {
            EXPECT_GT(gain, 0.73017 + 1e-3) << b;
            EXPECT_LT(gain, 1.0) << b;
            EXPECT_LT(gain, prevGain) << b;
        }
        prevGain = gain;
    }
}

TEST(NrgFilts, QuotedRows)
{
    // Start bins and coefficients, the coefficients quoted to five decimals.
    struct Row {
        int band;
        float start;
        float c;
    } rows[] = {{50, 19.f, 0.48719f}, {52, 22.f, 0.91243f}, {79, 100.f, 0.00963f}};
    for (const Row& r : rows) {
        const int at = offsetOf(k_nrgFilts_sizes, r.band);
        EXPECT_EQ(k_nrgFilts[at], r.start) << r.band;
        // Each band holds its start bin, then a coefficient c, then its weights.
        EXPECT_NEAR(k_nrgFilts[at + 1], r.c, 6e-6f) << r.band;
    }
    // Bands 55 to 57 have a coefficient of exactly 0.
    for (int b = 55; b <= 57; ++b)
        EXPECT_EQ(k_nrgFilts[offsetOf(k_nrgFilts_sizes, b) + 1], 0.f) << b;

    // Band 50's weights, quoted to four decimals.
    const float w50[] = {0.f, 0.f, 0.0247f, 0.4631f, 0.1778f, 0.0017f, 0.f};
    const int at50 = offsetOf(k_nrgFilts_sizes, 50);
    ASSERT_EQ(k_nrgFilts_sizes[50], 2 + 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(k_nrgFilts[at50 + 2 + i], w50[i], 6e-5f) << i;

    // Band 79: 29 weights peaking at 0.6272.
    const int at79 = offsetOf(k_nrgFilts_sizes, 79);
    ASSERT_EQ(k_nrgFilts_sizes[79], 2 + 29);
    const float* w79 = &k_nrgFilts[at79 + 2];
    EXPECT_NEAR(*std::max_element(w79, w79 + 29), 0.6272f, 6e-5f);
}

TEST(NrgFilts, EveryBandStaysInsideTheSpectrum)
{
    for (int b = 50; b < k_numBands; ++b) {
        const int at = offsetOf(k_nrgFilts_sizes, b);
        const int n = k_nrgFilts_sizes[b] - 2;
        const int start = int(k_nrgFilts[at]);
        EXPECT_GE(start, 0);
        // A 256-point spectrum has bins 0 to 128, so the last weight must stay below 129.
        EXPECT_LE(start + n, 129) << b;
        const float c = k_nrgFilts[at + 1];
        EXPECT_GE(c, 0.f);
        EXPECT_LE(c, 1.f);
        const double centre = k_bandHz[b] / (44100.0 / 256.0);
        int peak = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(k_nrgFilts[at + 2 + i], 0.f);
            if (k_nrgFilts[at + 2 + i] > k_nrgFilts[at + 2 + peak])
                peak = i;
        }
        // The largest weight must fall within one bin of the band centre.
        EXPECT_LE(std::fabs(start + peak - centre), 1.0) << b;
    }
}

} // namespace
