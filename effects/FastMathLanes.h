#pragma once

// FastMath.h's curves four lanes at a time: each lane does the scalar function's operations in
// its order, so a lane's result is the scalar result bit for bit. The float overloads are the
// scalar functions, so one loop body serves vectors and the remainder. Any thread.

#include <emmintrin.h>

#include <cfloat>
#include <cmath>

#include "effects/FastMath.h"
#include "foundation/LaneMath.h"

namespace fastlanes
{

using lanes::F4;

inline float finiteOrZero(float x) { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }
inline float fastLog2(float x) { return ::fastLog2(x); }
inline float fastExp2(float y) { return ::fastExp2(y); }
inline float saturate(float x) { return ::saturate(x); }

// body(T(), i) over [0, n): four lanes at a time, then single floats.
template <class Body> inline void forLanes(int n, Body&& body)
{
    int i = 0;
    for (; i + F4::kWidth <= n; i += F4::kWidth)
        body(F4(), i);
    for (; i < n; ++i)
        body(0.0f, i);
}

#include "effects/FastMathCurves.inl"

inline F4 bitsOf(__m128i x) { return _mm_castsi128_ps(x); }

// A non-finite lane counts as silence.
inline F4 finiteOrZero(F4 x)
{
    const __m128 finite = _mm_cmple_ps(lanes::vabs(x).v, _mm_set1_ps(FLT_MAX)); // false for NaN
    return _mm_and_ps(finite, x.v);
}

inline F4 fastLog2(F4 x)
{
    const __m128i bits = _mm_castps_si128(x.v);
    const F4 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const F4 m = bitsOf(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    return log2Of(e, m);
}

inline F4 fastExp2(F4 y)
{
    F4 t = y + F4(127.0f);
    const __m128 inside = _mm_cmpge_ps(t.v, _mm_setzero_ps()); // false for NaN
    const __m128 over = _mm_cmpgt_ps(t.v, _mm_set1_ps(255.0f));
    t = _mm_or_ps(_mm_and_ps(over, _mm_set1_ps(255.0f)), _mm_andnot_ps(over, t.v));
    t = _mm_and_ps(inside, t.v);
    const __m128i i = _mm_cvttps_epi32(t.v);
    const F4 f = t - F4(_mm_cvtepi32_ps(i));
    // kPow2Tab_AddToMult[i] is the float whose bits are i << 23.
    const F4 scale = bitsOf(_mm_slli_epi32(i, 23));
    return exp2Of(f, scale);
}

inline F4 saturate(F4 x)
{
    const F4 a = lanes::vabs(x);
    const F4 r = saturateRatio(x, a);
    // Where r is NaN: 0 for a NaN x, else +-1 by the sign of x.
    const __m128 sign = _mm_and_ps(x.v, _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u)));
    const __m128 unit = _mm_andnot_ps(_mm_cmpunord_ps(x.v, x.v), _mm_or_ps(sign, _mm_set1_ps(1.0f)));
    const __m128 ok = _mm_cmpord_ps(r.v, r.v);
    return _mm_or_ps(_mm_and_ps(ok, r.v), _mm_andnot_ps(ok, unit));
}

} // namespace fastlanes
