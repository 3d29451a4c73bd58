// The voice loops eight lanes wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
#include <limits>

#include "engine/VoiceKernels.h"
#include "foundation/LaneInterleave.h"
#include "foundation/LaneMathAvx2.h"

// Everything below, and nothing above (the headers' inline functions keep the plain target).
#include "platform/accelerate/TargetAvx2Begin.h"

namespace voice::avx2
{
namespace
{
using V = lanes::F8;
constexpr const char* kPathName = "AVX2";
// The rounding instruction gives std::floor's bits (the four-lane path builds them from a
// truncation for SSE2).
inline lanes::F4 floorOf(lanes::F4 x) { return _mm_round_ps(x.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline lanes::F8 floorOf(lanes::F8 x) { return _mm256_round_ps(x.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

inline lanes::F8 swapPairs(lanes::F8 x) { return _mm256_permute_ps(x.v, _MM_SHUFFLE(2, 3, 0, 1)); }

inline bool sameLanes(lanes::F8 a, lanes::F8 b) { return _mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)) == 0; }

inline void storeRecords(float* out, lanes::F8 re, lanes::F8 im, lanes::F8 wLo, lanes::F8 wHi)
{
    const __m256 a = (re * wLo).v, b = (im * wLo).v, c = (re * wHi).v, d = (im * wHi).v;
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    // Records of lanes 0 | 4, 1 | 5, 2 | 6, 3 | 7.
    const __m256 r0 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r1 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 r2 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 r3 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(r0, r1, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(r2, r3, 0x20));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(r0, r1, 0x31));
    _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(r2, r3, 0x31));
}

inline void storeBins(int* at, lanes::F8 p, float top)
{
    const __m256i inside = _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(p.v, _mm256_setzero_ps(), _CMP_GE_OQ),
                                                             _mm256_cmp_ps(p.v, _mm256_set1_ps(top), _CMP_LT_OQ)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_or_si256(_mm256_and_si256(inside, _mm256_cvttps_epi32(p.v)),
                                                                        _mm256_andnot_si256(inside, _mm256_set1_epi32(-1))));
}

inline unsigned greaterBits(lanes::F8 a, lanes::F8 b)
{
    return (unsigned)_mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ));
}
inline unsigned notAtMostBits(lanes::F8 a, lanes::F8 b)
{
    return (unsigned)_mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_NLE_UQ));
}

inline unsigned aboveBits(lanes::F8 x, float t)
{
    return (unsigned)_mm256_movemask_ps(_mm256_cmp_ps(x.v, _mm256_set1_ps(t), _CMP_GT_OQ));
}

#include "engine/VoiceKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace voice::avx2

#include "platform/accelerate/TargetAvx2End.h"
