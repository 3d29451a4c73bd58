// The band reader's loops eight lanes wide (AVX2), compiled for AVX2 here only and run only where
// the processor has it. No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
#include <cstring>

#include "foundation/LaneMathAvx2.h"
#include "model/ReaderKernels.h"

// Everything below, and nothing above (the headers' inline functions keep their own target).
#include "platform/accelerate/TargetAvx2Begin.h"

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

// A lane's place in a table of eight lanes per entry (frameGroup).
struct Idx {
    __m256i v;
};
inline Idx idxFirst() { return {_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)}; }
// The next entry where mask is set (all ones, -1: minus -8 adds a row).
inline Idx idxStep(Idx i, V mask) { return {_mm256_sub_epi32(i.v, _mm256_slli_epi32(_mm256_castps_si256(mask.v), 3))}; }
// The lanes' places as the loads from tables take them: the gather instruction takes them
// from a register as they are (eight element loads measured slower here).
struct Places {
    __m256i v;
};
inline Places placesOf(Idx i) { return {i.v}; }
inline V gatherAt(const float* table, const Places& p) { return _mm256_i32gather_ps(table, p.v, 4); }
inline V idxEntry(Idx i) { return _mm256_cvtepi32_ps(_mm256_srli_epi32(i.v, 3)); }
// The place of entry int(x) (x in 0..9).
inline Idx idxOf(V x) { return {_mm256_add_epi32(_mm256_slli_epi32(_mm256_cvttps_epi32(x.v), 3), idxFirst().v)}; }

using lanes::transpose8;
// Entries k..k+7 of eight rows into a table of eight lanes per entry.
inline void loadColumns(const float* const* rows, int k, float* table) {
    __m256 r0 = _mm256_loadu_ps(rows[0] + k), r1 = _mm256_loadu_ps(rows[1] + k), r2 = _mm256_loadu_ps(rows[2] + k),
           r3 = _mm256_loadu_ps(rows[3] + k), r4 = _mm256_loadu_ps(rows[4] + k), r5 = _mm256_loadu_ps(rows[5] + k),
           r6 = _mm256_loadu_ps(rows[6] + k), r7 = _mm256_loadu_ps(rows[7] + k);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    float* t = table + k * 8;
    _mm256_store_ps(t, r0);
    _mm256_store_ps(t + 8, r1);
    _mm256_store_ps(t + 16, r2);
    _mm256_store_ps(t + 24, r3);
    _mm256_store_ps(t + 32, r4);
    _mm256_store_ps(t + 40, r5);
    _mm256_store_ps(t + 48, r6);
    _mm256_store_ps(t + 56, r7);
}
// Entries k..k+7 of the first count lanes of a table back into their rows.
inline void storeColumns(const float* table, int k, float* const* rows, int count) {
    const float* t = table + k * 8;
    __m256 r0 = _mm256_load_ps(t), r1 = _mm256_load_ps(t + 8), r2 = _mm256_load_ps(t + 16), r3 = _mm256_load_ps(t + 24),
           r4 = _mm256_load_ps(t + 32), r5 = _mm256_load_ps(t + 40), r6 = _mm256_load_ps(t + 48),
           r7 = _mm256_load_ps(t + 56);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    const __m256 r[8] = {r0, r1, r2, r3, r4, r5, r6, r7};
    for (int l = 0; l < count; ++l)
        _mm256_storeu_ps(rows[l] + k, r[l]);
}

constexpr int kMinFrameLanes = 4;

#include "model/ReaderKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace reader::avx2

#include "platform/accelerate/TargetAvx2End.h"
