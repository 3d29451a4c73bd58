// Effect slots (crossfades, swaps) and the publication of edited sounds.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "effects/FxBase.h"
#include "effects/FxLists.h"
#include "engine/EngineHarness.h"

using harness::Harness;

namespace
{

Param& slotParam(BandSynth& s, int slot, int index) { return s.params[(size_t)(254 + 4 * slot + index)]; }

std::unique_ptr<BandSynth> makeEngine()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->init(44100.f, 2);
    return s;
}

// An effect that outputs a constant, to watch the slot's mix.
class ConstFx : public FxBase
{
public:
    const char* getName() const override { return "Const"; }
    void setParamPtr(Param* p) override { params = p; }
    FxBase* clone() const override { return new ConstFx; }
    void init(float) override {}
    void process(const float* const*, float* const* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[0][i] = out[1][i] = 1.f;
    }
    void reset() override { ++resets; }
    int resets = 0;
};

} // namespace

TEST(FxSlot, FadesOutInAbout147Samples)
{
    FxWrapper w;
    w.fx = new ConstFx;
    w.sampleRate = 44100;
    w.type = 0;
    w.current = 1;
    w.target = 0;
    float l[64] = {}, r[64] = {};
    float* io[2] = {l, r};
    int samples = 0;
    while (w.current.load() > 0 && samples < 1000)
    {
        w.process(io, io, 64);
        samples += 64;
    }
    EXPECT_EQ(w.current.load(), 0.f);
    EXPECT_EQ(samples, 192); // 147 samples of fade, whole 64-sample chunks
    // A send slot with nothing to do outputs nothing.
    l[0] = 0.5f;
    w.process(io, io, 64);
    EXPECT_EQ(w.outPeak[0], 0.f);
}

TEST(FxSlot, FadeOfHalfInOneChunkIsLimited)
{
    FxWrapper w;
    w.fx = new ConstFx;
    w.sampleRate = 44100;
    w.current = 0.5f;
    w.target = 1;
    w.keepDry = true;
    float l[64] = {}, r[64] = {};
    float* io[2] = {l, r};
    w.process(io, io, 64);
    EXPECT_NEAR(w.current.load(), 0.5f + 64 * 300.f / 44101.f, 1e-5f);
    w.process(io, io, 64);
    EXPECT_EQ(w.current.load(), 1.f); // snapped: the full-wet path follows
}

TEST(FxSlot, FadeInStartsWithReset)
{
    FxWrapper w;
    auto* fx = new ConstFx;
    w.fx = fx;
    w.sampleRate = 44100;
    w.target = 1;
    float l[64] = {}, r[64] = {};
    float* io[2] = {l, r};
    w.process(io, io, 64);
    EXPECT_EQ(fx->resets, 1);
    EXPECT_GT(w.current.load(), 0.f);
    w.process(io, io, 64);
    EXPECT_EQ(fx->resets, 1);
}

TEST(FxSlot, MainSlotPassesDryWhenIdle)
{
    FxWrapper w;
    w.keepDry = true;
    w.sampleRate = 44100;
    float l[4] = {0.1f, -0.5f, 0.2f, 0.f}, r[4] = {0.3f, 0.f, 0.f, 0.f};
    float* io[2] = {l, r};
    w.process(io, io, 4);
    EXPECT_EQ(l[1], -0.5f);
    EXPECT_EQ(r[0], 0.3f);
    EXPECT_EQ(w.outPeak[0], w.inPeak[0]);
}

TEST(FxSlot, InputPeakIsTheLargestFiniteOrInfiniteMagnitudePassingOverNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        std::vector<float> x;
        float peak;
    };
    const Row rows[] = {
        {{0.25f}, 0.25f},
        {{-0.5f, 0.1f, 0.2f}, 0.5f},
        {{0.1f, 0.2f, 0.3f, -0.7f, 0.f}, 0.7f},             // in the first four
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.f, 0.f, 0.f, -0.9f}, 0.9f}, // in the second four
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, -1.5f}, 1.5f}, // in the tail
        {{nan, 0.3f, nan, nan, -0.2f, nan}, 0.3f},
        {{nan, nan, nan, nan, nan}, 0.f},
        {{-0.f, -0.f, -0.f, -0.f}, 0.f},
        {{0.5f, -inf, 0.1f, 0.2f, nan}, inf},
        // Past sixteen: in each group of four of the first sixteen, in the four after, and last.
        {{0.1f, 0.2f, -2.5f, 0.f, 0.1f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}, 2.5f},
        {{0.1f, 0.2f, 0.f, 0.f, 0.1f, 0.f, -2.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}, 2.5f},
        {{0.1f, 0.2f, 0.f, 0.f, 0.1f, 0.f, 0.f, 0.f, 0.f, 2.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}, 2.5f},
        {{0.1f, 0.2f, 0.f, 0.f, 0.1f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, -2.5f, 0.f, 0.f}, 2.5f},
        {{0.1f, nan, 0.f, 0.f, 0.1f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, -3.f, 0.f}, 3.f},
        {{0.1f, 0.2f, 0.f, 0.f, 0.1f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 4.f}, 4.f},
    };
    for (const Row& r : rows)
    {
        FxWrapper w;
        w.keepDry = true;
        w.sampleRate = 44100;
        std::vector<float> l = r.x, rr(r.x.size(), 0.f);
        float* io[2] = {l.data(), rr.data()};
        w.process(io, io, (int)l.size());
        EXPECT_EQ(w.inPeak[0], r.peak) << r.x.size(); // the first rise is the peak itself
        EXPECT_EQ(w.inPeak[1], 0.f);
    }
}

TEST(FxSlot, SwapWaitsForSilenceAndNeverRunsAgainstTheAudioClaim)
{
    auto s = makeEngine();
    s->asyncUpdate();
    EXPECT_EQ(s->fxSlots[0].type.load(), 0);
    EXPECT_EQ(s->fxSlots[1].type.load(), 1);
    EXPECT_EQ(s->fxSlots[2].type.load(), 0);
    EXPECT_EQ(s->fxSlots[3].type.load(), 1);
    EXPECT_EQ(std::string(s->fxSlots[0].fx->getName()), std::string(getSendFxMakers()[0]->getName()));

    Harness h(*s);
    h.idle = false;
    h.render(1024, 64);
    EXPECT_EQ(s->fxSlots[0].current.load(), 1.f);

    slotParam(*s, 0, 1).setVal(5); // Tempo Delay
    s->asyncUpdate();
    EXPECT_EQ(s->fxSlots[0].type.load(), 0); // still sounding: not swapped
    h.render(256, 64);
    EXPECT_EQ(s->fxSlots[0].current.load(), 0.f);

    // While the audio side holds the slot, the idle side leaves it alone.
    ASSERT_TRUE(s->fxSlots[0].enterAudio());
    s->asyncUpdate();
    EXPECT_EQ(s->fxSlots[0].type.load(), 0);
    s->fxSlots[0].leaveAudio();

    s->asyncUpdate();
    EXPECT_EQ(s->fxSlots[0].type.load(), 5);
    EXPECT_EQ(std::string(s->fxSlots[0].fx->getName()), "Tempo Delay");
    h.render(256, 64);
    EXPECT_GT(s->fxSlots[0].current.load(), 0.f);

    // While the idle side holds the slot, the audio side treats it as silent.
    ASSERT_TRUE(s->fxSlots[2].enterSwap());
    h.render(64, 64);
    s->fxSlots[2].leaveSwap();
}

TEST(FxSlot, StateLoadKeepsTheLoadedEffectValues)
{
    auto a = makeEngine();
    a->asyncUpdate();
    slotParam(*a, 2, 1).setVal(4); // main 1: Tape Simulator
    a->fxSlots[2].current = 0;
    a->fxSlots[2].target = 0;
    a->asyncUpdate();
    ASSERT_EQ(a->fxSlots[2].type.load(), 4);
    Param& p0 = slotParam(*a, 2, 2);
    const float v0 = p0.convertUnitToVal(0.8f);
    p0.setVal(v0);
    std::vector<uint8_t> bytes((size_t)a->writeState(nullptr, 0));
    a->writeState(bytes.data(), (int)bytes.size());

    auto b = makeEngine();
    b->asyncUpdate();
    ASSERT_EQ(b->fxSlots[2].type.load(), 0); // main 1 holds the default effect
    ASSERT_GT(b->loadState(bytes.data(), (int)bytes.size()), 0);
    b->asyncUpdate();
    EXPECT_EQ(b->fxSlots[2].type.load(), 4);
    EXPECT_EQ(slotParam(*b, 2, 2).value, v0);
    EXPECT_FALSE(b->restoreFxParams.load());
}

TEST(FxSlot, RateChangeReinitialisesInstalledEffects)
{
    auto s = makeEngine();
    s->asyncUpdate();
    for (const auto& slot : s->fxSlots)
        EXPECT_EQ(slot.sampleRate, 44100.f);
    s->init(96000.f, 2);
    for (const auto& slot : s->fxSlots)
        EXPECT_EQ(slot.sampleRate, 96000.f);
    Harness h(*s);
    h.render(9600, 64, {{0, 0, 1.f}});
    EXPECT_TRUE(harness::allFinite(h.out[0]));
}

TEST(Publication, RingEntriesFollowTheLayers)
{
    BandSynth s;
    s.asyncUpdate(); // nothing changed since construction: nothing published
    EXPECT_EQ(s.pads[0].ringCountA.load(), 0);
    s.pads[0].sound.a.clear();
    s.pads[0].sound.a.clear();
    s.pads[0].sound.a.clear();
    s.asyncUpdate();
    EXPECT_EQ(s.pads[0].ringCountA.load(), 1); // one entry per idle tick, however many edits
    EXPECT_EQ(s.pads[0].ringA[1].changeCount, s.pads[0].sound.a.changeCount);
    EXPECT_EQ(s.pads[0].ringCountB.load(), 0);
    s.asyncUpdate();
    EXPECT_EQ(s.pads[0].ringCountA.load(), 1);
    for (int i = 0; i < 6; ++i)
    {
        s.pads[0].sound.a.clear();
        s.asyncUpdate();
    }
    EXPECT_EQ(s.pads[0].ringCountA.load(), 7);
    EXPECT_EQ(s.pads[0].ringA[7 % 4].changeCount, s.pads[0].sound.a.changeCount);
}

TEST(Publication, SoundingVoiceFollowsTheLatestSound)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(2048, 64, {{0, 0, 0.8f}});
    auto& v = s->pads[0].voices[0];
    ASSERT_EQ(v.state, 1);
    const float pos = v.reader.gridPos;
    s->pads[0].sound.a.clear();
    s->asyncUpdate();
    h.idle = false;
    h.render(64, 64);
    EXPECT_EQ(v.reader.a, &s->pads[0].ringA[s->pads[0].ringCountA.load() % 4]);
    EXPECT_GT(v.reader.gridPos, pos);
}
