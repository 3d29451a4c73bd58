#pragma once
// Lane types for element-wise loops: a plain float and four floats in one SSE register (F4);
// LaneMathAvx2.h adds eight (F8) for code compiled for AVX2. The loops are written once as
// templates over the lane type, so a vector and its scalar remainder do the very same IEEE
// operations in the same order: the vector width never changes a bit of the sound. Which width
// runs is chosen at run time (VectorPath.h).

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace lanes
{

struct F4
{
    static constexpr int kWidth = 4;
    __m128 v;
    F4() : v(_mm_setzero_ps()) {}
    F4(__m128 x) : v(x) {}
    explicit F4(float x) : v(_mm_set1_ps(x)) {}
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }

template <class T> inline T load(const float* p);
template <> inline float load<float>(const float* p) { return *p; }
template <> inline F4 load<F4>(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, float x) { *p = x; }
inline void store(float* p, F4 x) { _mm_storeu_ps(p, x.v); }

// std::max(a, b) is (a < b) ? b : a, which _mm_max_ps gives with its operands swapped; the
// same holds for std::min. Zero signs and NaNs then come out as in the scalar code.
inline float vmax(float a, float b) { return std::max(a, b); }
inline F4 vmax(F4 a, F4 b) { return _mm_max_ps(b.v, a.v); }
inline float vmin(float a, float b) { return std::min(a, b); }
inline F4 vmin(F4 a, F4 b) { return _mm_min_ps(b.v, a.v); }
inline float vabs(float a) { return std::fabs(a); }
inline F4 vabs(F4 a) { return _mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
inline float vsqrt(float a) { return std::sqrt(a); }
inline F4 vsqrt(F4 a) { return _mm_sqrt_ps(a.v); }
inline float vneg(float a) { return -a; }
inline F4 vneg(F4 a) { return _mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u))); }
inline float vsq(float a) { return a * a; }
inline F4 vsq(F4 a) { return a * a; }
inline float vfloor(float a) { return std::floor(a); }
// floor as std::floor computes it: truncate, step down where that rose above x, keep the sign
// of x (floor(-0) is -0), and leave values that are already whole (|x| >= 2^23) as they are.
inline F4 vfloor(F4 a)
{
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v));
    __m128 f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, a.v), _mm_set1_ps(1.f)));
    f = _mm_or_ps(f, _mm_and_ps(a.v, sign));
    const __m128 whole = _mm_cmpge_ps(_mm_andnot_ps(sign, a.v), _mm_set1_ps(8388608.f));
    return _mm_or_ps(_mm_and_ps(whole, a.v), _mm_andnot_ps(whole, f));
}
// Truncation toward zero, for values well inside the int range.
inline float vtrunc(float a) { return std::trunc(a); }
inline F4 vtrunc(F4 a) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v)); }
// Lanes of a where mask is set (a comparison result), else b.
inline float vselect(bool mask, float a, float b) { return mask ? a : b; }
inline F4 vselect(F4 mask, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)); }
inline bool vgreater(float a, float b) { return a > b; }
inline F4 vgreater(F4 a, F4 b) { return _mm_cmpgt_ps(a.v, b.v); }
inline bool vgreaterEqual(float a, float b) { return a >= b; }
inline F4 vgreaterEqual(F4 a, F4 b) { return _mm_cmpge_ps(a.v, b.v); }
// Lanes set in both comparison results; whether any lane of one is set.
inline bool vand(bool a, bool b) { return a && b; }
inline F4 vand(F4 a, F4 b) { return _mm_and_ps(a.v, b.v); }
inline bool anyTrue(bool mask) { return mask; }
inline bool anyTrue(F4 mask) { return _mm_movemask_ps(mask.v) != 0; }
// The first and the last lane.
inline float firstLane(float a) { return a; }
inline float firstLane(F4 a) { return _mm_cvtss_f32(a.v); }
inline float lastLane(float a) { return a; }
inline float lastLane(F4 a) { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 3, 3))); }
// How many lanes from the first on are set in a comparison result (a scan's step).
inline int leadingTrue(bool mask) { return mask ? 1 : 0; }
inline int leadingTrue(F4 mask) { return __builtin_ctz(~(unsigned)_mm_movemask_ps(mask.v)); }
// Stores each lane truncated toward zero as an int (values well inside the int range).
inline void storeTruncated(int* p, float x) { *p = (int)x; }
inline void storeTruncated(int* p, F4 x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(x.v)); }
// Loads ints as float lanes.
template <class T> inline T loadInts(const int* p);
template <> inline float loadInts<float>(const int* p) { return (float)*p; }
template <> inline F4 loadInts<F4>(const int* p) { return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
// Loads V[idx[i]] lane by lane.
template <class T> inline T gather(const float* V, const int* idx);
template <> inline float gather<float>(const float* V, const int* idx) { return V[*idx]; }
template <> inline F4 gather<F4>(const float* V, const int* idx)
{
    return _mm_setr_ps(V[idx[0]], V[idx[1]], V[idx[2]], V[idx[3]]);
}
// Loads V[idx[i]] lane by lane from a table of 16 values (idx in 0..15).
template <class T> inline T gather16(const float* V, const int* idx) { return gather<T>(V, idx); }
// V[idx[i]] and V[idx[i] + 1] lane by lane; V holds at least 80 values.
inline void gatherPair(const float* V, const int* idx, float& lo, float& hi)
{
    lo = V[*idx];
    hi = V[*idx + 1];
}
inline void gatherPair(const float* V, const int* idx, F4& lo, F4& hi)
{
    lo = gather<F4>(V, idx);
    hi = gather<F4>(V + 1, idx);
}
// Stores lanes re and im as complex pairs re0 im0 re1 im1 ...
inline void storeComplex(float* p, float re, float im)
{
    p[0] = re;
    p[1] = im;
}
inline void storeComplex(float* p, F4 re, F4 im)
{
    _mm_storeu_ps(p, _mm_unpacklo_ps(re.v, im.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re.v, im.v));
}
// Loads complex pairs into separate real and imaginary lanes.
inline void loadComplex(const float* p, float& re, float& im)
{
    re = p[0];
    im = p[1];
}
inline void loadComplex(const float* p, F4& re, F4& im)
{
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

} // namespace lanes
