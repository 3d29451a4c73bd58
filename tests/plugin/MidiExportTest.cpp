/*
 * Checks the plug-in's MIDI export byte for byte. fileOf builds the expected file from a fixed
 * header, fixed meta events, a pattern's event bytes and an end-of-track event, with the track
 * length computed to match. One test covers the variable-length quantity writer on its own. The
 * fixture tests fill the sequencer with notes, set swing and loose parameters, and compare what
 * writePatternAsMidi, fileFromEvents or exportMidi produce. The loose-timing test parses the event
 * stream itself, and the last test blocks the export path to check the failure result.
 */
#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"
#include "plugin/MidiExport.h"

using namespace plugintest;

namespace
{
using Bytes = std::vector<uint8_t>;

// The fixed file prefix: the header chunk, then the track chunk tag, after which fileOf appends
// the 4-byte track length.
const Bytes kHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x10, 0x00, 'M', 'T', 'r', 'k'};
// Twenty bytes of meta events, each at delta 0, which come before any note event.
const Bytes kMeta = {0x00, 0xFF, 0x03, 0x00, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x24,
                     0x08, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x24, 0x08};
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes fileOf(const Bytes& events)
{
    Bytes f = kHeader;
    // 24 is the 20 meta bytes plus the 4 end bytes, so an empty pattern gives 18 + 4 + 24 = 46
    // bytes.
    const uint32_t len = static_cast<uint32_t>(events.size() + 24);
    // The track length is written big-endian, with the most significant byte first.
    for (int i = 3; i >= 0; --i)
        f.push_back(static_cast<uint8_t>(len >> (8 * i)));
    f.insert(f.end(), kMeta.begin(), kMeta.end());
    f.insert(f.end(), events.begin(), events.end());
    f.insert(f.end(), kEnd.begin(), kEnd.end());
    return f;
}

struct MidiTest : FolderTest
{
    PlugHolder plug;
    void setParams(float swing, float looseTime, float looseVelo)
    {
        plug->sequencer.params[DrumSequencer::kSwing].setVal(swing);
        plug->sequencer.params[DrumSequencer::kLooseTime].setVal(looseTime);
        plug->sequencer.params[DrumSequencer::kLooseVelo].setVal(looseVelo);
    }
};
} // namespace

TEST(MidiExportBytes, VariableLengthQuantities)
{
    // Each byte holds seven bits, and every byte but the last has its high bit set: 1023 = 7 * 128
    // + 127 gives 0x87 0x7F.
    const struct { uint32_t value; Bytes bytes; } rows[] = {
        {0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {1023, {0x87, 0x7F}},
        {16383, {0xFF, 0x7F}}, {16384, {0x81, 0x80, 0x00}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& r : rows)
    {
        // The writer starts at pos, here the end of a one-byte buffer, and must move pos past
        // exactly the bytes it adds.
        Bytes buf = {0xAA};
        size_t pos = 1;
        MidiExport::writeVLValue(buf, pos, r.value);
        EXPECT_EQ(pos, 1 + r.bytes.size()) << r.value;
        EXPECT_EQ(Bytes(buf.begin() + 1, buf.end()), r.bytes) << r.value;
    }
}

TEST_F(MidiTest, EmptyPatternIs46Bytes)
{
    const Bytes file = MidiExport::fileFromEvents(plug->sequencer.writePatternAsMidi());
    EXPECT_EQ(file.size(), 46u);
    EXPECT_EQ(file, fileOf({}));
}

TEST_F(MidiTest, PatternExamples)
{
    struct Row
    {
        const char* what;
        float swing;
        std::vector<DrumSequencer::Note> notes;
        Bytes events;
    };
    // Note fields are position, length, velocity and track. The note-off lands at position +
    // length - 1, so a length of 1024 gives a delta of 1023 (0x87 0x7F), and track 0 plays key 36
    // (0x24).
    const Row rows[] = {
        {"one note", 0.f, {{0, 1024, 100, 0}}, {0x00, 0x90, 0x24, 0x64, 0x87, 0x7F, 0x80, 0x24, 0x40}},
        // Swing 50 puts step 1 at tick 1536 (0x0C 0x00 as a quantity: 0x8C 0x00).
        {"swing", 50.f, {{1024, 1024, 90, 0}}, {0x8C, 0x00, 0x90, 0x24, 0x5A, 0x87, 0x7F, 0x80, 0x24, 0x40}},
        // Swing 33 puts step 1 at 1361.92 ticks, rounded to 1362 (0x8A 0x52).
        {"swing rounds", 33.f, {{1024, 1024, 90, 0}}, {0x8A, 0x52, 0x90, 0x24, 0x5A, 0x87, 0x7F, 0x80, 0x24, 0x40}},
        // The first note-off is pulled from 1023 to the next onset at 512.
        {"overlap", 0.f, {{0, 1024, 100, 0}, {512, 1024, 80, 0}},
         {0x00, 0x90, 0x24, 0x64, 0x84, 0x00, 0x80, 0x24, 0x40, 0x00, 0x90, 0x24, 0x50, 0x87, 0x7F, 0x80, 0x24, 0x40}},
        // Equal positions keep track order; track 2 plays key 38.
        {"two tracks", 0.f, {{0, 256, 100, 2}, {0, 256, 110, 0}},
         {0x00, 0x90, 0x24, 0x6E, 0x00, 0x90, 0x26, 0x64, 0x81, 0x7F, 0x80, 0x24, 0x40, 0x00, 0x80, 0x26, 0x40}},
    };
    for (const Row& r : rows)
    {
        // Each row starts from an empty pattern, so notes from earlier rows don't reach its
        // export.
        plug->sequencer.clearTrack(DrumSequencer::kAllTracks);
        for (const auto& n : r.notes)
            plug->sequencer.addNote(n.track, n.position, n.length, n.velocity);
        setParams(r.swing, 0.f, 0.f);
        EXPECT_EQ(plug->sequencer.writePatternAsMidi(), r.events) << r.what;
    }
}

TEST_F(MidiTest, EveryKeyAlternatesNoteOnAndNoteOffWithAndWithoutLooseTiming)
{
    // Every note overlaps the next of its track, so each note-off is pulled to the tick of the
    // next note-on of the same key and must still come before it.
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 16; s += 1 + t % 3)
            plug->sequencer.addNote(t, s * 1024, 1024 * (1 + t % 3) + 100, 60 + 5 * t);
    for (const float loose : {0.f, 100.f})
    {
        // The loose pass also sets a negative swing, so both kinds of timing shift act on the same
        // export.
        setParams(loose == 0.f ? 0.f : -30.f, loose, loose);
        // Reseeding before each export keeps the loose pass repeatable from run to run.
        DrumSequencer::seedRandom(99);
        const Bytes events = plug->sequencer.writePatternAsMidi();
        // Walk the events: deltas parse, velocities 1..127, and per key a note-on, then its
        // note-off, then the next note-on.
        size_t pos = 0;
        int ons = 0, offs = 0;
        bool sounding[8] = {};
        while (pos < events.size())
        {
            // This skips the delta: bytes with the high bit set continue it, and the first byte
            // without it ends it.
            while (events[pos] & 0x80)
                ++pos;
            ++pos;
            ASSERT_LE(pos + 3, events.size());
            const uint8_t status = events[pos];
            ASSERT_TRUE(status == 0x90 || status == 0x80);
            ASSERT_GE(events[pos + 1], 36);
            ASSERT_LE(events[pos + 1], 43);
            ASSERT_GE(events[pos + 2], 1);
            ASSERT_LE(events[pos + 2], 127);
            bool& on = sounding[events[pos + 1] - 36];
            // A note-on must find its key silent, and a note-off must find it sounding.
            EXPECT_EQ(on, status == 0x80) << "loose " << loose << ", event at byte " << pos;
            on = status == 0x90;
            (status == 0x90 ? ons : offs)++;
            pos += 3;
        }
        // Tracks step by 1, 2 or 3 steps as t % 3 is 0, 1 or 2, giving 16, 8 or 6 notes each: 84
        // in all.
        EXPECT_EQ(ons, 16 + 8 + 6 + 16 + 8 + 6 + 16 + 8) << loose;
        EXPECT_EQ(offs, ons) << loose;
    }
}

TEST_F(MidiTest, ExportWritesTheFileOrReportsFailure)
{
    plug->sequencer.addNote(0, 0, 1024, 100);
    const std::string path = plug->exportMidi();
    EXPECT_EQ(path, KelpaPaths::get().midiExportPath);
    EXPECT_EQ(fileToBuffer(path.c_str()),
              fileOf({0x00, 0x90, 0x24, 0x64, 0x87, 0x7F, 0x80, 0x24, 0x40}));

    // A folder where the file should go: nothing can be written there.
    std::filesystem::remove(path);
    // The export path is now a folder, so writing the file fails and exportMidi returns an empty
    // string.
    std::filesystem::create_directories(path + "/blocked");
    EXPECT_EQ(plug->exportMidi(), "");
}
