#pragma once
// The engine module's uniform generator (the sound model and the sequencer have their own): one
// 32-bit linear congruential state for the whole process, 12345 at load. init draws its noise
// spectrum from it and the tonal voice frame one value per frame.
//
// Instances may render on different audio threads, so the state is advanced with an atomic
// compare-and-swap: every draw consumes exactly one step of the sequence, without locks.

#include <cstdint>

namespace EngineRandom
{
// Next value in 0..1: state = state x 1664525 + 1013904223, returned as state x 2.3283e-10.
// Any thread; lock-free.
float randUnit();
// Sets the state (tests and tools reproduce a sequence with it). Any thread.
void reseed(uint32_t state = 12345);
// Current state. Any thread.
uint32_t getState();
} // namespace EngineRandom
