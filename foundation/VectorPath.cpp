#include "foundation/VectorPath.h"

namespace
{
// -1: nothing forced.
std::atomic<int> s_forced{-1};

VectorPath pathFor(int forced)
{
    if (forced >= 0)
        return vectorPathAvailable((VectorPath)forced) ? (VectorPath)forced : VectorPath::kSse2;
    return vectorPathAvailable(VectorPath::kAvx2) ? VectorPath::kAvx2 : VectorPath::kSse2;
}
} // namespace

namespace vectorpath_detail
{
std::atomic<int> s_active{-1};

VectorPath resolve()
{
    // Only the first question fills it in: forcing or clearing may have stored since.
    int expected = -1;
    s_active.compare_exchange_strong(expected, (int)pathFor(s_forced.load(std::memory_order_relaxed)),
                                     std::memory_order_relaxed);
    return (VectorPath)s_active.load(std::memory_order_relaxed);
}
} // namespace vectorpath_detail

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

void forceVectorPath(VectorPath path)
{
    s_forced.store((int)path, std::memory_order_relaxed);
    vectorpath_detail::s_active.store((int)pathFor((int)path), std::memory_order_relaxed);
}

void clearForcedVectorPath()
{
    s_forced.store(-1, std::memory_order_relaxed);
    vectorpath_detail::s_active.store((int)pathFor(-1), std::memory_order_relaxed);
}
