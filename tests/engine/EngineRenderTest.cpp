// Render properties of the engine, driven as the plug-in core drives it.
#include <gtest/gtest.h>

#include <memory>

#include "effects/FxLists.h"
#include "engine/EngineHarness.h"

using harness::Harness;
using harness::NoteEvent;

namespace
{

constexpr float kRate = 44100.f;

// A fresh engine with sounds on every pad, prepared for 44.1 kHz.
std::unique_ptr<BandSynth> makeEngine(float rate = kRate)
{
    harness::reseedGenerators();
    auto synth = std::make_unique<BandSynth>();
    harness::giveSounds(*synth);
    synth->init(rate, 2);
    return synth;
}

Param& trackParam(BandSynth& s, int pad, int index) { return s.params[(size_t)(20 * pad + index)]; }
Param& slotParam(BandSynth& s, int slot, int index) { return s.params[(size_t)(254 + 4 * slot + index)]; }

void effectsOff(BandSynth& s)
{
    for (int slot = 0; slot < 4; ++slot)
        slotParam(s, slot, 0).setVal(0);
}

constexpr int kOutput = 6, kAmp = 0, kPan = 1, kSend1 = 4, kWidth = 7, kRelease = 18, kPolyphony = 17;

} // namespace

TEST(EngineConstruction, FreshEngineHoldsItsTablesAndDefaults)
{
    BandSynth s;
    EXPECT_EQ(s.params.size(), 281u);
    EXPECT_EQ(s.hostParams.size(), 117u);
    EXPECT_EQ(s.lfoShapes.size(), 4u);
    EXPECT_EQ(s.soloPad, -1);
    EXPECT_EQ(s.muteMask, 0);
    EXPECT_EQ(s.lastNotePad, -1);
    for (const auto& pad : s.pads)
        for (const auto& v : pad.voices)
            EXPECT_EQ(v.pad, -1);
    for (const auto& slot : s.fxSlots)
    {
        EXPECT_EQ(slot.fx, nullptr);
        EXPECT_EQ(slot.type.load(), -1);
    }
    // Two points (0, 0) and (1, 1): the curved velocity equals the velocity.
    float y = -1;
    s.pads[3].velocityCurve.interpolateX(0.25f, &y);
    EXPECT_FLOAT_EQ(y, 0.25f);
}

TEST(EngineConstruction, SecondEngineSharesTheEffectPrototypes)
{
    BandSynth a;
    BandSynth b;
    EXPECT_EQ(getSendFxMakers().size(), 8u);
    EXPECT_EQ(getPostFxMakers().size(), 6u);
}

TEST(EngineSetup, BandSplitPerRate)
{
    struct Row { float rate; int bands, firstBin, bins; };
    const Row rows[] = {{44100.f, 50, 22, 100}, {48000.f, 52, 23, 89}, {96000.f, 64, -1, 33}};
    for (const Row& r : rows)
    {
        BandSynth s;
        s.init(r.rate, 0);
        EXPECT_EQ(s.tabs.numBands, r.bands) << r.rate;
        EXPECT_EQ(s.tabs.numBins, r.bins) << r.rate;
        if (r.firstBin >= 0)
        {
            EXPECT_EQ(s.tabs.firstBin, r.firstBin) << r.rate;
        }
        EXPECT_EQ(s.tabs.numBandsBins, r.bands + r.bins);
        EXPECT_EQ((int)s.noiseSpec.size(), r.bands + r.bins);
        EXPECT_EQ((int)s.pads[0].voices[0].bandState.size(), r.bands + r.bins);
    }
}

TEST(EngineSetup, ResetSeedsTheVoicesPadMajor)
{
    BandSynth s;
    s.init(kRate, 2);
    EXPECT_EQ(s.pads[0].voices[0].noiseSeed, 2u);
    EXPECT_EQ(s.pads[0].voices[1].noiseSeed, 2u * 1664525u + 1013904223u);
    uint32_t x = 2;
    for (int i = 0; i < 8; ++i)
        x = x * 1664525u + 1013904223u;
    EXPECT_EQ(s.pads[1].voices[0].noiseSeed, x);
    EXPECT_EQ(s.samplesToTick, 0);
}

TEST(EngineSetup, SynthWindowIsTheTable)
{
    BandSynth s;
    s.init(kRate, 0);
    const auto& w = s.pads[0].synth->window;
    EXPECT_EQ(w[0], 0.f);
    EXPECT_EQ(w[128], 0.1780819f);
    EXPECT_EQ(w[1], 4.591006e-06f);
    for (int i = 1; i < 128; ++i)
        EXPECT_EQ(w[256 - i], w[i]);
    double total = 0;
    for (float v : w)
        total += v;
    EXPECT_NEAR(total, 19.38404, 1e-3);
}

TEST(EngineNotes, PadForNoteAndSynthTrack)
{
    auto s = makeEngine();
    s->noteEvent(13, 0.8f, 0, 0);
    EXPECT_EQ(s->lastNotePad, 1);
    EXPECT_EQ(s->pads[1].numVoices, 1);
    for (int note : {8, 9, 10, 11, 20})
    {
        s->noteEvent(note, 0.8f, 0, 0);
        EXPECT_EQ(s->lastNotePad, 1) << note; // ignored
    }
    s->params[270].setVal(3);
    s->noteEvent(40, 0.8f, 0, 0);
    EXPECT_EQ(s->lastNotePad, 3);
    EXPECT_EQ(s->pads[3].voices[0].tonal, 1);
}

// Keys at both ends of the MIDI range and of each octave's pads, with the synth track off and on
// the first and the last pad.
TEST(EngineNotes, PadsOfTheEndKeysAndSynthTracks)
{
    const struct { int synthTrack; int note; int pad; } rows[] = {
        {-1, 0, 0},  {-1, 7, 7},   {-1, 8, -1},   {-1, 11, -1}, {-1, 12, 0},
        {-1, 127, 7}, {-1, 120, 0}, {-1, 119, -1}, {0, 127, 0},  {0, 8, 0},
        {7, 0, 7},   {7, 127, 7},
    };
    for (const auto& r : rows)
    {
        auto s = makeEngine();
        s->params[270].setVal((float)r.synthTrack);
        s->noteEvent(r.note, 0.8f, 0, 0);
        EXPECT_EQ(s->lastNotePad, r.pad) << "synth track " << r.synthTrack << " note " << r.note;
        for (int p = 0; p < BandSynth::kNumPads; ++p)
            EXPECT_EQ(s->pads[p].numVoices, p == r.pad ? 1 : 0) << "synth track " << r.synthTrack << " note " << r.note;
    }
}

// Controllers on the first and the last MIDI channel reach it; one just past either end reaches none.
TEST(EngineNotes, ControllersOfTheEndChannels)
{
    for (int channel : {-1, 0, 15, 16})
    {
        auto s = makeEngine();
        s->midiEvent(0, 0.5f, channel);
        s->midiEvent(1001, 0.25f, channel);
        for (int c = 0; c < 16; ++c)
        {
            EXPECT_EQ(s->channels[c].pitchBend, c == channel ? 0.5f : 0.f) << channel << " " << c;
            EXPECT_EQ(s->channels[c].modWheel, c == channel ? 0.25f : 0.f) << channel << " " << c;
        }
    }
}

TEST(EngineNotes, NoteOnWithoutSoundDoesNothing)
{
    auto s = makeEngine();
    s->pads[2].sound.a.enabled = 0;
    s->pads[2].sound.b.enabled = 0;
    s->noteEvent(2, 1.f, 0, 0);
    EXPECT_EQ(s->pads[2].numVoices, 0);
    EXPECT_EQ(s->lastNotePad, -1);
}

TEST(EngineNotes, StealingAndPolyphony)
{
    auto s = makeEngine();
    trackParam(*s, 0, kPolyphony).setVal(4);
    for (int i = 0; i < 4; ++i)
        s->noteEvent(0, 0.8f, 0, 0);
    EXPECT_EQ(s->pads[0].numVoices, 4);
    // All busy with equal ages: voice 0 is stolen.
    EXPECT_EQ(s->getFreeVoiceIndex(0, 4), 0);
    s->pads[0].voices[2].age = 1.f;
    EXPECT_EQ(s->getFreeVoiceIndex(0, 4), 2);
    // Lowering the polyphony clears the voices above it at the next note-on.
    trackParam(*s, 0, kPolyphony).setVal(2);
    s->noteEvent(0, 0.8f, 0, 0);
    EXPECT_EQ(s->pads[0].voices[2].state, 0);
    EXPECT_EQ(s->pads[0].voices[3].state, 0);
    EXPECT_EQ(s->getFreeVoiceIndex(0, 0), -1);
}

// The least and the most voices a pad may have, on the first pad and the last: each fills exactly
// its voices, and with all busy the next hit takes the oldest, also when that is the last voice.
// A polyphony asked past the most takes the most.
TEST(EngineNotes, PolyphonyAtBothEndsOnTheFirstAndLastPad)
{
    for (int pad : {0, 7})
        for (int polyphony : {1, BandSynth::kVoicesPerPad})
        {
            SCOPED_TRACE(testing::Message() << "pad " << pad << " polyphony " << polyphony);
            auto s = makeEngine();
            trackParam(*s, pad, kPolyphony).setVal((float)polyphony);
            for (int i = 0; i < polyphony; ++i)
                s->noteEvent(pad, 0.8f, 0, 0);
            auto& p = s->pads[pad];
            EXPECT_EQ(p.numVoices, polyphony);
            for (int v = 0; v < BandSynth::kVoicesPerPad; ++v)
                EXPECT_EQ(p.voices[v].state, v < polyphony ? 1 : 0) << v;
            // The last voice is the oldest.
            for (int v = 0; v < polyphony; ++v)
                p.voices[v].age = v == polyphony - 1 ? 2.f : 1.f;
            EXPECT_EQ(s->getFreeVoiceIndex(pad, polyphony), polyphony - 1);
            if (polyphony == BandSynth::kVoicesPerPad)
                EXPECT_EQ(s->getFreeVoiceIndex(pad, polyphony + 1), polyphony - 1);
            s->noteEvent(pad, 0.8f, 0, 0);
            EXPECT_EQ(p.numVoices, polyphony);
            EXPECT_EQ(p.voices[polyphony - 1].age, 0.f);
            for (int v = 0; v < polyphony - 1; ++v)
                EXPECT_EQ(p.voices[v].age, 1.f) << v;
        }
}

TEST(EngineNotes, NoteOffByChannel)
{
    auto s = makeEngine();
    trackParam(*s, 0, kPolyphony).setVal(2);
    s->noteEvent(0, 0.8f, 0, 5);
    s->noteEvent(0, 0.8f, 0, 6);
    s->noteEvent(0, 0.f, 0, 5);
    EXPECT_EQ(s->pads[0].voices[0].state, 2);
    EXPECT_EQ(s->pads[0].voices[1].state, 1);
    s->noteEvent(0, 0.f, 0, -1);
    EXPECT_EQ(s->pads[0].voices[1].state, 2);
    // Envelopes enter their release from their last block average.
    EXPECT_EQ(s->pads[0].voices[1].mod.env[0].phase, 3.0f);
}

TEST(EngineNotes, MidiEventsAndAftertouch)
{
    auto s = makeEngine();
    s->midiEvent(0, -0.5f, 3);
    s->midiEvent(1, 0.25f, 3);
    s->midiEvent(1001, 0.75f, 3);
    s->midiEvent(1064, 1.f, 3);
    s->midiEvent(1007, 0.9f, 3);
    EXPECT_EQ(s->channels[3].pitchBend, -0.5f);
    EXPECT_EQ(s->channels[3].pressure, 0.25f);
    EXPECT_EQ(s->channels[3].modWheel, 0.75f);
    EXPECT_EQ(s->channels[3].sustain, 1.f);
    s->noteEvent(1, 0.8f, 0, 3);
    s->setAftertouch(0.6f, 1, 3);
    EXPECT_EQ(s->pads[1].voices[0].aftertouch, 0.6f);
    s->setAftertouch(0.9f, 1, 4);
    EXPECT_EQ(s->pads[1].voices[0].aftertouch, 0.6f);
    s->setAftertouch(0.9f, 8, 3); // pad 8 does not exist
}

TEST(EngineNotes, LegatoOnTheSynthTrackKeepsTheVoice)
{
    auto s = makeEngine();
    s->params[270].setVal(0);
    s->params[276].setVal(1); // Legato on
    s->noteEvent(60, 0.8f, 0, 0);
    Harness h(*s);
    h.render(640, 64);
    auto& v = s->pads[0].voices[0];
    const float age = v.age;
    s->noteEvent(64, 0.8f, 0, 0);
    EXPECT_EQ(v.note, 64);
    EXPECT_EQ(v.age, age);
    EXPECT_EQ(v.fresh, 0);
    EXPECT_EQ(v.mod.env[0].phase, 0.f); // the envelopes still restart
}

TEST(EngineRender, TickGridSurvivesCalls)
{
    auto s = makeEngine();
    std::vector<float> buf[18];
    float* ptrs[18];
    for (int c = 0; c < 18; ++c)
    {
        buf[c].assign(256, 0.f);
        ptrs[c] = buf[c].data();
    }
    s->process(ptrs, 100, 18, 0);
    EXPECT_EQ(s->samplesToTick, 28);
    s->process(ptrs, 100, 18, 0);
    EXPECT_EQ(s->samplesToTick, 56);
    s->process(ptrs, 56, 18, 0);
    EXPECT_EQ(s->samplesToTick, 0);
    s->process(ptrs, 64, 18, 0);
    EXPECT_EQ(s->samplesToTick, 0);
}

TEST(EngineRender, NoNotesGiveExactZerosOnEveryChannel)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(44100, 128);
    for (int c = 0; c < 18; ++c)
        EXPECT_TRUE(harness::allZero(h.out[c])) << c;
    EXPECT_NE(s->fxSlots[0].fx, nullptr); // the default effects are installed and running
}

TEST(EngineRender, NoteSoundsOnMainFromTheNextTick)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(22050, 100, {{100, 0, 0.8f}});
    EXPECT_TRUE(harness::allFinite(h.out[0]));
    EXPECT_GT(harness::energy(h.out[0]), 1e-6);
    EXPECT_GT(harness::energy(h.out[1]), 1e-6);
    // The note arrives with the sub-block from tick 64: nothing sounds before that tick, and
    // the attack is under way within the frames that follow.
    EXPECT_GE(harness::firstNonZero(h.out[0]), 64);
    EXPECT_LT(harness::firstNonZero(h.out[0]), 64 + 3 * 64);
    for (int c = 2; c < 18; ++c)
        EXPECT_TRUE(harness::allZero(h.out[c])) << c;
}

TEST(EngineRender, NoteOffEndsTheVoiceWithinTheRelease)
{
    auto s = makeEngine();
    effectsOff(*s);
    trackParam(*s, 0, kRelease).setVal(0.3f);
    Harness h(*s);
    const int off = 4410;
    h.render(off + 64 * 210, 64, {{0, 0, 0.8f}, {off, 0, 0.f}});
    // 0.3 s is about 207 frames at 44.1 kHz; the voice has ended by then and the pad is silent.
    EXPECT_EQ(s->pads[0].numVoices, 0);
    // Once the synthesiser's output shelf has settled, the pad is skipped: exact zeros.
    h.render(64 * 40, 64);
    const size_t n = h.out[0].size();
    EXPECT_TRUE(harness::allZero(h.out[0], n - 64 * 4, n));
}

TEST(EngineRender, OutputBusFollowsTheChannelLayout)
{
    for (int channels : {4, 6, 18})
    {
        auto s = makeEngine();
        effectsOff(*s);
        trackParam(*s, 0, kOutput).setVal(2);
        Harness h(*s, channels);
        h.render(8192, 64, {{0, 0, 0.8f}});
        const bool reachable = channels >= 6;
        EXPECT_EQ(harness::energy(h.out[4]) > 0, reachable) << channels;
        EXPECT_EQ(harness::energy(h.out[5]) > 0, reachable) << channels;
        EXPECT_TRUE(harness::allZero(h.out[0])) << channels;
        EXPECT_TRUE(harness::allZero(h.out[1])) << channels;
    }
}

// The first and the last bus, each in the smallest layout that holds it and in one a bus short:
// a pad sounds on its bus or nowhere, never on another one. Pad 0 and pad 7 each.
TEST(EngineRender, OutputBusAtEitherEndOfTheLayout)
{
    const struct { int bus; int channels; bool heard; } rows[] = {
        {0, 2, true}, {0, 18, true}, {8, 18, true}, {8, 16, false}, {1, 4, true}, {1, 2, false},
    };
    for (const auto& r : rows)
        for (int pad : {0, 7})
        {
            auto s = makeEngine();
            effectsOff(*s);
            trackParam(*s, pad, kOutput).setVal((float)r.bus);
            Harness h(*s, r.channels);
            h.render(8192, 64, {{0, pad, 0.8f}});
            for (int c = 0; c < r.channels; ++c)
                EXPECT_EQ(harness::energy(h.out[c]) > 0, r.heard && c / 2 == r.bus)
                    << "bus " << r.bus << " of " << r.channels << " channels, pad " << pad << ", channel " << c;
        }
}

TEST(EngineRender, SendsReturnIntoMainWhilePowered)
{
    for (int power : {1, 0})
    {
        auto s = makeEngine();
        for (int slot = 1; slot < 4; ++slot)
            slotParam(*s, slot, 0).setVal(0);
        slotParam(*s, 0, 0).setVal((float)power);
        slotParam(*s, 0, 1).setVal(3); // Room Reverb
        trackParam(*s, 0, kOutput).setVal(1); // dry to Bus 1
        trackParam(*s, 0, kSend1).setVal(1);
        Harness h(*s);
        h.render(16384, 64, {{1024, 0, 0.8f}});
        EXPECT_GT(harness::energy(h.out[2]), 1e-6);
        EXPECT_EQ(harness::energy(h.out[0]) > 0, power == 1) << power;
        EXPECT_EQ(s->fxSlots[0].type.load(), 3);
    }
}

// A send whose pads stop feeding it while its reverb rings (the pad's send dropped to 0): the
// reverb goes on from silence, so its tail dies away instead of feeding on its own output, and
// the sound is the same bits as with both sends cleared every sub-block.
TEST(EngineRender, AQuietSendLetsItsReverbDieAway)
{
    const int rate = (int)kRate;
    std::vector<float> main[2];
    for (const bool everyTick : {false, true})
    {
        auto s = makeEngine();
        s->deferred.everyTick = everyTick;
        for (int slot = 1; slot < 4; ++slot)
            slotParam(*s, slot, 0).setVal(0);
        slotParam(*s, 0, 0).setVal(1);
        slotParam(*s, 0, 1).setVal(3); // Room Reverb
        slotParam(*s, 0, 2).setVal(100); // its longest tail
        trackParam(*s, 0, kOutput).setVal(1); // dry to Bus 1
        trackParam(*s, 0, kSend1).setVal(1);
        Harness h(*s);
        h.render(rate / 2, 100, {{64, 0, 0.9f}});
        trackParam(*s, 0, kSend1).setVal(0);
        h.render(rate * 5 / 2, 100);
        main[everyTick] = h.out[0];
    }
    EXPECT_TRUE(harness::allFinite(main[0]));
    const double ringing = harness::energy(main[0], (size_t)rate / 2, (size_t)rate);
    const double late = harness::energy(main[0], (size_t)rate * 2, (size_t)rate * 3);
    EXPECT_GT(ringing, 1e-6);
    EXPECT_LT(late, ringing);
    EXPECT_EQ(main[0], main[1]);
}

// Each send feeds its own slot only, from the first pad and the last: with one slot powered, Main
// hears the pad only through the send of that slot.
TEST(EngineRender, EachSendFeedsItsOwnSlot)
{
    constexpr int kSend2 = 5;
    const struct { int slot; int sendParam; bool heard; } rows[] = {
        {0, kSend1, true}, {0, kSend2, false}, {1, kSend2, true}, {1, kSend1, false},
    };
    for (const auto& r : rows)
        for (int pad : {0, 7})
        {
            auto s = makeEngine();
            effectsOff(*s);
            slotParam(*s, r.slot, 0).setVal(1);
            slotParam(*s, r.slot, 1).setVal(3); // Room Reverb
            trackParam(*s, pad, kOutput).setVal(8); // dry to Bus 8
            trackParam(*s, pad, r.sendParam).setVal(1);
            Harness h(*s);
            h.render(16384, 64, {{1024, pad, 0.8f}});
            EXPECT_GT(harness::energy(h.out[16]), 1e-6) << pad;
            EXPECT_EQ(harness::energy(h.out[0]) > 0, r.heard) << "slot " << r.slot << " param " << r.sendParam << " pad " << pad;
            EXPECT_EQ(harness::energy(h.out[1]) > 0, r.heard) << "slot " << r.slot << " param " << r.sendParam << " pad " << pad;
        }
}

// The first and the last slot of Main each process Main when they alone are powered; a send slot
// powered without any send leaves Main as dry as with every slot off.
TEST(EngineRender, EachMainSlotProcessesMain)
{
    auto render = [](int slot) {
        auto s = makeEngine();
        effectsOff(*s);
        if (slot >= 0)
        {
            slotParam(*s, slot, 0).setVal(1);
            slotParam(*s, slot, 1).setVal(slot >= 2 ? 5 : 3); // Transformer Amp on Main, else Room Reverb
        }
        Harness h(*s);
        h.render(16384, 64, {{1024, 0, 0.8f}, {1024, 7, 0.8f}});
        return std::move(h.out[0]);
    };
    const auto dry = render(-1);
    ASSERT_GT(harness::energy(dry), 1e-6);
    EXPECT_NE(render(2), dry);
    EXPECT_NE(render(3), dry);
    EXPECT_EQ(render(0), dry);
    EXPECT_EQ(render(1), dry);
}

TEST(EngineRender, PanAndWidth)
{
    {
        auto s = makeEngine();
        effectsOff(*s);
        trackParam(*s, 0, kPan).setVal(-100);
        Harness h(*s);
        h.render(8192, 64, {{0, 0, 0.8f}});
        EXPECT_GT(harness::energy(h.out[0]), 1e-6);
        EXPECT_TRUE(harness::allZero(h.out[1]));
    }
    {
        auto s = makeEngine();
        effectsOff(*s);
        trackParam(*s, 0, kWidth).setVal(0);
        Harness h(*s);
        h.render(8192, 64, {{0, 0, 0.8f}});
        EXPECT_GT(harness::energy(h.out[0]), 1e-6);
        EXPECT_EQ(h.out[0], h.out[1]);
    }
    {
        auto s = makeEngine();
        effectsOff(*s);
        trackParam(*s, 0, kWidth).setVal(100);
        Harness h(*s);
        h.render(8192, 64, {{0, 0, 0.8f}});
        EXPECT_NE(h.out[0], h.out[1]);
    }
}

// Pan at both ends on the first and the last pad, played together: the far side is silent and the
// near side plays at the level it has centred, both ways round. Width 0 makes the centred pad's
// sides equal.
TEST(EngineRender, PanAtEitherEndOnTheFirstAndLastPad)
{
    auto render = [](float pan0, float pan7) {
        auto s = makeEngine();
        effectsOff(*s);
        for (const auto [pad, pan] : {std::pair{0, pan0}, std::pair{7, pan7}})
        {
            trackParam(*s, pad, kOutput).setVal((float)pad + 1); // Bus 1 and Bus 8
            trackParam(*s, pad, kWidth).setVal(0);
            trackParam(*s, pad, kPan).setVal(pan);
        }
        Harness h(*s);
        h.render(8192, 64, {{0, 0, 0.8f}, {0, 7, 0.8f}});
        return std::vector<std::vector<float>>(std::begin(h.out), std::end(h.out));
    };
    const auto centre = render(0, 0);
    for (int bus : {1, 8})
    {
        EXPECT_GT(harness::energy(centre[(size_t)(2 * bus)]), 1e-6) << bus;
        EXPECT_EQ(centre[(size_t)(2 * bus)], centre[(size_t)(2 * bus + 1)]) << bus;
    }
    for (const auto [pan0, pan7] : {std::pair{-100.f, 100.f}, std::pair{100.f, -100.f}})
    {
        const auto out = render(pan0, pan7);
        for (const auto [bus, pan] : {std::pair{1, pan0}, std::pair{8, pan7}})
        {
            const size_t nearSide = (size_t)(2 * bus + (pan < 0 ? 0 : 1)), farSide = (size_t)(2 * bus + (pan < 0 ? 1 : 0));
            EXPECT_EQ(out[nearSide], centre[nearSide]) << "bus " << bus << " pan " << pan;
            EXPECT_TRUE(harness::allZero(out[farSide])) << "bus " << bus << " pan " << pan;
        }
    }
}

TEST(EngineRender, MuteAndSolo)
{
    auto render = [](int16_t mute, int16_t solo) {
        auto s = makeEngine();
        effectsOff(*s);
        for (int p = 0; p < 8; ++p)
            trackParam(*s, p, kOutput).setVal((float)p + 1); // pad p to Bus p+1
        s->muteMask = mute;
        s->soloPad = solo;
        Harness h(*s);
        std::vector<NoteEvent> ev;
        for (int p = 0; p < 8; ++p)
            ev.push_back({0, p, 0.8f});
        h.render(8192, 64, ev);
        std::vector<double> e;
        for (int p = 0; p < 8; ++p)
            e.push_back(harness::energy(h.out[2 * (p + 1)]));
        return e;
    };
    const auto open = render(0, -1);
    for (int p = 0; p < 8; ++p)
        EXPECT_GT(open[p], 1e-6) << p;
    // The first and last pad of each: muted alone, soloed alone; a solo overrides every mute.
    const struct { int16_t mute, solo; int audible; } rows[] = {
        {1 << 2, -1, 0xFB}, {1 << 0, -1, 0xFE}, {1 << 7, -1, 0x7F}, {0, 0, 0x01},
        {0, 7, 0x80},       {1 << 3, 3, 0x08},  {0xFF, 0, 0x01},
    };
    for (const auto& r : rows)
    {
        const auto e = render(r.mute, r.solo);
        for (int p = 0; p < 8; ++p)
        {
            if ((r.audible >> p) & 1)
                EXPECT_EQ(e[p], open[p]) << "mute " << r.mute << " solo " << r.solo << " pad " << p;
            else
                EXPECT_LT(e[p], open[p] * 1e-6) << "mute " << r.mute << " solo " << r.solo << " pad " << p;
        }
    }
}

// The pads alone. Effects read their Params once per call and slots fade per call, so with
// effects on, cuts of the host blocks between ticks legitimately change the wet signal.
TEST(EngineRender, BlockSizeDoesNotChangeTheOutput)
{
    auto render = [](int block) {
        auto s = makeEngine();
        effectsOff(*s);
        Harness h(*s);
        h.render(44100, block, {{0, 0, 0.8f}, {1280, 1, 1.f}, {3200, 2, 0.5f}, {6400, 0, 0.f}, {9600, 3, 0.7f}});
        return std::move(h.out[0]);
    };
    const auto ref = render(64);
    ASSERT_GT(harness::energy(ref), 1e-6);
    for (int block : {128, 512, 37, 100})
        EXPECT_EQ(render(block), ref) << block;
}

TEST(EngineRender, SameSeedAndScriptGiveTheSameBits)
{
    auto render = [] {
        auto s = makeEngine();
        Harness h(*s);
        h.render(32768, 256, {{0, 0, 0.8f}, {5000, 4, 0.6f}, {9000, 7, 1.f}});
        return std::move(h.out[0]);
    };
    const auto a = render();
    ASSERT_GT(harness::energy(a), 1e-6);
    EXPECT_EQ(render(), a);
}

TEST(EngineRender, CommonRatesGiveFiniteSound)
{
    for (float rate : {44100.f, 48000.f, 96000.f})
    {
        auto s = makeEngine(rate);
        s->params[270].setVal(-1);
        Harness h(*s);
        h.render((int)rate / 2, 128, {{0, 0, 0.9f}, {1024, 5, 0.7f}});
        EXPECT_TRUE(harness::allFinite(h.out[0])) << rate;
        EXPECT_GT(harness::energy(h.out[0]), 1e-6) << rate;
        // The synth track as well.
        auto t = makeEngine(rate);
        t->params[270].setVal(2);
        Harness ht(*t);
        ht.render((int)rate / 2, 128, {{0, 45, 0.9f}});
        EXPECT_TRUE(harness::allFinite(ht.out[0])) << rate;
        EXPECT_GT(harness::energy(ht.out[0]), 1e-6) << rate;
    }
}

TEST(EngineRender, MetersFollowOnlyWhileEnabled)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(4096, 64, {{0, 0, 1.f}});
    EXPECT_EQ(s->meter.levels[0], 0.f);
    s->meter.enabled = true;
    h.render(4096, 64);
    EXPECT_GT(s->meter.levels[0], 0.f);
    const float level = s->meter.levels[0];
    s->meter.enabled = false;
    h.render(4096, 64);
    EXPECT_EQ(s->meter.levels[0], level);
}

// The effect slots' meters follow the slots' signals whether or not the editor shows them: when
// it opens, they read what they read had it been open throughout, and the sound is the same
// bits either way.
TEST(EngineRender, SlotMetersFollowWhetherTheEditorIsOpenOrNot)
{
    std::vector<float> main[2];
    std::vector<float> peaks[2];
    for (const bool open : {false, true})
    {
        auto s = makeEngine();
        trackParam(*s, 2, kSend1).setVal(1); // pad 2 feeds the chorus of Send 1
        s->meter.enabled = true;
        Harness h(*s);
        h.render(4096, 64, {{0, 38, 0.8f}, {64, 36, 0.8f}});
        s->meter.enabled = open;
        h.render(4096, 64, {{6000, 38, 0.5f}});
        for (const FxWrapper& slot : s->fxSlots)
            peaks[open].insert(peaks[open].end(), {slot.inPeak[0], slot.inPeak[1], slot.outPeak[0], slot.outPeak[1]});
        EXPECT_GT(s->fxSlots[0].inPeak[0], 0.f);
        EXPECT_GT(s->fxSlots[0].outPeak[1], 0.f);
        EXPECT_GT(s->fxSlots[2].inPeak[1], 0.f);
        EXPECT_GT(s->fxSlots[2].outPeak[0], 0.f);
        main[open] = h.out[0];
        EXPECT_GT(harness::energy(h.out[0]), 1e-6);
    }
    EXPECT_EQ(peaks[0], peaks[1]);
    EXPECT_EQ(main[0], main[1]);
}

// A caller whose outputs come zeroed (the plug-in core) lets the engine add into them as they
// come: the sound is the same bits as when the engine clears them first, at every sub-block.
TEST(EngineRender, OutputsThatComeZeroedGiveTheSameBits)
{
    const std::vector<NoteEvent> notes = {{0, 36, 0.8f}, {200, 38, 0.6f}, {3000, 43, 0.9f}};
    auto cleared = makeEngine();
    trackParam(*cleared, 7, kOutput).setVal(8); // the last bus too
    Harness h(*cleared);
    h.render(12000, 100, notes);

    auto zeroed = makeEngine();
    trackParam(*zeroed, 7, kOutput).setVal(8);
    zeroed->outputsZeroed = true;
    Harness z(*zeroed);
    z.zeroed = true;
    z.render(12000, 100, notes);
    for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
        EXPECT_EQ(h.out[c], z.out[c]) << "channel " << c;
    EXPECT_GT(harness::energy(z.out[17]), 1e-6);
}

TEST(EngineRender, GlobalTransformOffsetsEveryTrack)
{
    auto s = makeEngine();
    s->params[164].setVal(50);
    s->applyGlobalModulation();
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(s->params[(size_t)(20 * k + 11)].modSum, 0.5f, 1e-6f) << k;
    s->params[164].setVal(0.001f); // below 0.0001 of its unit range
    s->applyGlobalModulation();
    EXPECT_EQ(s->params[11].modSum, 0.f);
}
