// The wideners side by side give every pad the very bits, outputs and state of its own
// StereoWidener::process, on every vector path: ramps of level, pan and width, first calls,
// non-finite input on one pad, silence, lengths that leave remainders, and any number of pads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/StereoWidener.h"
#include "effects/WidenerLanes.h"
#include "foundation/VectorPath.h"

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Controls
{
    float gain, pan, width;
};

// What lane j plays in call c: level, pan and width move between calls so every ramp runs.
Controls controlsOf(int j, int c)
{
    const float pans[] = {0.f, -1.f, 1.f, 0.3f, -0.65f, 0.f, 0.9f, -0.2f};
    const float widths[] = {0.25f, 0.f, 1.f, 0.5f, 0.93f, 0.07f, 0.4f, 0.61f};
    return {0.5f + 0.37f * (float)((j + c) % 4), pans[(j + 3 * c) % 8], widths[(j + c) % 8]};
}

// A pad's signal: a tone of its own, a step, or silence.
float sampleOf(int j, int c, int i)
{
    if (j == 5)
        return 0.f;
    if (j == 6)
        return (i + c) % 50 < 25 ? 0.7f : -0.7f;
    return 0.8f * std::sin(0.11f * (float)(j + 1) * (float)(i + 300 * c));
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameState(const StereoWidener& a, const StereoWidener& b, const char* what)
{
    EXPECT_EQ(a.firstCall, b.firstCall) << what;
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(sameBits(a.gain[c], b.gain[c])) << what << " gain " << c;
    for (int q = 0; q < 4; ++q)
    {
        EXPECT_TRUE(sameBits(a.ap[q].state, b.ap[q].state)) << what << " state " << q;
        EXPECT_TRUE(sameBits(a.ap[q].coef, b.ap[q].coef)) << what << " coef " << q;
        EXPECT_TRUE(sameBits(a.ap[q].step, b.ap[q].step)) << what << " step " << q;
    }
}

struct Case
{
    const char* name;
    int lanes;
    int n;                // samples per call
    int calls;
    int badLane;          // lane that meets a non-finite sample, -1: none
    float bad;            // the value it meets
    int badCall, badAt;
    int restartLane;      // lane whose widener restarts (first call) before call 1, -1: none
};

const Case kCases[] = {
    {"one pad, one block", 1, 64, 4, -1, 0.f, 0, 0, -1},
    {"three pads", 3, 64, 5, -1, 0.f, 0, 0, -1},
    {"four pads", 4, 64, 3, -1, 0.f, 0, 0, 2},
    {"five pads", 5, 64, 3, -1, 0.f, 0, 0, -1},
    {"all pads", 8, 64, 6, -1, 0.f, 0, 0, 0},
    {"short blocks", 8, 13, 9, -1, 0.f, 0, 0, 7},
    {"single samples", 6, 1, 20, -1, 0.f, 0, 0, -1},
    {"longer than a block", 8, 150, 3, -1, 0.f, 0, 0, 3},
    {"NaN on one pad", 8, 64, 4, 3, kNaN, 1, 10, -1},
    {"infinity on one pad", 7, 64, 4, 6, kInf, 2, 63, -1},
    {"huge value on the last pad", 8, 64, 4, 7, 3e38f, 0, 0, -1},
    {"NaN in a long call", 2, 200, 3, 1, kNaN, 1, 130, -1},
    {"no samples", 8, 0, 3, -1, 0.f, 0, 0, 1},
};

} // namespace

TEST(WidenerLanes, EveryLaneMatchesItsOwnWidenerOnEveryPath)
{
    forEachVectorPath([](VectorPath path) {
        for (const Case& t : kCases)
        {
            SCOPED_TRACE(testing::Message() << (path == VectorPath::kAvx2 ? "AVX2" : "SSE2") << ": " << t.name);
            StereoWidener own[widener::kLanes], side[widener::kLanes];
            for (int c = 0; c < t.calls; ++c)
            {
                std::vector<float> mono[widener::kLanes], wantL[widener::kLanes], wantR[widener::kLanes];
                std::vector<float> gotL[widener::kLanes], gotR[widener::kLanes];
                widener::Job jobs[widener::kLanes];
                for (int j = 0; j < t.lanes; ++j)
                {
                    mono[j].resize((size_t)t.n + 1);
                    for (int i = 0; i < t.n; ++i)
                        mono[j][(size_t)i] = sampleOf(j, c, i);
                    if (j == t.badLane && c == t.badCall)
                        mono[j][(size_t)t.badAt] = t.bad;
                    wantL[j].assign((size_t)t.n + 1, 9.f);
                    wantR[j].assign((size_t)t.n + 1, 9.f);
                    gotL[j].assign((size_t)t.n + 1, 9.f);
                    gotR[j].assign((size_t)t.n + 1, 9.f);
                    if (c == 1 && j == t.restartLane)
                        own[j].firstCall = side[j].firstCall = true;
                    const Controls k = controlsOf(j, c);
                    float* want[2] = {wantL[j].data(), wantR[j].data()};
                    own[j].process(mono[j].data(), want, t.n, k.gain, k.pan, k.width);
                    jobs[j] = {&side[j], mono[j].data(), gotL[j].data(), gotR[j].data(), k.gain, k.pan, k.width};
                }
                widener::processSideBySide(jobs, t.lanes, t.n);
                for (int j = 0; j < t.lanes; ++j)
                {
                    for (int i = 0; i <= t.n; ++i) // and nothing past the end
                    {
                        ASSERT_TRUE(sameBits(gotL[j][(size_t)i], wantL[j][(size_t)i])) << "lane " << j << " call " << c << " left " << i;
                        ASSERT_TRUE(sameBits(gotR[j][(size_t)i], wantR[j][(size_t)i])) << "lane " << j << " call " << c << " right " << i;
                    }
                    expectSameState(side[j], own[j], "state");
                }
            }
            // The non-finite sample stayed in its own pad and left it finite again.
            for (int j = 0; j < t.lanes; ++j)
                for (int q = 0; q < 4; ++q)
                    EXPECT_TRUE(std::isfinite(side[j].ap[q].state)) << j;
        }
    });
}

TEST(WidenerLanes, TheActivePathRunsItsOwnKernel)
{
    struct Row
    {
        VectorPath path;
        widener::Kernel (*kernel)();
    };
    const Row rows[] = {{VectorPath::kSse2, widener::sse2Kernel}, {VectorPath::kAvx2, widener::avx2Kernel}};
    for (const Row& r : rows)
    {
        if (!vectorPathAvailable(r.path))
            continue;
        forceVectorPath(r.path);
        EXPECT_EQ(widener::kernel(), r.kernel());
    }
    clearForcedVectorPath();
}
