#pragma once

// FastMathLanes.h's curves eight lanes at a time (AVX2), with the same bits as the scalar
// functions lane by lane. Only code compiled for AVX2 may include this (VectorPath.h).

#include "effects/FastMathLanes.h"
#include "foundation/LaneMathAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace fastlanes
{

using lanes::F8;

namespace wide
{
#include "effects/FastMathCurves.inl"
} // namespace wide

inline F8 bitsOf(__m256i x) { return _mm256_castsi256_ps(x); }

inline F8 finiteOrZero(F8 x)
{
    const __m256 finite = _mm256_cmp_ps(lanes::vabs(x).v, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ); // false for NaN
    return _mm256_and_ps(finite, x.v);
}

inline F8 fastLog2(F8 x)
{
    const __m256i bits = _mm256_castps_si256(x.v);
    const F8 e = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const F8 m = bitsOf(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    return wide::log2Of(e, m);
}

inline F8 fastExp2(F8 y)
{
    F8 t = y + F8(127.0f);
    const __m256 inside = _mm256_cmp_ps(t.v, _mm256_setzero_ps(), _CMP_GE_OQ); // false for NaN
    const __m256 over = _mm256_cmp_ps(t.v, _mm256_set1_ps(255.0f), _CMP_GT_OQ);
    t = _mm256_blendv_ps(t.v, _mm256_set1_ps(255.0f), over);
    t = _mm256_and_ps(inside, t.v);
    const __m256i i = _mm256_cvttps_epi32(t.v);
    const F8 f = t - F8(_mm256_cvtepi32_ps(i));
    // kPow2Tab_AddToMult[i] is the float whose bits are i << 23.
    return wide::exp2Of(f, bitsOf(_mm256_slli_epi32(i, 23)));
}

inline F8 saturate(F8 x)
{
    const F8 a = lanes::vabs(x);
    const F8 r = wide::saturateRatio(x, a);
    // Where r is NaN: 0 for a NaN x, else +-1 by the sign of x.
    const __m256 sign = _mm256_and_ps(x.v, _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u)));
    const __m256 unit =
        _mm256_andnot_ps(_mm256_cmp_ps(x.v, x.v, _CMP_UNORD_Q), _mm256_or_ps(sign, _mm256_set1_ps(1.0f)));
    return _mm256_blendv_ps(unit, r.v, _mm256_cmp_ps(r.v, r.v, _CMP_ORD_Q));
}

} // namespace fastlanes

#include "platform/accelerate/TargetAvx2End.h"
