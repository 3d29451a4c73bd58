#include "foundation/VectorPath.h"

#include <atomic>

namespace
{
// -1: nothing forced.
std::atomic<int> s_forced{-1};
} // namespace

bool vectorPathAvailable(VectorPath path)
{
    if (path == VectorPath::kAvx2)
    {
        // libgcc's processor model, filled before main; it checks the operating system's AVX
        // state saving too.
        return __builtin_cpu_supports("avx2");
    }
    return true;
}

VectorPath activeVectorPath()
{
    const int forced = s_forced.load(std::memory_order_relaxed);
    if (forced >= 0)
        return vectorPathAvailable((VectorPath)forced) ? (VectorPath)forced : VectorPath::kSse2;
    return vectorPathAvailable(VectorPath::kAvx2) ? VectorPath::kAvx2 : VectorPath::kSse2;
}

void forceVectorPath(VectorPath path) { s_forced.store((int)path, std::memory_order_relaxed); }

void clearForcedVectorPath() { s_forced.store(-1, std::memory_order_relaxed); }
