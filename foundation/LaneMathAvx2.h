/*
 * Gives the eight-lane type F8 the same set of overloads that LaneMath.h gives float and F4, so
 * the loops templated over the lane type compile unchanged at width eight. Most operations map
 * one-for-one onto an AVX or AVX2 instruction. Where a plain instruction would differ from the
 * scalar result in some bits (max, min, floor), the F4 recipe is repeated with ordered
 * comparisons. AVX shuffles and unpacks work inside each 128-bit half, so the gathers, the complex
 * loads and stores and the 8×8 transpose add cross-half permutes to put elements back in order.
 */
#pragma once
// Eight float lanes (F8) in one AVX2 register, beside LaneMath.h's float and F4. Only code
// compiled for AVX2 may include this, and only processors that have it may run that code
// (VectorPath.h). No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
#include <immintrin.h>

#include "foundation/LaneMath.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace lanes
{
// kWidth is the step of the templated loops; a default-constructed F8 is all zeros, like F4.
struct F8
{
    static constexpr int kWidth = 8;
    __m256 v;
    F8() : v(_mm256_setzero_ps()) {}
    F8(__m256 x) : v(x) {}
    explicit F8(float x) : v(_mm256_set1_ps(x)) {}
};
inline F8 operator+(F8 a, F8 b) { return _mm256_add_ps(a.v, b.v); }
inline F8 operator-(F8 a, F8 b) { return _mm256_sub_ps(a.v, b.v); }
inline F8 operator*(F8 a, F8 b) { return _mm256_mul_ps(a.v, b.v); }
inline F8 operator/(F8 a, F8 b) { return _mm256_div_ps(a.v, b.v); }
template <> inline F8 load<F8>(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, F8 x) { _mm256_storeu_ps(p, x.v); }
// Operands are swapped as in the F4 versions, so each lane equals what std::max or std::min
// returns for the same pair.
inline F8 vmax(F8 a, F8 b) { return _mm256_max_ps(b.v, a.v); }
inline F8 vmin(F8 a, F8 b) { return _mm256_min_ps(b.v, a.v); }
inline F8 vabs(F8 a) { return _mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
inline F8 vsqrt(F8 a) { return _mm256_sqrt_ps(a.v); }
inline F8 vneg(F8 a) { return _mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u))); }
inline F8 vsq(F8 a) { return a * a; }
// The same steps as the F4 vfloor. The ordered comparisons (_OQ) are false for NaN, as SSE's cmpgt
// and cmpge are. Worked lanes: -1.5 truncates to -1, which is above -1.5, so 1 is subtracted to
// give -2. -0.5 truncates to 0, steps down to -1, and OR-ing the sign bit keeps it -1. -0.0 gives
// 0 and then gets its sign back as -0. 2^24 passes the whole test and is returned as is.
inline F8 vfloor(F8 a)
{
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u));
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a.v));
    __m256 f = _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, a.v, _CMP_GT_OQ), _mm256_set1_ps(1.f)));
    f = _mm256_or_ps(f, _mm256_and_ps(a.v, sign));
    const __m256 whole = _mm256_cmp_ps(_mm256_andnot_ps(sign, a.v), _mm256_set1_ps(8388608.f), _CMP_GE_OQ);
    return _mm256_or_ps(_mm256_and_ps(whole, a.v), _mm256_andnot_ps(whole, f));
}
// cvttps gives the integer-indefinite value for lanes outside the int range, hence the range
// precondition.
inline F8 vtrunc(F8 a) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(a.v)); }
// blendv chooses by each mask lane's sign bit. Comparison results are all ones or all zeros per
// lane, so this matches the and/andnot select of F4.
inline F8 vselect(F8 mask, F8 a, F8 b) { return _mm256_blendv_ps(b.v, a.v, mask.v); }
inline F8 vgreater(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ); }
inline F8 vgreaterEqual(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ); }
inline F8 vand(F8 a, F8 b) { return _mm256_and_ps(a.v, b.v); }
// movemask packs the eight sign bits into bits 0..7.
inline bool anyTrue(F8 mask) { return _mm256_movemask_ps(mask.v) != 0; }
inline float firstLane(F8 a) { return _mm256_cvtss_f32(a.v); }
// Lane 7 sits in the upper 128-bit half: that half is extracted, then its element 3 is moved to
// the bottom.
inline float lastLane(F8 a)
{
    const __m128 h = _mm256_extractf128_ps(a.v, 1);
    return _mm_cvtss_f32(_mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 3, 3, 3)));
}
// The lowest set bit of the inverted mask is the first false lane. Mask 0b00000111 inverts to
// ...11111000, so the result is 3. With all eight lanes true, bit 8 of the inverted 32-bit value
// is set, so the result is 8 and ctz never sees zero.
inline int leadingTrue(F8 mask) { return __builtin_ctz(~(unsigned)_mm256_movemask_ps(mask.v)); }
inline void storeTruncated(int* p, F8 x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvttps_epi32(x.v)); }
template <> inline F8 loadInts<F8>(const int* p) { return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
template <> inline F8 gather<F8>(const float* V, const int* idx)
{
    // Element loads: the gather instruction is slower than eight loads on several processors.
    return _mm256_setr_ps(V[idx[0]], V[idx[1]], V[idx[2]], V[idx[3]], V[idx[4]], V[idx[5]], V[idx[6]], V[idx[7]]);
}
// A table of 16 is two registers: each lane picks from both and keeps the one its index is in.
template <> inline F8 gather16<F8>(const float* V, const int* idx)
{
    // permutevar uses only the low three bits of each index. So lo holds V[i & 7] and hi holds V[8
    // + (i & 7)], and lanes whose index exceeds 7 keep hi. For index 11, lo is V[3] and hi is
    // V[11], and hi is kept. All 16 floats are read, whatever the indices.
    const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx));
    const __m256 lo = _mm256_permutevar8x32_ps(_mm256_loadu_ps(V), i);
    const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(V + 8), i);
    return _mm256_blendv_ps(lo, hi, _mm256_castsi256_ps(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(7))));
}
// Eight neighbouring bins read bands close together: when their bands lie within eight
// values of the first one, one load and two permutes pick them; otherwise lane by lane.
__attribute__((always_inline)) inline void gatherPair(const float* V, const int* idx, F8& lo, F8& hi)
{
    // d is each index minus the first. A lane is outside when d is negative or above 6, because
    // its pair needs d + 1 ≤ 7 to stay inside the eight loaded values.
    const int base = idx[0];
    const __m256i d = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx)), _mm256_set1_epi32(base));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), d), _mm256_cmpgt_epi32(d, _mm256_set1_epi32(6)));
    // base ≤ 72 keeps V[base..base+7] inside the 80 values. testz is true only when no lane is
    // outside. Example: indices 10,10,11,12,12,13,15,16 give d from 0 to 6 and take this path.
    if (base >= 0 && base <= 72 && _mm256_testz_si256(outside, outside))
    {
        const __m256 w = _mm256_loadu_ps(V + base);
        // With every d in 0..6, lo lane j is V[base + d_j] and hi lane j is V[base + d_j + 1], the
        // same values the element loads below give.
        lo = _mm256_permutevar8x32_ps(w, d);
        hi = _mm256_permutevar8x32_ps(w, _mm256_add_epi32(d, _mm256_set1_epi32(1)));
        return;
    }
    // Any other spread of indices falls back to sixteen element loads.
    lo = gather<F8>(V, idx);
    hi = gather<F8>(V + 1, idx);
}
inline void storeComplex(float* p, F8 re, F8 im)
{
    // Unpack works per half: lo holds re0 im0 re1 im1 | re4 im4 re5 im5 and hi holds re2 im2 re3
    // im3 | re6 im6 re7 im7. 0x20 joins the low halves (pairs 0 to 3) and 0x31 the high halves
    // (pairs 4 to 7), so 16 floats are written in order.
    const __m256 lo = _mm256_unpacklo_ps(re.v, im.v), hi = _mm256_unpackhi_ps(re.v, im.v);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
inline void loadComplex(const float* p, F8& re, F8& im)
{
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // Per half, the shuffles give r = re0 re1 re4 re5 | re2 re3 re6 re7, and likewise for im.
    // Permuting the 64-bit pairs as 0, 2, 1, 3 restores re0 through re7.
    const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight rows of eight floats transposed in registers.
__attribute__((always_inline)) inline void transpose8(__m256& r0, __m256& r1, __m256& r2, __m256& r3, __m256& r4,
                                                      __m256& r5, __m256& r6, __m256& r7)
{
    // Unpack interleaves rows two at a time within each half, and the shuffles then build
    // four-element column pieces from rows 0 to 3 and rows 4 to 7. Afterwards row j holds element
    // j of every original row.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    // 0x20 joins low halves (columns 0 to 3) and 0x31 joins high halves (columns 4 to 7).
    r0 = _mm256_permute2f128_ps(u0, u4, 0x20);
    r1 = _mm256_permute2f128_ps(u1, u5, 0x20);
    r2 = _mm256_permute2f128_ps(u2, u6, 0x20);
    r3 = _mm256_permute2f128_ps(u3, u7, 0x20);
    r4 = _mm256_permute2f128_ps(u0, u4, 0x31);
    r5 = _mm256_permute2f128_ps(u1, u5, 0x31);
    r6 = _mm256_permute2f128_ps(u2, u6, 0x31);
    r7 = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight floats of each of eight arrays: element q + j of src[i] to out[stride (q + j) + i], and back.
__attribute__((always_inline)) inline void interleaveBlock(F8, const float* const* src, int q, int stride,
                                                           float* out)
{
    // Reads eight floats from each of the eight arrays starting at q. Element q + 5 of src[3], for
    // example, lands at out[stride (q + 5) + 3]. Each store writes eight floats at one stride
    // step.
    __m256 r0 = _mm256_loadu_ps(src[0] + q), r1 = _mm256_loadu_ps(src[1] + q);
    __m256 r2 = _mm256_loadu_ps(src[2] + q), r3 = _mm256_loadu_ps(src[3] + q);
    __m256 r4 = _mm256_loadu_ps(src[4] + q), r5 = _mm256_loadu_ps(src[5] + q);
    __m256 r6 = _mm256_loadu_ps(src[6] + q), r7 = _mm256_loadu_ps(src[7] + q);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    float* o = out + stride * q;
    _mm256_storeu_ps(o, r0);
    _mm256_storeu_ps(o + stride, r1);
    _mm256_storeu_ps(o + 2 * stride, r2);
    _mm256_storeu_ps(o + 3 * stride, r3);
    _mm256_storeu_ps(o + 4 * stride, r4);
    _mm256_storeu_ps(o + 5 * stride, r5);
    _mm256_storeu_ps(o + 6 * stride, r6);
    _mm256_storeu_ps(o + 7 * stride, r7);
}

__attribute__((always_inline)) inline void deinterleaveBlock(F8, const float* in, int q, int stride,
                                                             float* const* dst)
{
    // The inverse of interleaveBlock: eight strided rows are transposed back into the eight arrays
    // at q.
    const float* p = in + stride * q;
    __m256 r0 = _mm256_loadu_ps(p), r1 = _mm256_loadu_ps(p + stride);
    __m256 r2 = _mm256_loadu_ps(p + 2 * stride), r3 = _mm256_loadu_ps(p + 3 * stride);
    __m256 r4 = _mm256_loadu_ps(p + 4 * stride), r5 = _mm256_loadu_ps(p + 5 * stride);
    __m256 r6 = _mm256_loadu_ps(p + 6 * stride), r7 = _mm256_loadu_ps(p + 7 * stride);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    _mm256_storeu_ps(dst[0] + q, r0);
    _mm256_storeu_ps(dst[1] + q, r1);
    _mm256_storeu_ps(dst[2] + q, r2);
    _mm256_storeu_ps(dst[3] + q, r3);
    _mm256_storeu_ps(dst[4] + q, r4);
    _mm256_storeu_ps(dst[5] + q, r5);
    _mm256_storeu_ps(dst[6] + q, r6);
    _mm256_storeu_ps(dst[7] + q, r7);
}
} // namespace lanes

#include "platform/accelerate/TargetAvx2End.h"
