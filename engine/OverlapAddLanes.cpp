/*
 * Overlap-adds frames held side by side in transform lanes into their rings: addFromLanes sends
 * more than four frames to the AVX2 loop when the processor runs it, and otherwise walks them four
 * at a time in SSE2.
 */
#include "engine/OverlapAddLanes.h"

#include <emmintrin.h>

#include <algorithm>

#include "foundation/VectorPath.h"

namespace overlap
{
namespace
{
// Four frames at a time: two blocks of four samples of four lanes, transposed.
void addFour(float* const* rings, const int* starts, int count, const float* re, const float* im,
             const float* win, int N)
{
    const int half = N / 2;
    for (int first = 0; first < count; first += 4)
    {
        const int n = std::min(count - first, 4);
        float* const* ring = rings + first;
        const int* start = starts + first;
        for (int j = 0; j < N; j += 8)
        {
            // For N = 16: j = 0 gives (0 + 8) / 2 = 4 and q = 32 + first, samples 8 .. 15; j = 8
            // wraps to q = first, samples 0 .. 7.
            const int q = 8 * (((j + half) & (N - 1)) / 2) + first; // samples 2k .. 2k + 7 at 8k
            __m128 a0 = _mm_loadu_ps(re + q), a1 = _mm_loadu_ps(im + q);
            __m128 a2 = _mm_loadu_ps(re + q + 8), a3 = _mm_loadu_ps(im + q + 8);
            __m128 b0 = _mm_loadu_ps(re + q + 16), b1 = _mm_loadu_ps(im + q + 16);
            __m128 b2 = _mm_loadu_ps(re + q + 24), b3 = _mm_loadu_ps(im + q + 24);
            // Each register now holds one frame: a_i holds samples 2k .. 2k + 3 of frame first + i
            // and b_i the next four; lanes past count are loaded but not added.
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            const __m128 w0 = _mm_loadu_ps(win + j), w1 = _mm_loadu_ps(win + j + 4);
            auto add = [&](int i, __m128 lo, __m128 hi) {
                // start[i] + j is a multiple of eight, so both four-sample stores stay inside the
                // ring without wrapping.
                float* y = ring[i] + ((start[i] + j) & (N - 1));
                _mm_storeu_ps(y, _mm_add_ps(_mm_mul_ps(lo, w0), _mm_loadu_ps(y)));
                _mm_storeu_ps(y + 4, _mm_add_ps(_mm_mul_ps(hi, w1), _mm_loadu_ps(y + 4)));
            };
            add(0, a0, b0);
            if (n > 1)
                add(1, a1, b1);
            if (n > 2)
                add(2, a2, b2);
            if (n > 3)
                add(3, a3, b3);
        }
    }
}
} // namespace

void addFromLanes(float* const* rings, const int* starts, int count, const float* re, const float* im,
                  const float* win, int N)
{
    // Up to four frames cost less four wide.
    if (count > 4 && activeVectorPath() == VectorPath::kAvx2)
        avx2::addEight(rings, starts, count, re, im, win, N);
    else
        addFour(rings, starts, count, re, im, win, N);
}
} // namespace overlap
