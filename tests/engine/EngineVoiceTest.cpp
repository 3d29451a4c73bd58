// Voice frames observed through the voices' own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    return s;
}

// The newest band frame of a voice: bands 0..79 at 1..80.
const float* newestBands(const BandSynth::Vox& v) { return v.bandFrames[(v.bandFramePos + 3) % 4] + 1; }

} // namespace

TEST(EngineVoice, FreshVoiceComputesThreeBandFramesFirst)
{
    auto s = makeEngine();
    Harness h(*s);
    h.render(64, 64, {{0, 0, 0.8f}});
    const auto& v = s->pads[0].voices[0];
    EXPECT_EQ(v.bandFrameCount, 3);
    EXPECT_EQ(v.bandFramePos, 3);
    EXPECT_EQ(v.fresh, 0);
    h.render(64, 64);
    EXPECT_EQ(v.bandFrameCount, 4);
    EXPECT_EQ(v.bandFramePos, 0);
}

TEST(EngineVoice, FilterShapesTheBands)
{
    struct Row { float filter; int silentFrom, silentTo, fadeFrom, fadeTo; };
    const Row rows[] = {{100.f, 0, 41, 41, 60}, {-100.f, 20, 80, 1, 20}};
    for (const Row& r : rows)
    {
        auto s = makeEngine();
        s->params[2].setVal(r.filter);
        Harness h(*s);
        h.render(64 * 30, 64, {{0, 0, 0.8f}});
        const float* bands = newestBands(s->pads[0].voices[0]);
        for (int j = r.silentFrom; j < r.silentTo; ++j)
            EXPECT_EQ(bands[j], 0.f) << r.filter << " band " << j;
        bool anyFade = false;
        for (int j = r.fadeFrom; j < r.fadeTo; ++j)
            anyFade = anyFade || bands[j] > 0.f;
        EXPECT_TRUE(anyFade) << r.filter;
    }
}

TEST(EngineVoice, ReleaseGrowsByFrameTimeOverRelease)
{
    auto s = makeEngine();
    s->params[18].setVal(0.5f);
    Harness h(*s);
    h.render(64 * 4, 64, {{0, 0, 0.8f}, {64, 0, 0.f}});
    const auto& v = s->pads[0].voices[0];
    const float before = v.releaseProgress;
    h.render(64, 64);
    EXPECT_NEAR(v.releaseProgress - before, (64.f / 44100.f) / 0.50001f, 1e-6f);
}

TEST(EngineVoice, GlideTimeZeroJumpsToTheNote)
{
    auto s = makeEngine();
    s->params[270].setVal(0);
    Harness h(*s);
    h.render(64 * 4, 64, {{0, 60, 0.8f}});
    EXPECT_EQ(s->pads[0].voices[0].glidePitch, 60.f);
    // With a glide, a legato note moves there over the glide time.
    s->params[276].setVal(1);
    s->params[277].setVal(100);
    h.render(64, 64, {{(int)h.time, 72, 0.8f}});
    const float p = s->pads[0].voices[0].glidePitch;
    EXPECT_GT(p, 60.f);
    EXPECT_LT(p, 72.f);
}

TEST(EngineVoice, NoteOctaveScalerOnAKitPad)
{
    // "Constant" scaled by "Note Octave" on Track 1 Frequency: (60 div 12 - 2) x 0.25 = 0.75.
    auto s = makeEngine();
    Param* slot = &s->params[222];
    slot[0].setVal(9);
    slot[1].setVal(1);
    slot[2].setVal(5);
    int target = -1;
    for (size_t i = 0; i < s->mods.targets.size(); ++i)
        if (s->mods.targets[i] == 9)
            target = (int)i;
    ASSERT_GE(target, 0);
    slot[3].setVal((float)target);
    s->noteEvent(60, 0.8f, 0, 0);
    Harness h(*s);
    h.render(64, 64);
    EXPECT_FLOAT_EQ(s->params[9].voiceModSum, 0.75f);
}

// A voice serves note after note. The pressure of a key belongs to that key's note: a new note on
// a voice that was stolen while pressed, or that ended after its note was pressed, starts without
// it, as on a fresh voice. "Constant" scaled by "Aftertouch" on the pad's Frequency shows it; on
// the first pad and the last.
TEST(EngineVoice, AReusedVoiceStartsWithoutTheEarlierNotesPressure)
{
    for (int pad : {0, 7})
        for (bool stolen : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "pad " << pad << (stolen ? ", stolen" : ", ended"));
            auto s = makeEngine();
            const int frequency = 20 * pad + 9;
            s->params[(size_t)(20 * pad + 17)].setVal(1);    // polyphony 1: every note takes voice 0
            s->params[(size_t)(20 * pad + 18)].setVal(0.01f); // a short release
            Param* slot = &s->params[222];
            slot[0].setVal(9); // Constant
            slot[1].setVal(1);
            slot[2].setVal(4); // Aftertouch
            int target = -1;
            for (size_t i = 0; i < s->mods.targets.size(); ++i)
                if (s->mods.targets[i] == frequency)
                    target = (int)i;
            ASSERT_GE(target, 0);
            slot[3].setVal((float)target);
            const int note = 36 + pad;
            Harness h(*s);
            h.render(64, 64, {{0, note, 0.8f}});
            s->setAftertouch(1.f, note, 0);
            h.render(64, 64);
            const auto& v = s->pads[pad].voices[0];
            ASSERT_EQ(v.state, 1);
            EXPECT_FLOAT_EQ(s->params[(size_t)frequency].voiceModSum, 1.f);
            if (!stolen)
            {
                h.render(64, 64, {{(int)h.time, note, 0.f}});
                for (int i = 0; i < 100 && v.state != 0; ++i)
                    h.render(64, 64);
                ASSERT_EQ(v.state, 0);
            }
            h.render(64, 64, {{(int)h.time, note, 0.8f}});
            ASSERT_EQ(s->pads[pad].numVoices, 1);
            EXPECT_EQ(v.aftertouch, 0.f);
            EXPECT_FLOAT_EQ(s->params[(size_t)frequency].voiceModSum, 0.f);
        }
}

// With a fixed noise seed every hit of a pad is the same: a voice that played, was released with
// damping and ended plays the next hit as a fresh voice plays it, on the first pad and the last.
// (The pad's output filters keep a tail far below hearing from the earlier hit.)
TEST(EngineVoice, AVoiceThatEndedPlaysTheNextHitAsAFreshOne)
{
    for (int pad : {0, 7})
    {
        SCOPED_TRACE(pad);
        auto make = [pad] {
            auto s = makeEngine();
            for (int slot = 0; slot < 4; ++slot)
                s->params[(size_t)(254 + 4 * slot)].setVal(0); // effects off
            // Track Params: 6 Output, 15 Seed Mode, 16 Seed, 17 Polyphony, 18 Release, 19 Damping.
            Param* track = &s->params[(size_t)(20 * pad)];
            track[17].setVal(1);
            track[18].setVal(0.05f);
            track[19].setVal(80);
            track[15].setVal(1);
            track[16].setVal(77);
            track[6].setVal((float)(1 + pad)); // alone on its bus
            return s;
        };
        const int note = 36 + pad, hit = 64 * 100, channel = 2 + 2 * pad;
        auto fresh = make();
        Harness a(*fresh);
        a.render(64 * 300, 64);
        a.render(hit, 64, {{(int)a.time, note, 0.8f}});
        auto reused = make();
        Harness b(*reused);
        b.render(64 * 100, 64, {{0, note, 1.f}, {64 * 20, note, 0.f}});
        b.render(64 * 200, 64);
        ASSERT_EQ(reused->pads[pad].voices[0].state, 0);
        b.render(hit, 64, {{(int)b.time, note, 0.8f}});
        const std::vector<float>& x = a.out[channel];
        const std::vector<float>& y = b.out[channel];
        ASSERT_EQ(x.size(), y.size());
        const size_t from = x.size() - hit;
        float peak = 0, worst = 0;
        for (size_t i = from; i < x.size(); ++i)
        {
            peak = std::max(peak, std::fabs(x[i]));
            worst = std::max(worst, std::fabs(x[i] - y[i]));
        }
        EXPECT_GT(peak, 1e-3f);
        EXPECT_LT(worst, peak * 1e-5f);
    }
}

TEST(EngineMeter, FallsByTheShareOfTheBlockTime)
{
    auto s = makeEngine();
    s->meter.enabled = true;
    s->meter.levels[0] = 1.f;
    std::vector<float> buf[18];
    float* ptrs[18];
    for (int c = 0; c < 18; ++c)
    {
        buf[c].assign(64, 0.f);
        ptrs[c] = buf[c].data();
    }
    s->process(ptrs, 64, 18, 0);
    const float t = 64.f / 44100.f;
    EXPECT_NEAR(s->meter.levels[0], 1.f - t / (t + 0.1f), 1e-6f);
    EXPECT_NEAR(s->meter.levels[0], 0.9857f, 1e-4f);
}

// A kit voice sounds the same bits playing alone (its elements side by side) as beside other
// voices (a voice per lane of a block), on every vector path: the first pad on its own bus,
// alone at first, then beside up to nine voices of other pads, or beside one voice of the last
// pad (a pad per lane, its state kept in the lanes) until that pad's voice ends and it plays
// alone again, against the same pad with no other pad playing.
TEST(EngineVoice, AVoiceSoundsTheSameAloneAndBesideOthers)
{
    harness::forEachVectorPath([](const char* path) {
        enum { kAlone, kBesideMany, kBesideOne };
        std::vector<float> bus[3][2];
        for (const int others : {kAlone, kBesideMany, kBesideOne})
        {
            auto s = makeEngine();
            s->params[20 * 0 + 6].setVal(1); // the first pad on Bus 1
            s->params[20 * 7 + 17].setVal(others == kBesideMany ? 8 : 1);
            Harness h(*s);
            std::vector<harness::NoteEvent> ev = {{0, 36, 0.8f}, {9000, 36, 0.5f}};
            if (others == kBesideMany)
            {
                for (int i = 0; i < 8; ++i)
                    ev.push_back({3000 + 500 * i, 43 + 12 * i, 0.3f + 0.08f * (float)i});
                ev.push_back({4100, 40, 0.7f});
            }
            if (others == kBesideOne)
                ev.push_back({3000, 43, 0.6f});
            h.render(7000, 128, ev);
            if (others == kBesideOne)
            {
                s->pads[7].sound.a.enabled = 0; // the last pad's voice ends
                s->pads[7].sound.b.enabled = 0;
            }
            h.render(7000, 128);
            bus[others][0] = h.out[2];
            bus[others][1] = h.out[3];
            EXPECT_GT(harness::energy(h.out[2]), 1e-6) << path;
            EXPECT_EQ(harness::energy(h.out[0]) > 0, others != kAlone) << path;
        }
        for (const int others : {kBesideMany, kBesideOne})
        {
            EXPECT_EQ(bus[kAlone][0], bus[others][0]) << path << " " << others;
            EXPECT_EQ(bus[kAlone][1], bus[others][1]) << path << " " << others;
        }
    });
}

// With one voice per pad, the pads' noise sums go to the transforms straight from the voices'
// lanes: the same bits as summed pad by pad, which a second voice on the last pad brings back,
// and the last pad's two voices sound as they do with no other pad playing. Every pad on a bus
// of its own, on every vector path.
TEST(EngineVoice, PadsOfOneVoiceEachSoundAsSummedPadByPad)
{
    harness::forEachVectorPath([](const char* path) {
        enum { kOneEach, kSecondOnLast, kLastAlone };
        std::vector<float> buses[3][8];
        for (const int run : {kOneEach, kSecondOnLast, kLastAlone})
        {
            auto s = makeEngine();
            for (int p = 0; p < 8; ++p)
                s->params[(size_t)(20 * p + 6)].setVal((float)(p + 1));
            s->params[20 * 7 + 17].setVal(2);
            Harness h(*s);
            std::vector<harness::NoteEvent> ev;
            for (int p = run == kLastAlone ? 7 : 0; p < 8; ++p)
                ev.push_back({64 * p, 36 + p, 0.4f + 0.06f * (float)p});
            if (run != kOneEach)
                ev.push_back({200, 43, 0.9f});
            h.render(6000, 128, ev);
            for (int p = 0; p < 8; ++p)
                for (int side = 0; side < 2; ++side)
                    buses[run][p].insert(buses[run][p].end(), h.out[2 * p + 2 + side].begin(),
                                         h.out[2 * p + 2 + side].end());
            EXPECT_GT(harness::energy(h.out[16]), 1e-6) << path;
        }
        for (int p = 0; p < 7; ++p)
            EXPECT_EQ(buses[kOneEach][p], buses[kSecondOnLast][p]) << path << " pad " << p;
        EXPECT_EQ(buses[kSecondOnLast][7], buses[kLastAlone][7]) << path;
        EXPECT_NE(buses[kOneEach][7], buses[kLastAlone][7]) << path;
    });
}
