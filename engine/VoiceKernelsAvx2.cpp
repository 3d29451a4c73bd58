// The voice loops eight lanes wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the SSE2 and scalar code does.
#include "engine/VoiceKernels.h"
#include "foundation/LaneMathAvx2.h"

// Everything below, and nothing above (the headers' inline functions keep the plain target).
// Clang ignores GCC's target pragma and takes its own attribute form instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace voice::avx2
{
namespace
{
using V = lanes::F8;
constexpr const char* kPathName = "AVX2";
inline bool anyAbove(lanes::F8 x, float t)
{
    return _mm256_movemask_ps(_mm256_cmp_ps(x.v, _mm256_set1_ps(t), _CMP_GT_OQ)) != 0;
}
#include "engine/VoiceKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace voice::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
