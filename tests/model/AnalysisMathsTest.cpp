/*
 * Checks the numeric helpers of AnalysisMaths on cases whose answers can be worked out by hand.
 * They cover the weighted smoother, the smooth factorisation of a matrix, the spectral floor of
 * spectrumAA and knot fitting with weightedLinearSegments. They also cover monotonize, lookups
 * that interpolate and extrapolate linearly, softClip, reductions and spectrum format conversions.
 * A Matrix is a vector of rows. Where an axis is passed, 0 works across rows (sum then gives one
 * value per column) and 1 works along each row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "model/AnalysisMaths.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

// Builds a rows x cols matrix with every entry set to v.
Matrix filled(int rows, int cols, float v)
{
    return Matrix(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(cols), v));
}

// A smooth positive time x band energy surface like a decaying drum hit.
Matrix hitSurface(int rows, int cols)
{
    // Each entry is e^(-0.05 i) * (1 + 0.5 sin(0.2 j)) + 0.01. That is a time factor times a band
    // factor plus a small floor, so every entry is at least 0.01 and the surface is close to a
    // product of two factors. For example, entry (0, 0) is 1.01.
    Matrix m = filled(rows, cols, 0.f);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m[i][j] = std::exp(-0.05f * float(i)) * (1.f + 0.5f * std::sin(0.2f * float(j))) + 0.01f;
    return m;
}

TEST(MatrixWeightedSmoother, HugeWeightsGiveTheObservations)
{
    // X = weight x value; with very large weights the smoother returns the values unchanged.
    const float w = 1e12f;
    const std::vector<float> values = {1.f, -2.f, 3.5f, 0.25f, 7.f};
    // Each axis lays the series out in the direction that axis smooths: one row for axis 1, one
    // column for axis 0.
    for (int axis : {0, 1}) {
        Matrix X, W;
        if (axis == 1) {
            X = {{}};
            W = {{}};
            for (float v : values) {
                X[0].push_back(w * v);
                W[0].push_back(w);
            }
        } else {
            for (float v : values) {
                X.push_back({w * v});
                W.push_back({w});
            }
        }
        Matrix out = X;
        matrixWeightedSmoother(X, W, out, axis);
        for (size_t t = 0; t < values.size(); ++t) {
            const float got = axis == 1 ? out[0][t] : out[t][0];
            // The tolerance is absolute, so even the value 7 must come back within 1e-4.
            EXPECT_NEAR(got, values[t], 1e-4f) << "axis " << axis << " t " << t;
        }
    }
}

TEST(MatrixWeightedSmoother, SingleEntryIsItsOwnEstimate)
{
    const Matrix X = {{6.f}};
    const Matrix W = {{2.f}};
    for (int axis : {0, 1}) {
        Matrix out = {{0.f}};
        matrixWeightedSmoother(X, W, out, axis);
        // With a single entry there is nothing to smooth over. The estimate is X / W = 6 / 2 = 3
        // on both axes.
        EXPECT_FLOAT_EQ(out[0][0], 3.f);
    }
}

TEST(MatrixWeightedSmoother, SmallWeightsSmoothTowardsTheMean)
{
    // A lone spike of information with small weights spreads over its neighbours.
    Matrix X = {{0.f, 0.f, 1.f, 0.f, 0.f}};
    Matrix W = {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f}};
    Matrix out = X;
    matrixWeightedSmoother(X, W, out, 1);
    // Bins 1 and 3 start with a raw estimate of 0, so rising above it shows the spike spread out.
    // The centre stays the largest value.
    EXPECT_GT(out[0][1], 0.f);
    EXPECT_GT(out[0][3], 0.f);
    EXPECT_LT(out[0][2], 10.f); // far below the raw value 1 / 0.1
    EXPECT_GT(out[0][2], out[0][1]);
    EXPECT_EQ(W[0][0], 0.1f); // weights are not changed
}

TEST(MatrixSmoothFactorize, ApproximatesAndRestoresTheMatrix)
{
    Matrix M = hitSurface(96, 80);
    const Matrix original = M;
    Matrix A, B;
    const float cost = matrixSmoothFactorize(M, A, B, 0.005f);
    EXPECT_TRUE(std::isfinite(cost));
    ASSERT_EQ(A.size(), 96u);
    ASSERT_EQ(B.size(), 96u);
    double err = 0, energy = 0;
    for (int i = 0; i < 96; ++i)
        for (int j = 0; j < 80; ++j) {
            // M must come back equal to the input within a relative 1e-5.
            EXPECT_NEAR(M[i][j], original[i][j], 1e-5f * original[i][j]);
            // A and B are compared entry by entry: the product A[i][j] * B[i][j] against the
            // original. err / energy is the relative squared error, and every factor entry must be
            // positive.
            const double d = double(A[i][j]) * B[i][j] - original[i][j];
            err += d * d;
            energy += double(original[i][j]) * original[i][j];
            EXPECT_GT(A[i][j], 0.f);
            EXPECT_GT(B[i][j], 0.f);
        }
    // A separable surface is approximated closely by the product of the two factors.
    EXPECT_LT(err / energy, 0.01);
}

TEST(MatrixSmoothFactorize, LambdaZeroLeavesTheMatrixUntouched)
{
    Matrix M = hitSurface(12, 10);
    const Matrix original = M;
    Matrix A, B;
    // With lambda 0, M must stay exactly equal, and A is still given M's 12 x 10 shape.
    matrixSmoothFactorize(M, A, B, 0.f);
    EXPECT_EQ(M, original);
    EXPECT_EQ(A.size(), 12u);
    EXPECT_EQ(A[0].size(), 10u);
}

TEST(MatrixSmoothFactorize, ShortRowsOfTheCallerAreWidened)
{
    Matrix M = hitSurface(4, 6);
    // A and B are given the right number of rows but empty rows. The call must size each row to
    // M's 6 columns.
    Matrix A(4), B(4); // right row count, rows of length 0
    matrixSmoothFactorize(M, A, B, 0.01f);
    for (const auto& row : A)
        EXPECT_EQ(row.size(), 6u);
    for (const auto& row : B)
        EXPECT_EQ(row.size(), 6u);
}

TEST(SumByAxis, ColumnsAndRows)
{
    const Matrix M = {{1.f, 2.f, 3.f}, {4.f, 5.f, 6.f}};
    // Axis 0 gives column sums (1 + 4, 2 + 5, 3 + 6) and axis 1 gives row sums. An axis of 7 gives
    // the same result as 1.
    EXPECT_EQ(sum(M, 0), (std::vector<float>{5.f, 7.f, 9.f}));
    EXPECT_EQ(sum(M, 1), (std::vector<float>{6.f, 15.f}));
    EXPECT_EQ(sum(M, 7), (std::vector<float>{6.f, 15.f}));
}

TEST(SpectrumAA, FlatSpectrumLosesItsFloorShare)
{
    std::vector<float> P(129, 4.f);
    std::vector<std::complex<float>> S(129, {2.f, -1.f});
    spectrumAA(P, &S);
    // (1 - (0.002 + 5e-8))^4 of the level, and the amplitude by the square root of that.
    const double keep = std::pow(1.0 - 0.00200005, 4.0);
    for (size_t k = 0; k < P.size(); ++k) {
        EXPECT_NEAR(P[k], 4.0 * keep, 1e-5) << k;
        EXPECT_NEAR(S[k].real(), 2.0 * std::sqrt(keep), 1e-5);
        EXPECT_NEAR(S[k].imag(), -1.0 * std::sqrt(keep), 1e-5);
    }
}

TEST(SpectrumAA, BinsUnderTheLocalFloorVanish)
{
    std::vector<float> P(64, 1.f);
    P[30] = 1e-4f; // far below 0.002 of the level around it
    std::vector<std::complex<float>> S(64, {1.f, 1.f});
    spectrumAA(P, &S);
    // The bin goes to exactly zero in both P and S, while a bin away from it keeps almost all of
    // its level.
    EXPECT_EQ(P[30], 0.f);
    EXPECT_EQ(S[30], std::complex<float>(0.f, 0.f));
    EXPECT_GT(P[10], 0.99f);
}

TEST(SpectrumAA, PeaksPassAndEdgeCases)
{
    std::vector<float> P(32, 1e-6f);
    P[16] = 1.f;
    // S may be null. A single peak over a floor of 1e-6 keeps nearly all its power.
    spectrumAA(P, nullptr);
    EXPECT_GT(P[16], 0.99f);
    std::vector<float> one = {5.f};
    // A one-bin spectrum loses the same share as a flat one, and an empty one stays empty.
    spectrumAA(one, nullptr);
    EXPECT_NEAR(one[0], 5.0 * std::pow(1.0 - 0.00200005, 4.0), 1e-5);
    std::vector<float> none;
    spectrumAA(none, nullptr);
    EXPECT_TRUE(none.empty());
}

TEST(WeightedLinearSegments, KnotCountsAndConstants)
{
    struct Row {
        int n;
        int knots;
    } rows[] = {{49, 7}, {41, 6}, {8, 1}, {9, 2}, {1, 1}};
    for (const Row& r : rows) {
        const std::vector<float> y(static_cast<size_t>(r.n), 3.25f), w(static_cast<size_t>(r.n), 1.5f);
        const std::vector<float> k = weightedLinearSegments(y, w, 8, 0.33f);
        ASSERT_EQ(int(k.size()), r.knots) << r.n;
        for (float v : k)
            EXPECT_NEAR(v, 3.25f, 1e-5f) << r.n;
    }
}

TEST(WeightedLinearSegments, LinesThroughTheKnotsAreKept)
{
    // Samples on a straight line: without the ridge the knots at samples 0, 8, .., 48 lie on
    // it; the ridge keeps them nearer the local weighted means (the end knots most).
    std::vector<float> y(49), w(49, 1.f);
    for (int i = 0; i < 49; ++i)
        y[i] = 2.f + 0.5f * float(i);
    const std::vector<float> exact = weightedLinearSegments(y, w, 8, 0.f);
    const std::vector<float> ridge = weightedLinearSegments(y, w, 8, 0.33f);
    ASSERT_EQ(exact.size(), 7u);
    for (int j = 0; j < 7; ++j) {
        EXPECT_NEAR(exact[j], 2.f + 0.5f * float(8 * j), 1e-3f) << j;
        EXPECT_NEAR(ridge[j], 2.f + 0.5f * float(8 * j), 0.35f) << j;
    }
    // The line rises, so pulling the end knots toward their local means lifts the first and lowers
    // the last.
    EXPECT_GT(ridge[0], exact[0]);
    EXPECT_LT(ridge[6], exact[6]);
}

TEST(WeightedLinearSegments, WeightsPullTheFit)
{
    // One heavily weighted sample at a knot decides that knot.
    std::vector<float> y(17, 0.f), w(17, 1.f);
    y[8] = 10.f;
    w[8] = 1e6f;
    const std::vector<float> k = weightedLinearSegments(y, w, 8, 0.33f);
    // 17 samples give knots at samples 0, 8 and 16, so k[1] sits on the heavy sample 8.
    ASSERT_EQ(k.size(), 3u);
    EXPECT_NEAR(k[1], 10.f, 0.01f);
}

TEST(Monotonize, Table)
{
    struct Row {
        std::vector<float> in;
        float minStep;
        std::vector<float> out;
    } rows[] = {
        {{0.f, 1.f, 2.f, 3.f}, 0.5f, {0.f, 1.f, 2.f, 3.f}},       // already rising enough
        {{0.f, 0.f, 0.f, 3.f}, 1.f, {-1.f, 0.f, 1.f, 3.f}},       // a flat run is spread apart
        {{5.f}, 1.f, {5.f}},                                       // too short
        {{0.f, 2.f, 1.f, 4.f}, 0.5f, {0.f, 1.25f, 1.75f, 4.f}},    // a dip is evened out
    };
    for (const Row& r : rows) {
        std::vector<float> v = r.in;
        // Flat runs and dips are pooled and spread about their mean by minStep. The dip 2, 1 has
        // mean 1.5 and becomes 1.25, 1.75. The flat 0, 0, 0 becomes -1, 0, 1, so the first value
        // can move.
        monotonize(v, r.minStep);
        ASSERT_EQ(v.size(), r.out.size());
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_FLOAT_EQ(v[i], r.out[i]) << i;
        // In every row the last value is left as it was.
        EXPECT_EQ(v.back(), r.in.back());
    }
}

TEST(Utilities, Lookups)
{
    const std::vector<float> v = {0.f, 10.f, 30.f};
    struct Row {
        float x, y;
    } rows[] = {{0.f, 0.f}, {0.5f, 5.f}, {1.5f, 20.f}, {2.f, 30.f}, {3.f, 50.f}, {-1.f, -10.f}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(linLookup(v, r.x), r.y) << r.x;
    EXPECT_FLOAT_EQ(linLookupUnsafe(v, 1.25f), 15.f);
    // Far out, 1e30 still extrapolates with the last slope of 20, with no clamp.
    EXPECT_FLOAT_EQ(linLookup(v, 1e30f), 30.f + (1e30f - 2.f) * 20.f);

    const Matrix M = {{0.f, 1.f}, {10.f, 11.f}, {20.f, 21.f}};
    EXPECT_FLOAT_EQ(lookup2D(M, 0.5f, 0.5f), 5.5f);
    EXPECT_FLOAT_EQ(lookup2D(M, V2(0.5f, 1.5f)), 15.5f); // V2 is (column, row)
    // Here 15 comes from rows 1 and 2, plus a quarter of the column step of 1. So the float
    // overloads take the row first, the reverse of V2.
    EXPECT_FLOAT_EQ(lookup2dUnsafe(M, 1.5f, 0.25f), 15.25f);
    EXPECT_FLOAT_EQ(lookup2D(M, 3.f, 0.f), 30.f); // extrapolates
}

TEST(Utilities, SoftClipTable)
{
    struct Row {
        float x, out;
    } rows[] = {
        {-5.f, 0.f},        // below lo - k
        {-0.2f, 0.f},       // at lo - k
        {0.f, 0.05f},       // k^2 / 4k at the limit
        {0.5f, 0.5f},       // between the knees
        {1.f, 0.95f},
        {1.2f, 1.f},
        {9.f, 1.f},
    };
    // Below lo - k the result is lo, above hi + k it is hi, and between the knees it is x. The
    // upper knee mirrors the lower one, so 1 gives 1 - 0.05 = 0.95.
    for (const Row& r : rows)
        EXPECT_NEAR(softClip(r.x, 0.f, 1.f, 0.2f), r.out, 1e-6f) << r.x;
    EXPECT_EQ(softClip(-3.f, 0.f, 1.f, 0.f), 0.f); // no knee: a hard clip, never 0/0
    EXPECT_EQ(softClip(0.3f, 0.f, 1.f, 0.f), 0.3f);
}

TEST(Utilities, ReverseLookupAndReductions)
{
    const float a[] = {1.f, 2.f, 4.f, 8.f, 16.f};
    // reverseLookup returns the fractional index at which a value falls in the ascending array.
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(reverseLookup(a, 5, a[j]), float(j), 1e-6f) << j;
    // 3 lies halfway between 2 (index 1) and 4 (index 2), so the result is 1.5.
    EXPECT_NEAR(reverseLookup(a, 5, 3.f), 1.5f, 1e-6f);
    EXPECT_NEAR(reverseLookup(a, 5, 16.f), 4.f, 1e-6f);

    EXPECT_EQ(sum(std::vector<float>{}), 0.f);
    EXPECT_EQ(mean(std::vector<float>{1.f, 2.f, 6.f}), 3.f);
    EXPECT_EQ(sum(Matrix{{1.f, 2.f}, {3.f, 4.f}}), 10.f);
    EXPECT_EQ(sum(Matrix{}), 0.f);
    EXPECT_EQ(sum(Matrix{{}}), 0.f);
    // A matrix mean averages all entries: (1 + 2 + 3 + 6) / 4 = 3.
    EXPECT_EQ(mean(Matrix{{1.f, 2.f}, {3.f, 6.f}}), 3.f);
    Matrix s = {{1.f, -2.f}};
    scale(s, 3.f);
    EXPECT_EQ(s, (Matrix{{3.f, -6.f}}));

    float buf[4] = {9.f, 9.f, 9.f, 9.f};
    set(buf, 3, 1.f);
    EXPECT_EQ(buf[2], 1.f);
    // set writes only the first count entries. A count of -1 writes nothing, so buf[0] keeps its
    // 1.
    EXPECT_EQ(buf[3], 9.f);
    set(buf, -1, 0.f);
    EXPECT_EQ(buf[0], 1.f);

    // linspace includes both ends. A count of 0 or less gives an empty vector, and a count of 1
    // gives just the start.
    EXPECT_EQ(linspace(0.f, 1.f, 5), (std::vector<float>{0.f, 0.25f, 0.5f, 0.75f, 1.f}));
    EXPECT_TRUE(linspace(0.f, 1.f, 0).empty());
    EXPECT_TRUE(linspace(0.f, 1.f, -3).empty());
    EXPECT_EQ(linspace(2.f, 5.f, 1), std::vector<float>{2.f});
}

TEST(Utilities, SpectrumConversions)
{
    const std::vector<std::complex<float>> c = {{3.f, 4.f}, {1.f, -1.f}};
    std::vector<float> mags;
    vcSquare(c, mags);
    // Each element becomes its squared magnitude, for example 3² + 4² = 25.
    EXPECT_EQ(mags, (std::vector<float>{25.f, 2.f}));

    // N = 8: reals r0..r3, then the Nyquist value, then imaginaries of bins 1..3.
    const std::vector<float> split = {10.f, 1.f, 2.f, 3.f, 99.f, -1.f, -2.f, -3.f};
    std::vector<std::complex<float>> out;
    // Returns N/2 = 4 and writes N/2 + 1 = 5 bins. Bins 0 and 4 are real. Bin 2 takes its real
    // part from index 2 and its imaginary part from index 6.
    EXPECT_EQ(splitCToC(split, out), 4);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], std::complex<float>(10.f, 0.f));
    EXPECT_EQ(out[2], std::complex<float>(2.f, -2.f));
    EXPECT_EQ(out[4], std::complex<float>(99.f, 0.f));
}

} // namespace
