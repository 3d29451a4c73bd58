#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

using namespace plugintest;
using namespace vst3test;

namespace
{
constexpr double kRate = 48000.0;

struct AudioTest : FolderTest
{
    std::unique_ptr<PlugHolder> holder;
    PulseGarden* plug = nullptr;
    Instance inst;

    void make()
    {
        holder = std::make_unique<PlugHolder>();
        plug = holder->plug;
        ASSERT_TRUE(inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid))));
    }
    void activate(int maxBlock = 512)
    {
        v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, maxBlock, kRate};
        ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
        ASSERT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
        giveSounds();
    }
    // A fresh kit is practically silent until its sounds are regularised; the idle tick publishes them.
    void giveSounds()
    {
        for (auto& pad : plug->engine.pads)
        {
            pad.sound.a.clear();
            pad.sound.b.clear();
        }
        plug->OnIdle();
    }
    void SetUp() override
    {
        FolderTest::SetUp();
        make();
    }
    void TearDown() override
    {
        if (inst.component)
            inst.release();
        holder.reset();
        FolderTest::TearDown();
    }
    void send(uint8_t status, uint8_t d1, uint8_t d2) { plug->SendMidiMsgFromUI(iplug::IMidiMsg(0, status, d1, d2)); }
    void run(int frames = 64, v3_process_context* ctx = nullptr)
    {
        Outputs out(9, frames);
        ASSERT_EQ(processBlock(inst, frames, &out, nullptr, nullptr, ctx), V3_OK);
        ASSERT_TRUE(out.allFinite());
    }
    bool padSounds(int pad)
    {
        const auto& p = plug->engine.pads[pad];
        for (int v = 0; v < p.numVoices; ++v)
            if (p.voices[v].state == 1)
                return true;
        return false;
    }
    // Engine input reaches the engine at the first tick at least 64 frames after its frame.
    static constexpr int kPastLatency = 128;
    Param& seqParam(int id) { return plug->sequencer.params[static_cast<size_t>(id)]; }
    Param& synthTrack() { return plug->engine.params[static_cast<size_t>(plug->engine.cats[BandSynth::Cats::kSynth][0])]; }
};
} // namespace

TEST_F(AudioTest, SilenceAndNoteOnMain)
{
    activate();
    EXPECT_EQ(plug->sampleRate, static_cast<float>(kRate));
    EXPECT_EQ(plug->restoreCount, 1);
    Outputs quiet(9, 512);
    ASSERT_EQ(processBlock(inst, 512, &quiet), V3_OK);
    EXPECT_TRUE(quiet.allZero());
    EXPECT_EQ(plug->blockSize, 512);
    EXPECT_EQ(plug->outputChannels, 18);

    EventList ev;
    ev.noteOn(10, 36, 0.8f);
    double energy = 0.0;
    for (int b = 0; b < 20; ++b)
    {
        Outputs out(9, 512);
        ASSERT_EQ(processBlock(inst, 512, &out, b == 0 ? &ev : nullptr), V3_OK);
        ASSERT_TRUE(out.allFinite());
        energy += out.energy(0);
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_TRUE(std::isfinite(energy));
}

TEST_F(AudioTest, MidiBecomesEngineCalls)
{
    activate();
    const struct { uint8_t status, d1, d2; int ch; float bend; } bends[] = {
        {0xE0, 0x00, 0x40, 0, 0.f}, {0xE0, 0x7F, 0x7F, 0, 8191.f / 8192.f}, {0xE5, 0x00, 0x00, 5, -1.f},
    };
    for (const auto& b : bends)
    {
        send(b.status, b.d1, b.d2);
        run(kPastLatency);
        EXPECT_EQ(plug->engine.channels[b.ch].pitchBend, b.bend);
    }
    send(0xB2, 1, 127);
    send(0xB2, 64, 127);
    send(0xD3, 64, 0);
    run(kPastLatency);
    EXPECT_EQ(plug->engine.channels[2].modWheel, 1.f);
    EXPECT_EQ(plug->engine.channels[2].sustain, 1.f);
    EXPECT_EQ(plug->engine.channels[3].pressure, 64.f / 127.f);

    // Controllers, pressure and bend also arrive through the host's MIDI mapping.
    v3_param_id cc1 = 0, pressure = 0, bend = 0;
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 4, 1, &cc1), V3_OK);
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 4, 128, &pressure), V3_OK);
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 4, 129, &bend), V3_OK);
    ParamChanges params;
    params.add(cc1, 0, 1.0);
    params.add(pressure, 3, 1.0);
    params.add(bend, 5, 0.5);
    Outputs out(9, 64);
    ASSERT_EQ(processBlock(inst, 64, &out, nullptr, &params), V3_OK);
    run(kPastLatency);
    EXPECT_EQ(plug->engine.channels[4].modWheel, 1.f);
    EXPECT_EQ(plug->engine.channels[4].pressure, 1.f);
    EXPECT_EQ(plug->engine.channels[4].pitchBend, 0.f);

    // Notes and poly pressure.
    send(0x90, 37, 100);
    run(kPastLatency);
    EXPECT_TRUE(padSounds(1));
    send(0xA0, 37, 127);
    run(kPastLatency);
    bool pressed = false;
    for (int v = 0; v < plug->engine.pads[1].numVoices; ++v)
        pressed = pressed || plug->engine.pads[1].voices[v].aftertouch == 1.f;
    EXPECT_TRUE(pressed);
    send(0x80, 37, 0);
    run(kPastLatency);
    EXPECT_FALSE(padSounds(1));
}

// Every kind of channel message on the first and the last MIDI channel, and the lowest and
// highest key (the first pad and the last); system messages beside them change nothing.
TEST_F(AudioTest, MidiOfTheFirstAndLastChannelReachesTheEngine)
{
    activate();
    for (int ch : {0, 15})
    {
        SCOPED_TRACE(ch);
        const uint8_t c = static_cast<uint8_t>(ch);
        send(0xF0, 0x7E, 0x7F); // system messages: nothing of them reaches any channel
        send(0xF8, 0, 0);
        send(0xE0 | c, 0x7F, 0x7F);
        send(0xB0 | c, 1, 127);
        send(0xD0 | c, 127, 0);
        run(kPastLatency);
        const MidiChannel& got = plug->engine.channels[ch];
        EXPECT_EQ(got.pitchBend, 8191.f / 8192.f);
        EXPECT_EQ(got.modWheel, 1.f);
        EXPECT_EQ(got.pressure, 1.f);
        for (const auto [key, pad] : {std::pair{0, 0}, std::pair{127, 7}})
        {
            send(0x90 | c, static_cast<uint8_t>(key), 100);
            run(kPastLatency);
            ASSERT_TRUE(padSounds(pad)) << key;
            send(0xA0 | c, static_cast<uint8_t>(key), 127);
            run(kPastLatency);
            bool pressed = false;
            for (int v = 0; v < plug->engine.pads[pad].numVoices; ++v)
                pressed = pressed || (plug->engine.pads[pad].voices[v].state == 1 &&
                                      plug->engine.pads[pad].voices[v].channel == ch &&
                                      plug->engine.pads[pad].voices[v].aftertouch == 1.f);
            EXPECT_TRUE(pressed) << key;
            send(0x80 | c, static_cast<uint8_t>(key), 0);
            run(kPastLatency);
            EXPECT_FALSE(padSounds(pad)) << key;
        }
    }
    // The other channels kept their neutral values.
    for (int ch = 1; ch < 15; ++ch)
    {
        EXPECT_EQ(plug->engine.channels[ch].pitchBend, 0.f) << ch;
        EXPECT_EQ(plug->engine.channels[ch].modWheel, 0.f) << ch;
    }
}

// Two events of one key on one frame take effect in the order the host sent them: a note-off and
// the next note-on (what hosts send at every repeated note) leave the new note held, a note-on and
// its note-off on the same frame leave nothing held. The frames are the first and last of a block
// and one inside a later sub-block.
TEST_F(AudioTest, EventsOnOneFrameKeepTheHostsOrder)
{
    activate();
    const struct { int frame; bool offFirst; bool held; } rows[] = {
        {0, true, true}, {0, false, false}, {100, true, true}, {100, false, false},
        {127, true, true}, {127, false, false},
    };
    for (const auto& r : rows)
    {
        // The first pad on the first channel, the last pad on the last channel.
        for (const auto [key, ch] : {std::pair{36, 0}, std::pair{43, 15}})
        {
            SCOPED_TRACE(testing::Message() << r.frame << (r.offFirst ? " off, on" : " on, off") << " key " << key);
            const int pad = key % 12;
            EventList first;
            first.noteOn(0, key, 0.8f, ch);
            Outputs out(9, 128);
            ASSERT_EQ(processBlock(inst, 128, &out, &first), V3_OK);
            run(kPastLatency);
            ASSERT_TRUE(padSounds(pad));
            EventList pair;
            if (r.offFirst)
            {
                pair.noteOff(r.frame, key, ch);
                pair.noteOn(r.frame, key, 0.9f, ch);
            }
            else
            {
                pair.noteOn(r.frame, key, 0.9f, ch);
                pair.noteOff(r.frame, key, ch);
            }
            ASSERT_EQ(processBlock(inst, 128, &out, &pair), V3_OK);
            run(kPastLatency);
            EXPECT_EQ(padSounds(pad), r.held);
            // Nothing stays held into the next row.
            EventList off;
            off.noteOff(0, key, ch);
            ASSERT_EQ(processBlock(inst, 128, &out, &off), V3_OK);
            run(kPastLatency);
            ASSERT_FALSE(padSounds(pad));
        }
    }
}

// The plug-in holds the events of one latency in a queue of 1024, filled here by blocks of 16
// frames with 512 events each (as many as one block takes), from the frame after a tick: none is
// due at the next tick. Events that fill it exactly give nothing to the engine before their time;
// the event past it makes the oldest go to the engine at once rather than be lost. Either way the
// newest arrives in its time.
TEST_F(AudioTest, AFullEventQueueHandsOnItsOldestOnlyPastItsSize)
{
    activate();
    for (const int events : {1024, 1025})
    {
        SCOPED_TRACE(events);
        if (plug->engine.samplesToTick > 0)
            run(plug->engine.samplesToTick); // the next block starts on a tick
        Outputs out(9, 16);
        for (int first = 0; first < events; first += 512)
        {
            EventList block;
            for (int i = first; i < std::min(first + 512, events); ++i)
            {
                if (i == 0)
                    block.noteOn(1, 36, 0.8f); // the first pad: the oldest event
                else if (i == 1023)
                    block.noteOn(15, 43, 0.8f); // the last pad
                else
                    block.polyPressure(1 + i % 15, 37, 0.5f);
            }
            ASSERT_EQ(processBlock(inst, 16, &out, &block), V3_OK);
        }
        EXPECT_EQ(padSounds(0), events > 1024);
        EXPECT_FALSE(padSounds(7));
        run(kPastLatency);
        EXPECT_TRUE(padSounds(0));
        EXPECT_TRUE(padSounds(7));
        EventList off;
        off.noteOff(0, 36);
        off.noteOff(0, 43);
        ASSERT_EQ(processBlock(inst, 16, &out, &off), V3_OK);
        run(kPastLatency);
        ASSERT_FALSE(padSounds(0));
        ASSERT_FALSE(padSounds(7));
    }
}

TEST_F(AudioTest, TransportKeysInKitMode)
{
    activate();
    const struct { uint8_t status, note, vel; int playing; } rows[] = {
        {0x90, 57, 100, 1}, {0x80, 57, 0, 0},   {0x90, 58, 100, 1}, {0x80, 58, 0, 1},
        {0x90, 59, 100, 0}, {0x90, 58, 0, 1},   {0x90, 59, 0, 0},   {0x90, 56, 100, 0},
        {0x90, 57 + 12, 90, 1}, {0x90, 57, 0, 0},
    };
    for (const auto& r : rows)
    {
        send(r.status, r.note, r.vel);
        run();
        EXPECT_EQ(plug->sequencerPlaying.load(), r.playing) << int(r.status) << " " << int(r.note);
    }
    // With a synth track every note reaches the engine.
    synthTrack().setVal(3.f);
    send(0x90, 57, 100);
    run(kPastLatency);
    EXPECT_EQ(plug->sequencerPlaying.load(), 0);
    EXPECT_TRUE(padSounds(3));
}

TEST_F(AudioTest, SetSequencerPlay)
{
    EXPECT_EQ(plug->setSequencerPlay(-1), 1);
    EXPECT_EQ(plug->setSequencerPlay(-1), 0);
    EXPECT_EQ(plug->resetDone.load(), 0);
    EXPECT_EQ(plug->setSequencerPlay(1), 1);
}

TEST_F(AudioTest, SequencerPlaysFreeRunning)
{
    activate();
    plug->sequencer.addNote(2, 0, 512, 100);
    plug->sequencer.addNote(2, 4 * 1024, 512, 100);
    plug->setSequencerPlay(1);
    run(kPastLatency);
    EXPECT_TRUE(padSounds(2));
    EXPECT_EQ(plug->resetDone.load(), 1);
    // 120 BPM: a step is 0.125 s = 6000 frames; the note ends after half a step.
    for (int i = 0; i < 4000 / 64; ++i)
        run();
    EXPECT_FALSE(padSounds(2));
    // Step 4 starts at 24000 frames and ends half a step later.
    for (int i = 0; i < 330; ++i)
        run();
    EXPECT_TRUE(padSounds(2));
    plug->setSequencerPlay(0);
    run(kPastLatency);
    EXPECT_FALSE(padSounds(2)); // stopping sends the note-offs
    EXPECT_EQ(plug->sequencer.pos, 0.0);
}

TEST_F(AudioTest, SequencerFollowsHostSync)
{
    activate();
    plug->sequencer.addNote(0, 8 * 1024, 512, 100);
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    v3_process_context ctx = makeContext(140.0, 0.0, true, kRate);
    run(64, &ctx);
    EXPECT_EQ(plug->sequencerPlaying.load(), 1);
    EXPECT_EQ(seqParam(DrumSequencer::kBPM).value, 140.f);
    EXPECT_FALSE(padSounds(0));
    // The host jumps to beat 2 (step 8): the sequencer seeks and plays the note there.
    ctx.project_time_quarters = 2.0;
    run(64, &ctx);
    ctx.project_time_quarters = 2.0 + 64.0 / kRate * 140.0 / 60.0;
    run(64, &ctx);
    EXPECT_TRUE(padSounds(0));
    EXPECT_NEAR(plug->sequencer.pos, 8.0, 0.1);
    // The host stops: the sequencer stops at the next block.
    ctx.state &= ~static_cast<uint32_t>(V3_PROCESS_CTX_PLAYING);
    run(64, &ctx);
    EXPECT_EQ(plug->sequencerPlaying.load(), 0);
}

TEST_F(AudioTest, DriftCorrectionAndSeek)
{
    activate();
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    v3_process_context ctx = makeContext(120.0, 0.0, true, kRate);
    run(64, &ctx); // settles transport and the first rewind
    const double adv = 8.0 * 64.0 / kRate;  // steps per 64 frames at 120 BPM
    // Sequencer at 15.8, host at step 16: corrected by at most a quarter of each sub-block.
    plug->sequencer.pos = 15.8;
    ctx.project_time_quarters = 4.0;
    run(64, &ctx);
    EXPECT_NEAR(plug->sequencer.pos, 15.8 + adv * 1.25, 1e-9);
    // Sequencer at 3, host at step 8: a seek.
    plug->sequencer.pos = 3.0;
    ctx.project_time_quarters = 2.0;
    run(64, &ctx);
    EXPECT_NEAR(plug->sequencer.pos, 8.0 + adv, 1e-9);
}

TEST_F(AudioTest, HostSyncOnWhileHostStopped)
{
    activate();
    plug->setSequencerPlay(1);
    run();
    EXPECT_EQ(plug->sequencerPlaying.load(), 1);
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    v3_process_context ctx = makeContext(120.0, 0.0, false, kRate);
    run(64, &ctx);
    EXPECT_EQ(plug->sequencerPlaying.load(), 0);
}

TEST_F(AudioTest, HostTempoAndPositionSanitised)
{
    activate();
    plug->sequencer.addNote(0, 0, 256, 100);
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    const struct { double bpm; double ppq; double expectBpm; } rows[] = {
        {150.0, 0.0, 150.0}, {0.0, 0.5, 150.0}, {-90.0, -1.5, 150.0}, {NAN, -0.25, 150.0},
        {INFINITY, -3.0, 150.0}, {100.0, -0.01, 100.0},
    };
    for (const auto& r : rows)
    {
        v3_process_context ctx = makeContext(r.bpm, r.ppq, true, kRate);
        run(256, &ctx);
        EXPECT_EQ(seqParam(DrumSequencer::kBPM).value, r.expectBpm);
        EXPECT_TRUE(std::isfinite(plug->sequencer.pos));
        EXPECT_GE(plug->sequencer.pos, 0.0);
        EXPECT_LT(plug->sequencer.pos, 16.0);
        EXPECT_TRUE(std::isfinite(plug->engine.songPos));
        for (const auto& s : plug->sequencer.trackStates)
        {
            EXPECT_GE(s.tick, 0);
            EXPECT_LT(s.tick, 16 * 1024);
        }
    }
    // Without a process context the last valid tempo stays.
    run(64, nullptr);
    EXPECT_EQ(seqParam(DrumSequencer::kBPM).value, 100.f);
}

TEST_F(AudioTest, BlocksOfAnySize)
{
    activate(512);
    EventList ev;
    ev.noteOn(0, 36, 1.0f);
    const struct { int frames; int buses; } rows[] = {{0, 9}, {1, 9}, {37, 9}, {4096, 9}, {37, 1}, {4096, 1}, {64, 0}};
    for (const auto& r : rows)
    {
        Outputs out(r.buses, r.frames);
        ASSERT_EQ(processBlock(inst, r.frames, r.buses ? &out : nullptr, &ev), V3_OK) << r.frames;
        EXPECT_TRUE(out.allFinite());
        EXPECT_EQ(plug->blockSize, r.frames == 0 ? plug->blockSize : std::min(r.frames, 512));
    }
}

TEST_F(AudioTest, SubBlocksEndAtTheControlTick)
{
    activate();
    run(64);
    plug->engine.samplesToTick = 40;
    send(0x90, 36, 100);
    run(100);
    // 40 frames to the tick, then 60 of the next 64.
    EXPECT_EQ(plug->engine.samplesToTick, 4);
    // The note waits for the first tick at least 64 frames after it: the one at frame 104.
    EXPECT_FALSE(padSounds(0));
    run(8);
    EXPECT_TRUE(padSounds(0));
}

TEST_F(AudioTest, FirstActivationWithoutPresetsKeepsTheKit)
{
    const int n = plug->engine.writeState(nullptr, 0);
    std::vector<uint8_t> before(static_cast<size_t>(n)), after(static_cast<size_t>(n));
    plug->engine.writeState(before.data(), n);
    v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, 512, kRate};
    ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
    ASSERT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
    plug->engine.writeState(after.data(), n);
    EXPECT_EQ(before, after);
    EXPECT_EQ(plug->presetName, "");
    EXPECT_EQ(plug->restoreCount, 1);
}

TEST_F(AudioTest, FirstActivationLoadsTheStartPreset)
{
    {
        PlugHolder maker;
        maker->sequencer.addNote(1, 0, 100, 11);
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "a/plain.kelpa"));
        maker->sequencer.addNote(1, 0, 100, 22);
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "b/My START kit.kelpa"));
    }
    // A folder link back into the presets must not loop the listing.
    std::filesystem::create_directory_symlink(plug->getPresetPath(), plug->getPresetPath() + "loop");
    activate();
    EXPECT_EQ(plug->presetName, "My START kit");
    EXPECT_EQ(plug->sequencer.tracks[1].notes.size(), 2u);
    EXPECT_EQ(plug->restoreCount, 2);
    // A second activation at the same rate only resets; a new rate re-initialises, no preset.
    plug->presetName = "kept";
    vt(inst.component)->set_active(inst.component, 0);
    vt(inst.component)->set_active(inst.component, 1);
    EXPECT_EQ(plug->presetName, "kept");
    v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, 512, 44100.0};
    vt(inst.component)->set_active(inst.component, 0);
    ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
    vt(inst.component)->set_active(inst.component, 1);
    EXPECT_EQ(plug->sampleRate, 44100.f);
    EXPECT_EQ(plug->presetName, "kept");
}

TEST_F(AudioTest, FirstActivationPicksSomePreset)
{
    {
        PlugHolder maker;
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "one.kelpa"));
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "two.kelpa"));
    }
    activate();
    EXPECT_TRUE(plug->presetName == "one" || plug->presetName == "two") << plug->presetName;
}

TEST(FirstPresetPick, NeverNegative)
{
    const struct { long clock; size_t count; size_t pick; } rows[] = {
        {-1, 5, 0}, {-123456, 3, 0}, {0, 4, 0}, {7, 4, 3}, {1000003, 10, 3}, {5, 0, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PulseGarden::firstPresetPick(r.clock, r.count), r.pick) << r.clock;
}

TEST_F(AudioTest, RestoredStateSkipsTheFirstActivationPreset)
{
    {
        PlugHolder maker;
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "start.kelpa"));
    }
    MemoryStream saved;
    ASSERT_EQ(vt(inst.component)->get_state(inst.component, saved.ptr()), V3_OK);
    saved.pos = 0;
    ASSERT_EQ(vt(inst.component)->set_state(inst.component, saved.ptr()), V3_OK);
    activate();
    EXPECT_EQ(plug->presetName, "");
}
