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

#include "model/ReaderKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace reader::sse2
