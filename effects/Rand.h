#pragma once

#include <cstdint>

// The effects' uniform random generator: one process-wide 32-bit linear congruential seed shared
// by every instance (their sequences interleave). Updates are atomic, so instances on different
// audio threads never race on it.
struct Rand
{
    // Any thread, lock-free: advances the seed and returns a value in [0, 1).
    static float unit();

    // Any thread: restarts the sequence (12345 is the seed at load). Meant for tests and tools.
    static void reseed(uint32_t seed = 12345u);
};
