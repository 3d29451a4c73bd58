// Envelopes, LFOs, the modulation sources and the slot scope rules, and the engine's random
// generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "effects/FxLists.h"
#include "engine/ADSR.h"
#include "engine/BandSynth.h"
#include "engine/EngineHarness.h"
#include "engine/EngineParams.h"
#include "engine/EngineRandom.h"
#include "engine/LFO.h"
#include "engine/LFOData.h"
#include "engine/ModState.h"
#include "engine/Modulators.h"
#include "foundation/Param.h"

namespace
{
// One engine's worth of Params, curves and modulators.
struct Rig
{
    std::vector<Param> params;
    EngineCats cats;
    std::vector<LFOData> shapes;
    Modulators mods;
    std::array<std::vector<int>, 8> trackTargets;
    std::vector<int> shared, host;

    Rig() : shapes(4, LFOData(64))
    {
        setupFx();
        defineEngineParams(params, cats, shapes, mods, trackTargets.data(), shared, host);
    }
    Param* env(int i) { return &params[(size_t)cats[EngineCats::kEnvelopes][(size_t)i]]; }
    Param* lfo(int i) { return &params[(size_t)cats[EngineCats::kLfos][(size_t)i]]; }
    Param* slot(int k) { return &params[(size_t)cats[EngineCats::kModSlots][(size_t)k]]; }
    // A ramp curve y = x for LFO i.
    void ramp(int i)
    {
        LFOData& c = shapes[(size_t)i];
        c.clear();
        c.addPoint({0.0f, 0.0f, 0.0f});
        c.addPoint({0.99f, 0.99f, 0.0f});
        c.prepare();
    }
};

Param* setEnv(Rig& r, float I, float A, float D, float S, float R)
{
    Param* e = r.env(0);
    e[ADSR::kInitial].setVal(I);
    e[ADSR::kAttack].setVal(A);
    e[ADSR::kDecay].setVal(D);
    e[ADSR::kSustain].setVal(S);
    e[ADSR::kRelease].setVal(R);
    e[ADSR::kAttackShape].setVal(0.0f);
    e[ADSR::kDecayShape].setVal(0.0f);
    e[ADSR::kReleaseShape].setVal(0.0f);
    return e;
}
} // namespace

TEST(Envelope, AttackZeroReachesOneAtOnceAndDecaysInTheSameStep)
{
    Rig r;
    Param* e = setEnv(r, 0.2f, 0.0f, 1.0f, 0.5f, 0.2f);
    ADSR s{};
    const float avg = s.step(0.1f, e);
    EXPECT_NEAR(s.phase, 1.1f, 1e-5f);
    EXPECT_NEAR(s.level, 0.95f, 1e-5f); // 1 + (0.5 - 1) x 0.1
    EXPECT_NEAR(avg, (1.0f + 0.95f) / 2.0f, 1e-4f);
}

TEST(Envelope, StagesCrossWithinOneFrame)
{
    // Attack 10 ms and decay 10 ms both fit into one 30 ms step: the step ends in sustain and
    // its average is the area of the three pieces over the step.
    Rig r;
    Param* e = setEnv(r, 0.0f, 10.0f, 0.01f, 0.5f, 0.2f);
    ADSR s{};
    const float avg = s.step(0.03f, e);
    EXPECT_EQ(s.phase, 2.0f);
    EXPECT_EQ(s.level, 0.5f);
    const float area = 0.01f * 0.5f + 0.01f * 0.75f + 0.01f * 0.5f;
    EXPECT_NEAR(avg, area / 0.03f, 1e-4f);
    // Sustain holds indefinitely.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(s.step(0.05f, e), 0.5f);
    // Release from the block average to 0 over Release seconds, then 0.
    s.phase = 3.0f;
    s.releaseStartLevel = s.blockAvg;
    s.step(0.1f, e);
    EXPECT_NEAR(s.level, 0.25f, 1e-5f);
    s.step(0.15f, e);
    EXPECT_GE(s.phase, 4.0f);
    EXPECT_EQ(s.level, 0.0f);
    EXPECT_EQ(s.step(0.1f, e), 0.0f);
}

TEST(Envelope, ZeroStepAndGet)
{
    Rig r;
    Param* e = setEnv(r, 0.2f, 100.0f, 1.0f, 0.4f, 0.2f);
    ADSR s{};
    s.phase = 0.5f;
    s.level = 123.0f;
    EXPECT_NEAR(s.step(0.0f, e), 0.2f + 0.8f * 0.5f, 1e-5f);
    EXPECT_EQ(s.phase, 0.5f);
    EXPECT_EQ(ADSR::get(4.5f, e), 0.0f);
    EXPECT_EQ(ADSR::get(-0.5f, e), 0.0f);
    EXPECT_FLOAT_EQ(ADSR::get(2.0f, e), 0.4f);
    EXPECT_FLOAT_EQ(ADSR::get(3.5f, e), 0.2f);
    EXPECT_FLOAT_EQ(ADSR::get(1.5f, e), 0.7f);
    EXPECT_NEAR(envPhaseToSeconds(e, 3.5f), 0.1f + 1.0f + 0.1f, 1e-5f);
    EXPECT_NEAR(envSecondsToPhase(e, 0.6f), 1.5f, 1e-5f);
    EXPECT_EQ(envSecondsToPhase(e, 100.0f), 2.0f);
}

TEST(Envelope, DefaultsAndDecayPerEnvelope)
{
    Rig r;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(r.env(i)[ADSR::kDecay].value, 0.3f * (float)(i + 1));
}

TEST(Lfo, BeatRatePhaseAtSongPosition)
{
    Rig r;
    r.ramp(0);
    Param* l = r.lfo(0);
    l[LFO::kBeatsync].setVal(1.0f);
    l[LFO::kBeatRate].setVal(7.0f); // 1/4: one cycle per beat
    ModState g;
    const double song = 2.25;
    r.mods.process(g, 64.0 / 44100.0, 0.01, &song, nullptr, false);
    EXPECT_NEAR(g.lfo[0].phase, 0.25f, 1e-6f);
    EXPECT_NEAR(g.lfo[0].value, 2.0f * 0.25f - 1.0f, 1e-5f);
    // Ratio 1/1: a quarter cycle per beat.
    l[LFO::kBeatRate].setVal(4.0f);
    r.mods.process(g, 64.0 / 44100.0, 0.01, &song, nullptr, false);
    EXPECT_NEAR(g.lfo[0].phase, 0.5625f, 1e-6f);
    // Without a song position it runs free by beats per tick.
    const float before = g.lfo[0].phase;
    r.mods.process(g, 64.0 / 44100.0, 0.5, nullptr, nullptr, false);
    EXPECT_NEAR(g.lfo[0].phase, before + 0.125f, 1e-6f);
    EXPECT_EQ(g.lfo[0].prevPhase, before);
}

TEST(Lfo, RateAndOneShot)
{
    Rig r;
    r.ramp(1);
    Param* l = r.lfo(1);
    l[LFO::kRate].setVal(2.0f);
    ModState g;
    r.mods.process(g, 0.1, 0.0, nullptr, nullptr, false);
    EXPECT_NEAR(g.lfo[1].phase, 0.2f, 1e-6f);
    l[LFO::kLoop].setVal(0.0f);
    r.mods.updateCurveModes(); // the idle tick's part: the curve takes the mode
    for (int i = 0; i < 20; ++i)
        r.mods.process(g, 0.1, 0.0, nullptr, nullptr, false);
    EXPECT_EQ(g.lfo[1].phase, 0.99f);
    EXPECT_EQ(r.shapes[1].mode, 0);
    float y;
    r.shapes[1].interpolateX(0.99f, &y);
    EXPECT_FLOAT_EQ(g.lfo[1].value, 2.0f * y - 1.0f);
    l[LFO::kLoop].setVal(1.0f);
    r.mods.updateCurveModes();
    r.mods.process(g, 0.1, 0.0, nullptr, nullptr, false);
    EXPECT_EQ(r.shapes[1].mode, 1);
    EXPECT_NEAR(g.lfo[1].phase, 0.19f, 1e-5f);
}

TEST(Lfo, SyncNamesAndRatios)
{
    const char* names[15] = {"4/1",  "3/1", "2/1", "3/2",  "1/1",  "6/8",  "1/2", "1/4",
                             "3/16", "1/6", "1/8", "1/12", "1/16", "1/24", "1/32"};
    EXPECT_EQ(LFO::getNumSyncSteps(), 15);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_STREQ(LFO::getSyncStepNames()[i], names[i]);
        int num, den;
        LFO::getSyncStepRatio(i, num, den);
        EXPECT_EQ(std::to_string(num) + "/" + std::to_string(den), names[i]);
    }
}

TEST(Lfo, VoiceStatesMirrorOrRunPerVoice)
{
    Rig r;
    r.ramp(2);
    Param* l = r.lfo(2);
    l[LFO::kRate].setVal(1.0f);
    ModState g, v;
    r.mods.process(g, 0.3, 0.0, nullptr, nullptr, false);
    r.mods.process(v, 0.1, 0.0, nullptr, &g, true);
    EXPECT_EQ(v.lfo[2].phase, g.lfo[2].phase);
    EXPECT_EQ(v.lfo[2].rand1, g.lfo[2].rand1);
    l[LFO::kPerVoice].setVal(1.0f);
    l[LFO::kRetrigger].setVal(1.0f);
    r.mods.process(v, 0.1, 0.0, nullptr, &g, true);
    EXPECT_NEAR(v.lfo[2].phase, 0.1f, 1e-6f);
    EXPECT_EQ(v.lfo[2].prevPhase, 10.0f);
    // reset of the engine-wide state keeps a per-voice LFO's phase; of a voice state it restarts.
    g.lfo[2].phase = 0.4f;
    r.mods.reset(g, true);
    EXPECT_EQ(g.lfo[2].phase, 0.4f);
    v.lfo[2].phase = 0.4f;
    r.mods.reset(v, false);
    EXPECT_EQ(v.lfo[2].phase, 0.0f);
    EXPECT_EQ(v.lfo[2].prevPhase, 10.0f);
}

TEST(ModSources, Values)
{
    Rig r;
    ModState s;
    s.env[2].blockAvg = 0.3f;
    s.lfo[3].value = -0.6f;
    s.white = 0.1f;
    s.pink = 0.2f;
    s.brown = 0.3f;
    s.hold = 0.4f;
    using M = Modulators;
    EXPECT_EQ(r.mods.getValForModSource(s, M::kSourceNone), 0.0f);
    EXPECT_EQ(r.mods.getValForModSource(s, (M::ModSourceId)3), 0.3f);
    EXPECT_EQ(r.mods.getValForModSource(s, (M::ModSourceId)8), -0.6f);
    EXPECT_EQ(r.mods.getValForModSource(s, M::kConstant), 1.0f);
    // The first and last envelope and LFO; the sources on either side of them are others.
    s.env[0].blockAvg = 0.15f;
    s.env[3].blockAvg = 0.45f;
    s.lfo[0].value = 0.7f;
    const struct { int source; float value; } ends[] = {
        {0, 0.0f}, {1, 0.15f}, {4, 0.45f}, {5, 0.7f}, {8, -0.6f}, {9, 1.0f}, {14, 0.4f}, {15, 0.0f}, {-1, 0.0f},
    };
    for (const auto& e : ends)
        EXPECT_EQ(r.mods.getValForModSource(s, (M::ModSourceId)e.source), e.value) << e.source;
    EXPECT_EQ(r.mods.getValForModSource(s, M::kNoiseWhite), 0.1f);
    EXPECT_EQ(r.mods.getValForModSource(s, M::kNoiseHold), 0.4f);
    struct
    {
        float bpm, octave;
    } tempi[] = {{120, 0}, {240, 1}, {60, -1}, {0, 0}, {-5, 0}};
    for (auto t : tempi)
    {
        r.mods.bpm = t.bpm;
        EXPECT_FLOAT_EQ(r.mods.getValForModSource(s, M::kBpmOctave), t.octave) << t.bpm;
    }
    const char* names[15] = {"-",          "Env 1",       "Env 2",      "Env 3",       "Env 4",
                             "LFO 1",      "LFO 2",       "LFO 3",      "LFO 4",       "Constant",
                             "BPM Octave", "Noise White", "Noise Pink", "Noise Brown", "Noise Hold"};
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ(Modulators::getSourceNames()[i], names[i]);
    const char* scalers[6] = {"-", "Velocity", "Mod Wheel", "Pitchbend", "Aftertouch", "Note Octave"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(ModScaler::getStrings()[i], scalers[i]);
}

TEST(ModSources, NoisesAndHold)
{
    Rig r;
    ModState s;
    s.whiteSeed = 1;
    s.pinkSeed = 2;
    s.brownSeed = 3;
    s.holdSeed = 4;
    r.mods.process(s, 64.0 / 44100.0, 0.0, nullptr, nullptr, true);
    const float hold = s.hold;
    EXPECT_NE(hold, 0.0f);
    for (int i = 0; i < 200; ++i)
    {
        r.mods.process(s, 64.0 / 44100.0, 0.0, nullptr, nullptr, false);
        ASSERT_EQ(s.hold, hold);
        ASSERT_LE(std::fabs(s.white), 0.5f / 0.7256f);
        ASSERT_LE(std::fabs(s.pink), 0.5f);
        ASSERT_LE(std::fabs(s.brown), 0.5f);
    }
    r.mods.process(s, 64.0 / 44100.0, 0.0, nullptr, nullptr, true);
    EXPECT_NE(s.hold, hold);
    // The first white step at 44100 Hz: g = 500 x 64/44100.
    ModState t;
    t.whiteSeed = 0;
    r.mods.process(t, 64.0 / 44100.0, 0.0, nullptr, nullptr, false);
    const float g = 500.0f * (float)(64.0 / 44100.0);
    EXPECT_NEAR(g, 0.7256f, 1e-4f);
    EXPECT_FLOAT_EQ(t.white, g * (float)(int32_t)1013904223u * 2.328e-10f);
}

TEST(ModSlots, ScopeOverSourceScalerAndPerVoice)
{
    struct Case
    {
        int source, scaler;
        bool lfoPerVoice;
        bool perVoice;
    } cases[] = {
        {9, 0, false, false}, {9, 1, false, true},  {10, 0, false, false}, {10, 5, false, true},
        {5, 0, false, false}, {5, 0, true, true},   {6, 2, false, true},   {1, 0, false, true},
        {4, 0, false, true},  {11, 0, false, true}, {14, 0, false, true},  {13, 3, false, true},
    };
    for (const Case& c : cases)
    {
        Rig r;
        Param* s = r.slot(2);
        s[Modulators::kSource].setVal((float)c.source);
        s[Modulators::kAmount].setVal(0.5f);
        s[Modulators::kScaler].setVal((float)c.scaler);
        s[Modulators::kTarget].setVal(7.0f);
        if (c.source >= 5 && c.source <= 8)
            r.lfo(c.source - 5)[LFO::kPerVoice].setVal(c.lfoPerVoice ? 1.0f : 0.0f);
        const Modulators::Chains global = *r.mods.getModChainsForChan(-1);
        const Modulators::Chains voice = *r.mods.getModChainsForChan(3);
        EXPECT_EQ(global.count, c.perVoice ? 0 : 1) << c.source << " " << c.scaler;
        EXPECT_EQ(voice.count, c.perVoice ? 1 : 0) << c.source << " " << c.scaler;
        const Modulators::Chains& hit = c.perVoice ? voice : global;
        if (hit.count == 1)
        {
            EXPECT_EQ(hit.chains[0].source, c.source);
            EXPECT_EQ(hit.chains[0].scaler, c.scaler);
            EXPECT_EQ(hit.chains[0].targetParam, r.mods.targets[7]);
            EXPECT_FLOAT_EQ(hit.chains[0].amount, 0.5f);
        }
    }
}

TEST(ModSlots, InactiveSlotsAndDefaults)
{
    Rig r;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(r.slot(k)[Modulators::kTarget].value, (float)(k % 109));
    struct Case
    {
        float source, amount;
        int chains;
    } cases[] = {{0, 0.5f, 0}, {9, 0, 0}, {9, 0.0009f, 0}, {9, -0.0009f, 0}, {9, 0.001f, 1}, {9, -1, 1}};
    for (const Case& c : cases)
    {
        Param* s = r.slot(0);
        s[Modulators::kSource].setVal(c.source);
        s[Modulators::kAmount].setVal(c.amount);
        EXPECT_EQ(r.mods.getModChainsForChan(-1)->count, c.chains) << c.source << " " << c.amount;
    }
    EXPECT_EQ(r.mods.getNumActiveSlots(), 8);
}

TEST(ModSlots, ProcessNeverTouchesTheCRandomGenerator)
{
    // Audio-thread modulation must not draw from the C library's generator.
    Rig r;
    ModState g, v;
    std::srand(99);
    const int expected = std::rand();
    std::srand(99);
    for (int i = 0; i < 100; ++i)
    {
        r.mods.process(g, 0.01, 0.01, nullptr, nullptr, i == 0);
        r.mods.process(v, 0.01, 0.01, nullptr, &g, i == 0);
        r.mods.reset(v, false);
        r.mods.getModChainsForChan(1);
    }
    EXPECT_EQ(std::rand(), expected);
}

TEST(EngineRandom, SequenceReseedAndThreads)
{
    EngineRandom::reseed(12345);
    const float a = EngineRandom::randUnit();
    EXPECT_FLOAT_EQ(a, (float)(12345u * 1664525u + 1013904223u) * 2.3283e-10f);
    EngineRandom::reseed();
    EXPECT_EQ(EngineRandom::randUnit(), a);
    for (int i = 0; i < 1000; ++i)
    {
        const float v = EngineRandom::randUnit();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    // Draws from several threads each consume one step of the one sequence: none is lost.
    EngineRandom::reseed(1);
    constexpr int kPerThread = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < kPerThread; ++i)
                    EngineRandom::randUnit();
            });
    for (auto& t : threads)
        t.join();
    uint32_t s = 1;
    for (int i = 0; i < 4 * kPerThread; ++i)
        s = s * 1664525u + 1013904223u;
    EXPECT_EQ(EngineRandom::getState(), s);
    EngineRandom::reseed();
}

TEST(ModSlots, RetriggerMovesEnvelopePhases)
{
    Rig r;
    Param* e = setEnv(r, 0.0f, 100.0f, 1.0f, 0.5f, 0.2f);
    (void)e;
    ModState s;
    s.env[0].phase = 0.6f;
    r.mods.retrigger(s, 0.25f); // w = 1: the attack phase stays
    EXPECT_FLOAT_EQ(s.env[0].phase, 0.6f);
    r.mods.retrigger(s, 0.75f); // w = 0.5
    EXPECT_FLOAT_EQ(s.env[0].phase, 0.3f);
    s.env[0].phase = 5.0f;
    r.mods.retrigger(s, 0.5f);
    EXPECT_EQ(s.env[0].phase, 0.0f);
    // From sustain at level 0.5 the attack phase that reaches 0.5 (linear attack) is 0.5.
    s.env[0].phase = 2.0f;
    s.env[0].blockAvg = 0.5f;
    r.mods.retrigger(s, 1.0f);
    EXPECT_NEAR(s.env[0].phase, 0.0f, 1e-6f);
    s.env[0].phase = 3.2f;
    r.mods.retrigger(s, 0.0f);
    EXPECT_NEAR(s.env[0].phase, 0.5f / 1.0001f, 1e-4f);
}

TEST(Lfo, GetValReadsTheCurveAtTheFractionalPhase)
{
    LFOData c(4);
    c.clear();
    c.addPoint({0.0f, 0.0f, 0.0f});
    c.addPoint({0.5f, 1.0f, 0.0f});
    c.prepare();
    LFO l;
    EXPECT_GE(l.rand1, -1.0f);
    EXPECT_LE(l.rand1, 1.0f);
    EXPECT_EQ(l.prevPhase, 0.99f);
    l.getVal(2.25f, &c);
    EXPECT_FLOAT_EQ(l.phase, 0.25f);
    EXPECT_FLOAT_EQ(l.value, 0.0f);
    EXPECT_EQ(l.prevPhase, 0.0f);
    l.getVal(NAN, &c);
    EXPECT_EQ(l.phase, 0.0f);
}

namespace
{
uint64_t hashBits(uint64_t h, const void* data, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i)
    {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A kit pattern and a synth phrase under every kind of modulation at once: per-voice chains on
// a pad's own Params (directly and through the global targets), engine-wide chains and the
// global macros on the same targets, slots that cancel, and slots, targets and modulated values
// that change between blocks as automation and preset loads change them. The hash takes the
// output and, after every block, each target's modulation record and every voice's modulators.
uint64_t renderModulated(int& voiceModulated, int& engineModulated, double& energy)
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    harness::Harness h(*s);
    BandSynth& e = *s;
    auto slot = [&](int k, float source, float amount, float scaler, float target) {
        Param* p = e.mods.slotParams + k * Modulators::kParamsPerSlot;
        p[Modulators::kSource].setVal(source);
        p[Modulators::kAmount].setVal(amount);
        p[Modulators::kScaler].setVal(scaler);
        p[Modulators::kTarget].setVal(target);
    };
    // Target indices: 0..5 the globals, then twelve per pad from 6, then the synth Params.
    const float contrast3 = 6 + 12 * 3 + 2;
    slot(0, Modulators::kEnv1, 0.3f, 0, 2);                  // global Frequency, per voice: the pad's own
    slot(1, Modulators::kLfo1 + 1, -0.2f, 1, contrast3);     // per-voice LFO times velocity
    slot(2, Modulators::kLfo1, 0.25f, 0, contrast3);         // engine-wide on the same target
    slot(3, Modulators::kConstant, 0.1f, 5, 103);            // synth Param by note octave
    slot(4, Modulators::kNoisePink, 0.05f, 0, 6);            // pad 0 Timescale
    slot(5, Modulators::kEnv1 + 1, 0.4f, 0, 6 + 12 * 0 + 4); // these two cancel on pad 0 Density
    slot(6, Modulators::kEnv1 + 1, -0.4f, 0, 6 + 12 * 0 + 4);
    slot(7, Modulators::kConstant, 0.2f, 0, 4);              // engine-wide on global Transform
    e.mods.lfoParams[1 * LFO::kNumParams + LFO::kPerVoice].setVal(1);
    e.mods.lfoParams[0 * LFO::kNumParams + LFO::kRate].setVal(3);
    e.params[160 + 2].setVal(120); // the global Frequency macro deflected
    e.params[20 * 0 + 17].setVal(4);
    e.params[20 * 3 + 17].setVal(8);
    e.init(44100.f, 2);
    e.meter.enabled = true; // the displayed values follow the modulation

    uint64_t hash = 1469598103934665603ull;
    constexpr int kBlock = 128;
    constexpr int kBlocks = 400;
    for (int b = 0; b < kBlocks; ++b)
    {
        const int t = b * kBlock;
        std::vector<harness::NoteEvent> ev;
        if (b % 12 == 0)
            for (int p = 0; p < 8; ++p)
                if ((b / 12 + p) % 3 == 0)
                    ev.push_back({t, 36 + p, 0.4f + 0.07f * (float)p});
        if (b == 20)
            e.params[20 * 3 + 10].setVal(35); // automation of a modulated Param
        if (b == 60)
            slot(1, Modulators::kLfo1 + 1, 0, 1, contrast3); // a per-voice slot switched off
        if (b == 100)
            for (int k = 0; k < 8; ++k) // a preset without modulation
                slot(k, 0, 0, 0, 0);
        if (b == 120)
            e.params[20 * 2 + 9].setVal(-200); // automation of a Param under the macro alone
        if (b == 140)
        {
            // Per-voice slots on pads 0 and 3 alone: the other pads' voices add nothing.
            slot(0, Modulators::kEnv1, -0.5f, 4, 6 + 12 * 0 + 3); // pad 0 Transform by pressure
            slot(1, Modulators::kLfo1 + 1, 0.3f, 0, contrast3);
            slot(2, Modulators::kLfo1, 0.3f, 0, 3);
            e.params[160 + 2].setVal(0);
        }
        if (b == 200)
        {
            e.params[270].setVal(6); // the synth track on pad 6
            ev.push_back({t, 45, 0.9f});
            ev.push_back({t + 3000, 52, 0.7f});
            slot(3, Modulators::kConstant, 0.1f, 5, 103);
            slot(5, Modulators::kEnv1 + 2, 0.6f, 2, 6 + 12 * 6 + 0);
        }
        if (b == 300)
            ev.push_back({t, 45, 0.f});
        h.render(kBlock, kBlock, ev);
        for (int id : e.mods.targets)
        {
            const Param& p = e.params[(size_t)id];
            const float f[5] = {p.value, p.modValue, p.modSum, p.voiceModSum, p.displayValue};
            const int32_t i[3] = {p.modActive, p.modComputed, p.displayModulated};
            hash = hashBits(hash, f, sizeof f);
            hash = hashBits(hash, i, sizeof i);
            voiceModulated += p.voiceModSum != 0;
            engineModulated += p.modSum != 0;
        }
        for (const auto& pad : e.pads)
            for (const auto& v : pad.voices)
                for (int k = 0; k < 4; ++k)
                {
                    const ADSR& a = v.mod.env[k];
                    const LFO& l = v.mod.lfo[k];
                    const float f[7] = {a.phase, a.level, a.blockAvg, a.releaseStartLevel, l.phase, l.prevPhase, l.value};
                    hash = hashBits(hash, f, sizeof f);
                }
    }
    for (int c = 0; c < 4; ++c)
    {
        hash = hashBits(hash, h.out[c].data(), h.out[c].size() * sizeof(float));
        energy += harness::energy(h.out[c]);
    }
    return hash;
}
} // namespace

TEST(ModulatedRender, RendersAsRecorded)
{
    int voiceModulated = 0, engineModulated = 0;
    double energy = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%016llx",
                  (unsigned long long)renderModulated(voiceModulated, engineModulated, energy));
    EXPECT_STREQ(text, "64626c2a9c1c1017");
    EXPECT_GT(voiceModulated, 1000);
    EXPECT_GT(engineModulated, 1000);
    EXPECT_GT(energy, 1e-3);
}

namespace
{
// One script rendered twice: with the editor open throughout (every voice's envelopes step every
// tick) and with it closed but for a while in the middle, where the envelopes wait while nothing
// reads them (and their noises with them). A slot that starts reading them mid-voice, Envelope
// Params changed while they wait, releases while they wait and the editor opening must all find
// the values stepping gives.
struct EnvelopeScript
{
    std::unique_ptr<BandSynth> s = harness::freshEngine();
    harness::Harness h{*s};
    explicit EnvelopeScript()
    {
        harness::giveSounds(*s);
        s->params[20 * 6 + 17].setVal(4);
        s->init(44100.f, 2);
    }
    void slot(float source, float amount, float target)
    {
        Param* p = s->mods.slotParams;
        p[Modulators::kSource].setVal(source);
        p[Modulators::kAmount].setVal(amount);
        p[Modulators::kTarget].setVal(target);
    }
    void block(int b, bool editorOpen)
    {
        s->meter.enabled = editorOpen;
        std::vector<harness::NoteEvent> ev;
        const int t = b * 128;
        if (b == 0)
        {
            s->params[270].setVal(6); // the synth track on pad 6: held, then released
            ev.push_back({t, 45, 0.8f});
        }
        if (b == 2)
        {
            s->params[270].setVal(-1);
            for (int p = 0; p < 4; ++p)
                ev.push_back({t + 17 * p, 36 + p, 0.5f + 0.1f * (float)p});
        }
        if (b == 12)
        {
            Param* env = s->mods.envParams;
            env[0 * ADSR::kNumParams + ADSR::kDecay].setVal(0.05f);
            env[1 * ADSR::kNumParams + ADSR::kAttack].setVal(300.f);
        }
        if (b == 20)
        {
            s->params[270].setVal(6);
            ev.push_back({t + 5, 45, 0.f});
        }
        if (b == 30)
            slot(Modulators::kEnv1 + 1, 0.4f, 6 + 12 * 1 + 3); // pad 1 Transform, per voice
        if (b == 35)
            slot(Modulators::kNoisePink, 0.4f, 6 + 12 * 1 + 3); // the voices' noise, likewise
        if (b == 40)
            slot(0, 0, 0);
        if (b == 45)
            s->mods.envParams[2 * ADSR::kNumParams + ADSR::kSustain].setVal(0.9f);
        if (b == 52)
            ev.push_back({t, 37, 0.6f}); // a voice restarts while its envelopes wait
        h.render(128, 128, ev);
    }
};

// Every voice's envelope states, as bytes.
std::vector<ADSR> envelopes(const BandSynth& s)
{
    std::vector<ADSR> out;
    for (const auto& pad : s.pads)
        for (const auto& v : pad.voices)
            out.insert(out.end(), std::begin(v.mod.env), std::end(v.mod.env));
    return out;
}

// Every voice's noise values and generator states (which wait with the envelopes).
std::vector<float> noises(const BandSynth& s)
{
    std::vector<float> out;
    for (const auto& pad : s.pads)
        for (const auto& v : pad.voices)
        {
            const ModState& m = v.mod;
            for (uint32_t seed : {m.whiteSeed, m.pinkSeed, m.brownSeed, m.holdSeed})
                out.push_back(std::bit_cast<float>(seed));
            out.insert(out.end(), {m.white, m.pink, m.brown, m.hold});
        }
    return out;
}
} // namespace

TEST(VoiceEnvelopes, WaitingWhileUnreadGivesTheValuesOfStepping)
{
    // The renders use process-wide generators: one after the other, each from a fresh start.
    constexpr int kBlocks = 80;
    EnvelopeScript open;
    std::vector<std::vector<ADSR>> stepped;
    std::vector<std::vector<float>> steppedNoises;
    for (int b = 0; b < kBlocks; ++b)
    {
        open.block(b, true);
        stepped.push_back(envelopes(*open.s));
        steppedNoises.push_back(noises(*open.s));
    }
    EnvelopeScript closed;
    int compared = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        // Closed but for blocks 60..65; a slot reads the envelopes in blocks 30..39.
        const bool editor = b >= 60 && b < 66;
        closed.block(b, editor);
        if (editor || (b >= 30 && b < 40))
        {
            const std::vector<ADSR> now = envelopes(*closed.s);
            ASSERT_EQ(std::memcmp(now.data(), stepped[(size_t)b].data(), now.size() * sizeof(ADSR)), 0) << "block " << b;
            const std::vector<float> noiseNow = noises(*closed.s);
            ASSERT_EQ(std::memcmp(noiseNow.data(), steppedNoises[(size_t)b].data(), noiseNow.size() * sizeof(float)), 0)
                << "block " << b;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 16);
    for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
        ASSERT_EQ(open.h.out[c], closed.h.out[c]) << "channel " << c;
    EXPECT_GT(harness::energy(open.h.out[0]), 0.0);
}

// The host changes the sample rate while voices' envelopes wait (editor closed, no slot reading
// them): the voices the new rate plays must step at the new tick length. Rendered once with the
// editor open throughout and once closed until near the end; every voice's envelopes and noises
// must be the same from the moment it opens, both ways between the lowest and highest common rate.
TEST(VoiceEnvelopes, WaitingAcrossARateChangeGivesTheValuesOfStepping)
{
    constexpr int kChange = 10, kOpen = 30, kBlocks = 36;
    struct Script
    {
        std::unique_ptr<BandSynth> s = harness::freshEngine();
        harness::Harness h{*s};
        float to;
        Script(float from, float rate) : to(rate)
        {
            harness::giveSounds(*s);
            s->init(from, 2);
        }
        void block(int b, bool editorOpen)
        {
            s->meter.enabled = editorOpen;
            std::vector<harness::NoteEvent> ev;
            const int t = (int)h.time;
            if (b == kChange)
                s->init(to, 2); // the host's new rate: the engine is prepared again
            if (b == 0 || b == kChange)
                for (int note : {36, 43})  // the first pad and the last
                    ev.push_back({t + 3, note, 0.7f});
            h.render(128, 128, ev);
        }
    };
    for (const auto& [from, to] : {std::pair{44100.f, 96000.f}, std::pair{96000.f, 44100.f}})
    {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        Script open(from, to);
        std::vector<std::vector<ADSR>> stepped;
        std::vector<std::vector<float>> steppedNoises;
        for (int b = 0; b < kBlocks; ++b)
        {
            open.block(b, true);
            stepped.push_back(envelopes(*open.s));
            steppedNoises.push_back(noises(*open.s));
        }
        Script closed(from, to);
        for (int b = 0; b < kBlocks; ++b)
        {
            const bool editor = b >= kOpen;
            closed.block(b, editor);
            if (!editor)
                continue;
            const std::vector<ADSR> now = envelopes(*closed.s);
            ASSERT_EQ(std::memcmp(now.data(), stepped[(size_t)b].data(), now.size() * sizeof(ADSR)), 0) << "block " << b;
            const std::vector<float> noiseNow = noises(*closed.s);
            ASSERT_EQ(std::memcmp(noiseNow.data(), steppedNoises[(size_t)b].data(), noiseNow.size() * sizeof(float)), 0)
                << "block " << b;
        }
        for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
            ASSERT_EQ(open.h.out[c], closed.h.out[c]) << "channel " << c;
        EXPECT_GT(harness::energy(open.h.out[0]), 0.0);
    }
}

namespace
{
// The synth track's eight voices held on pad 6 for `ticks` control ticks in 64-sample calls,
// with Envelope 1 in a five-second attack and Envelope 2 in a ten-second decay, so that neither
// comes to rest. After every call: each voice's envelopes and noises, and its waiting ticks.
struct HeldChord
{
    struct Voice
    {
        std::array<ADSR, 4> env;
        std::array<float, 8> noise;
        int behind = 0;
    };
    std::vector<std::array<Voice, 8>> calls;
    std::vector<float> main;

    HeldChord(int ticks, bool editorOpen)
    {
        harness::reseedGenerators();
        auto s = std::make_unique<BandSynth>();
        harness::giveSounds(*s);
        s->params[20 * 6 + 17].setVal(8);
        s->params[270].setVal(6);
        Param* env = s->mods.envParams;
        env[0 * ADSR::kNumParams + ADSR::kAttack].setVal(5000.f);
        env[1 * ADSR::kNumParams + ADSR::kDecay].setVal(10.f);
        s->init(44100.f, 2);
        s->meter.enabled = editorOpen;
        harness::Harness h(*s);
        std::vector<harness::NoteEvent> ev;
        for (int v = 0; v < 8; ++v)
            ev.push_back({0, 40 + 3 * v, 0.9f});
        for (int t = 0; t < ticks; ++t)
        {
            h.render(64, 64, t == 0 ? ev : std::vector<harness::NoteEvent>{});
            std::array<Voice, 8> now;
            for (int v = 0; v < 8; ++v)
            {
                const BandSynth::Vox& vox = s->pads[6].voices[v];
                const ModState& m = vox.mod;
                std::copy(std::begin(m.env), std::end(m.env), now[(size_t)v].env.begin());
                now[(size_t)v].noise = {std::bit_cast<float>(m.whiteSeed), std::bit_cast<float>(m.pinkSeed),
                                        std::bit_cast<float>(m.brownSeed), std::bit_cast<float>(m.holdSeed),
                                        m.white, m.pink, m.brown, m.hold};
                now[(size_t)v].behind = vox.envWait.ticks + vox.waitBeforeReset.ticks;
            }
            calls.push_back(now);
        }
        main = h.out[0];
    }
};
} // namespace

TEST(VoiceEnvelopes, TheVoicesStayWithinTheBacklogAndItStepsAsEveryTick)
{
    // The renders use process-wide generators: one after the other, each from a fresh start.
    constexpr int kTicks = 3 * BandSynth::kMaxEnvBacklog / 8;
    const HeldChord open(kTicks, true);
    const HeldChord closed(kTicks, false);
    int caughtUp = 0, mostTotal = 0;
    for (size_t t = 1; t < (size_t)kTicks; ++t)
    {
        int total = 0;
        for (size_t v = 0; v < 8; ++v)
        {
            const HeldChord::Voice& now = closed.calls[t][v];
            ASSERT_EQ(open.calls[t][v].behind, 0);
            ASSERT_LE(now.behind, (int)t);
            total += now.behind;
            // A voice's envelopes are where stepping every tick left them as many ticks ago as
            // it is behind; its noises step every tick.
            const HeldChord::Voice& stepped = open.calls[t - (size_t)now.behind][v];
            ASSERT_EQ(std::memcmp(now.env.data(), stepped.env.data(), sizeof now.env), 0) << "tick " << t;
            ASSERT_EQ(std::memcmp(now.noise.data(), open.calls[t][v].noise.data(), sizeof now.noise), 0)
                << "tick " << t;
            caughtUp += now.behind < closed.calls[t - 1][v].behind;
        }
        // The bound holds at each tick's start; the tick's voices add one each.
        ASSERT_LE(total, BandSynth::kMaxEnvBacklog + 8) << "tick " << t;
        mostTotal = std::max(mostTotal, total);
    }
    EXPECT_GT(mostTotal, BandSynth::kMaxEnvBacklog);
    EXPECT_GE(caughtUp, 8); // every voice at least once
    ASSERT_EQ(open.main, closed.main);
    EXPECT_GT(harness::energy(open.main), 0.0);
}

namespace
{
// A random script of short kit and synth notes: notes released before their voice's first frame,
// voices restarted and stolen, legato on the synth track, and Envelope values changed, in
// 64-sample calls (a tick each). editor(b) tells whether the editor is open in call b.
struct RandomPlaying
{
    std::unique_ptr<BandSynth> s = harness::freshEngine();
    harness::Harness h{*s};
    std::vector<std::vector<ADSR>> calls;

    template <class Editor> RandomPlaying(uint32_t seed, int blocks, Editor editor)
    {
        harness::giveSounds(*s);
        for (int p = 0; p < 8; ++p)
            s->params[(size_t)(20 * p + 17)].setVal((float)(1 + p % 3));
        s->init(44100.f, 2);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> at(0, 63), pick(0, 99);
        std::vector<int> held;
        for (int b = 0; b < blocks; ++b)
        {
            s->meter.enabled = editor(b);
            const int t = b * 64;
            std::vector<harness::NoteEvent> ev;
            if (b % 97 == 40)
                s->params[270].setVal(s->params[270].value < 0 ? 5.f : -1.f); // the synth track on pad 5, or off
            if (b % 61 == 20)
                s->params[276].setVal(1.f - s->params[276].value); // legato
            if (b % 53 == 30)
            {
                Param* env = s->mods.envParams;
                env[(b / 53 % 4) * ADSR::kNumParams + ADSR::kDecay].setVal(0.05f + 0.2f * (float)(b % 7));
            }
            for (int k = 0; k < 2; ++k)
            {
                const int r = pick(rng);
                if (r < 30)
                {
                    const int note = 36 + pick(rng) % 8 + 12 * (pick(rng) % 2);
                    const int when = at(rng);
                    ev.push_back({t + when, note, 0.3f + 0.006f * (float)pick(rng)});
                    held.push_back(note);
                    if (r < 8) // released before the voice's first frame
                        ev.push_back({t + std::min(when + 1 + at(rng) / 8, 63), note, 0.f});
                }
                else if (r < 55 && !held.empty())
                {
                    const size_t i = (size_t)pick(rng) % held.size();
                    ev.push_back({t + at(rng), held[i], 0.f});
                    held.erase(held.begin() + (long)i);
                }
            }
            h.render(64, 64, ev);
            std::vector<ADSR> now;
            for (const auto& pad : s->pads)
                for (const auto& v : pad.voices)
                    now.insert(now.end(), std::begin(v.mod.env), std::end(v.mod.env));
            calls.push_back(now);
        }
    }
};
} // namespace

// The script rendered with the editor open throughout and with it closed but for a few short
// stretches: whenever it is open, every voice's envelopes are those of stepping every tick, and
// the sound is the same throughout.
TEST(VoiceEnvelopes, RandomPlayingWaitsAsStepping)
{
    constexpr int kBlocks = 500;
    for (const uint32_t seed : {1u, 2u})
    {
        SCOPED_TRACE(seed);
        const RandomPlaying open(seed, kBlocks, [](int) { return true; });
        auto editor = [](int b) { return b % 101 >= 97 || b == 333; };
        const RandomPlaying closed(seed, kBlocks, editor);
        int compared = 0;
        for (int b = 0; b < kBlocks; ++b)
        {
            if (!editor(b))
                continue;
            const std::vector<ADSR>& now = closed.calls[(size_t)b];
            ASSERT_EQ(std::memcmp(now.data(), open.calls[(size_t)b].data(), now.size() * sizeof(ADSR)), 0) << "call " << b;
            ++compared;
        }
        EXPECT_GT(compared, 15);
        for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
            ASSERT_EQ(open.h.out[c], closed.h.out[c]) << "channel " << c;
        EXPECT_GT(harness::energy(open.h.out[0]), 0.0);
    }
}

namespace
{
// The engine-wide LFOs in all their ways of moving (free, one-shot, beat-synced, restarted by
// notes), in 64-sample calls (a tick each), with the editor open as editor(b) says. Along the
// way: a slot reads LFO 1 for a while, Rate and the tempo change while they wait, and the host
// plays for a stretch, where the beat-synced LFO follows the song position. After every call:
// the engine-wide LFOs and those of the live voices.
struct LfoScript
{
    std::unique_ptr<BandSynth> s = harness::freshEngine();
    harness::Harness h{*s};
    std::vector<std::vector<LFO>> calls;

    template <class Editor> LfoScript(int blocks, Editor editor)
    {
        harness::giveSounds(*s);
        Param* lfo = s->mods.lfoParams;
        const int n = s->mods.paramsPerLfo;
        lfo[0 * n + LFO::kRate].setVal(3.7f);
        lfo[1 * n + LFO::kRate].setVal(11.f);
        lfo[1 * n + LFO::kLoop].setVal(0.f); // one-shot: comes to rest at its end
        lfo[2 * n + LFO::kBeatsync].setVal(1.f);
        lfo[2 * n + LFO::kBeatRate].setVal(9.f);
        lfo[3 * n + LFO::kRetrigger].setVal(1.f);
        lfo[3 * n + LFO::kRate].setVal(0.8f);
        s->init(44100.f, 2);
        for (int b = 0; b < blocks; ++b)
        {
            s->meter.enabled = editor(b);
            std::vector<harness::NoteEvent> ev;
            const int t = b * 64;
            if (b % 150 == 10)
                ev.push_back({t + 11, 36 + b / 150 % 8, 0.8f}); // restarts LFO 4 and, once, LFO 2
            if (b == 460)
                lfo[1 * n + LFO::kRetrigger].setVal(1.f);
            if (b == 200)
                lfo[0 * n + LFO::kRate].setVal(0.3f);
            if (b == 420)
                s->tempo = 97;
            s->hostPlaying = b >= 700 && b < 760;
            s->songPos = 0.013 * b;
            Param* slot = s->mods.slotParams;
            slot[Modulators::kSource].setVal(b >= 330 && b < 340 ? (float)Modulators::kLfo1 : 0.f);
            slot[Modulators::kAmount].setVal(0.3f);
            slot[Modulators::kTarget].setVal(3.f);
            h.render(64, 64, ev);
            std::vector<LFO> now(std::begin(s->globalMod.lfo), std::end(s->globalMod.lfo));
            for (const auto& pad : s->pads)
                for (int v = 0; v < pad.numVoices; ++v)
                    if (pad.voices[v].state != 0)
                        now.insert(now.end(), std::begin(pad.voices[v].mod.lfo), std::end(pad.voices[v].mod.lfo));
            calls.push_back(now);
        }
    }
};
} // namespace

// Rendered with the editor open throughout and closed but for short stretches: whenever the
// LFOs are read (the editor open, a slot reading one), the engine-wide and the voices' LFOs are
// those of stepping every tick, and the sound is the same.
TEST(Lfo, UnreadLfosGiveTheValuesOfStepping)
{
    constexpr int kBlocks = 900;
    const LfoScript open(kBlocks, [](int) { return true; });
    auto editor = [](int b) { return b % 173 >= 170 || b == 899; };
    const LfoScript closed(kBlocks, editor);
    int compared = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        if (!editor(b) && !(b >= 331 && b < 340))
            continue;
        const std::vector<LFO>& now = closed.calls[(size_t)b];
        ASSERT_EQ(now.size(), open.calls[(size_t)b].size()) << "call " << b;
        ASSERT_EQ(std::memcmp(now.data(), open.calls[(size_t)b].data(), now.size() * sizeof(LFO)), 0) << "call " << b;
        ++compared;
    }
    EXPECT_GT(compared, 20);
    for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
        ASSERT_EQ(open.h.out[c], closed.h.out[c]) << "channel " << c;
    EXPECT_GT(harness::energy(open.h.out[0]), 0.0);
}
