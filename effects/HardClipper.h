#pragma once

// Per-pad clipper with drive: a fast gain follower that holds positive half-waves at N/1.5 and
// negative ones at N once settled. A plain record owned by its pad; its gain persists across calls.
struct HardClipper
{
    // Audio thread: processes n samples of buf in place; amount 0 (off) .. 1 (hardest).
    // With amount 0 and a settled gain the buffer is left untouched, bit for bit.
    void process_inplace(float* buf, int n, float amount);

    float gain = 1.0f;       // current gain applied to the samples
    float sampleRate = 0.0f; // engine sample rate in Hz, set by the engine's initialisation
};
