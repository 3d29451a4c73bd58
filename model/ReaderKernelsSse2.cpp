// The band reader's loops four lanes wide (SSE2, every x86-64 processor).
#include <cstring>

#include "foundation/LaneMath.h"
#include "model/ReaderKernels.h"

namespace reader::sse2 {
namespace {
using V = lanes::F4;
constexpr const char* kPathName = "SSE2";

// Rows of eight floats at rows[0], rows[8], ... from the field vectors f[0..7], lane i to row i.
inline void storeRows(float* rows, const V* f) {
    for (int half = 0; half < 2; ++half) {
        __m128 a = f[4 * half].v, b = f[4 * half + 1].v, c = f[4 * half + 2].v, d = f[4 * half + 3].v;
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(rows + 4 * half, a);
        _mm_storeu_ps(rows + 8 + 4 * half, b);
        _mm_storeu_ps(rows + 16 + 4 * half, c);
        _mm_storeu_ps(rows + 24 + 4 * half, d);
    }
}

constexpr bool kRowTable = true;

// The field vectors f[0..5] of the rows of eight floats at table + 8 idx[i], row idx[i] to lane i.
inline void fieldsAt(const float* const*, const float* table, const int* idx, V* f) {
    __m128 a = _mm_load_ps(table + 8 * idx[0]), b = _mm_load_ps(table + 8 * idx[1]);
    __m128 c = _mm_load_ps(table + 8 * idx[2]), d = _mm_load_ps(table + 8 * idx[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    f[0] = a;
    f[1] = b;
    f[2] = c;
    f[3] = d;
    a = _mm_load_ps(table + 8 * idx[0] + 4);
    b = _mm_load_ps(table + 8 * idx[1] + 4);
    c = _mm_load_ps(table + 8 * idx[2] + 4);
    d = _mm_load_ps(table + 8 * idx[3] + 4);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    f[4] = a;
    f[5] = b;
}

// A lane's place in a table of four lanes per entry (frameGroup).
struct Idx {
    __m128i v;
};
inline Idx idxFirst() { return {_mm_setr_epi32(0, 1, 2, 3)}; }
// The next entry where mask is set (all ones, -1: minus -4 adds a row).
inline Idx idxStep(Idx i, V mask) { return {_mm_sub_epi32(i.v, _mm_slli_epi32(_mm_castps_si128(mask.v), 2))}; }
// The lanes' places as integers, for element loads from several tables at the same places.
struct Places {
    alignas(16) int k[4];
};
inline Places placesOf(Idx i) {
    Places p;
    _mm_store_si128(reinterpret_cast<__m128i*>(p.k), i.v);
    return p;
}
inline V gatherAt(const float* table, const Places& p) {
    return _mm_setr_ps(table[p.k[0]], table[p.k[1]], table[p.k[2]], table[p.k[3]]);
}
inline V idxEntry(Idx i) { return _mm_cvtepi32_ps(_mm_srli_epi32(i.v, 2)); }
// The place of entry int(x) (x in 0..9).
inline Idx idxOf(V x) { return {_mm_add_epi32(_mm_slli_epi32(_mm_cvttps_epi32(x.v), 2), idxFirst().v)}; }

// Entries k..k+3 of four rows into a table of four lanes per entry.
inline void loadColumns(const float* const* rows, int k, float* table) {
    __m128 a = _mm_loadu_ps(rows[0] + k), b = _mm_loadu_ps(rows[1] + k);
    __m128 c = _mm_loadu_ps(rows[2] + k), d = _mm_loadu_ps(rows[3] + k);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_store_ps(table + k * 4, a);
    _mm_store_ps(table + k * 4 + 4, b);
    _mm_store_ps(table + k * 4 + 8, c);
    _mm_store_ps(table + k * 4 + 12, d);
}
// Entries k..k+3 of the first count lanes of a table back into their rows.
inline void storeColumns(const float* table, int k, float* const* rows, int count) {
    __m128 r[4] = {_mm_load_ps(table + k * 4), _mm_load_ps(table + k * 4 + 4), _mm_load_ps(table + k * 4 + 8),
                   _mm_load_ps(table + k * 4 + 12)};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    for (int l = 0; l < count; ++l)
        _mm_storeu_ps(rows[l] + k, r[l]);
}

constexpr int kMinFrameLanes = 2;

#include "model/ReaderKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace reader::sse2
