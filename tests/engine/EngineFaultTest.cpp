// Faults of the voice and modulation paths that the engine guards against.
#include <gtest/gtest.h>

#include <memory>

#include "engine/EngineHarness.h"

using harness::Harness;

namespace
{

std::unique_ptr<BandSynth> makeEngine()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->init(44100.f, 2);
    for (int slot = 0; slot < 4; ++slot)
        s->params[(size_t)(254 + 4 * slot)].setVal(0);
    return s;
}

// Index of Param id in the modulation target list.
int targetIndex(BandSynth& s, int id)
{
    for (size_t i = 0; i < s.mods.targets.size(); ++i)
        if (s.mods.targets[i] == id)
            return (int)i;
    return -1;
}

void setSlot(BandSynth& s, int slot, int source, float amount, int target, int scaler = 0)
{
    Param* p = &s.params[(size_t)(222 + 4 * slot)];
    p[0].setVal((float)source);
    p[1].setVal(amount);
    p[2].setVal((float)scaler);
    p[3].setVal((float)targetIndex(s, target));
}

} // namespace

TEST(EngineFaults, VoiceModulationReachesOnlyItsOwnTrack)
{
    auto s = makeEngine();
    // Env 1 on Track 1 Amp (Param 0): per voice, since envelopes always act per voice.
    setSlot(*s, 0, 1, 1.f, 0);
    s->params[20 + 17].setVal(1);
    Harness h(*s);
    h.render(64 * 20, 64, {{0, 1, 1.f}}); // only pad 1 plays
    EXPECT_EQ(s->params[0].voiceModSum, 0.f);
    EXPECT_EQ(s->params[0].modActive, 0);

    // With pad 0 playing, its own voice modulates it.
    h.render(64 * 20, 64, {{(int)h.time, 0, 1.f}});
    EXPECT_NE(s->params[0].voiceModSum, 0.f);
}

TEST(EngineFaults, TimescaleVelocityModeKeepsAFloor)
{
    auto s = makeEngine();
    s->params[12].setVal(2); // Model "Timescale"
    auto& curve = s->pads[0].velocityCurve;
    curve.points[1].y = 0.f; // every velocity curves to 0
    curve.prepare();
    Harness h(*s);
    h.render(64 * 100, 64, {{0, 0, 1.f}});
    EXPECT_TRUE(harness::allFinite(h.out[0]));
    EXPECT_GT(harness::energy(h.out[0]), 0.0);
    const auto& v = s->pads[0].voices[0];
    EXPECT_TRUE(std::isfinite(v.reader.gridPos));
    EXPECT_GT(v.reader.gridPos, 0.f);
}

TEST(EngineFaults, DisablingBothLayersIdlesTheVoices)
{
    auto s = makeEngine();
    s->params[17].setVal(4);
    Harness h(*s);
    h.render(64 * 10, 64, {{0, 0, 1.f}, {0, 12, 1.f}});
    ASSERT_EQ(s->pads[0].numVoices, 2);
    s->pads[0].sound.a.enabled = 0;
    s->pads[0].sound.b.enabled = 0;
    h.render(64 * 4, 64);
    EXPECT_EQ(s->pads[0].numVoices, 0);
    for (const auto& v : s->pads[0].voices)
        EXPECT_EQ(v.state, 0);
    // Switching a layer back on does not resume the old notes.
    s->pads[0].sound.a.enabled = 1;
    h.render(64 * 80, 64); // the output shelf settles, then the pad is skipped
    EXPECT_EQ(s->pads[0].numVoices, 0);
    const size_t n = h.out[0].size();
    EXPECT_TRUE(harness::allZero(h.out[0], n - 64 * 8, n));
}

TEST(EngineFaults, TransformVelocityModeNeedsBothLayers)
{
    struct Row { int a, b; float expectMix; };
    const Row rows[] = {{1, 0, 0.f}, {0, 1, 1.f}, {1, 1, 1.f}};
    for (const Row& r : rows)
    {
        auto s = makeEngine();
        s->params[12].setVal(1); // Model "Transform"
        s->pads[0].sound.a.enabled = r.a;
        s->pads[0].sound.b.enabled = r.b;
        Harness h(*s);
        h.render(64 * 4, 64, {{0, 0, 1.f}}); // curved velocity 1 raises the mix by 1
        EXPECT_EQ(s->pads[0].voices[0].reader.mix, r.expectMix) << r.a << r.b;
    }
}

TEST(EngineFaults, VoiceKeepsItsPathWhenTheSynthTrackChanges)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(64 * 4, 64, {{0, 3, 1.f}}); // a kit voice on pad 3
    auto& v = s->pads[3].voices[0];
    ASSERT_EQ(v.state, 1);
    EXPECT_EQ(v.tonal, 0);
    s->params[270].setVal(3); // pad 3 becomes the synth track while the voice sounds
    h.render(64 * 8, 64);
    EXPECT_EQ(v.tonal, 0);
    for (float ph : v.phaseA)
        EXPECT_EQ(ph, 0.f); // no oscillator partials were rendered for it
    EXPECT_TRUE(harness::allFinite(h.out[0]));
    // A new note on the synth track starts on the tonal path.
    h.render(64 * 4, 64, {{(int)h.time, 60, 1.f}});
    bool tonal = false;
    for (const auto& voice : s->pads[3].voices)
        tonal = tonal || (voice.state != 0 && voice.tonal == 1);
    EXPECT_TRUE(tonal);
}

TEST(EngineFaults, SynthTrackReleasesHeldVoicesOnOtherPads)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(64 * 4, 64, {{0, 2, 1.f}});
    s->params[270].setVal(5);
    h.render(64, 64);
    EXPECT_NE(s->pads[2].voices[0].state, 1);
}
