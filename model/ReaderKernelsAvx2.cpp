// The band reader's loops eight lanes wide (AVX2), compiled for AVX2 here only and run only where
// the processor has it. No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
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

// Eight vectors of eight lanes transposed: lane i of vector j to lane j of vector i.
inline void transpose8(__m256& r0, __m256& r1, __m256& r2, __m256& r3, __m256& r4, __m256& r5, __m256& r6, __m256& r7) {
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r0 = _mm256_permute2f128_ps(u0, u4, 0x20);
    r1 = _mm256_permute2f128_ps(u1, u5, 0x20);
    r2 = _mm256_permute2f128_ps(u2, u6, 0x20);
    r3 = _mm256_permute2f128_ps(u3, u7, 0x20);
    r4 = _mm256_permute2f128_ps(u0, u4, 0x31);
    r5 = _mm256_permute2f128_ps(u1, u5, 0x31);
    r6 = _mm256_permute2f128_ps(u2, u6, 0x31);
    r7 = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Rows of eight floats at rows[0], rows[8], ... from the field vectors f[0..7], lane i to row i.
inline void storeRows(float* rows, const V* f) {
    __m256 r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = f[i].v;
    transpose8(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    for (int i = 0; i < 8; ++i)
        _mm256_storeu_ps(rows + 8 * i, r[i]);
}

// The field vectors f[0..7] of the rows of eight floats at table + 8 idx[i], row idx[i] to lane i.
inline void loadRows(const float* table, const int* idx, V* f) {
    __m256 r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_load_ps(table + 8 * idx[i]);
    transpose8(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    for (int i = 0; i < 8; ++i)
        f[i] = r[i];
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
