// Where the sequencer's notes land in frames: the start, the loop, swing and host sync at several
// block sizes. Each note-on is taken as it enters the plug-in's engine input queue with its own
// frame; it waits there until the first control tick at least 64 frames later (the latency test
// of the test host checks that hand-over against the audio).
#include "PulseGardenTestEnv.h"

#include "engine/LFO.h"

#include <cmath>
#include <vector>

using namespace plugintest;
using namespace vst3test;

namespace
{
constexpr double kRate = 44100.0;

struct Hit
{
    int64_t frame;
    int note;
};

struct TimingTest : FolderTest
{
    std::unique_ptr<PlugHolder> holder;
    PulseGarden* plug = nullptr;
    Instance inst;
    std::vector<Hit> hits; // note-ons as they were queued, with their own frames

    void SetUp() override
    {
        FolderTest::SetUp();
        holder = std::make_unique<PlugHolder>();
        plug = holder->plug;
        ASSERT_TRUE(inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid))));
        v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, 1024, kRate};
        ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
        ASSERT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
        for (int t = 0; t < 8; ++t)
            plug->sequencer.clearTrack(t);
        plug->eventTapUser = &hits;
        plug->eventTap = [](void* user, const PulseGarden::EngineEvent& e) {
            if (e.kind == PulseGarden::EngineEvent::kNote && e.value > 0.f)
                static_cast<std::vector<Hit>*>(user)->push_back({e.frame, e.data});
        };
    }
    void TearDown() override
    {
        inst.release();
        holder.reset();
        FolderTest::TearDown();
    }
    Param& seqParam(int id) { return plug->sequencer.params[static_cast<size_t>(id)]; }
    // Renders frames in blocks, collecting the queued note-ons; ctx (when given) advances with them.
    void render(int frames, int block, v3_process_context* ctx = nullptr)
    {
        for (int done = 0; done < frames; done += block)
        {
            Outputs out(9, block);
            ASSERT_EQ(processBlock(inst, block, &out, nullptr, nullptr, ctx), V3_OK);
            if (ctx)
                ctx->project_time_quarters += block / kRate * ctx->bpm / 60.0;
        }
    }
    std::vector<int64_t> framesOf(int note) const
    {
        std::vector<int64_t> f;
        for (const Hit& h : hits)
            if (h.note == note)
                f.push_back(h.frame);
        return f;
    }
};

// The frame of a played position in steps at a tempo: the first frame at or after it.
int64_t frameAt(double steps, double bpm) { return static_cast<int64_t>(std::ceil(steps * 60.0 / (bpm * 4.0) * kRate)); }
} // namespace

TEST_F(TimingTest, StartPlaysTheFirstStepOnceAndLoops)
{
    // 130 BPM: 5088.46 frames per step, so no step falls on a whole frame.
    seqParam(DrumSequencer::kBPM).setVal(130.f);
    plug->sequencer.addNote(0, 0, 256, 100);
    plug->sequencer.addNote(0, 15 * 1024, 256, 100);
    plug->sequencer.addNote(1, 5 * 1024, 256, 100);
    plug->sequencer.setTrackLength(1, 6); // a track with a loop of its own
    plug->setSequencerPlay(1);
    render(int(frameAt(33, 130.0)), 32);
    EXPECT_EQ(framesOf(36), (std::vector<int64_t>{0, frameAt(15, 130), frameAt(16, 130), frameAt(31, 130),
                                                   frameAt(32, 130)}));
    EXPECT_EQ(framesOf(37), (std::vector<int64_t>{frameAt(5, 130), frameAt(11, 130), frameAt(17, 130),
                                                   frameAt(23, 130), frameAt(29, 130)}));
}

TEST_F(TimingTest, SwingMovesEverySecondStep)
{
    seqParam(DrumSequencer::kBPM).setVal(130.f);
    seqParam(DrumSequencer::kSwing).setVal(50.f);
    for (int s = 0; s < 4; ++s)
        plug->sequencer.addNote(0, s * 1024, 256, 100);
    plug->setSequencerPlay(1);
    render(int(frameAt(4, 130.0)), 100);
    EXPECT_EQ(framesOf(36), (std::vector<int64_t>{0, frameAt(1.5, 130), frameAt(2, 130), frameAt(3.5, 130)}));
}

TEST_F(TimingTest, HostSyncPlaysOnTheGridFromAPreRollAtEveryBlockSize)
{
    for (int block : {32, 100, 512, 1000})
    {
        SCOPED_TRACE(block);
        hits.clear();
        plug->setSequencerPlay(0);
        render(64, 64);
        seqParam(DrumSequencer::kHostSync).setVal(1.f);
        plug->sequencer.clearTrack(DrumSequencer::kAllTracks);
        plug->sequencer.addNote(2, 0, 256, 100);
        plug->sequencer.addNote(2, 3 * 1024, 256, 100);
        plug->sequencer.addNote(2, 8 * 1024, 256, 100);
        // The host stops, then starts from a pre-roll of a tenth of a beat: step 0 is 0.4 steps
        // (2496.6 frames at 106 BPM) after the start.
        render(block, block);
        hits.clear();
        v3_process_context ctx = makeContext(106.0, -0.1, true, kRate);
        const int64_t origin = plug->frameClock;
        render(int(frameAt(9, 106.0)), block, &ctx);
        std::vector<int64_t> got;
        for (int64_t f : framesOf(38))
            got.push_back(f - origin);
        EXPECT_EQ(got, (std::vector<int64_t>{frameAt(0.4, 106), frameAt(3.4, 106), frameAt(8.4, 106)}));
    }
}

TEST_F(TimingTest, DriftIsCorrectedAcrossThePatternEnd)
{
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    v3_process_context ctx = makeContext(120.0, 3.9, true, kRate);
    render(64, 64, &ctx);
    // The host is at step 0 of the next pass, the sequencer a tenth of a step behind it: a
    // correction over the next sub-blocks, not a jump that skips what lies between.
    plug->sequencer.pos = 15.9;
    ctx.project_time_quarters = 0.0;
    render(64, 64, &ctx);
    const double adv = 8.0 * 64.0 / kRate;
    EXPECT_NEAR(plug->sequencer.pos, 15.9 + adv * 1.25, 1e-6);
}

TEST_F(TimingTest, BpmOctaveFollowsTheTempoSource)
{
    auto octave = [&] { return plug->engine.mods.getValForModSource(plug->engine.globalMod, Modulators::kBpmOctave); };
    seqParam(DrumSequencer::kHostSync).setVal(1.f);
    v3_process_context ctx = makeContext(240.0, 0.0, true, kRate);
    render(64, 64, &ctx);
    EXPECT_FLOAT_EQ(octave(), 1.f);
    seqParam(DrumSequencer::kHostSync).setVal(0.f);
    seqParam(DrumSequencer::kBPM).setVal(60.f);
    render(64, 64);
    EXPECT_FLOAT_EQ(octave(), -1.f);
}

TEST_F(TimingTest, BeatSyncedLfoAdvancesEveryTick)
{
    // LFO 1 synced at 1/16 (four cycles a beat), looping, on a transport at 120 BPM.
    Param* lfo = plug->engine.mods.lfoParams;
    lfo[LFO::kBeatsync].setVal(1.f);
    lfo[LFO::kBeatRate].setVal(12.f);
    lfo[LFO::kLoop].setVal(1.f);
    lfo[LFO::kRetrigger].setVal(0.f);
    for (int block : {512, 2048})
    {
        SCOPED_TRACE(block);
        v3_process_context ctx = makeContext(120.0, 0.0, true, kRate);
        const int frames = 45056; // about a second, on a tick and a block boundary
        render(frames, block, &ctx);
        // The last tick ran at frame frames - 64, two beats a second.
        const double beats = (frames - 64) / kRate * 2.0;
        const double expected = 4.0 * beats - std::floor(4.0 * beats);
        EXPECT_NEAR(plug->engine.globalMod.lfo[0].phase, expected, 1e-3);
    }
}
