#pragma once

// Fast log2/exp2/decibel maths and the soft curves of the dynamics and saturation effects.
// The effects' sound is defined by these approximations (coefficients and evaluation order),
// not by the exact library functions. All functions are pure: any thread.

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Multiplier for adding (i - 127) to a float's exponent: 2^(i - 127) for i = 1..254, with 0 and
// +infinity at the ends so that an out-of-range exponent underflows or overflows. Built from the
// exponent bits directly, so it is a constant table, ready before any static initialiser runs.
inline constexpr std::array<float, 256> kPow2Tab_AddToMult = [] {
    std::array<float, 256> tab{};
    for (uint32_t i = 0; i < 256; ++i)
        tab[i] = std::bit_cast<float>(i << 23);
    return tab;
}();

inline constexpr float k_dB_to_log2Amp = 0.16609639f;      // log2(10)/20
inline constexpr float k_dB_to_amp_exponent = 0.11512925f; // ln(10)/20

// log2 of x > 0: exponent plus a quartic in the mantissa (error below 0.00013). Finite for every
// input (infinity, NaN and negative numbers give large values, never NaN).
inline float fastLog2(float x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = (float)((int)(bits >> 23) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return e + ((((-0.08193954f * m + 0.64802337f) * m - 2.1291816f) * m + 4.080474f) * m - 2.5173764f);
}

// 2^y for -127 <= y < 129. Outside that range (and for NaN) the table index is clamped, so the
// result is 0 below and +infinity above instead of a read outside the table.
inline float fastExp2(float y)
{
    float t = y + 127.0f;
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t > 255.0f)
        t = 255.0f;
    const int i = (int)t;
    const float f = t - (float)i;
    return ((((0.013686472f * f + 0.051752277f) * f + 0.2415656f) * f + 0.69299567f) * f + 1.0f) *
           kPow2Tab_AddToMult[(size_t)i];
}

// Amplitude of d decibels.
inline float fastDbToAmp(float d)
{
    return fastExp2(d * k_dB_to_log2Amp);
}

// Rational approximation of e^(-x) for x >= 0.
inline float fastExpNeg(float x)
{
    const float x2 = x * x;
    return 1.0f / (1.0f + x + 0.5f * x2 + 0.17f * (x2 * x2));
}

// Smoothing factor of a one-pole follower with a time constant of t samples (1 at t = 0, ~1/t large).
inline float onePoleCoef(float t)
{
    const float t2 = t * t;
    return 1.0f - t2 / (1.0f + t + t2);
}

// Odd soft saturation, slope 1 at 0, bounded by +-1. Where the rational form overflows (|x| beyond
// about 7e12) it has reached +-1 anyway; NaN gives 0, so the result is finite for every input.
inline float saturate(float x)
{
    const float a = std::fabs(x);
    const float p = (a + 1.0f) * a + 1.0f;
    const float r = x * p / (p * a + 1.0f);
    if (r == r)
        return r;
    return x != x ? 0.0f : std::copysign(1.0f, x);
}

// Smooth minimum of a and b with knee width k > 0: min(a, b) when they differ by k or more,
// never above it. Non-finite arguments fall back to the smaller finite argument (0 when none),
// so the result is always finite.
inline float softMin(float a, float b, float k)
{
    const float lo = a < b ? a : b;
    float d = k - std::fabs(a - b);
    d = d > 0.0f ? d : 0.0f;
    const float r = lo - d * d * 0.25f / k;
    if (std::fabs(r) <= FLT_MAX)
        return r;
    if (a != a)
        a = b;
    if (b != b)
        b = a;
    if (a != a)
        return 0.0f;
    const float m = a < b ? a : b;
    return m < -FLT_MAX ? -FLT_MAX : (m > FLT_MAX ? FLT_MAX : m);
}
