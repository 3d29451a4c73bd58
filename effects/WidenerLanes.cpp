/*
 * Runs up to eight StereoWideners at once. processSideBySide calls each widener's start and copies
 * state and targets into Lanes. For each 64-sample block it computes steps as beginBlock does,
 * interleaves the mono inputs, runs the kernel, and deinterleaves left and right. Only where a
 * lane group's sum is not finite does it hand those lanes to the widener's own endBlock; final
 * state is copied back at the end. The same .inl kernel is built here for SSE2, and interleave,
 * deinterleave and kernel choose their path with activeVectorPath.
 */
#include "effects/WidenerLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>

#include "foundation/LaneInterleave.h"
#include "foundation/LaneMath.h"
#include "foundation/VectorPath.h"

namespace widener
{
namespace sse2
{
namespace
{
// Four lanes per register, two registers side by side.
using V = lanes::F4;
inline V loadV(const float* p) { return lanes::load<V>(p); }
inline void storeV(float* p, V x) { lanes::store(p, x); }
#include "effects/WidenerLanes.inl"
#include "foundation/LaneInterleave.inl"
} // namespace
} // namespace sse2

namespace avx2
{
Kernel kernel();
void interleaveLanes(const float* const* rows, float* out, int n);
void deinterleaveLanes(const float* in, float* const* rows, int n, int lanes);
} // namespace avx2

namespace
{

constexpr int kBlock = StereoWidener::kBlock;

// Zero input for unused lanes; it is kBlock long, so every block's read stays in range.
const float s_silence[kBlock] = {};

using V = lanes::F4;
inline V loadV(const float* p) { return lanes::load<V>(p); }
inline void storeV(float* p, V x) { lanes::store(p, x); }
// The unordered compare is true exactly where a lane is NaN.
inline V sumIsNaN(V x) { return _mm_cmpunord_ps(x.v, x.v); }

// Lane j of the lanes into a widener's sections and gains, and back.
void putLane(const Lanes& s, int j, StereoWidener& w)
{
    for (int q = 0; q < 4; ++q)
    {
        w.ap[q].state = s.state[q][j];
        w.ap[q].coef = s.coef[q][j];
        w.ap[q].step = s.step[q][j];
    }
    w.gain[0] = s.gain[0][j];
    w.gain[1] = s.gain[1][j];
}

// Omits step and inc, since endBlock leaves step unchanged and the next block recomputes both.
void takeLane(const StereoWidener& w, int j, Lanes& s)
{
    for (int q = 0; q < 4; ++q)
    {
        s.state[q][j] = w.ap[q].state;
        s.coef[q][j] = w.ap[q].coef;
    }
    s.gain[0][j] = w.gain[0];
    s.gain[1][j] = w.gain[1];
}

} // namespace

// Plain moves: the eight-wide blocks where the processor runs them, the same bits either way.
void interleave(const float* const* rows, float* out, int n)
{
    if (activeVectorPath() == VectorPath::kAvx2)
        avx2::interleaveLanes(rows, out, n);
    else
        sse2::interleave(rows, kLanes, n, kLanes, out);
}

void deinterleave(const float* in, float* const* rows, int n, int lanes)
{
    if (activeVectorPath() == VectorPath::kAvx2)
        avx2::deinterleaveLanes(in, rows, n, lanes);
    else
        sse2::deinterleave(in, lanes, n, kLanes, rows);
}

Kernel sse2Kernel() { return sse2::run; }

Kernel avx2Kernel() { return avx2::kernel(); }

Kernel kernel() { return activeVectorPath() == VectorPath::kAvx2 ? avx2::kernel() : sse2::run; }

void processSideBySide(const Job* jobs, int count, int n)
{
    // start runs for every job even when n < 1, matching process, which also calls start before
    // its block loop.
    count = std::min(count, kLanes);
    StereoWidener::Targets targets[kLanes];
    for (int j = 0; j < count; ++j)
        targets[j] = jobs[j].widener->start(jobs[j].gain, jobs[j].pan, jobs[j].width);
    if (n < 1 || count < 1)
        return;

    // The wideners' state and targets in lanes for the whole call; lanes past count stay silent.
    Lanes s = {};
    alignas(32) float coefTo[4][kLanes] = {};
    alignas(32) float gainTo[2][kLanes] = {};
    for (int j = 0; j < count; ++j)
    {
        const StereoWidener& w = *jobs[j].widener;
        for (int q = 0; q < 4; ++q)
        {
            s.state[q][j] = w.ap[q].state;
            s.coef[q][j] = w.ap[q].coef;
            coefTo[q][j] = targets[j].coef[q];
        }
        for (int c = 0; c < 2; ++c)
        {
            s.gain[c][j] = w.gain[c];
            gainTo[c][j] = targets[j].gain[c];
        }
    }

    const Kernel run = kernel();
    alignas(32) float in[kBlock * kLanes];
    alignas(32) float left[kBlock * kLanes];
    alignas(32) float right[kBlock * kLanes];
    // Shared sink for the outputs of lanes past count.
    float unused[kBlock];
    // Rounds up to a multiple of four: 3 becomes 4 and 5 becomes 8.
    const int rowsOut = (count + 3) & ~3;
    for (int first = 0; first < n; first += kBlock)
    {
        const int m = std::min(kBlock, n - first);
        const float* mono[kLanes];
        float* outL[kLanes];
        float* outR[kLanes];
        for (int j = 0; j < kLanes; ++j)
        {
            const bool used = j < count;
            mono[j] = used ? jobs[j].mono + first : s_silence;
            outL[j] = used ? jobs[j].left + first : unused;
            outR[j] = used ? jobs[j].right + first : unused;
        }
        // StereoWidener::beginBlock for every lane.
        for (int q = 0; q < 4; ++q)
            for (int j = 0; j < kLanes; j += V::kWidth)
                storeV(s.step[q] + j, (loadV(coefTo[q] + j) - loadV(s.coef[q] + j)) / V(256.0f));
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < kLanes; j += V::kWidth)
                storeV(s.inc[c] + j, (loadV(gainTo[c] + j) - loadV(s.gain[c] + j)) / V(256.0f));
        interleave(mono, in, m);
        run(s, in, left, right, m, count);
        deinterleave(left, outL, m, rowsOut);
        deinterleave(right, outR, m, rowsOut);
        // StereoWidener::endBlock: its sum in every lane, the widener's own repair where one is not
        // finite.
        for (int j = 0; j < kLanes; j += V::kWidth)
        {
            // Adds in endBlock's order, so a lane is flagged exactly when the scalar check would
            // fail.
            const V sum = loadV(s.state[0] + j) + loadV(s.state[1] + j) + loadV(s.state[2] + j) +
                          loadV(s.state[3] + j) + loadV(s.gain[0] + j) + loadV(s.gain[1] + j);
            // The greater-than test catches infinity; NaN compares false, so a separate NaN test
            // is needed. Inside a flagged group, endBlock leaves finite lanes unchanged.
            if (lanes::anyTrue(lanes::vgreater(lanes::vabs(sum), V(FLT_MAX))) || lanes::anyTrue(sumIsNaN(sum)))
                for (int k = j; k < std::min(j + V::kWidth, count); ++k)
                {
                    StereoWidener& w = *jobs[k].widener;
                    putLane(s, k, w);
                    w.endBlock(targets[k]);
                    takeLane(w, k, s);
                }
        }
    }
    // Writes the final state back to every widener in use.
    for (int j = 0; j < count; ++j)
        putLane(s, j, *jobs[j].widener);
}

} // namespace widener
