#pragma once
// The pads' stereo stage side by side: up to eight StereoWideners run in the lanes of vector
// registers, one pad per lane. A widener is a serial recurrence per sample, so one pad alone
// waits on its own latency; eight at once fill the vector units. Each lane does the IEEE
// operations of StereoWidener::process in its order: the bits are those of the scalar code.
// The widest path the processor runs is taken (activeVectorPath). Audio thread; nothing here
// allocates.

#include "effects/StereoWidener.h"

namespace widener
{

constexpr int kLanes = 8;

// Everything of the wideners that changes per sample, lane j at index j of each row.
struct alignas(32) Lanes
{
    float state[4][kLanes];
    float coef[4][kLanes];
    float step[4][kLanes];
    float gain[2][kLanes];
    float inc[2][kLanes];
};

// One widener's call: what StereoWidener::process takes.
struct Job
{
    StereoWidener* widener;
    const float* mono;
    float* left;
    float* right;
    float gain, pan, width;
};

// Runs every job over n samples, count at most kLanes: the same bits, state and outputs as
// jobs[j].widener->process(mono, {left, right}, n, gain, pan, width) for each j.
void processSideBySide(const Job* jobs, int count, int n);

// rows[j][i] to out[i * kLanes + j] for all kLanes rows: the lanes' interleaved layout.
void interleave(const float* const* rows, float* out, int n);
// The reverse, for the first `lanes` rows rounded up to a multiple of four (rows past `lanes`
// must be writable).
void deinterleave(const float* in, float* const* rows, int n, int lanes);

// The sample loop of one block (n at most StereoWidener::kBlock) of the first `lanes` lanes;
// in, left and right hold kLanes interleaved lanes per sample.
using Kernel = void (*)(Lanes& s, const float* in, float* left, float* right, int n, int lanes);
// The kernel of the active path, and each path's for the tests.
Kernel kernel();
Kernel sse2Kernel();
Kernel avx2Kernel();

} // namespace widener
