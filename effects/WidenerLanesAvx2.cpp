// The widener lanes eight wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the scalar code does.
#include "effects/WidenerLanes.h"
#include "foundation/LaneInterleave.h"
#include "foundation/LaneMathAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace widener::avx2
{
namespace
{
using V = lanes::F8;
inline V loadV(const float* p) { return lanes::load<V>(p); }
inline void storeV(float* p, V x) { lanes::store(p, x); }
#include "effects/WidenerLanes.inl"
#include "foundation/LaneInterleave.inl"
} // namespace

Kernel kernel() { return run; }

void interleaveLanes(const float* const* rows, float* out, int n) { interleave(rows, kLanes, n, kLanes, out); }

void deinterleaveLanes(const float* in, float* const* rows, int n, int lanes)
{
    deinterleave(in, lanes, n, kLanes, rows);
}
} // namespace widener::avx2

#include "platform/accelerate/TargetAvx2End.h"
