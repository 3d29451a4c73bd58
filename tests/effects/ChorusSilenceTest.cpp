// The chorus passes over +0 input on silent lines without computing it: the output, the lines
// and every position and gain stay bit for bit those of a chorus that computes every sample.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "effects/FxChorus.h"
#include "foundation/Param.h"

namespace
{

enum class Kind
{
    kZero,    // +0
    kNegZero, // -0: sound, not silence
    kTone,
    kNaN, // one NaN in +0
};

struct Segment
{
    int samples;
    Kind kind;
};

struct Case
{
    const char* name;
    float rate;
    float units; // both Params at this unit position
    int callSize;
    bool flush; // flush-to-zero and denormals-are-zero, as the plug-in renders
    std::vector<Segment> script;
    bool silentAtEnd; // the lines were found silent again
};

std::vector<float> signalOf(const std::vector<Segment>& script, int channel)
{
    std::vector<float> x;
    for (const Segment& s : script)
        for (int i = 0; i < s.samples; ++i)
        {
            float v = 0.0f;
            if (s.kind == Kind::kNegZero)
                v = -0.0f;
            else if (s.kind == Kind::kTone)
                v = 0.6f * std::sin(0.05f * (float)(i + 7 * channel)) * (i % 500 < 250 ? 1.0f : -0.3f);
            else if (s.kind == Kind::kNaN && i == s.samples / 2)
                v = std::numeric_limits<float>::quiet_NaN();
            x.push_back(v);
        }
    return x;
}

struct Chorus
{
    Param params[2];
    FxChorus fx;
    Chorus(float rate, float units)
    {
        fx.setParamPtr(params);
        for (Param& p : params)
            p.setFromUnit(units);
        fx.init(rate);
    }
};

void expectSameLines(const FxChorus& a, const FxChorus& b)
{
    EXPECT_EQ(std::memcmp(&a.phase, &b.phase, sizeof a.phase), 0);
    for (int k = 0; k < 7; ++k)
    {
        const DelayLine& x = a.lines[k];
        const DelayLine& y = b.lines[k];
        ASSERT_EQ(x.buf.size(), y.buf.size());
        EXPECT_EQ(std::memcmp(x.buf.data(), y.buf.data(), x.buf.size() * sizeof(float)), 0) << "line " << k;
        EXPECT_EQ(x.writePos, y.writePos) << "line " << k;
        EXPECT_EQ(x.gain, y.gain) << "line " << k;
        EXPECT_EQ(std::memcmp(&x.reader.pos, &y.reader.pos, sizeof(float)), 0) << "line " << k;
        EXPECT_EQ(std::memcmp(&x.reader.speed, &y.reader.speed, sizeof(float)), 0) << "line " << k;
        EXPECT_EQ(x.reader.writeIdx, y.reader.writeIdx) << "line " << k;
    }
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"silence from the start", 44100.0f, 0.5f, 64, false, {{20000, Kind::kZero}}, true},
        {"odd calls, slow and deep", 48000.0f, 0.0f, 37, false, {{9000, Kind::kZero}, {3000, Kind::kTone}, {5000, Kind::kZero}}, false},
        {"fast and shallow at 96 kHz", 96000.0f, 1.0f, 64, false, {{5000, Kind::kZero}, {64, Kind::kTone}, {3000, Kind::kZero}}, false},
        {"minus zero is sound", 44100.0f, 0.5f, 64, false, {{3000, Kind::kZero}, {3000, Kind::kNegZero}, {3000, Kind::kZero}}, false},
        {"NaN in silence", 44100.0f, 0.5f, 100, false, {{3000, Kind::kZero}, {640, Kind::kNaN}, {3000, Kind::kZero}}, false},
        {"sound dies away, flushed", 44100.0f, 0.5f, 64, true, {{2000, Kind::kZero}, {4000, Kind::kTone}, {300000, Kind::kZero}, {3000, Kind::kTone}, {20000, Kind::kZero}}, false},
        {"long calls", 44100.0f, 0.3f, 1000, false, {{30000, Kind::kZero}, {2000, Kind::kTone}, {30000, Kind::kZero}}, false},
    };
    return all;
}

bool allPositiveZero(const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(x[i]) != 0)
            return false;
    return true;
}

// Plays every case through two choruses in calls of the case's size: `full` never passes over
// anything, and step(fast, in, out, n) runs the other on each call. The outputs must be the same
// bits call by call, and the lines at the end of the case; then done(case, fast) checks the rest.
template <class Step, class Done> void againstFullChorus(Step step, Done done)
{
    for (const Case& c : cases())
    {
        SCOPED_TRACE(c.name);
        Chorus fast(c.rate, c.units), full(c.rate, c.units);
        const std::vector<float> inL = signalOf(c.script, 0), inR = signalOf(c.script, 1);
        const int total = (int)inL.size();
        const unsigned csr = _mm_getcsr();
        if (c.flush)
            _mm_setcsr(csr | 0x8040);
        for (int pos = 0; pos < total; pos += c.callSize)
        {
            const int n = std::min(c.callSize, total - pos);
            const float* in[2] = {inL.data() + pos, inR.data() + pos};
            std::vector<float> a(2 * (size_t)n, 0.0f), b(2 * (size_t)n, 5.0f);
            float* outA[2] = {a.data(), a.data() + n};
            float* outB[2] = {b.data(), b.data() + n};
            full.fx.silent = false; // never passes over anything
            full.fx.quietSamples = 0;
            full.fx.process(in, outB, n);
            step(fast.fx, in, outA, n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "call at " << pos;
        }
        _mm_setcsr(csr);
        expectSameLines(fast.fx, full.fx);
        EXPECT_EQ(fast.fx.silent, c.silentAtEnd);
        done(c, fast.fx);
    }
}

} // namespace

TEST(Chorus, SilentLinesPassOverSilenceWithTheSameBits)
{
    bool foundAgain = false, sounded = false;
    againstFullChorus(
        [&](FxChorus& fx, const float* const* in, float* const* out, int n) {
            std::fill(out[0], out[0] + 2 * n, 5.0f);
            fx.process(in, out, n);
            sounded = sounded || !fx.silent;
            foundAgain = foundAgain || (sounded && fx.silent);
        },
        [&](const Case& c, const FxChorus&) {
            if (c.flush)
            {
                EXPECT_TRUE(foundAgain) << "the flushed tail never reached +0";
            }
            foundAgain = sounded = false;
        });
}

// A chorus told that a call's input is +0 throughout (takeQuiet) takes it while its lines are
// silent, moving on bit for bit as one that computes every sample, and refuses while they hold
// sound, when the caller processes the call.
TEST(Chorus, QuietCallsTakenWithoutTheSignalMoveOnWithTheSameBits)
{
    int taken = 0, refused = 0;
    againstFullChorus(
        [&](FxChorus& fx, const float* const* in, float* const* out, int n) {
            // A taken call's output is +0, as the caller's cleared buffer holds.
            const bool quiet = allPositiveZero(in[0], n) && allPositiveZero(in[1], n);
            const bool wasSilent = fx.silent;
            if (quiet && fx.takeQuiet(n))
            {
                EXPECT_TRUE(wasSilent);
                ++taken;
                return;
            }
            EXPECT_FALSE(quiet && wasSilent);
            refused += quiet;
            fx.process(in, out, n);
        },
        [](const Case&, const FxChorus&) {});
    EXPECT_GT(taken, 1000);
    EXPECT_GT(refused, 100);
}
