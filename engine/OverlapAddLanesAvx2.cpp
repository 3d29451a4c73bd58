// The overlap-add from lanes eight frames wide (AVX2), compiled for AVX2 here only and run only
// where the processor has it. No fused multiply-add: every sample rounds as the SSE2 code does.
#include "engine/OverlapAddLanes.h"
#include "foundation/LaneMathAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace overlap::avx2
{
void addEight(float* const* rings, const int* starts, int count, const float* re, const float* im,
              const float* win, int N)
{
    const int half = N / 2;
    for (int j = 0; j < N; j += 8)
    {
        // Samples 2k .. 2k + 7 of every frame, as eight rows of lanes, then a row per frame.
        const int q = 8 * (((j + half) & (N - 1)) / 2);
        __m256 r0 = _mm256_loadu_ps(re + q), r1 = _mm256_loadu_ps(im + q);
        __m256 r2 = _mm256_loadu_ps(re + q + 8), r3 = _mm256_loadu_ps(im + q + 8);
        __m256 r4 = _mm256_loadu_ps(re + q + 16), r5 = _mm256_loadu_ps(im + q + 16);
        __m256 r6 = _mm256_loadu_ps(re + q + 24), r7 = _mm256_loadu_ps(im + q + 24);
        lanes::transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
        const __m256 w = _mm256_loadu_ps(win + j);
        auto add = [&](int i, __m256 x) {
            float* y = rings[i] + ((starts[i] + j) & (N - 1));
            _mm256_storeu_ps(y, _mm256_add_ps(_mm256_mul_ps(x, w), _mm256_loadu_ps(y)));
        };
        add(0, r0);
        add(1, r1);
        add(2, r2);
        add(3, r3);
        add(4, r4);
        if (count > 5)
            add(5, r5);
        if (count > 6)
            add(6, r6);
        if (count > 7)
            add(7, r7);
    }
}
} // namespace overlap::avx2

#include "platform/accelerate/TargetAvx2End.h"
