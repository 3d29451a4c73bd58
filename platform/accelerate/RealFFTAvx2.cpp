// The real FFT's radix-2 stages eight lanes wide (AVX2), compiled for AVX2 here only and run only
// where the caller has found the processor to have it. No fused multiply-add: every lane takes
// the operations of the SSE2 and scalar butterflies, so the results are the same bits.
#include <immintrin.h>

// Everything below, the stage templates included, is compiled for AVX2.
#include "platform/accelerate/TargetAvx2Begin.h"

#include "platform/accelerate/RealFFTStages.h"

namespace fftstages
{
namespace
{
struct V8
{
    static constexpr int kWidth = 8;
    __m256 v;
    static V8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static void store(float* p, V8 x) { _mm256_storeu_ps(p, x.v); }
    static V8 reversed(V8 x) { return {_mm256_permutevar8x32_ps(x.v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0))}; }
    static V8 set1(float x) { return {_mm256_set1_ps(x)}; }
};
inline V8 operator+(V8 a, V8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline V8 operator-(V8 a, V8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline V8 operator*(V8 a, V8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
} // namespace

void oneStageAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    oneStage<V8>(re, im, m, h, wr, wi);
}

void twoStagesAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    twoStages<V8>(re, im, m, h, wr, wi);
}

int inverseJoinAvx2(float* re, float* im, int m, int k, const float* c, const float* s)
{
    return inverseJoin<V8>(re, im, m, k, c, s);
}

void inverseSideBySideAvx2(float* re, float* im, int m, const float* c, const float* s, const uint32_t* swaps,
                           int numSwaps, const float* wr, const float* wi)
{
    inverseSideBySide<V8>(re, im, m, c, s, swaps, numSwaps, wr, wi);
}
} // namespace fftstages

#include "platform/accelerate/TargetAvx2End.h"
