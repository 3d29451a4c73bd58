// The shelves side by side give every pad the very bits and state of its own
// FirstOrderFilter::process, on every vector path: any number of pads, lengths that leave
// remainders or span several blocks, non-finite and huge input on one pad, and silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/ShelfLanes.h"
#include "foundation/FirstOrderFilter.h"
#include "foundation/VectorPath.h"

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Lane j's shelf: the engine's own (140 Hz, gain 10) at several rates, and other corners.
FirstOrderFilter shelfOf(int j)
{
    const float corners[] = {140.f / 44100.f, 140.f / 96000.f, 0.01f, 0.2f, 140.f / 48000.f, 0.05f, 0.003f, 0.3f};
    const float gains[] = {10.f, 10.f, 0.5f, 2.f, 10.f, 0.1f, 4.f, 1.5f};
    FirstOrderFilter f{};
    f.setLowShelf(corners[j], gains[j]);
    f.state[0] = 0.01f * (float)j;
    f.state[1] = 7.f; // channel 1 is not the lanes' to touch
    return f;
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

struct Case
{
    const char* name;
    int lanes;
    int n; // samples per call
    int calls;
    int badLane; // lane that meets a non-finite or huge sample, -1: none
    float bad;
    int badCall, badAt;
};

const Case kCases[] = {
    {"one pad", 1, 64, 4, -1, 0.f, 0, 0},
    {"two pads, odd length", 2, 37, 5, -1, 0.f, 0, 0},
    {"three pads", 3, 64, 3, -1, 0.f, 0, 0},
    {"four pads, odd length", 4, 13, 6, -1, 0.f, 0, 0},
    {"five pads", 5, 63, 3, -1, 0.f, 0, 0},
    {"six pads, single samples", 6, 1, 20, -1, 0.f, 0, 0},
    {"seven pads, odd length", 7, 3, 9, -1, 0.f, 0, 0},
    {"all pads", 8, 64, 6, -1, 0.f, 0, 0},
    {"longer than a block", 8, 151, 3, -1, 0.f, 0, 0},
    {"NaN on one pad", 8, 64, 3, 3, kNaN, 1, 10},
    {"infinity on one pad", 7, 29, 4, 6, kInf, 2, 28},
    {"huge value on the last pad", 8, 64, 4, 7, 3e38f, 0, 0},
    {"huge negative value, few pads", 3, 17, 4, 0, -3.4e38f, 1, 16},
    {"NaN in a long call", 2, 200, 3, 1, kNaN, 1, 130},
    {"no samples", 8, 0, 3, -1, 0.f, 0, 0},
};

} // namespace

TEST(ShelfLanes, EveryLaneMatchesItsOwnShelfOnEveryPath)
{
    forEachVectorPath([](VectorPath path) {
        for (const Case& t : kCases)
        {
            SCOPED_TRACE(testing::Message() << (path == VectorPath::kAvx2 ? "AVX2" : "SSE2") << ": " << t.name);
            FirstOrderFilter own[shelf::kLanes], side[shelf::kLanes];
            for (int j = 0; j < t.lanes; ++j)
                own[j] = side[j] = shelfOf(j);
            for (int c = 0; c < t.calls; ++c)
            {
                std::vector<float> want[shelf::kLanes], got[shelf::kLanes];
                shelf::Job jobs[shelf::kLanes];
                for (int j = 0; j < t.lanes; ++j)
                {
                    want[j].assign((size_t)t.n + 1, 9.f); // and nothing past the end
                    for (int i = 0; i < t.n; ++i)
                        want[j][(size_t)i] = sampleOf(j, c, i);
                    if (j == t.badLane && c == t.badCall)
                        want[j][(size_t)t.badAt] = t.bad;
                    got[j] = want[j];
                    own[j].process(want[j].data(), want[j].data(), t.n);
                    jobs[j] = {&side[j], got[j].data()};
                }
                shelf::filterSideBySide(jobs, t.lanes, t.n);
                for (int j = 0; j < t.lanes; ++j)
                {
                    for (int i = 0; i <= t.n; ++i)
                        ASSERT_TRUE(sameBits(got[j][(size_t)i], want[j][(size_t)i])) << "lane " << j << " call " << c << " sample " << i;
                    ASSERT_TRUE(sameBits(side[j].state[0], own[j].state[0])) << "lane " << j << " call " << c;
                    ASSERT_EQ(side[j].state[1], 7.f);
                }
            }
            // A bad sample stays in its own pad.
            for (int j = 0; j < t.lanes; ++j)
            {
                if (j != t.badLane)
                {
                    EXPECT_TRUE(std::isfinite(side[j].state[0])) << j;
                }
            }
        }
    });
}

TEST(ShelfLanes, TheActivePathRunsItsOwnKernel)
{
    struct Row
    {
        VectorPath path;
        shelf::Kernel (*kernel)();
    };
    const Row rows[] = {{VectorPath::kSse2, shelf::sse2Kernel}, {VectorPath::kAvx2, shelf::avx2Kernel}};
    for (const Row& r : rows)
    {
        if (!vectorPathAvailable(r.path))
            continue;
        forceVectorPath(r.path);
        EXPECT_EQ(shelf::kernel(), r.kernel());
    }
    clearForcedVectorPath();
}
