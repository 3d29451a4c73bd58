#pragma once
// The vector width of the element-wise loops (the engine's voice kernels, the band reader):
// SSE2, which every x86-64 processor runs, or AVX2 where the processor has it. Every path
// computes the same bits; the widest available one runs unless tests or benchmarks force one.

#include <atomic>
#include <initializer_list>

enum class VectorPath
{
    kSse2,
    kAvx2
};

// Whether this processor runs a path (SSE2 always). Any thread.
bool vectorPathAvailable(VectorPath path);
namespace vectorpath_detail
{
// The path in use, or -1 before the first question: the kernels ask on every call, so the
// answer is one load rather than a processor check.
extern std::atomic<int> s_active;
VectorPath resolve();
} // namespace vectorpath_detail

// The path in use: the widest available unless forced. Any thread.
inline VectorPath activeVectorPath()
{
    const int active = vectorpath_detail::s_active.load(std::memory_order_relaxed);
    return active >= 0 ? (VectorPath)active : vectorpath_detail::resolve();
}
// Forces a path (tests and benchmarks); an unavailable path falls back to SSE2. Code that picks
// its path per call follows at its next call. Any thread.
void forceVectorPath(VectorPath path);
// Back to the widest available path. Any thread.
void clearForcedVectorPath();

// Runs body(path) once per path this processor runs, with that path forced, then clears the
// forcing: tests run every path through the same checks. Not for the audio thread.
template <class Body> void forEachVectorPath(Body&& body)
{
    for (VectorPath path : {VectorPath::kSse2, VectorPath::kAvx2})
    {
        if (!vectorPathAvailable(path))
            continue;
        forceVectorPath(path);
        body(path);
    }
    clearForcedVectorPath();
}
