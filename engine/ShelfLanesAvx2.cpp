// The shelf lanes eight wide (AVX2), compiled for AVX2 here only and run only where the
// processor has it. No fused multiply-add: every lane rounds as the scalar code does.
#include "engine/ShelfLanes.h"
#include "foundation/LaneMathAvx2.h"

#include "platform/accelerate/TargetAvx2Begin.h"

namespace shelf::avx2
{
namespace
{
using V = lanes::F8;
inline V loadV(const float* p) { return lanes::load<V>(p); }
inline void storeV(float* p, V x) { lanes::store(p, x); }
#include "engine/ShelfLanes.inl"
} // namespace

Kernel kernel() { return run; }
} // namespace shelf::avx2

#include "platform/accelerate/TargetAvx2End.h"
