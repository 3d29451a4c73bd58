// SpectrumLanes eight lanes wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the SSE2 code does.
#include "engine/SpectrumLanes.h"
#include "foundation/LaneMathAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace spectrumlanes::avx2
{
namespace
{
using V = lanes::F8;
#include "engine/SpectrumLanes.inl"
} // namespace

void write(const Args& a) { writeLanes(a); }
} // namespace spectrumlanes::avx2

#include "platform/accelerate/TargetAvx2End.h"
