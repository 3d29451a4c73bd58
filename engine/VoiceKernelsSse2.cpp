// The voice loops four lanes wide (SSE2, every x86-64 processor).
#include <limits>

#include "engine/VoiceKernels.h"
#include "foundation/LaneInterleave.h"
#include "foundation/LaneMath.h"

namespace voice::sse2
{
namespace
{
using V = lanes::F4;
constexpr const char* kPathName = "SSE2";
inline lanes::F4 floorOf(lanes::F4 x) { return lanes::vfloor(x); }
#include "engine/VoiceKernels.inl"
} // namespace

const Kernels& kernels() { return kTable; }
} // namespace voice::sse2
