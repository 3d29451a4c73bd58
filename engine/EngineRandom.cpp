/*
 * Implements the draw, reseed and state read over one atomic word with relaxed ordering, which
 * orders no other memory.
 */
#include "engine/EngineRandom.h"

#include <atomic>

namespace
{
std::atomic<uint32_t> s_state{12345u};
} // namespace

namespace EngineRandom
{
float randUnit()
{
    uint32_t cur = s_state.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads cur with the newer state, so the step is recomputed from it.
    do
        next = cur * 1664525u + 1013904223u;
    while (!s_state.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return (float)next * 2.3283e-10f;
}

void reseed(uint32_t state)
{
    s_state.store(state, std::memory_order_relaxed);
}

uint32_t getState()
{
    return s_state.load(std::memory_order_relaxed);
}
} // namespace EngineRandom
