#pragma once
// The pads' output shelves side by side: the low shelf of up to eight overlap-add synthesisers
// (channel 0 of a FirstOrderFilter each) runs in the lanes of vector registers, one pad per lane.
// The shelf is a serial recursion per sample, so one pad alone waits on its own latency; eight
// at once fill the vector units. Each lane does FirstOrderFilter::process's IEEE operations in
// its order: the bits are those of the scalar code. The widest path the processor runs is taken
// (activeVectorPath). Audio thread; nothing here allocates.

#include "foundation/FirstOrderFilter.h"

namespace shelf
{

constexpr int kLanes = 8;
constexpr int kBlock = 64; // samples per pass through the lanes

// The shelves' coefficients and states, lane j at index j of each row.
struct alignas(32) Lanes
{
    float state[kLanes];
    float a1[kLanes];
    float b0[kLanes];
    float b1[kLanes];
};

// One shelf's call: filter->process(buf, buf, n).
struct Job
{
    FirstOrderFilter* filter;
    float* buf;
};

// Runs every job in place over n samples, count at most kLanes: the same bits and states as
// jobs[j].filter->process(jobs[j].buf, jobs[j].buf, n) for each j.
void filterSideBySide(const Job* jobs, int count, int n);

// One block (n at most kBlock) of all kLanes lanes in place; io holds kLanes interleaved lanes
// per sample.
using Kernel = void (*)(Lanes& s, float* io, int n);
// The kernel of the active path, and each path's for the tests.
Kernel kernel();
Kernel sse2Kernel();
Kernel avx2Kernel();

} // namespace shelf
