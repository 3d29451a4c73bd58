#pragma once
// Four-wide blocks for moving lanes between separate arrays and the interleaved layout of vector
// code that runs one array per lane (element q of array i at stride q + i); the eight-wide blocks
// are in LaneMathAvx2.h, the loops over them in LaneInterleave.inl.

#include <emmintrin.h>

#include "foundation/LaneMath.h"

namespace lanes
{

// Four floats of each of four arrays, transposed: element q + j of src[i] to
// out[stride (q + j) + i], and back.
__attribute__((always_inline)) inline void interleaveBlock(F4, const float* const* src, int q, int stride,
                                                           float* out)
{
    __m128 r0 = _mm_loadu_ps(src[0] + q), r1 = _mm_loadu_ps(src[1] + q);
    __m128 r2 = _mm_loadu_ps(src[2] + q), r3 = _mm_loadu_ps(src[3] + q);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out + stride * q, r0);
    _mm_storeu_ps(out + stride * (q + 1), r1);
    _mm_storeu_ps(out + stride * (q + 2), r2);
    _mm_storeu_ps(out + stride * (q + 3), r3);
}

__attribute__((always_inline)) inline void deinterleaveBlock(F4, const float* in, int q, int stride,
                                                             float* const* dst)
{
    __m128 r0 = _mm_loadu_ps(in + stride * q), r1 = _mm_loadu_ps(in + stride * (q + 1));
    __m128 r2 = _mm_loadu_ps(in + stride * (q + 2)), r3 = _mm_loadu_ps(in + stride * (q + 3));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(dst[0] + q, r0);
    _mm_storeu_ps(dst[1] + q, r1);
    _mm_storeu_ps(dst[2] + q, r2);
    _mm_storeu_ps(dst[3] + q, r3);
}

} // namespace lanes
