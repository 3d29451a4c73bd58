#include "plugin/DrumSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int kTick = DrumSequencer::kTicksPerStep;

// Plays the sequencer at 120 BPM in slices of 1/8 step and returns, per track, the
// eighth-step slices in which a note-on was taken.
std::vector<std::vector<int>> play(DrumSequencer& seq, int slices, std::vector<std::vector<int>>* offs = nullptr)
{
    std::vector<std::vector<int>> ons(seq.tracks.size());
    if (offs)
        offs->assign(seq.tracks.size(), {});
    for (int i = 0; i < slices; ++i)
    {
        const int r = seq.step(0.125 / 8.0);
        for (int t = 0; t <= r; ++t)
        {
            const int e = seq.getNoteEventForSlot(t);
            if (e > 0)
                ons[static_cast<size_t>(t)].push_back(i);
            else if (e == 0 && offs)
                (*offs)[static_cast<size_t>(t)].push_back(i);
        }
    }
    return ons;
}
} // namespace

TEST(DrumSequencer, SwingMaps)
{
    const struct { float x, s, fwd; } rows[] = {
        {1.0f, 0.5f, 1.5f}, {0.5f, 0.5f, 0.75f}, {2.0f, 0.5f, 2.0f}, {3.0f, 0.5f, 3.5f},
        {1.0f, 0.0f, 1.0f}, {1.0f, -0.5f, 0.5f}, {1.5f, -0.5f, 1.25f},
    };
    for (const auto& r : rows)
    {
        EXPECT_FLOAT_EQ(DrumSequencer::shuffleFwd(r.x, r.s), r.fwd) << r.x << " " << r.s;
        EXPECT_NEAR(DrumSequencer::shuffleBwd(r.fwd, r.s), r.x, 1e-6f) << r.x << " " << r.s;
    }
    EXPECT_FLOAT_EQ(DrumSequencer::shuffleBwd(1.5f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(DrumSequencer::shuffleBwd(2.75f, 0.5f), 2.5f);
    // The played position never runs backwards.
    float last = -1.f;
    for (int i = 0; i <= 64; ++i)
    {
        const float y = DrumSequencer::shuffleBwd(i / 16.f, 0.5f);
        EXPECT_GE(y, last);
        last = y;
    }
}

TEST(DrumSequencer, OneStepAt120Bpm)
{
    DrumSequencer seq(8, 16, 32);
    EXPECT_EQ(seq.params[DrumSequencer::kBPM].value, 120.f);
    seq.step(0.125);
    EXPECT_EQ(seq.pos, 1.0);
    EXPECT_EQ(seq.tick, kTick);
    EXPECT_EQ(seq.phase, 1.0);
    EXPECT_EQ(seq.step(0.0), -1);
}

TEST(DrumSequencer, ParamsAsDefined)
{
    DrumSequencer seq(8, 16, 32);
    const struct { int id; const char* name; float lo, hi, def; float v; const char* text; } rows[] = {
        {DrumSequencer::kBPM, "BPM", 1.f, 400.f, 120.f, 93.4f, "93"},
        {DrumSequencer::kHostSync, "Host Sync", 0.f, 1.f, 0.f, 1.f, "on"},
        {DrumSequencer::kSwing, "Swing", -50.f, 50.f, 0.f, -25.f, "-25%"},
        {DrumSequencer::kLooseTime, "Loose Time", 0.f, 100.f, 0.f, 40.f, "40%"},
        {DrumSequencer::kLooseVelo, "Loose Velo", 0.f, 100.f, 0.f, 7.f, "7%"},
    };
    for (const auto& r : rows)
    {
        Param& p = seq.params[static_cast<size_t>(r.id)];
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.convertUnitToVal(0.f), r.lo);
        EXPECT_EQ(p.convertUnitToVal(1.f), r.hi);
        EXPECT_EQ(p.value, r.def);
        EXPECT_EQ(p.hostMark, -1);
        p.setVal(r.v);
        char text[32];
        p.getDesc(text, 32);
        EXPECT_STREQ(text, r.text);
    }
    EXPECT_EQ(seq.params[DrumSequencer::kSwing].numSnaps, 1);
}

TEST(DrumSequencer, FiringTimesPerTrackLength)
{
    DrumSequencer seq(8, 16, 32);
    const int lengths[] = {16, 3, 5, 4};
    for (int t = 0; t < 4; ++t)
    {
        seq.setTrackLength(t, lengths[t]);
        seq.addNote(t, 0, 512, 100);
    }
    seq.addNote(4, 2 * kTick, 256, 90); // a note on step 2 of a 16-step track
    std::vector<std::vector<int>> offs;
    const auto ons = play(seq, 8 * 34, &offs);
    // Slice i covers eighth-steps (i, i + 1]: a note at step k is taken in slice 8k.
    const std::vector<int> expected[] = {
        {0, 128, 256},
        {0, 24, 48, 72, 96, 120, 144, 168, 192, 216, 240, 264},
        {0, 40, 80, 120, 160, 200, 240},
        {0, 32, 64, 96, 128, 160, 192, 224, 256},
        {16, 144},
    };
    for (int t = 0; t < 5; ++t)
        EXPECT_EQ(ons[static_cast<size_t>(t)], expected[t]) << "track " << t;
    // Half-step notes end four slices after they start, quarter-step notes two.
    ASSERT_FALSE(offs[0].empty());
    EXPECT_EQ(offs[0][0], 4);
    ASSERT_FALSE(offs[4].empty());
    EXPECT_EQ(offs[4][0], 18);
}

TEST(DrumSequencer, MoreThanHalfAStepAtOnceIsAJump)
{
    // At 120 BPM a step lasts 1/8 s: a block of t / 8192 s covers t ticks.
    const struct { int ticks; int track; } rows[] = {{100, 0}, {512, 0}, {513, -1}, {1000, -1}};
    for (const auto& r : rows)
    {
        DrumSequencer seq(8, 16, 32);
        seq.addNote(0, 50, 256, 100);
        EXPECT_EQ(seq.step(r.ticks / 8192.0), r.track) << r.ticks;
    }
}

TEST(DrumSequencer, NotesPastTheTrackLengthNeverFire)
{
    DrumSequencer seq(8, 16, 32);
    seq.setTrackLength(0, 4);
    seq.addNote(0, 6 * kTick, 256, 100);
    seq.setTrackLength(1, 4);
    seq.addNote(1, 1 * kTick, 256, 100);
    seq.addNote(1, 5 * kTick, 256, 100);
    const auto ons = play(seq, 8 * 32);
    EXPECT_TRUE(ons[0].empty());
    EXPECT_EQ(ons[1], (std::vector<int>{8, 40, 72, 104, 136, 168, 200, 232}));
}

TEST(DrumSequencer, EditOperations)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(2, 1024, 100, 10);
    seq.addNote(2, 1024, 100, 20); // same position: the later one goes first
    seq.addNote(2, 0, 100, 30);
    ASSERT_EQ(seq.tracks[2].notes.size(), 3u);
    EXPECT_EQ(seq.tracks[2].notes[0].velocity, 30);
    EXPECT_EQ(seq.tracks[2].notes[1].velocity, 20);
    EXPECT_EQ(seq.tracks[2].notes[2].velocity, 10);
    EXPECT_EQ(seq.tracks[2].notes[1].track, 2);
    EXPECT_EQ(seq.changeCount, 3);
    EXPECT_EQ(sizeof(DrumSequencer::Note), 6u);

    const struct { int track; int cc; } ignored[] = {{-1, 3}, {8, 3}};
    for (const auto& r : ignored)
    {
        seq.addNote(r.track, 0, 1, 1);
        seq.removeNote(r.track, 0);
        seq.clearTrack(r.track);
        EXPECT_EQ(seq.changeCount, r.cc);
    }
    seq.removeNote(2, 3);
    EXPECT_EQ(seq.changeCount, 3);
    seq.removeNote(2, 0);
    EXPECT_EQ(seq.changeCount, 4);
    EXPECT_EQ(seq.tracks[2].notes.size(), 2u);

    for (int i = 0; i < 33; ++i)
        seq.addNote(5, i * 100, 50, 64);
    EXPECT_EQ(seq.tracks[5].notes.size(), 32u); // the 33rd is refused...
    EXPECT_EQ(seq.changeCount, 4 + 33);          // ...and still counts

    seq.setTrackLength(6, 3);
    seq.clearTrack(DrumSequencer::kAllTracks);
    for (const auto& t : seq.tracks)
    {
        EXPECT_TRUE(t.notes.empty());
        EXPECT_EQ(t.lengthSteps, 16);
    }
    EXPECT_EQ(seq.trackStates[0].noteIdx, 0);
}

// Edits of the first and the last track, on the first and the last note, and on indices just past
// either end of the list, which change nothing.
TEST(DrumSequencer, EditsReachTheFirstAndLastTrackAndNote)
{
    for (int track : {0, 7})
    {
        SCOPED_TRACE(track);
        DrumSequencer seq(8, 16, 32);
        seq.addNote(track, 0, 100, 50);
        seq.addNote(track, 15 * kTick, 100, 60); // the last step
        seq.addNote(track, 4 * kTick, 100, 70);
        ASSERT_EQ(seq.tracks[static_cast<size_t>(track)].notes.size(), 3u);
        const int changes = seq.changeCount;
        seq.removeNote(track, 3);
        seq.removeNote(track, -1);
        EXPECT_EQ(seq.changeCount, changes);
        const auto& notes = seq.tracks[static_cast<size_t>(track)].notes;
        ASSERT_EQ(notes.size(), 3u);
        seq.removeNote(track, 2); // the last
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].velocity, 70);
        seq.removeNote(track, 0); // the first
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].velocity, 70);
        seq.setTrackLength(track, 5);
        EXPECT_EQ(seq.tracks[static_cast<size_t>(track)].lengthSteps, 5);
        seq.clearTrack(track);
        EXPECT_TRUE(notes.empty());
        EXPECT_EQ(seq.tracks[static_cast<size_t>(track)].lengthSteps, 16);
        // The other end's track was never touched.
        const int other = 7 - track;
        EXPECT_TRUE(seq.tracks[static_cast<size_t>(other)].notes.empty());
        EXPECT_EQ(seq.changeCount, changes + 4);
        // A note on the last step of the first and of the last track plays.
        seq.addNote(track, 15 * kTick, 256, 100);
        const auto ons = play(seq, 8 * 16);
        EXPECT_EQ(ons[static_cast<size_t>(track)], (std::vector<int>{15 * 8}));
    }
}

TEST(DrumSequencer, TrackLengthsHeldToTheGrid)
{
    DrumSequencer seq(8, 16, 32);
    const struct { int set; int held; } rows[] = {{0, 1}, {-5, 1}, {1, 1}, {16, 16}, {17, 16}, {200, 16}};
    for (const auto& r : rows)
    {
        seq.setTrackLength(0, r.set);
        EXPECT_EQ(seq.tracks[0].lengthSteps, r.held) << r.set;
    }
    // A length written into the track directly (as the grid editor may) is held when read.
    seq.tracks[1].lengthSteps = 0;
    seq.addNote(1, 0, 100, 100);
    EXPECT_EQ(seq.trackTicks(1), kTick);
    const auto ons = play(seq, 8 * 4);
    EXPECT_EQ(ons[1], (std::vector<int>{0, 8, 16, 24}));
    seq.seek(3.5);
    EXPECT_EQ(seq.trackStates[1].tick, 512);
}

TEST(DrumSequencer, NoteIndexForPos)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 1024, 512, 100);
    const struct { int tick; float expected; } rows[] = {
        {1024, -1.f}, {1280, 256.f / 513.f}, {1535, 511.f / 513.f}, {1536, -1.f}, {100, -1.f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(seq.getNoteIndexForPos(0, r.tick), r.expected) << r.tick;
    EXPECT_EQ(seq.getNoteIndexForPos(8, 1280), -1.f);
    EXPECT_EQ(seq.getNoteIndexForPos(-1, 1280), -1.f);
}

TEST(DrumSequencer, SeekWrapsAndSetsTrackTicks)
{
    DrumSequencer seq(8, 16, 32);
    seq.setTrackLength(1, 3);
    const struct { double x; double pos; int tick; int t0; int t1; } rows[] = {
        {8.0, 8.0, 8 * kTick, 8 * kTick, 2 * kTick},
        {19.5, 3.5, 3 * kTick + 512, 3 * kTick + 512, 1536},
        {-1.5, 14.5, 14 * kTick + 512, 14 * kTick + 512, 1536},  // host pre-roll
        {-32.0, 0.0, 0, 0, kTick},
    };
    for (const auto& r : rows)
    {
        seq.seek(r.x);
        EXPECT_EQ(seq.pos, r.pos) << r.x;
        EXPECT_EQ(seq.phase, r.pos) << r.x;
        EXPECT_EQ(seq.tick, r.tick) << r.x;
        EXPECT_EQ(seq.trackStates[0].tick, r.t0) << r.x;
        EXPECT_EQ(seq.trackStates[1].tick, r.t1) << r.x;
    }
    seq.seek(NAN);
    EXPECT_EQ(seq.pos, 0.0);
    seq.seek(INFINITY);
    EXPECT_EQ(seq.pos, 0.0);
}

TEST(DrumSequencer, SeekSkipsPassedNotesAndEndsSoundingOnes)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 0, 2 * kTick, 100);
    seq.addNote(0, 4 * kTick, 256, 100);
    std::vector<std::vector<int>> offs;
    auto ons = play(seq, 4, &offs);
    EXPECT_EQ(ons[0], std::vector<int>{0});
    EXPECT_EQ(seq.trackStates[0].state, DrumSequencer::kSounding);
    seq.seek(6.0); // outside the sounding note, past the second one
    ons = play(seq, 8, &offs);
    EXPECT_TRUE(ons[0].empty());
    EXPECT_EQ(offs[0], std::vector<int>{0});
}

TEST(DrumSequencer, LooseTimingWithReseededGenerator)
{
    auto run = [](float looseTime, uint32_t seed) {
        DrumSequencer seq(8, 16, 32);
        seq.params[DrumSequencer::kLooseTime].setVal(looseTime);
        for (int s = 0; s < 16; s += 2)
            seq.addNote(0, s * kTick, 256, 100);
        DrumSequencer::seedRandom(seed);
        return play(seq, 8 * 48)[0];
    };
    const auto a = run(100.f, 777);
    const auto b = run(100.f, 777);
    EXPECT_EQ(a, b);
    const auto tight = run(0.f, 777);
    std::vector<int> grid;
    for (int i = 0; i < 24; ++i)
        grid.push_back(i * 16);
    EXPECT_EQ(tight, grid);
    EXPECT_NE(a, tight);
    // Loose, but every note fires exactly once within a step of its place.
    for (int g = 0; g < 23; ++g)
    {
        const auto n = std::count_if(a.begin(), a.end(), [g](int s) { return s >= g * 16 - 8 && s < g * 16 + 8; });
        EXPECT_EQ(n, 1) << "grid note " << g;
    }

    // Loose Time 0: the walk stays 0 and the offset only falls back to 0.
    DrumSequencer seq(8, 16, 32);
    seq.trackStates[0].looseOffset = 300;
    for (int i = 0; i < 8; ++i)
        seq.step(0.125 / 8.0);
    EXPECT_EQ(seq.trackStates[0].looseState, 0.f);
    EXPECT_EQ(seq.trackStates[0].looseOffset, 0);
}

TEST(DrumSequencer, LooseVelocity)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 0, 256, 100);
    seq.params[DrumSequencer::kLooseVelo].setVal(100.f);
    ASSERT_EQ(seq.step(0.01), 0);
    // Seed 12345: x = 1664525 x 12345 + 1013904223 mod 2^32 = 87628868, u = 0.0204...,
    // trunc((u - 0.5) x 100) = -47. The step itself draws one value per track first.
    DrumSequencer::seedRandom(12345);
    EXPECT_EQ(seq.getNoteEventForSlot(0), 53);

    // The same draw on a note of velocity 1 plays at 1, never 0 (which would be a note-off).
    DrumSequencer quiet(8, 16, 32);
    quiet.addNote(0, 0, 256, 1);
    quiet.params[DrumSequencer::kLooseVelo].setVal(100.f);
    ASSERT_EQ(quiet.step(0.01), 0);
    DrumSequencer::seedRandom(12345);
    EXPECT_EQ(quiet.getNoteEventForSlot(0), 1);

    DrumSequencer plain(8, 16, 32);
    plain.addNote(3, 0, 256, 77);
    ASSERT_EQ(plain.step(0.01), 3);
    EXPECT_EQ(plain.getNoteEventForSlot(3), 77);
    EXPECT_EQ(plain.getNoteEventForSlot(3), -1);
    EXPECT_EQ(plain.getNoteEventForSlot(8), -1);
    EXPECT_EQ(plain.getNoteEventForSlot(-1), -1);
}

TEST(DrumSequencer, VelocityCopiedInsideStep)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 0, 256, 99);
    ASSERT_EQ(seq.step(0.01), 0);
    // The editor empties the list before the audio block takes the event.
    seq.clearTrack(0);
    EXPECT_EQ(seq.getNoteEventForSlot(0), 99);
}

TEST(DrumSequencer, BusyMutexSkipsNoteWork)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 0, 256, 100);
    {
        std::lock_guard<std::mutex> hold(seq.mutex);
        int r = -2;
        std::thread audio([&] { r = seq.step(0.125); });
        audio.join();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(seq.pos, 1.0);
        EXPECT_EQ(seq.tick, 0);
        EXPECT_EQ(seq.trackStates[0].state, DrumSequencer::kIdle);
    }
    // The next step catches up from the position.
    seq.step(0.001);
    EXPECT_GT(seq.tick, kTick);
}

TEST(DrumSequencer, StopAndReset)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(1, 0, 4 * kTick, 100);
    seq.addNote(6, 0, 4 * kTick, 100);
    play(seq, 2);
    // A note-on late in its step leaves its fraction behind; the stop's note-off is at the start.
    seq.trackStates[6].eventFrac = 0.75;
    EXPECT_EQ(seq.stop(), 6);
    EXPECT_EQ(seq.trackStates[1].eventFrac, 0.0);
    EXPECT_EQ(seq.trackStates[6].eventFrac, 0.0);
    EXPECT_EQ(seq.getNoteEventForSlot(1), 0);
    EXPECT_EQ(seq.getNoteEventForSlot(6), 0);
    EXPECT_EQ(seq.stop(), -1);
    seq.reset();
    EXPECT_EQ(seq.pos, 0.0);
    EXPECT_EQ(seq.tick, 0);
    for (const auto& s : seq.trackStates)
    {
        EXPECT_EQ(s.noteIdx, -1);
        EXPECT_EQ(s.state, DrumSequencer::kIdle);
    }
}

TEST(DrumSequencer, PatternBlockRoundTrip)
{
    DrumSequencer seq(8, 16, 32);
    seq.addNote(0, 0, 512, 100);
    seq.addNote(0, 4096, 300, 1);
    seq.addNote(7, 15 * kTick, 1024, 127);
    seq.setTrackLength(7, 5);
    seq.params[DrumSequencer::kSwing].setVal(25.f);
    const int size = seq.serialize(nullptr, 0);
    EXPECT_EQ(size, 8 * 2 + 3 * 6 + 5 * 4);
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    EXPECT_EQ(seq.serialize(buf.data(), size), size);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 16);
    EXPECT_EQ(buf[2 + 2 * 6 + 6 * 2 + 1], 5); // track 7's length byte

    DrumSequencer back(8, 16, 32);
    EXPECT_EQ(back.deserialize(buf.data(), size, 0x20000), size);
    EXPECT_EQ(back.changeCount, 1);
    std::vector<uint8_t> again(static_cast<size_t>(size));
    back.serialize(again.data(), size);
    EXPECT_EQ(again, buf);
    EXPECT_EQ(back.tracks[7].notes[0].track, 7);
}

TEST(DrumSequencer, PatternBlockFromOutsideBytes)
{
    // A note count of 200 is read unsigned; a length of 0 is repaired; truncation reads zeros.
    std::vector<uint8_t> buf(2 + 200 * 6, 0);
    buf[0] = 200;
    buf[1] = 0;
    for (int i = 0; i < 200; ++i)
    {
        buf[2 + static_cast<size_t>(i) * 6] = static_cast<uint8_t>(200 - i); // unsorted positions
        buf[2 + static_cast<size_t>(i) * 6 + 4] = 0x40;
        buf[2 + static_cast<size_t>(i) * 6 + 5] = 0x01;                      // velocity keeps its low byte
    }
    DrumSequencer seq(8, 16, 32);
    seq.deserialize(buf.data(), static_cast<int>(buf.size()), 0x20000);
    ASSERT_EQ(seq.tracks[0].notes.size(), 200u);
    EXPECT_EQ(seq.tracks[0].lengthSteps, 16);
    EXPECT_EQ(seq.tracks[0].notes[0].velocity, 0x40);
    for (size_t i = 1; i < 200; ++i)
        EXPECT_LE(seq.tracks[0].notes[i - 1].position, seq.tracks[0].notes[i].position);
    for (size_t t = 1; t < 8; ++t)
        EXPECT_EQ(seq.tracks[t].lengthSteps, 16);
    // It still plays, on the audio thread, without reading outside anything.
    const auto ons = play(seq, 64);
    EXPECT_FALSE(ons[0].empty());

    DrumSequencer empty(8, 16, 32);
    EXPECT_GT(empty.deserialize(nullptr, 0, 0x20000), 0);
    EXPECT_EQ(empty.tracks[3].lengthSteps, 16);
}

TEST(DrumSequencer, RingDist)
{
    const struct { int a, n, d; } rows[] = {{0, 16, 0}, {3, 16, 3}, {8, 16, 8}, {9, 16, -7}, {-1, 16, -1}, {17, 16, 1}, {-9, 16, 7}};
    for (const auto& r : rows)
        EXPECT_EQ(DrumSequencer::ringDist(r.a, r.n), r.d) << r.a;
}

TEST(DrumSequencer, SeekTakesTheSwingOut)
{
    // A note on every step; after a seek to x, the first note-on is found at the played position
    // the swing gives it: the seek neither skips a note inside a swung pair nor repeats one.
    const struct { float swing; double seekTo, firstNoteAt; } rows[] = {
        {50.f, 1.0, 1.5}, {50.f, 1.01, 1.5}, {50.f, 1.25, 1.5}, {50.f, 1.5, 1.5}, {50.f, 1.6, 2.0},
        {-50.f, 0.4, 0.5}, {-50.f, 0.9, 2.0}, {50.f, 17.25, 17.5}, {50.f, -0.25, 0.0},
    };
    for (const auto& r : rows)
    {
        DrumSequencer seq(1, 16, 32);
        for (int s = 0; s < 16; ++s)
            seq.addNote(0, s * kTick, 100, 100);
        seq.params[DrumSequencer::kSwing].setVal(r.swing);
        seq.seek(r.seekTo);
        const double start = std::fmod(r.seekTo + 16.0, 16.0);
        double at = -1.0;
        for (int i = 0; i < 400 && at < 0.0; ++i)
        {
            const double pos0 = seq.pos;
            const double dt = 0.125 / 64.0; // 1/64 step at 120 BPM
            if (seq.step(dt) >= 0 && seq.getNoteEventForSlot(0) > 0)
                at = pos0 + seq.trackStates[0].eventFrac * (dt * 8.0);
        }
        const double expected = std::fmod(r.firstNoteAt - r.seekTo + start + 16.0, 16.0);
        EXPECT_NEAR(std::fmod(at, 16.0), expected, 1e-3) << "swing " << r.swing << ", seek to " << r.seekTo;
    }
}
