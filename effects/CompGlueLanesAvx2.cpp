// The sticky compressor's curves eight wide (AVX2), compiled for AVX2 here only and run only
// where the processor has it. No fused multiply-add: every lane rounds as the scalar code does.
#include "effects/CompGlueLanes.h"
#include "effects/FastMathLanesAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace glue::avx2
{
namespace
{
using V = lanes::F8;
#include "effects/CompGlueLanes.inl"
} // namespace

const Kernels& kernels()
{
    static constexpr Kernels s_kernels = {targets, gains};
    return s_kernels;
}
} // namespace glue::avx2

#include "platform/accelerate/TargetAvx2End.h"
