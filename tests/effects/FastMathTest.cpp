/*
 * Pins the fast math helpers to fixed numbers: the ends of the power-of-two table, two constants,
 * stated values, the worst approximation error over an octave and over a wide range, and the
 * results for infinite, NaN, negative and zero arguments. The four-lane versions must then give
 * bit for bit what the scalar helpers give, for every tested value in every lane.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "effects/FastMath.h"
#include "effects/FastMathLanes.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Entry i holds 2^(i-127), with index 0 giving 0 and 255 giving infinity. So 127 gives 1, 130
// gives 2^3 = 8, and 1 gives the smallest normal float.
TEST(FastMath, TableEnds)
{
    EXPECT_EQ(kPow2Tab_AddToMult[127], 1.0f);
    EXPECT_EQ(kPow2Tab_AddToMult[0], 0.0f);
    EXPECT_EQ(kPow2Tab_AddToMult[255], kInf);
    EXPECT_EQ(kPow2Tab_AddToMult[1], FLT_MIN); // 2^-126
    EXPECT_EQ(kPow2Tab_AddToMult[254], std::ldexp(1.0f, 127));
    EXPECT_EQ(kPow2Tab_AddToMult[130], 8.0f);
}

// Exact equality pins both constants to the bit, so any change to their rounding shows up here.
TEST(FastMath, Constants)
{
    EXPECT_EQ(k_dB_to_log2Amp, 0.16609639f);
    EXPECT_EQ(k_dB_to_amp_exponent, 0.11512925f);
}

TEST(FastMath, StatedValues)
{
    struct Row { float got, want, tol; };
    // Each got is computed when the array is built, and tol is an absolute tolerance, where 0
    // demands the exact value. fastLog2(1) is not zero, so these rows state what the polynomial
    // gives in float, not the true logarithms.
    const Row rows[] = {
        {fastLog2(1.0f), -0.00000017f, 1e-7f}, // float evaluation of the stated polynomial
        {fastLog2(2.0f), 0.99999983f, 2e-7f},
        {fastLog2(0.0001f), -13.2878f, 1e-4f},
        {fastExp2(0.5f), 1.41421f, 1e-5f},
        {fastDbToAmp(6.0f), 1.99526f, 1e-5f},
        {fastDbToAmp(-15.0f), 0.177828f, 1e-6f},
        {fastExpNeg(0.2f * k_dB_to_amp_exponent), 0.977239f, 1e-6f},
        {fastExpNeg(5.0f * k_dB_to_amp_exponent), 0.568183f, 1e-6f},
        {saturate(1.0f), 0.75f, 0.0f},
        {saturate(3.0f), 0.975f, 1e-7f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(r.got, r.want, r.tol);
    // fastExp2 must be exact at whole arguments, 0, 1 and -3 included.
    EXPECT_EQ(fastExp2(0.0f), 1.0f);
    EXPECT_EQ(fastExp2(1.0f), 2.0f);
    EXPECT_EQ(fastExp2(-3.0f), 0.125f);
    // onePoleCoef gives 1 at 0, exactly 2/3 at 1 and close to 1/1000 at 1000.
    EXPECT_EQ(onePoleCoef(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(onePoleCoef(1.0f), 2.0f / 3.0f);
    EXPECT_NEAR(onePoleCoef(1000.0f), 1.0f / 1000.0f, 1e-6f);
}

TEST(FastMath, ApproximationErrors)
{
    // Over one octave, where neither the argument nor the exponent adds rounding of its own.
    double worstLog = 0.0, worstExp = 0.0, worstWide = 0.0;
    // 8192 steps cover m in [1, 2) and y in [-3, -2). The log error is absolute, the exp error
    // relative to the true value.
    for (int j = 0; j < 8192; ++j)
    {
        const float m = 1.0f + (float)j / 8192.0f;
        worstLog = std::max(worstLog, std::fabs((double)fastLog2(m) - std::log2((double)m)));
        const float y = -3.0f + (float)j / 8192.0f;
        worstExp = std::max(worstExp, std::fabs((double)fastExp2(y) / std::exp2((double)y) - 1.0));
    }
    // A geometric sweep with steps of 0.07 percent from 1e-4 to 1e4, about 26000 points, must stay
    // almost within the one-octave log bound.
    for (float x = 1e-4f; x < 1e4f; x *= 1.0007f)
        worstWide = std::max(worstWide, std::fabs((double)fastLog2(x) - std::log2((double)x)));
    EXPECT_LT(worstLog, 0.000131);
    EXPECT_LT(worstExp, 0.0000057);
    EXPECT_LT(worstWide, 0.000132);
}

TEST(FastMath, OutOfRangeArgumentsStayInsideTheTable)
{
    // Arguments the compressors meet after a non-finite or negative level: no read outside the
    // table (the sanitizer build checks), underflow to 0 below and overflow to infinity above.
    EXPECT_EQ(fastExp2(-127.5f), 0.0f);
    EXPECT_EQ(fastExp2(-128.5f), 0.0f);
    EXPECT_EQ(fastExp2(-1e30f), 0.0f);
    EXPECT_EQ(fastExp2(-kInf), 0.0f);
    // NaN goes to 0, like the far negative side.
    EXPECT_EQ(fastExp2(kNaN), 0.0f);
    EXPECT_EQ(fastExp2(128.5f), kInf);
    EXPECT_EQ(fastExp2(1e30f), kInf);
    EXPECT_EQ(fastExp2(kInf), kInf);
    // For each awkward level, fastLog2 must be finite, and a gain built from it and clamped to at
    // most 0 before the exponent must stay finite.
    for (float x : {kInf, kNaN, -1.0f, -kInf, 0.0f, -0.0f, FLT_MAX})
    {
        const float lg = fastLog2(x);
        EXPECT_TRUE(std::isfinite(lg)) << x;
        EXPECT_GE(fastExp2(-lg), 0.0f) << x;
        EXPECT_TRUE(std::isfinite(fastExp2(std::min(12.0f - lg, 0.0f) * 0.6666666f))) << x;
    }
}

TEST(FastMath, SaturateIsOddBoundedAndAlwaysFinite)
{
    // The sweep grows by 1.37 a step from 1e-6 to 1e30, about 260 points, checking oddness, a
    // magnitude of at most 1 and a positive result for positive input.
    EXPECT_EQ(saturate(0.0f), 0.0f);
    for (float x = 1e-6f; x < 1e30f; x *= 1.37f)
    {
        const float y = saturate(x);
        EXPECT_EQ(saturate(-x), -y) << x;
        EXPECT_LE(std::fabs(y), 1.0f) << x;
        EXPECT_GT(y, 0.0f) << x;
    }
    // Infinities and the largest floats map exactly to plus or minus 1 and NaN to 0, so a
    // non-finite sample never passes through.
    const float rows[][2] = {{kInf, 1.0f}, {-kInf, -1.0f}, {FLT_MAX, 1.0f}, {-FLT_MAX, -1.0f},
                             {1e13f, 1.0f}, {1e20f, 1.0f}, {kNaN, 0.0f}};
    for (const auto& r : rows)
        EXPECT_EQ(saturate(r[0]), r[1]) << r[0];
    // Below the identity at 0.5, yet within 1e-8 of it at 1e-4.
    EXPECT_LT(saturate(0.5f), 0.5f);
    EXPECT_NEAR(saturate(1e-4f), 1e-4f, 1e-8f); // slope 1 at 0
}

TEST(FastMath, SoftMinIsMinOutsideTheKneeAndNeverAbove)
{
    struct Row { float a, b, k; };
    // In each row the inputs are at least k apart (0.2 and 0.9 exactly 0.7), and there softMin
    // must equal the plain min.
    const Row apart[] = {{1.0f, 3.0f, 2.0f}, {3.0f, 1.0f, 0.5f}, {-2.0f, 2.0f, 1.0f}, {0.2f, 0.9f, 0.7f}};
    for (const Row& r : apart)
        EXPECT_EQ(softMin(r.a, r.b, r.k), std::min(r.a, r.b));
    EXPECT_FLOAT_EQ(softMin(1.0f, 1.0f, 1.0f), 0.75f); // the deepest point of the knee: k/4 below
    // Across the knee the result never exceeds the plain min.
    for (float a = 0.0f; a < 2.0f; a += 0.01f)
        EXPECT_LE(softMin(a, 1.0f, 0.4f), std::min(a, 1.0f));
}

TEST(FastMath, SoftMinIsFiniteForEveryInput)
{
    // All 512 combinations of finite, extreme, infinite and NaN arguments must give a finite
    // result.
    const float vals[] = {0.0f, 1.0f, -1.0f, FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN};
    for (float a : vals)
        for (float b : vals)
            for (float k : vals)
                EXPECT_TRUE(std::isfinite(softMin(a, b, k))) << a << " " << b << " " << k;
    // A non-finite a yields b, and a zero knee yields the plain min.
    EXPECT_EQ(softMin(kInf, 0.5f, 0.1f), 0.5f);
    EXPECT_EQ(softMin(kNaN, 0.5f, 0.1f), 0.5f);
    EXPECT_EQ(softMin(0.5f, 0.5f, 0.0f), 0.5f);
}

} // namespace

TEST(FastMathLanes, EveryLaneGivesTheScalarBits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1e-4f, 0.5f, -0.75f, 1.0f, 2.0f, 3.3f, -7.0f,
                            1e30f, -1e30f, FLT_MAX, -FLT_MAX, inf, -inf, nan, -nan, 126.9f, 127.0f, 128.5f,
                            300.0f, -126.5f, -127.0f, -200.0f, 254.99f, 1e-38f};
    // One overloaded name fills both pointers, and the pointer types pick the scalar or the
    // four-lane overload.
    struct Row
    {
        const char* name;
        float (*scalar)(float);
        lanes::F4 (*lane)(lanes::F4);
    };
    const Row rows[] = {
        {"finiteOrZero", fastlanes::finiteOrZero, fastlanes::finiteOrZero},
        {"fastLog2", fastlanes::fastLog2, fastlanes::fastLog2},
        {"fastExp2", fastlanes::fastExp2, fastlanes::fastExp2},
        {"saturate", fastlanes::saturate, fastlanes::saturate},
    };
    const int count = (int)(sizeof values / sizeof values[0]);
    for (const Row& r : rows)
        for (int i = 0; i < count; ++i) // each value in every lane
        {
            // Aligned to 16 bytes for the four-lane load and store. The rotation by i puts each
            // value in every lane position over the loop.
            alignas(16) float x[4], y[4];
            for (int j = 0; j < 4; ++j)
                x[j] = values[(i + j) % count];
            lanes::store(y, r.lane(lanes::load<lanes::F4>(x)));
            for (int j = 0; j < 4; ++j)
            {
                const float want = r.scalar(x[j]);
                // memcmp compares bits, so a NaN result must match as NaN and a -0 must stay -0,
                // which EXPECT_EQ on floats would not check.
                EXPECT_EQ(std::memcmp(&y[j], &want, sizeof want), 0) << r.name << "(" << x[j] << ") lane " << j;
            }
        }
}
