/*
 * Tests for saving and loading a PulseGarden plugin's presets and host state. The cases cover
 * states past 64 KiB, byte-identical file round trips, failed writes that keep the old file, name
 * and counters, and refused presets (unknown, newer, older, oversized, cut) that leave the kit
 * untouched. They also cover partly readable host state, the state-vector mapping with its clamp
 * error, and the debug-info text. Each test builds fresh plugins through PlugHolder inside the
 * FolderTest fixture. Most results are checked by comparing whole serialized states taken with
 * stateOf.
 */
#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"
#include "plugin/ProductInfo.h"
#include "tests/foundation/BytesRead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cmath>

using namespace plugintest;

namespace
{
struct PresetTest : FolderTest
{
    // Calls serializeState once with a null buffer and zero size to learn the length, then again
    // into a vector of exactly that size. Comparing two such vectors compares complete plugin
    // states byte by byte.
    static std::vector<uint8_t> stateOf(PulseGarden* plug)
    {
        const int n = plug->serializeState(nullptr, 0);
        std::vector<uint8_t> s(static_cast<size_t>(n));
        plug->serializeState(s.data(), n);
        return s;
    }
    // Sixteen layer names of 4000 characters take the state past 64 KiB.
    static void giveLongNames(PulseGarden* plug)
    {
        // Pad p gets layer a named with 'a'+p and layer b with 'A'+p, so pad 7's b layer holds
        // 4000 'H', which is what is checked after loading.
        for (int p = 0; p < 8; ++p)
        {
            plug->engine.pads[p].sound.a.name = std::string(4000, static_cast<char>('a' + p));
            plug->engine.pads[p].sound.b.name = std::string(4000, static_cast<char>('A' + p));
        }
    }
};
} // namespace

TEST_F(PresetTest, StatesOver64KiBAreWrittenWhole)
{
    PlugHolder plug;
    giveLongNames(plug.plug);
    plug->presetName = "Big";
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));
    ASSERT_GT(chunk.Size(), 65536);
    // The host chunk must equal the plugin's own serialization, so the chunk path adds or drops
    // nothing even past 64 KiB.
    EXPECT_EQ(std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), stateOf(plug.plug));

    PlugHolder back;
    // UnserializeState returns where it stopped reading; equality with Size() means every byte of
    // the chunk was consumed.
    EXPECT_EQ(back->UnserializeState(chunk, 0), chunk.Size());
    EXPECT_EQ(back->engine.pads[7].sound.b.name, std::string(4000, 'H'));
    EXPECT_EQ(back->presetName, "Big");

    const std::string path = plug->getPresetPath() + "Big.kelpa";
    ASSERT_TRUE(plug->writePreset(path));
    EXPECT_GT(getFileSizeInBytes(path), 65536);
    PlugHolder fromFile;
    EXPECT_TRUE(fromFile->readPreset(path));
    EXPECT_EQ(stateOf(fromFile.plug), stateOf(plug.plug));
}

TEST_F(PresetTest, RoundTripIsByteIdentical)
{
    PlugHolder plug;
    plug->sequencer.addNote(4, 2048, 300, 70);
    plug->sequencer.params[DrumSequencer::kSwing].setVal(12.f);
    const std::string path = plug->getPresetPath() + "Kit A.kelpa";
    ASSERT_TRUE(plug->writePreset(path));
    const std::vector<uint8_t> file = fileToBuffer(path.c_str());
    PlugHolder back;
    ASSERT_TRUE(back->readPreset(path));
    // The copy goes into a "copy" subfolder that nothing has created, so this write only succeeds
    // if writePreset makes missing folders.
    ASSERT_TRUE(back->writePreset(plug->getPresetPath() + "copy/Kit A.kelpa"));
    EXPECT_EQ(fileToBuffer((plug->getPresetPath() + "copy/Kit A.kelpa").c_str()), file);
}

TEST_F(PresetTest, FailedWriteKeepsNameCountersAndOldFile)
{
    PlugHolder plug;
    const std::string path = plug->getPresetPath() + "Keep.kelpa";
    ASSERT_TRUE(plug->writePreset(path));
    const std::vector<uint8_t> old = fileToBuffer(path.c_str());
    plug->presetName = "Current";
    plug->sequencer.addNote(0, 0, 100, 100);
    // A name, a note and a modified count that no failed write may reset; each check below
    // compares against these values.
    plug->modifiedCount.store(3);

    // Under a file, no folder can be made; a folder in the target's place cannot be replaced.
    writeFile(plug->getPresetPath() + "plain", "x");
    std::filesystem::create_directories(plug->getPresetPath() + "Dir.kelpa/inside");
    // The error texts follow the order of the two paths in the loop below, indexed by row.
    const std::string why[] = {"Not a directory", "Is a directory"};
    int row = 0;
    for (const std::string& bad : {plug->getPresetPath() + "plain/Other.kelpa", plug->getPresetPath() + "Dir.kelpa"})
    {
        // Cleared before each write so the check sees only the message from this attempt.
        plug->errorText[0] = 0;
        EXPECT_FALSE(plug->writePreset(bad)) << bad;
        // Said in words, naming the file.
        EXPECT_EQ(std::string(plug->errorText), "couldn't save preset: " + bad + " (" + why[row++] + ")");
        EXPECT_EQ(plug->presetName, "Current");
        EXPECT_EQ(plug->modifiedCount.load(), 3);
        EXPECT_TRUE(plug->isModified());
    }
    EXPECT_EQ(fileToBuffer(path.c_str()), old);

    // Overwriting the existing preset on a full disk (here: a file size limit of 64 bytes) fails
    // and leaves the old file whole.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an error instead of ending the
    // test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64;
    plug->modifiedCount.store(0);  // modified through the pattern alone
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = plug->writePreset(path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(plug->presetName, "Current");
    EXPECT_EQ(plug->modifiedCount.load(), 0);
    EXPECT_TRUE(plug->isModified());
    EXPECT_EQ(fileToBuffer(path.c_str()), old);
    // No temporary file is left behind.
    EXPECT_EQ(getFilesInDir(plug->getPresetPath(), ListOptions()).size(), 2u);
}

TEST_F(PresetTest, RefusedPresetLeavesNameAndState)
{
    PlugHolder plug;
    plug->presetName = "Mine";
    plug->modifiedCount.store(2);
    plug->sequencer.addNote(1, 0, 100, 100);
    const std::vector<uint8_t> before = stateOf(plug.plug);
    // Each row pairs a file's bytes with the exact error text expected; the 16-byte strings carry
    // an explicit length so their embedded NULs are kept.
    const struct { const char* name; std::string bytes; const char* error; } rows[] = {
        {"junk.kelpa", "not a preset at all", "The saved data is not recognized, possibly corrupted data."},
        {"newer.kelpa", std::string("PulGarState\0\x01\x00\x03\x00", 16), "This preset was created with a newer version of Kelpa. You need to upgrade to load this."},
        {"older.kelpa", std::string("PulGarState\0\x03\x09\x00\x00", 16), "This preset is too old to open with your version of Kelpa, sorry!"},
    };
    for (const auto& r : rows)
    {
        const std::string path = plug->getPresetPath() + r.name;
        writeFile(path, r.bytes);
        EXPECT_FALSE(plug->readPreset(path)) << r.name;
        EXPECT_EQ(plug->presetName, "Mine");
        EXPECT_EQ(plug->modifiedCount.load(), 2);
        EXPECT_STREQ(plug->errorText, r.error);
        // A refused preset must leave every byte of the state as it was before the read.
        EXPECT_EQ(stateOf(plug.plug), before);
    }
}

// A preset has a largest size: the largest the writer can make loads, a file past the limit is
// refused unread (a sparse file of gigabytes once took seconds and its size in memory).
TEST_F(PresetTest, PresetFilesLargerThanAnyPresetAreRefusedUnread)
{
    // Every layer present under the longest name and edited, every curve, shape and track full.
    PlugHolder saver;
    // Adds capacity()+1 points with x = (i+1)/(capacity()+2), all strictly inside 0..1; with a
    // capacity of 3 these are 0.2, 0.4, 0.6 and 0.8.
    auto fill = [](LFOData& curve) {
        for (int i = 0; i < curve.capacity() + 1; ++i)
            curve.addPoint({static_cast<float>(i + 1) / static_cast<float>(curve.capacity() + 2), 0.5f, 0.f});
    };
    for (auto& pad : saver->engine.pads)
    {
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            layer->enabled = 1;
            layer->name = std::string(5000, 'n');
            layer->editCount = 1;
        }
        fill(pad.velocityCurve);
    }
    for (LFOData& shape : saver->engine.lfoShapes)
        fill(shape);
    for (int t = 0; t < static_cast<int>(saver->sequencer.tracks.size()); ++t)
        for (int i = 0; i < 1000; ++i)
            saver->sequencer.addNote(t, i * 4, 2, 100);
    // A 240-character preset name, which is also stored in the file, adds to the largest size the
    // writer can make.
    const std::string largest = saver->getPresetPath() + std::string(240, 'L') + ".kelpa";
    ASSERT_TRUE(saver->writePreset(largest));
    const std::vector<uint8_t> file = fileToBuffer(largest.c_str());
    // Sixteen names of 5000 bytes alone exceed 16 × 4096 bytes.
    ASSERT_GT(file.size(), 16u * 4096u);  // the layer names alone
    EXPECT_LT(file.size(), PulseGarden::kMaxPresetBytes);
    PlugHolder loaded;
    EXPECT_TRUE(loaded->readPreset(largest));
    EXPECT_TRUE(stateOf(loaded.plug) == stateOf(saver.plug));

    PlugHolder plug;
    plug->presetName = "Mine";
    plug->sequencer.addNote(1, 0, 100, 100);
    const std::vector<uint8_t> before = stateOf(plug.plug);
    // The saver's preset made longer (sparse: only the reader would spend the bytes): up to the
    // limit it is read (and loads, with bytes left over), past it nothing is.
    const std::string path = plug->getPresetPath() + "long.kelpa";
    const struct
    {
        unsigned long long size;
        bool read;
    } rows[] = {{PulseGarden::kMaxPresetBytes, true}, {PulseGarden::kMaxPresetBytes + 1, false}, {2ull << 30, false}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.size);
        writeFile(path, std::string(file.begin(), file.end()));
        // resize_file pads the file with zero bytes without writing them, so only a reader would
        // pay for the size.
        std::filesystem::resize_file(path, r.size);
        plug->errorText[0] = 0;
        const long long bytesBefore = bytesReadSoFar();
        // Even at the limit readPreset returns false, because zero bytes remain after a state that
        // still loads.
        EXPECT_FALSE(plug->readPreset(path));
        if (r.read)
        {
            EXPECT_TRUE(plug->engine.pads[7].sound.b.name == loaded->engine.pads[7].sound.b.name);
            EXPECT_EQ(plug->sequencer.tracks[7].notes.size(), loaded->sequencer.tracks[7].notes.size());
            // The original state and name are put back so the next row's checks against before
            // still hold.
            ASSERT_TRUE(plug->unserializeState(before.data(), static_cast<int>(before.size())) > 0);
            plug->presetName = "Mine";
            continue;
        }
        // Reading fewer than 64 KiB shows the size is judged before the contents are read.
        EXPECT_LT(bytesReadSoFar() - bytesBefore, 65536);
        EXPECT_STREQ(plug->errorText, "The saved data is not recognized, possibly corrupted data.");
        EXPECT_EQ(stateOf(plug.plug), before);
        EXPECT_EQ(plug->presetName, "Mine");
    }
}

TEST_F(PresetTest, CutPresetFileIsRefusedAndTheKitStays)
{
    PlugHolder saver;
    saver->sequencer.addNote(3, 1024, 200, 90);
    const std::string path = saver->getPresetPath() + "Full Kit.kelpa";
    ASSERT_TRUE(saver->writePreset(path));
    const std::vector<uint8_t> file = fileToBuffer(path.c_str());
    // The file ends with the preset name followed by one NUL, so "Full Kit" starts 9 bytes before
    // the end.
    const size_t nameStart = file.size() - std::string("Full Kit").size() - 1;
    ASSERT_EQ(std::string(file.begin() + static_cast<long>(nameStart), file.end() - 1), "Full Kit");

    PlugHolder plug;
    plug->presetName = "Mine";
    plug->sequencer.addNote(1, 0, 100, 100);
    plug->engine.pads[2].sound.a.name = "my snare";
    const int restores = plug->restoreCount;
    const std::vector<uint8_t> before = stateOf(plug.plug);
    // Inside the header, the engine block and the pattern; the name without its NUL; no name.
    for (size_t length : {size_t(14), size_t(20), size_t(1000), file.size() / 2, nameStart - 3, file.size() - 1, nameStart})
    {
        const std::string cut = plug->getPresetPath() + "cut.kelpa";
        writeFile(cut, std::string(file.begin(), file.begin() + static_cast<long>(length)));
        plug->errorText[0] = 0;
        EXPECT_FALSE(plug->readPreset(cut)) << length;
        EXPECT_STREQ(plug->errorText, "The saved data is not recognized, possibly corrupted data.") << length;
        EXPECT_EQ(stateOf(plug.plug), before) << length;
        EXPECT_EQ(plug->presetName, "Mine");
    }
    // restoreCount must grow by exactly 7, one for each refused cut file.
    EXPECT_EQ(plug->restoreCount, restores + 7);
    // The whole file loads.
    EXPECT_TRUE(plug->readPreset(path));
    EXPECT_EQ(plug->presetName, "Full Kit");
    EXPECT_EQ(stateOf(plug.plug), stateOf(saver.plug));
}

TEST_F(PresetTest, CutHostStateStillLoadsWhatIsReadable)
{
    PlugHolder saver;
    Param& first = saver->engine.params[0];
    first.setFromUnit(0.75f);
    const std::vector<uint8_t> chunk = stateOf(saver.plug);
    PlugHolder plug;
    ASSERT_NE(plug->engine.params[0].value, first.value);
    // Given only the first 1000 bytes, the load must still report more than 1000 and apply the
    // first engine param, which those bytes contain.
    EXPECT_GT(plug->unserializeState(chunk.data(), 1000), 1000);
    EXPECT_EQ(plug->engine.params[0].value, first.value);
}

TEST_F(PresetTest, StateVectorRoundTripAndClamp)
{
    PlugHolder plug;
    // Regular layers (as every loaded or edited one is) come back as they were.
    for (auto& pad : plug->engine.pads)
    {
        // Regularized layers make the knot values stable enough to compare within the tolerance
        // used below.
        pad.sound.a.regularize();
        pad.sound.b.regularize();
    }
    plug->engine.pads[2].sound.a.dragDeform(V2(30.f, 30.f), V2(5.f, 8.f), V2(12.f, 12.f));
    std::vector<float> v;
    plug->stateToVector(v);
    PlugHolder other;
    // A return of 0 means no value had to be held inside its range.
    EXPECT_EQ(other->vectorToState(v), 0.f);
    std::vector<float> w;
    other->stateToVector(w);
    ASSERT_EQ(w.size(), v.size());
    // Param positions come back exactly; knot lines as their regularizing keeps them.
    size_t params = 0;
    for (const Param& p : plug->engine.params)
        params += p.mapType != Param::kInteger;
    // The vector holds one float per non-integer param, then 568 floats for each of the 16 layers
    // (8 pads × 2).
    EXPECT_EQ(v.size(), params + 16u * 568u);
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_NEAR(w[i], v[i], i < params ? 1e-6f : 0.5f) << i;
    // Positions beyond 0..1 are held there and counted.
    v[0] = 1.5f;
    v[1] = -0.5f;
    // The error sums squared distances to the range: 1.5 is 0.5 over and -0.5 is 0.5 under, so
    // 0.25 + 0.25 = 0.5.
    EXPECT_NEAR(other->vectorToState(v), 0.5f, 1e-6f);

    // error accumulates across the rows: 2 held at 1 adds 1² for a total of 1, then -3 held at -1
    // adds 2² for a total of 5.
    float error = 0.f;
    const struct { float value, lo, hi, held, error; } rows[] = {
        {0.5f, 0.f, 1.f, 0.5f, 0.f}, {2.f, 0.f, 1.f, 1.f, 1.f}, {-3.f, -1.f, 1.f, -1.f, 5.f}};
    for (const auto& r : rows)
    {
        EXPECT_EQ(PulseGarden::regClamp(error, r.value, r.lo, r.hi), r.held);
        EXPECT_EQ(error, r.error);
    }
}

TEST_F(PresetTest, ProductInfo)
{
    PlugHolder plug;
    const std::string info = plug->getDebugInfo();
    // The info lines end in "\r\n", so splitting on it leaves an empty last element.
    const std::vector<std::string> lines = splitString(info, std::string("\r\n"));
    ASSERT_EQ(lines.size(), 10u); // nine lines and the empty rest after the last line end
    EXPECT_EQ(lines[0], "Product: Kelpa");
    EXPECT_EQ(lines[1], "Version: 2.0.0");
    EXPECT_EQ(lines[2], "Format: VST3");
    EXPECT_EQ(lines[3], "Arch: x86-64");
    // readlink adds no terminating NUL; the zeroed buffer and the size-1 limit keep the path
    // terminated.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    EXPECT_EQ(lines[4], std::string("Host: ") + self);
    EXPECT_EQ(lines[5].rfind("OS: Linux ", 0), 0u);
    EXPECT_GT(lines[5].size(), 10u);
    EXPECT_EQ(lines[6], "Buffersize: -1");
    EXPECT_EQ(lines[7], "Samplerate: 0");
    EXPECT_EQ(lines[8], "Channels: -1");
    EXPECT_EQ(lines[9], "");

    // prettyName takes PRETTY_NAME alone, removes double or single quotes, drops a trailing CR and
    // resolves backslash escapes; with no PRETTY_NAME it returns an empty string.
    const struct { const char* text; const char* name; } rows[] = {
        {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Plain\r\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "Say \"hi\""},
        {"NAME=Only\n", ""},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ProductInfo::prettyName(r.text), r.name) << r.text;
}
