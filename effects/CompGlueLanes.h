#pragma once

// The sticky compressor's per-sample curves over a chunk, as wide as the active vector path runs
// (VectorPath.h): the level targets before its follower and the gains and outputs after it. Each
// lane does the scalar curves' operations in their order, so every path gives the same bits.
// Audio thread; nothing here allocates.

namespace glue
{

struct Kernels
{
    // target[i] = the follower's target for the louder side of sample i.
    void (*targets)(const float* inL, const float* inR, int n, float thr, float makeup, float* target);
    // out[i] = the saturated input scaled by 2^gain[i], each side.
    void (*gains)(const float* inL, const float* inR, const float* gain, int n, float* outL, float* outR);
};

// The active path's kernels.
const Kernels& kernels();

} // namespace glue
