#include "engine/VoiceKernels.h"

#include <atomic>

namespace voice
{
namespace sse2
{
const Kernels& kernels();
}
namespace avx2
{
const Kernels& kernels();
}

namespace
{
// -1: nothing forced.
std::atomic<int> s_forced{-1};
} // namespace

bool available(Path path)
{
    if (path == Path::kAvx2)
    {
        // libgcc's processor model, filled before main; it checks the operating system's AVX
        // state saving too.
        return __builtin_cpu_supports("avx2");
    }
    return true;
}

Path activePath()
{
    const int forced = s_forced.load(std::memory_order_relaxed);
    if (forced >= 0)
        return available((Path)forced) ? (Path)forced : Path::kSse2;
    return available(Path::kAvx2) ? Path::kAvx2 : Path::kSse2;
}

void forcePath(Path path) { s_forced.store((int)path, std::memory_order_relaxed); }

void clearForcedPath() { s_forced.store(-1, std::memory_order_relaxed); }

const Kernels& kernels() { return activePath() == Path::kAvx2 ? avx2::kernels() : sse2::kernels(); }

const Kernels& sse2Kernels() { return sse2::kernels(); }

} // namespace voice
