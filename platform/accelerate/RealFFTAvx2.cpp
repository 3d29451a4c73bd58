// The real FFT's radix-2 stages eight lanes wide (AVX2), compiled for AVX2 here only and run only
// where the caller has found the processor to have it. No fused multiply-add: every lane takes
// the operations of the SSE2 and scalar butterflies, so the results are the same bits.
#include <immintrin.h>

#include "platform/accelerate/RealFFTStages.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace fftstages
{
namespace
{
inline void butterfly(__m256& ar, __m256& ai, __m256& br, __m256& bi, __m256 cr, __m256 ci)
{
    const __m256 tr = _mm256_sub_ps(_mm256_mul_ps(cr, br), _mm256_mul_ps(ci, bi));
    const __m256 ti = _mm256_add_ps(_mm256_mul_ps(cr, bi), _mm256_mul_ps(ci, br));
    br = _mm256_sub_ps(ar, tr);
    bi = _mm256_sub_ps(ai, ti);
    ar = _mm256_add_ps(ar, tr);
    ai = _mm256_add_ps(ai, ti);
}
} // namespace

void twoStagesAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    for (int base = 0; base < m; base += 4 * h)
        for (int j = 0; j < h; j += 8)
        {
            float* r = re + base + j;
            float* i = im + base + j;
            __m256 ar = _mm256_loadu_ps(r), ai = _mm256_loadu_ps(i);
            __m256 br = _mm256_loadu_ps(r + h), bi = _mm256_loadu_ps(i + h);
            __m256 cr = _mm256_loadu_ps(r + 2 * h), ci = _mm256_loadu_ps(i + 2 * h);
            __m256 dr = _mm256_loadu_ps(r + 3 * h), di = _mm256_loadu_ps(i + 3 * h);
            const __m256 w1r = _mm256_loadu_ps(wr + h + j), w1i = _mm256_loadu_ps(wi + h + j);
            butterfly(ar, ai, br, bi, w1r, w1i);
            butterfly(cr, ci, dr, di, w1r, w1i);
            butterfly(ar, ai, cr, ci, _mm256_loadu_ps(wr + 2 * h + j), _mm256_loadu_ps(wi + 2 * h + j));
            butterfly(br, bi, dr, di, _mm256_loadu_ps(wr + 3 * h + j), _mm256_loadu_ps(wi + 3 * h + j));
            _mm256_storeu_ps(r, ar);
            _mm256_storeu_ps(i, ai);
            _mm256_storeu_ps(r + h, br);
            _mm256_storeu_ps(i + h, bi);
            _mm256_storeu_ps(r + 2 * h, cr);
            _mm256_storeu_ps(i + 2 * h, ci);
            _mm256_storeu_ps(r + 3 * h, dr);
            _mm256_storeu_ps(i + 3 * h, di);
        }
}

void oneStageAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    for (int base = 0; base < m; base += 2 * h)
        for (int j = 0; j < h; j += 8)
        {
            float* r = re + base + j;
            float* i = im + base + j;
            __m256 ar = _mm256_loadu_ps(r), ai = _mm256_loadu_ps(i);
            __m256 br = _mm256_loadu_ps(r + h), bi = _mm256_loadu_ps(i + h);
            butterfly(ar, ai, br, bi, _mm256_loadu_ps(wr + h + j), _mm256_loadu_ps(wi + h + j));
            _mm256_storeu_ps(r, ar);
            _mm256_storeu_ps(i, ai);
            _mm256_storeu_ps(r + h, br);
            _mm256_storeu_ps(i + h, bi);
        }
}
} // namespace fftstages

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
