/*
 * Each call steps the shared seed with a compare-and-swap loop, which recomputes from the newer
 * seed whenever another thread moved it first.
 */
#include "effects/Rand.h"

#include <atomic>

namespace {

std::atomic<uint32_t> s_seed{12345u};

} // namespace

float Rand::unit()
{
    uint32_t cur = s_seed.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = cur * 1664525u + 1013904223u;
    while (!s_seed.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    return (float)next * 2.3283e-10f;
}

void Rand::reseed(uint32_t seed)
{
    s_seed.store(seed, std::memory_order_relaxed);
}
