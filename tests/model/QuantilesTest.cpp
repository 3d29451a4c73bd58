/*
 * Checks the quantile model against hand-worked cases. A QuantState is reset over one or two
 * ascending knot lines and a mix. It then answers cumulative queries (getCDF, getCDFmix,
 * getCDFdmix), where each knot passed adds one and positions between knots interpolate linearly.
 * histogramToQuantiles and quantilesToHistogram convert between bin masses and knot positions; the
 * tests hold the second to the bits of differenced getCDF values. getQuantiles2d and
 * matrixTranspose are checked on small matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/VectorPath.h"
#include "model/QuantState.h"
#include "model/Quantiles.h"

namespace {

// Knots sit at 0, g, 2g, and so on, so the expected CDF at x is x/g; with n 41 and g 2.4 the last
// knot is at 96.
std::vector<float> evenLine(int n, float g) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(i) * g;
    return v;
}

TEST(QuantState, ConstructedState) {
    QuantState s;
    // Before any reset the state holds these markers rather than a position on a line.
    EXPECT_EQ(s.segment, -1);
    EXPECT_EQ(s.mix, -1.f);
    EXPECT_EQ(s.cdfStart, 0.f);
}

TEST(QuantState, EvenLineIsLinear) {
    for (float g : {1.f, 2.4f, 0.5f}) {
        const auto v = evenLine(41, g);
        QuantState s;
        s.reset(v.data(), v.data(), 41, 0.f);
        for (int k = 0; k <= 40; ++k) {
            // Knot k lies at k*g, so the CDF there must be k; the quarter point checks linear
            // interpolation inside the segment.
            EXPECT_NEAR(s.getCDF(float(k) * g), float(k), 1e-4f) << g << " " << k;
            if (k < 40) {
                EXPECT_NEAR(s.getCDF((float(k) + 0.25f) * g), float(k) + 0.25f, 1e-4f);
            }
        }
    }
}

TEST(QuantState, BeforeStartLeavesStateAlone) {
    std::vector<float> v = evenLine(10, 1.f);
    for (float& x : v)
        x += 2.f; // line starts at 2
    QuantState s;
    s.reset(v.data(), v.data(), 10, 0.f);
    // A copy taken before the queries shows that a position before the first knot moves neither
    // segment nor segStart.
    const QuantState before = s;
    EXPECT_EQ(s.getCDF(1.f), 0.f);
    EXPECT_EQ(s.getCDFdmix(1.9f, 0.f), 0.f);
    EXPECT_EQ(s.segment, before.segment);
    EXPECT_EQ(s.segStart, before.segStart);
    // The mixing query tests against position 0 instead.
    EXPECT_EQ(s.getCDFmix(-0.1f, 0.f), 0.f);
    // Position 1 lies past 0 but before the first knot at 2, so only this query counts it.
    EXPECT_NE(s.getCDFmix(1.f, 0.f), 0.f);
}

TEST(QuantState, LeadOutExtrapolatesAndSegmentStaysBounded) {
    const auto v = evenLine(5, 1.f);
    QuantState s;
    s.reset(v.data(), v.data(), 5, 0.f);
    // Past the last knot at 4 the value keeps the last segment's slope of one per unit, while
    // segment stops at 4, the final knot index.
    EXPECT_NEAR(s.getCDF(4.f), 4.f, 1e-5f);
    EXPECT_NEAR(s.getCDF(6.f), 6.f, 1e-4f);
    EXPECT_NEAR(s.getCDF(100.f), 100.f, 1e-3f);
    EXPECT_EQ(s.segment, 4);
}

TEST(QuantState, DmixIncrementStaysWithinTwo) {
    // Uneven, mixed lines.
    std::vector<float> a = {0.f, 0.1f, 0.3f, 5.f, 5.2f, 12.f, 12.1f, 20.f};
    std::vector<float> b = {0.f, 3.f, 3.05f, 3.1f, 9.f, 9.5f, 15.f, 20.f};
    for (float m : {0.f, 0.3f, 1.f}) {
        QuantState s;
        s.reset(a.data(), b.data(), 8, m);
        float prev = 0.f;
        // Steps of 0.05 run past 20, the last knot of both lines, so lead-out is covered for each
        // mix of 0, 0.3 and 1.
        for (float x = 0.f; x < 25.f; x += 0.05f) {
            const float c = s.getCDFdmix(x, m);
            EXPECT_GE(c, s.cdfStart);
            EXPECT_LE(c, s.cdfStart + 2.f);
            // Values must not fall as x grows, allowing 1e-4 for rounding.
            EXPECT_GE(c, prev - 1e-4f);
            prev = c;
        }
    }
}

TEST(QuantState, SetLinesKeepsPosition) {
    const auto v = evenLine(41, 2.4f);
    const auto w = v; // a newer copy of the same blob
    QuantState s;
    s.reset(v.data(), v.data(), 41, 0.f);
    const float c1 = s.getCDFdmix(30.f, 0.f);
    const int seg = s.segment;
    // A null second line makes both pointers take the first line's new address, as the two
    // EXPECT_EQ checks show.
    s.setLines(w.data(), nullptr);
    EXPECT_EQ(s.lineA, w.data());
    EXPECT_EQ(s.lineB, w.data());
    EXPECT_EQ(s.segment, seg);
    // One unit further along knots 2.4 apart adds 1/2.4, about 0.4167.
    EXPECT_NEAR(s.getCDFdmix(31.f, 0.f) - c1, 1.f / 2.4f, 1e-4f);
}

TEST(QuantState, LineOfOneKnotReadsNothingBeyondIt) {
    float one[1] = {3.f};
    QuantState s;
    s.reset(one, one, 1, 0.f);
    EXPECT_EQ(s.getCDF(5.f), 0.f);
    EXPECT_EQ(s.getCDFdmix(5.f, 0.5f), 0.f);
    // The output is prefilled with 9 so that the zeros below prove every bin was written.
    float out[4] = {9.f, 9.f, 9.f, 9.f};
    quantilesToHistogram(one, 1, out, 4, 1.f, 0.f, 1.f, 0.f);
    for (float x : out)
        EXPECT_EQ(x, 0.f);
}

TEST(Quantiles, UniformHistogram) {
    std::vector<float> h(80, 2.f);
    std::vector<float> q(49);
    // Total mass 80 × 2 = 160 split into 48 gaps gives a step of 160/48, about 3.33, and knot i at
    // i × 80/48.
    const float step = histogramToQuantiles(h.data(), 80, q.data(), 49, 0.f);
    EXPECT_NEAR(step, 160.f / 48.f, 1e-5f);
    EXPECT_EQ(q.back(), 80.f);
    for (int i = 0; i < 49; ++i)
        EXPECT_NEAR(q[size_t(i)], float(i) * 80.f / 48.f, 2e-4f) << i;
}

TEST(Quantiles, LeadingEmptyBins) {
    std::vector<float> h = {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    std::vector<float> q(6);
    histogramToQuantiles(h.data(), 8, q.data(), 6, 0.f);
    // The first three bins are empty, so the first quantile lands at 3, where mass begins.
    EXPECT_EQ(q.front(), 3.f);
    EXPECT_EQ(q.back(), 8.f);
    for (size_t i = 1; i < q.size(); ++i)
        EXPECT_GE(q[i], q[i - 1]);
    std::vector<float> one(1);
    histogramToQuantiles(h.data(), 8, one.data(), 1, 0.f);
    // A single requested quantile takes the end of the histogram, 8.
    EXPECT_EQ(one[0], 8.f);
}

TEST(Quantiles, HistogramOfQuantilesSumsToSteps) {
    // Positions are measured from the line's start, which is 0 for every line of the system.
    const std::vector<float> q = {0.f, 1.f, 1.5f, 5.f, 7.f, 13.f};
    std::vector<float> out(20);
    // Bins of width 1 from -3 cover [-3, 17) with step 2, and the call returns 2.
    EXPECT_EQ(quantilesToHistogram(q.data(), 6, out.data(), 20, 2.f, -3.f, 1.f, 0.f), 2.f);
    float sum = 0.f;
    for (float x : out)
        sum += x;
    QuantState s;
    s.reset(q.data(), q.data(), 6, 0.f);
    // The CDF at -3 is 0, so the bins must sum to the step times the CDF at the range's end.
    EXPECT_NEAR(sum, 2.f * s.getCDF(17.f), 1e-4f);
    // Bins entirely before the first position receive nothing.
    EXPECT_EQ(out[0], 0.f);
    EXPECT_EQ(out[1], 0.f);
    EXPECT_EQ(out[2], 0.f);
    EXPECT_GT(out[3], 0.f);
}

// The histogram gives the bits of the streaming CDF it stands for, bin by bin, for lists of
// every length up to and past its direct limit, with repeated positions, and for ranges that
// start before, inside and past the positions; on every vector path.
TEST(Quantiles, HistogramMatchesTheStreamingCdfBitForBit) {
    forEachVectorPath([](VectorPath path) {
        uint32_t r = 99u;
        auto unit = [&r] {
            // A linear congruential generator; the top 24 bits over 2^24 give values in [0, 1).
            r = r * 1664525u + 1013904223u;
            return float(r >> 8) / 16777216.f;
        };
        for (int nq : {2, 3, 4, 5, 9, 49, 50, 128, 129, 200})
            for (int trial = 0; trial < 6; ++trial) {
                std::vector<float> q((size_t)nq);
                // Odd trials start the positions at 0, even ones somewhat below it.
                float x = trial % 2 ? 0.f : -2.f * unit();
                for (float& v : q) {
                    // About 15% of steps are zero; the product of two draws skews the remaining
                    // gaps toward small ones.
                    x += unit() < 0.15f ? 0.f : 3.f * unit() * unit(); // some positions repeat
                    v = x;
                }
                // The range starts anywhere from -0.3 to 0.7 of the final position, so it can
                // begin before or inside the knots; width runs from 0.05 to 1.55.
                const float x0 = (unit() - 0.3f) * x, width = 0.05f + unit() * 1.5f;
                const int nbins = 1 + int(unit() * 90.f);
                std::vector<float> got((size_t)nbins);
                quantilesToHistogram(q.data(), nq, got.data(), nbins, 1.5f, x0, width, 0.f);
                QuantState st;
                st.reset(q.data(), q.data(), nq, 0.f);
                float lo = st.getCDF(x0);
                for (int i = 0; i < nbins; ++i) {
                    const float hi = st.getCDF(x0 + float(i + 1) * width);
                    const float want = 1.5f * (hi - lo);
                    // Bits, not values: a first gap of 0 makes both sides NaN.
                    ASSERT_EQ(std::memcmp(&got[size_t(i)], &want, sizeof want), 0)
                        << got[size_t(i)] << " vs " << want << ", nq " << nq << " trial " << trial << " bin " << i
                        << " path " << int(path);
                    // Each bin's upper CDF becomes the next bin's lower one, the same chain of
                    // values the histogram must reproduce.
                    lo = hi;
                }
            }
    });
}

TEST(Quantiles, RoundTripHistogramQuantilesHistogram) {
    std::vector<float> h(40);
    for (int i = 0; i < 40; ++i)
        h[size_t(i)] = 1.f + std::sin(float(i) * 0.3f) * 0.5f;
    std::vector<float> q(41);
    const float step = histogramToQuantiles(h.data(), 40, q.data(), 41, 0.f);
    std::vector<float> back(40);
    quantilesToHistogram(q.data(), 41, back.data(), 40, step, 0.f, 1.f, 0.f);
    // The two bins at each end are left out of the comparison.
    for (int i = 2; i < 38; ++i)
        EXPECT_NEAR(back[size_t(i)], h[size_t(i)], 0.12f) << i;
}

TEST(Quantiles, Grid2dOfConstantMatrix) {
    const int R = 96, C = 80;
    std::vector<std::vector<float>> A(R, std::vector<float>(C, 1.f));
    std::vector<std::vector<float>> Y(41, std::vector<float>(49)), X(41, std::vector<float>(49));
    getQuantiles2d(A, A, Y, X);
    for (int k = 0; k < 41; ++k)
        for (int l = 0; l < 49; ++l) {
            // In a constant 96 × 80 matrix, row quantile k falls at k × 96/40 and column quantile
            // l at l × 80/48, whatever the other index.
            EXPECT_NEAR(Y[size_t(k)][size_t(l)], float(k) * 96.f / 40.f, 0.05f) << k << "," << l;
            EXPECT_NEAR(X[size_t(k)][size_t(l)], float(l) * 80.f / 48.f, 0.05f) << k << "," << l;
        }
}

TEST(Quantiles, Transpose) {
    const std::vector<std::vector<float>> M = {{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}};
    const auto T = matrixTranspose(M);
    ASSERT_EQ(T.size(), 3u);
    EXPECT_EQ(T[0], (std::vector<float>{1.f, 4.f}));
    EXPECT_EQ(T[2], (std::vector<float>{3.f, 6.f}));
    // A single empty row and no rows both transpose to an empty matrix.
    EXPECT_TRUE(matrixTranspose({{}}).empty());
    EXPECT_TRUE(matrixTranspose({}).empty());
}

} // namespace
