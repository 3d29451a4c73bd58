// The band reader's loops eight lanes wide (AVX2), compiled for AVX2 here only and run only where
// the processor has it. No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
#include <cstring>

#include "foundation/LaneMathAvx2.h"
#include "model/ReaderKernels.h"

// Everything below, and nothing above (the headers' inline functions keep their own target).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace reader::avx2 {
namespace {
using V = lanes::F8;
constexpr const char* kPathName = "AVX2";

constexpr bool kRowTable = false;
inline void storeRows(float*, const V*) {}

// Fields f[0..5] at the segments idx[0..7] (non-decreasing): segments within eight of the first
// are picked from one load per field by a permute, others lane by lane.
inline void fieldsAt(const float* const* fields, const float*, const int* idx, V* f) {
    const int base = idx[0];
    if (idx[7] - base < 8) {
        const __m256i d =
            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx)), _mm256_set1_epi32(base));
        f[0] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[0] + base), d);
        f[1] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[1] + base), d);
        f[2] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[2] + base), d);
        f[3] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[3] + base), d);
        f[4] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[4] + base), d);
        f[5] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(fields[5] + base), d);
    } else {
        f[0] = lanes::gather<V>(fields[0], idx);
        f[1] = lanes::gather<V>(fields[1], idx);
        f[2] = lanes::gather<V>(fields[2], idx);
        f[3] = lanes::gather<V>(fields[3], idx);
        f[4] = lanes::gather<V>(fields[4], idx);
        f[5] = lanes::gather<V>(fields[5], idx);
    }
}

#include "model/ReaderKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace reader::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
