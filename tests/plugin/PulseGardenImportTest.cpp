#include "PulseGardenTestEnv.h"

#include "engine/EngineCats.h"
#include "foundation/FifoRelease.h"
#include "foundation/FileIO.h"
#include "model/GridGram.h"
#include "tests/foundation/FileSizeLimit.h"
#include "tests/foundation/LinklessFileSystem.h"
#include "tests/foundation/ReadPermission.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace plugintest;

namespace
{
// A drum-like hit: decaying noise with a low thump, 0.3 s.
std::vector<float> hit(float rate, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(rate * 0.3f));
    for (size_t i = 0; i < x.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float t = static_cast<float>(i) / rate;
        const float noise = static_cast<float>(seed >> 8) / 8388608.f - 1.f;
        x[i] = std::exp(-t * 18.f) * (0.5f * noise + 0.5f * std::sin(6.2831853f * 70.f * t));
    }
    return x;
}

void writeAudio(const std::string& path, int format, const std::vector<float>& samples, int rate = 44100)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
const std::string kUndecodable = "cannot be decoded, or its rate is outside 8000 to 768000 Hz";
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

struct ImportTest : FolderTest
{
    PlugHolder plug;
    std::string in;

    void SetUp() override
    {
        FolderTest::SetUp();
        now = 0.0;
        PulseGarden::idleClock = [] { return now; };
        in = dataHome() + "/in/";
        std::error_code ec;
        std::filesystem::remove_all(in, ec);
    }
    void TearDown() override
    {
        PulseGarden::idleClock = &getSecond;
        std::error_code ec;
        std::filesystem::remove_all(in, ec);
        FolderTest::TearDown();
    }
    std::string sound(const std::string& name) { return plug->getSoundPath() + "0 User/" + name + ".blob"; }
    PadData& pad() { return plug->engine.pads[plug->currentPad].sound; }
    void setTransform(float unit)
    {
        plug->engine.params[static_cast<size_t>(plug->engine.cats.id(EngineCats::kTracks, plug->currentPad,
                                                                     EngineCats::Track::kTransform))]
            .setFromUnit(unit);
    }
    // count hits written as in/f0.wav, in/f1.wav, ..., each of its own seed from seed on.
    std::vector<std::string> hits(int count, uint32_t seed)
    {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
        {
            files.push_back(in + "f" + std::to_string(i) + ".wav");
            writeAudio(files.back(), kWav, hit(44100.f, seed + static_cast<uint32_t>(i)));
        }
        return files;
    }
    size_t userSounds()
    {
        return getFilesInDir(plug->getSoundPath() + "0 User/", ListOptions()).size();
    }
    // Our hidden temporaries in the user sounds' folder.
    size_t temporaries()
    {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(plug->getSoundPath() + "0 User/", ec))
            n += e.path().filename().string().rfind(".kelpa-", 0) == 0;
        return n;
    }
    // Another writer's turn at the user sounds' folder, held until the descriptor is closed, as
    // a process stopped in its turn holds it.
    int holdTurn()
    {
        const std::string folder = plug->getSoundPath() + "0 User/";
        if (!createDirForPath(folder + "x"))
            return -1;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The import's clock, moved by hand: each tick a 64th of a second, which sums exactly.
    static inline double now = 0.0;
    static constexpr double kTick = 1.0 / 64;
    void tick()
    {
        now += kTick;
        plug->OnIdle();
    }
    void checkFreeNames();
};
} // namespace

TEST_F(ImportTest, OneFileGoesToTheLayerTheMixFavours)
{
    writeAudio(in + "snare.WAV", kWav, hit(44100.f, 1));
    const struct { float transform; bool toB; } rows[] = {{0.f, false}, {0.5f, false}, {0.51f, true}, {1.f, true}};
    for (const auto& r : rows)
    {
        pad().a.name = pad().b.name = "";
        setTransform(r.transform);
        plug->analyzeWavFiles({in + "snare.WAV"}, -1);
        EXPECT_TRUE(fileExists(sound("snare")));
        EXPECT_EQ(pad().a.name, r.toB ? "" : "0 User/snare");
        EXPECT_EQ(pad().b.name, r.toB ? "0 User/snare" : "");
        EXPECT_TRUE(plug->importQueue.empty());
        EXPECT_EQ(plug->importIndex, -1);
    }
}

TEST_F(ImportTest, TwoFilesFillBothLayersFromTheGivenOne)
{
    writeAudio(in + "one.wav", kWav, hit(44100.f, 1));
    writeAudio(in + "two.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, hit(48000.f, 2), 48000);
    plug->analyzeWavFiles({in + "one.wav", in + "two.aiff"}, 1);
    EXPECT_EQ(pad().b.name, "0 User/one");
    EXPECT_EQ(pad().a.name, "0 User/two");
}

// An imported sound replaces a layer as a sound chosen from the menu does: one undo step that
// brings the replaced sound back, and the preset's modified mark. A dot in the file's name is the
// user's own and stays in the layer's name.
TEST_F(ImportTest, AnImportIsAnUndoStepAndMarksThePresetModified)
{
    writeAudio(in + "Kick v1.2.wav", kWav, hit(44100.f, 5));
    pad().a.name = "before";
    plug->addBlobUndo(true); // as an open editor does
    plug->modifiedCount = 0;
    plug->savedChangeCount = plug->sequencer.changeCount;
    ASSERT_FALSE(plug->isModified());
    plug->analyzeWavFiles({in + "Kick v1.2.wav"}, 0);
    EXPECT_EQ(pad().a.name, "0 User/Kick v1.2");
    EXPECT_TRUE(plug->isModified());
    ASSERT_EQ(plug->numUndoLevels(-1), 1);
    plug->undo(-1);
    EXPECT_EQ(pad().a.name, "before");
    plug->undo(1);
    EXPECT_EQ(pad().a.name, "0 User/Kick v1.2");
}

TEST_F(ImportTest, FolderKeepsItsNameAndSkipsOtherFiles)
{
    writeAudio(in + "Hits/a.wav", kWav, hit(44100.f, 3));
    writeAudio(in + "Hits/sub/b.flac", kFlac, hit(44100.f, 4));
    writeFile(in + "Hits/notes.txt", "not audio");
    // A folder that links to itself is listed once.
    std::filesystem::create_directory_symlink(in + "Hits", in + "Hits/loop");
    plug->analyzeWavFiles({in + "Hits"}, 0);
    EXPECT_TRUE(fileExists(sound("Hits/a")));
    EXPECT_TRUE(fileExists(sound("Hits/sub/b")));
    // Both layers, in the folder's listing order.
    EXPECT_EQ(std::set<std::string>({pad().a.name, pad().b.name}),
              std::set<std::string>({"0 User/Hits/a", "0 User/Hits/sub/b"}));
    EXPECT_EQ(userSounds(), 2u);
}

TEST_F(ImportTest, FourFilesWaitForTheDialogThenOnePerIdleTick)
{
    std::vector<std::string> files = hits(4, 10);
    files.push_back(in + "ignored.mp3");
    writeFile(files.back(), "x");
    plug->analyzeWavFiles(files, -1);
    ASSERT_EQ(plug->importQueue.size(), 4u);
    EXPECT_EQ(plug->importQueue[2].folder, in);
    EXPECT_EQ(plug->importQueue[2].file, "f2.wav");
    EXPECT_EQ(plug->importIndex, -1);
    plug->OnIdle();
    plug->OnIdle();
    EXPECT_EQ(userSounds(), 0u); // waiting for the dialog

    plug->importIndex = 0; // the dialog starts the run
    for (size_t tick = 1; tick <= 4; ++tick)
    {
        plug->OnIdle();
        EXPECT_EQ(userSounds(), tick);
        EXPECT_EQ(plug->importIndex, static_cast<int>(tick));
        EXPECT_EQ(plug->importQueue.size(), 4u);
    }
    EXPECT_EQ(pad().a.name, ""); // queued sounds are saved, not loaded
    plug->OnIdle();
    EXPECT_TRUE(plug->importQueue.empty());
    EXPECT_EQ(plug->importIndex, -1);

    // A new import drops a run in progress; cancelling empties the queue.
    plug->analyzeWavFiles(files, -1);
    plug->importIndex = 0;
    plug->OnIdle();
    plug->analyzeWavFiles({files[0]}, 0);
    EXPECT_TRUE(plug->importQueue.empty());
    EXPECT_EQ(plug->importIndex, -1);
    plug->analyzeWavFiles(files, -1);
    plug->importIndex = 2;
    plug->importQueue.clear();
    plug->OnIdle();
    EXPECT_EQ(plug->importIndex, -1);
}

TEST_F(ImportTest, BigFolderIsWalkedInIdleStepsAndQueuesEveryAudioFile)
{
    // More entries than one step looks at, the audio files among them deep down and at the end.
    const size_t entries = PulseGarden::kDropEntriesPerStep * 2 + 100;
    for (size_t i = 0; i < entries; ++i)
        writeFile(in + "Big/d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".txt", "");
    const std::set<std::string> audio = {"Big/d3/x.wav", "Big/d6/deep/y.WAV", "Big/z.flac"};
    for (const std::string& rel : audio)
        writeFile(in + rel, "");
    writeFile(in + "after.aif", "");

    plug->analyzeWavFiles({in + "Big", in + "after.aif"}, -1);
    EXPECT_TRUE(plug->importQueue.empty()); // the drop returned before the walk was done
    int ticks = 0;
    while (plug->dropWalk && ticks < 100)
    {
        plug->OnIdle();
        ++ticks;
    }
    EXPECT_GE(ticks, 2);
    EXPECT_FALSE(plug->dropWalk);
    ASSERT_EQ(plug->importQueue.size(), 4u);
    std::set<std::string> queued;
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(plug->importQueue[i].folder, in);
        queued.insert(plug->importQueue[i].file);
    }
    EXPECT_EQ(queued, audio);
    EXPECT_EQ(plug->importQueue[3].folder, in); // the dropped paths keep their order
    EXPECT_EQ(plug->importQueue[3].file, "after.aif");
    EXPECT_EQ(plug->importIndex, -1); // waiting for the dialog, as any three or more

    // A new drop replaces a walk still going.
    plug->analyzeWavFiles({in + "Big"}, -1);
    ASSERT_TRUE(plug->dropWalk);
    plug->analyzeWavFiles({in + "none.mp3"}, -1);
    EXPECT_FALSE(plug->dropWalk);
    plug->OnIdle();
    EXPECT_TRUE(plug->importQueue.empty());
}

TEST_F(ImportTest, SilentAndUndecodableFilesAreSkipped)
{
    writeAudio(in + "silent.wav", kWav, std::vector<float>(22050, 0.f));
    writeFile(in + "broken.wav", "RIFF\x10\0\0\0WAVEjunk");
    writeFile(in + "empty.flac", "");
    pad().a.name = "kept";
    for (const char* name : {"silent.wav", "broken.wav", "empty.flac"})
    {
        EXPECT_FALSE(plug->analyzeWav(in, name, 0)) << name;
        plug->analyzeWavFiles({in + name}, 0);
    }
    EXPECT_EQ(userSounds(), 0u);
    EXPECT_EQ(pad().a.name, "kept");
}

TEST_F(ImportTest, FilesThatGiveNoSoundAreToldOncePerBatch)
{
    writeAudio(in + "good.wav", kWav, hit(44100.f, 3));
    writeAudio(in + "low.wav", kWav, hit(4000.f, 4), 4000);
    writeAudio(in + "silent.wav", kWav, std::vector<float>(22050, 0.f));
    writeFile(in + "empty.wav", "");
    writeFile(in + "header.wav", "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0");
    pad().a.name = "kept a";
    pad().b.name = "kept b";
    struct Case
    {
        std::vector<std::string> files;
        std::string message;
    };
    const Case cases[] = {
        {{"good.wav"}, ""},
        {{"silent.wav"}, "couldn't import silent.wav (silent)"},
        {{"empty.wav", "low.wav"},
         "couldn't import 2 files: empty.wav (" + kUndecodable + "), low.wav (" + kUndecodable + ")"},
        {{"header.wav", "good.wav"}, "couldn't import header.wav (" + kUndecodable + ")"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> paths;
        for (const std::string& f : c.files)
            paths.push_back(in + f);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles(paths, 0);
        EXPECT_EQ(std::string(plug->errorText), c.message) << c.files[0];
    }
    EXPECT_EQ(userSounds(), 1u);

    // A queued run tells its failures when it ends, in one message.
    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "empty.wav", in + "good.wav", in + "header.wav", in + "silent.wav"}, -1);
    plug->importIndex = 0;
    for (int i = 0; i < 4; ++i)
    {
        plug->OnIdle();
        EXPECT_STREQ(plug->errorText, "");
    }
    plug->OnIdle();
    EXPECT_EQ(std::string(plug->errorText), "couldn't import 3 files: empty.wav (" + kUndecodable + "), header.wav (" +
                                                kUndecodable + "), silent.wav (silent)");
    EXPECT_TRUE(plug->importFailures.empty());
}

TEST_F(ImportTest, ManyFailuresFitOneMessage)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i)
    {
        paths.push_back(in + "broken number " + std::to_string(i) + ".wav");
        writeFile(paths.back(), "");
    }
    plug->analyzeWavFiles(paths, -1);
    plug->importIndex = 0;
    for (int i = 0; i <= 60; ++i)
        plug->OnIdle();
    const std::string text = plug->errorText;
    EXPECT_EQ(text.rfind("couldn't import 60 files: broken number 0.wav (" + kUndecodable + "), ", 0), 0u);
    EXPECT_LE(text.size(), 511u);
    const std::string more = " more";
    ASSERT_GT(text.size(), more.size());
    EXPECT_EQ(text.substr(text.size() - more.size()), more);
}

TEST_F(ImportTest, FullDiskKeepsTheOldSoundAndLeavesNoFile)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 5));
    ASSERT_TRUE(plug->analyzeWav(in, "kick.wav", -1));
    const std::vector<uint8_t> old = fileToBuffer(sound("kick").c_str());
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 6));
    writeAudio(in + "new/snare.wav", kWav, hit(44100.f, 7));
    pad().a.name = "kept";
    {
        FileSizeLimit full(1024);
        plug->analyzeWavFiles({in + "kick.wav", in + "new"}, 0);
    }
    EXPECT_EQ(fileToBuffer(sound("kick").c_str()), old);
    EXPECT_EQ(pad().a.name, "kept");
    // Nothing else, hidden names included.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(plug->getSoundPath()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(std::string(plug->errorText), "couldn't import 2 files: kick.wav (not saved: File too large), "
                                            "new/snare.wav (not saved: File too large)");
}

// Presets name their sounds: a second kick.wav from another folder must not change what every
// preset using the first one plays. A different sound gets the first free "kick 2", "kick 3", ...
// (also beside a user's own "kick 2"), the layer takes it under that name, and the same analysis
// of the same file keeps its name. Queued runs and immediate imports choose alike.
void ImportTest::checkFreeNames()
{
    writeAudio(in + "a/kick.wav", kWav, hit(44100.f, 1));
    writeAudio(in + "b/kick.wav", kWav, hit(44100.f, 2));
    writeAudio(in + "c/kick.wav", kWav, hit(44100.f, 3));
    writeAudio(in + "d/kick 2.wav", kWav, hit(44100.f, 4));
    const struct
    {
        const char* file;
        const char* name;
    } rows[] = {{"a/kick.wav", "kick"},      {"b/kick.wav", "kick 2"}, {"a/kick.wav", "kick"},
                {"b/kick.wav", "kick 2"},    {"d/kick 2.wav", "kick 2 2"}, {"c/kick.wav", "kick 3"}};
    std::map<std::string, std::vector<uint8_t>> saved;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.file);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles({in + r.file}, 0);
        EXPECT_STREQ(plug->errorText, "");
        EXPECT_EQ(pad().a.name, std::string("0 User/") + r.name);
        const std::vector<uint8_t> file = fileToBuffer(sound(r.name).c_str());
        EXPECT_EQ(pad().a.serializeToVec(), file);  // the layer plays what the file holds
        if (saved.count(r.name))
        {
            EXPECT_EQ(saved[r.name], file);  // never written over
        }
        saved[r.name] = file;
    }
    EXPECT_EQ(userSounds(), 4u);

    // Three of a name in one queued run, after the ones above.
    writeAudio(in + "e/kick.wav", kWav, hit(44100.f, 5));
    plug->analyzeWavFiles({in + "e/kick.wav", in + "c/kick.wav", in + "b/kick.wav"}, -1);
    plug->importIndex = 0;
    for (int i = 0; i < 4; ++i)
        plug->OnIdle();
    EXPECT_EQ(userSounds(), 5u);
    EXPECT_TRUE(fileExists(sound("kick 4")));
    for (const auto& [name, bytes] : saved)
        EXPECT_EQ(fileToBuffer(sound(name).c_str()), bytes) << name;
    // Nothing else, hidden names included.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(plug->getSoundPath()))
        files += !e.is_directory();
    EXPECT_EQ(files, 5u);
}

TEST_F(ImportTest, ADifferentSoundOfATakenNameGetsAFreeName)
{
    checkFreeNames();
}

// On a data folder whose file system has neither a rename that refuses a taken name nor hard
// links (FAT and exFAT through FUSE), imports choose and save their names as anywhere.
TEST_F(ImportTest, ADifferentSoundGetsAFreeNameOnAFileSystemWithoutLinks)
{
    LinklessFileSystem linkless;
    checkFreeNames();
    EXPECT_GT(linkless.linksRefused(), 0);
}

// A drop that holds files the import does not read says which ones and which endings it reads,
// in the batch's one message (with the files that gave no sound); a batch that waits for the
// dialog says it at once, beside the count the dialog shows.
TEST_F(ImportTest, FilesLeftOutOfADropAreNamedWithTheEndingsRead)
{
    const std::string endings = "only .wav, .aif, .aiff and .flac files are read";
    for (const char* name : {"a.wav", "b.wav", "c.wav", "good.flac"})
        writeAudio(in + name, kWav, hit(44100.f, 7));
    for (const char* name : {"x.ogg", "y.mp3", "notes.txt", "Hits/readme.txt", "Hits/.hidden"})
        writeFile(in + name, "not read");
    writeAudio(in + "Hits/hit.wav", kWav, hit(44100.f, 8));
    writeFile(in + "broken.wav", "");
    struct Case
    {
        std::vector<std::string> files;
        size_t queued;
        std::string message;
    };
    const Case cases[] = {
        {{"good.flac"}, 0, ""},
        {{"x.ogg"}, 0, "left out x.ogg (" + endings + ")"},
        {{"x.ogg", "y.mp3", "notes.txt"}, 0, "left out 3 files (" + endings + "): x.ogg, y.mp3, notes.txt"},
        {{"Hits"}, 0, "left out Hits/readme.txt (" + endings + ")"},
        {{"broken.wav", "y.mp3"}, 0,
         "couldn't import broken.wav (" + kUndecodable + "); left out y.mp3 (" + endings + ")"},
        {{"a.wav", "x.ogg", "b.wav", "c.wav"}, 3, "left out x.ogg (" + endings + ")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files[0]);
        std::vector<std::string> paths;
        for (const std::string& f : c.files)
            paths.push_back(in + f);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles(paths, 0);
        EXPECT_EQ(std::string(plug->errorText), c.message);
        EXPECT_EQ(plug->importQueue.size(), c.queued);
        EXPECT_TRUE(plug->importSkipped.empty());
    }

    // Many names fit one message.
    std::vector<std::string> many;
    for (int i = 0; i < 80; ++i)
    {
        many.push_back(in + "many/notes number " + std::to_string(i) + ".txt");
        writeFile(many.back(), "");
    }
    plug->analyzeWavFiles(many, 0);
    const std::string text = plug->errorText;
    EXPECT_EQ(text.rfind("left out 80 files (" + endings + "): notes number 0.txt, ", 0), 0u);
    EXPECT_LE(text.size(), 511u);
    EXPECT_EQ(text.substr(text.size() - 5), " more");
}

// What a drop holds that is no regular file the user may read (a FIFO, a file or folder without
// read permission, a subfolder that cannot be opened, a name gone since the drop) gives no sound
// and is named with why in the batch's one message, beside the rest of the drop; nothing waits on
// a FIFO. Drops run on a thread of their own, which reads as a user does also when the tests run
// as root.
TEST_F(ImportTest, WhatCannotBeReadIsNamedWithoutWaiting)
{
    const std::string endings = "only .wav, .aif, .aiff and .flac files are read";
    uint32_t seed = 20;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "locked.wav", "Locked/x.wav", "Hits/a.wav", "Hits/sub/b.wav",
                             "Kit/ok.wav", "Kit/locked.wav", "Pipes/ok.wav"})
        writeAudio(in + name, kWav, hit(44100.f, seed++));
    writeFile(in + "x.ogg", "not read");
    for (const char* fifo : {"pipe.wav", "pipe", "Pipes/pipe.wav"})
        ASSERT_EQ(::mkfifo((in + fifo).c_str(), 0600), 0) << fifo;
    const ModeZero locked({in + "locked.wav", in + "Locked", in + "Hits/sub", in + "Kit/locked.wav"});
    ASSERT_TRUE(locked.made);
    bool permissionsHold = false;
    std::thread([&] {
        WithoutReadOverride noOverride;
        permissionsHold = readRefused(locked.paths[0].c_str()) && readRefused(locked.paths[1].c_str());
    }).join();

    struct Case
    {
        std::vector<std::string> files;
        std::string fifo;  // the FIFO a stuck drop would wait on
        bool locked;       // needs permission bits that hold
        size_t queued;
        size_t sounds;     // user sounds after the drop
        std::string message;
    };
    const Case cases[] = {
        {{"pipe.wav"}, "pipe.wav", false, 0, 0, "couldn't import pipe.wav (cannot be read)"},
        {{"pipe", "x.ogg"}, "pipe", false, 0, 0, "couldn't import pipe (cannot be read); left out x.ogg (" + endings + ")"},
        {{"gone.wav"}, "pipe.wav", false, 0, 0, "couldn't import gone.wav (cannot be read)"},
        {{"Pipes"}, "Pipes/pipe.wav", false, 0, 1, "couldn't import Pipes/pipe.wav (cannot be read)"},
        {{"locked.wav"}, "pipe.wav", true, 0, 1, "couldn't import locked.wav (cannot be read)"},
        {{"Locked/"}, "pipe.wav", true, 0, 1, "couldn't import Locked (cannot be read)"},
        {{"Hits"}, "pipe.wav", true, 0, 2, "couldn't import Hits/sub (cannot be read)"},
        {{"Kit"}, "pipe.wav", true, 0, 3, "couldn't import Kit/locked.wav (cannot be read)"},
        {{"a.wav", "Locked", "b.wav", "c.wav"}, "pipe.wav", true, 3, 3, "couldn't import Locked (cannot be read)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files[0]);
        if (c.locked && !permissionsHold)
            continue;
        std::vector<std::string> paths;
        for (const std::string& f : c.files)
            paths.push_back(in + f);
        plug->errorText[0] = 0;
        EXPECT_TRUE(fifotest::returnsWithoutWaiting(in + c.fifo, [&] {
            WithoutReadOverride noOverride;
            plug->analyzeWavFiles(paths, 0);
        }));
        EXPECT_EQ(std::string(plug->errorText), c.message);
        EXPECT_EQ(plug->importQueue.size(), c.queued);
        EXPECT_EQ(userSounds(), c.sounds);
        EXPECT_TRUE(plug->importFailures.empty());
    }
    if (!permissionsHold)
        GTEST_SKIP() << "files and folders of mode 000 can be read here (root that cannot give up its "
                        "capabilities): only the FIFOs and the name gone were dropped";
}

// Inside a dropped folder as loose: what is no regular file (a FIFO, whatever its name, a link that
// leads nowhere) is named at the drop with "cannot be read", not counted among the files the
// analysis dialog shows and named only after its start; nothing waits on the FIFO.
TEST_F(ImportTest, WhatCannotBeReadInAFolderIsNamedBeforeTheBatchAndNotCounted)
{
    uint32_t seed = 40;
    for (const char* name : {"Kit/a.wav", "Kit/b.wav", "Kit/sub/c.wav", "Two/a.wav"})
        writeAudio(in + name, kWav, hit(44100.f, seed++));
    for (const char* fifo : {"Kit/pipe.wav", "Kit/sub/pipe", "Two/pipe.wav"})
        ASSERT_EQ(::mkfifo((in + fifo).c_str(), 0600), 0) << fifo;
    std::filesystem::create_symlink(in + "nowhere.wav", in + "Kit/gone.wav");
    const std::string cannot = " (cannot be read)";
    const struct
    {
        std::string folder;
        size_t queued;
        std::set<std::string> named;
    } rows[] = {
        {"Kit", 3, {"Kit/pipe.wav", "Kit/sub/pipe", "Kit/gone.wav"}},
        {"Two", 0, {"Two/pipe.wav"}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.folder);
        plug->errorText[0] = 0;
        EXPECT_TRUE(fifotest::returnsWithoutWaiting(in + r.folder + "/pipe.wav", [&] {
            plug->analyzeWavFiles({in + r.folder}, 0);
        }));
        EXPECT_EQ(plug->importQueue.size(), r.queued);
        for (const PulseGarden::PathPair& p : plug->importQueue)
            EXPECT_EQ(p.file.find("pipe"), std::string::npos) << p.file;
        // Each named once, in one message given at the drop.
        const std::string text = plug->errorText;
        const std::string head = r.named.size() == 1 ? "couldn't import "
                                                     : "couldn't import " + std::to_string(r.named.size()) + " files: ";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        for (const std::string& name : r.named)
        {
            const size_t at = text.find(name + cannot);
            EXPECT_NE(at, std::string::npos) << name << " in " << text;
            EXPECT_EQ(text.find(name + cannot, at + 1), std::string::npos) << name << " in " << text;
        }
        EXPECT_TRUE(plug->importFailures.empty());
    }
    // The run of the three: no more failures when it ends.
    plug->analyzeWavFiles({in + "Kit"}, 0);
    plug->errorText[0] = 0;
    plug->importIndex = 0;
    for (int i = 0; i <= 3; ++i)
        plug->OnIdle();
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_EQ(userSounds(), 4u);
}

// A dropped folder with a link that leads back up (`up -> ..`, or to the folder above that) gives
// the folder's own files only, not those of the whole tree around it; a link to a folder elsewhere
// is followed as before.
TEST_F(ImportTest, ALinkBackUpInADroppedFolderIsNotFollowed)
{
    for (const char* name : {"Around/x.wav", "Around/y.wav", "Around/Inner/z.wav", "Around/Inner/Kit/a.wav",
                             "Around/Inner/Kit/deep/b.wav", "Elsewhere/e.wav"})
        writeFile(in + name, "");
    for (int i = 0; i < 50; ++i)
        writeFile(in + "Around/many/" + std::to_string(i) + ".wav", "");
    std::filesystem::create_directory_symlink("..", in + "Around/Inner/Kit/up");
    std::filesystem::create_directory_symlink("../../..", in + "Around/Inner/Kit/deep/top");
    std::filesystem::create_directory_symlink(in + "Elsewhere", in + "Around/Inner/Kit/there");
    plug->analyzeWavFiles({in + "Around/Inner/Kit"}, -1);
    while (plug->dropWalk)
        plug->OnIdle();
    std::set<std::string> queued;
    for (const PulseGarden::PathPair& p : plug->importQueue)
        queued.insert(p.file);
    EXPECT_EQ(queued, (std::set<std::string>{"Kit/a.wav", "Kit/deep/b.wav", "Kit/there/e.wav"}));
}

// A folder too large for one step of the walk names each subfolder it cannot open once, whichever
// step meets it and however deep it lies, in the one message of the drop.
TEST_F(ImportTest, AFolderWalkedInStepsNamesEachFolderItCannotOpenOnce)
{
    const size_t entries = PulseGarden::kDropEntriesPerStep * 3 + 100;
    for (size_t i = 0; i < entries; ++i)
        writeFile(in + "Big/d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".txt", "");
    for (const char* name : {"Big/a.wav", "Big/d2/b.wav", "Big/d6/deep/c.wav"})
        writeFile(in + name, "");
    const std::vector<std::string> lockedNames = {"Big/l0", "Big/d1/l1", "Big/d4/deep/l2", "Big/d6/deep/deeper/l3"};
    for (const std::string& l : lockedNames)
        writeFile(in + l + "/hidden.wav", "");
    std::vector<std::string> lockedPaths;
    for (const std::string& l : lockedNames)
        lockedPaths.push_back(in + l);
    const ModeZero locked(lockedPaths);
    ASSERT_TRUE(locked.made);
    bool permissionsHold = false;
    int ticks = 0;
    std::thread([&] {
        WithoutReadOverride noOverride;
        permissionsHold = readRefused(lockedPaths[0].c_str());
        if (!permissionsHold)
            return;
        plug->analyzeWavFiles({in + "Big"}, -1);
        while (plug->dropWalk && ticks < 1000)
        {
            plug->OnIdle();
            ++ticks;
        }
    }).join();
    if (!permissionsHold)
        GTEST_SKIP() << "folders of mode 000 can be read here (root that cannot give up its capabilities)";
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(plug->importQueue.size(), 3u);
    const std::string text = plug->errorText;
    EXPECT_EQ(text.rfind("couldn't import 4 files: ", 0), 0u) << text;
    for (const std::string& name : lockedNames)
    {
        const std::string named = name + " (cannot be read)";
        const size_t at = text.find(named);
        EXPECT_NE(at, std::string::npos) << name << " in " << text;
        EXPECT_EQ(text.find(named, at + 1), std::string::npos) << name << " in " << text;
    }
    EXPECT_TRUE(plug->importFailures.empty());
}

// Where a name is taken by creating it empty (as on FAT), an empty file under a sound's name is
// another writer's that has not yet put its sound there: an import neither takes it for its own
// sound nor writes over it, and moves on to the next free name.
TEST_F(ImportTest, AnEmptyFileUnderASoundsNameIsLeftToItsWriter)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 1));
    writeFile(sound("kick"), "");
    plug->analyzeWavFiles({in + "kick.wav"}, 0);
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_EQ(pad().a.name, "0 User/kick 2");
    EXPECT_EQ(readFile(sound("kick")), "");
}

// An empty file under a sound's name that is older than any writer takes (600 s) was left by an
// import killed after it took the name: the next import of that name takes it back and saves
// its sound under that very name. A younger one is still left to its writer, and a file that
// gains bytes while it is taken back keeps them.
TEST_F(ImportTest, AnAbandonedEmptyFileUnderASoundsNameIsTakenBack)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 1));
    const struct { time_t age; bool taken; } rows[] = {{0, false}, {590, false}, {610, true}, {86400, true}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.age);
        LinklessFileSystem linkless;
        writeFile(sound("kick"), "");
        const struct timespec then[2] = {{::time(nullptr) - r.age, 0}, {::time(nullptr) - r.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, sound("kick").c_str(), then, 0), 0);
        plug->analyzeWavFiles({in + "kick.wav"}, 0);
        EXPECT_STREQ(plug->errorText, "");
        EXPECT_EQ(pad().a.name, r.taken ? "0 User/kick" : "0 User/kick 2");
        EXPECT_EQ(readFile(sound("kick")).empty(), !r.taken);
        EXPECT_EQ(userSounds(), r.taken ? 1u : 2u);
        std::filesystem::remove_all(plug->getSoundPath() + "0 User/");
    }

    LinklessFileSystem linkless;
    writeFile(sound("kick"), "");
    const struct timespec old[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sound("kick").c_str(), old, 0), 0);
    linkless.beforeRename([&](const char*, const char*) { writeFile(sound("kick"), "another's sound"); });
    plug->analyzeWavFiles({in + "kick.wav"}, 0);
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_EQ(pad().a.name, "0 User/kick 2");
    EXPECT_EQ(readFile(sound("kick")), "another's sound");
    EXPECT_EQ(userSounds(), 2u);
}

// FAT and exFAT cannot store ? : * " < > | in a name, and their FUSE mounts refuse such a name
// with a cause that is none (fusefat: "Operation not permitted", exfat-fuse: "No such file or
// directory"; the kernel's drivers: "Invalid argument"). An import that such a name stops says so;
// the name the import chooses stays the file's, as presets name their sounds. Any other failure,
// and the same failure of a name without those characters, keeps the system's cause.
TEST_F(ImportTest, ANameTheDataFolderCannotStoreIsSaidSo)
{
    const std::string notStored = "the name cannot be stored on this data folder";
    const struct { std::string file; const char* refused; int error; std::string why; } rows[] = {
        {"a?b.wav", "?", EPERM, notStored},
        {"a:b.wav", ":", ENOENT, notStored},
        {"a*b.wav", "*", EINVAL, notStored},
        {"a\"b.wav", "\"", EPERM, notStored},
        {"a<b.wav", "<", ENOENT, notStored},
        {"a>b.wav", ">", EINVAL, notStored},
        {"a|b.wav", "|", EPERM, notStored},
        {"Hits?/kick.wav", "?", ENOENT, notStored},  // the dropped folder's name
        {"plain.wav", "n", EPERM, "not saved: " + fileErrorText(EPERM)},
        {"plain.wav", "n", ENOENT, "not saved: " + fileErrorText(ENOENT)},
        {"a?b.wav", "?", EIO, "not saved: " + fileErrorText(EIO)},
        {"a?b.wav", "?", EACCES, "not saved: " + fileErrorText(EACCES)},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.file + " " + std::to_string(r.error));
        const std::string top = r.file.substr(0, r.file.find('/'));
        writeAudio(in + r.file, kWav, hit(44100.f, 3));
        LinklessFileSystem fat;
        fat.refuseNames(r.refused, r.error);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles({in + top}, 0);
        EXPECT_EQ(std::string(plug->errorText), "couldn't import " + r.file + " (" + r.why + ")");
        EXPECT_EQ(userSounds(), 0u);
    }
    // The same names are stored where they can be.
    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "a?b.wav", in + "a|b.wav"}, 0);
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_TRUE(fileExists(sound("a?b")));
    EXPECT_TRUE(fileExists(sound("a|b")));
}

TEST(ImportEndings, HasFileEndings)
{
    const std::vector<std::string> endings = {".wav", ".aif", ".aiff", ".flac"};
    const struct { const char* name; bool ignoreCase; bool match; } rows[] = {
        {"a.wav", true, true}, {"a.WAV", true, true}, {"a.WAV", false, false}, {"a.aiff", true, true},
        {"a.flac.txt", true, false}, {"wav", true, false}, {"", true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PulseGarden::hasFileEndings(r.name, endings, r.ignoreCase), r.match) << r.name;
    EXPECT_FALSE(PulseGarden::hasFileEndings("a.wav", {}, true));
}

// A link inside a dropped folder to an audio file (elsewhere, or beside it) gives a sound as the
// file it leads to does, under the link's own name.
TEST_F(ImportTest, ALinkToAnAudioFileInADroppedFolderIsImported)
{
    writeAudio(in + "Elsewhere/real.wav", kWav, hit(44100.f, 9));
    writeAudio(in + "Kit/a.wav", kWav, hit(44100.f, 3));
    std::filesystem::create_symlink(in + "Elsewhere/real.wav", in + "Kit/linked.wav");
    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "Kit"}, 0);
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_EQ(std::set<std::string>({pad().a.name, pad().b.name}),
              std::set<std::string>({"0 User/Kit/a", "0 User/Kit/linked"}));
    EXPECT_TRUE(fileExists(sound("Kit/linked")));
    EXPECT_EQ(userSounds(), 2u);
}

// The batch's one message names every kind of file it tells (those that gave no sound, those left
// out for their ending, those beyond the one a sound selector takes), also where one kind has so
// many names, or such long ones, that they alone would fill the message.
TEST_F(ImportTest, EveryKindOfFileLeftOutIsNamedBesideManyOfAnother)
{
    const std::string endings = "only .wav, .aif, .aiff and .flac files are read";
    const std::string oneFile = "a sound selector takes one file";
    auto many = [](const std::string& stem, const std::string& tail, size_t count) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back(stem + std::to_string(i) + tail);
        return names;
    };
    const std::string longName(200, 'k');
    struct Case
    {
        const char* what;
        std::vector<std::string> failures, skipped, beyond;
    };
    const Case cases[] = {
        {"many failures, one left out", many("broken number ", ".wav (silent)", 60), {"x.ogg"}, {}},
        {"many failures, one beyond", many("broken number ", ".wav (silent)", 60), {}, {"second.wav"}},
        {"many left out, one beyond", {}, many("notes number ", ".txt", 80), {"second.wav"}},
        {"one failure, many left out, one beyond", {"broken.wav (silent)"}, many("notes number ", ".txt", 80),
         {"second.wav"}},
        {"many of two kinds, one beyond", many("broken number ", ".wav (silent)", 60), many("notes ", ".txt", 80),
         {"second.wav"}},
        {"long failures, one of each other", many(longName, ".wav (silent)", 60), {"x.ogg"}, {"second.wav"}},
        {"long left out, one of each other", {"broken.wav (silent)"}, many(longName, ".txt", 60), {"second.wav"}},
        {"one long of each", {longName + ".wav (silent)"}, {longName + ".txt"}, {longName + ".wav"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        plug->importFailures = c.failures;
        plug->importSkipped = c.skipped;
        plug->importBeyondOne = c.beyond;
        plug->reportImportFailures();
        const std::string text = plug->errorText;
        EXPECT_LT(text.size(), sizeof(plug->errorText));
        EXPECT_EQ(text.find("couldn't import") != std::string::npos, !c.failures.empty()) << text;
        EXPECT_EQ(text.find("(" + endings + ")") != std::string::npos, !c.skipped.empty()) << text;
        EXPECT_EQ(text.find("(" + oneFile + ")") != std::string::npos, !c.beyond.empty()) << text;
        // Each kind names at least its first file.
        for (const auto* names : {&c.failures, &c.skipped, &c.beyond})
        {
            if (!names->empty())
            {
                EXPECT_NE(text.find((*names)[0].substr(0, 20)), std::string::npos) << text;
            }
        }
    }
}

// A writer of new names that holds the sounds folder's turn for good (a stopped process) keeps an
// import from saving only for the bound (1 s of the import's clock, judged at idle ticks), and the
// user is told why in words; once it lets go the same file is imported.
TEST_F(ImportTest, AWriterHoldingTheSoundsFolderKeepsAnImportOutOnlyForAMoment)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 3));
    const int held = holdTurn();
    ASSERT_GE(held, 0);
    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "kick.wav"}, 0);
    int ticks = 0;
    while (plug->errorText[0] == 0 && ticks < 1000)
    {
        tick();
        ++ticks;
    }
    EXPECT_EQ(std::string(plug->errorText),
              "couldn't import kick.wav (not saved: another Kelpa kept the sounds folder locked for more than 1 s)");
    EXPECT_EQ(now, 1.0); // the first try at the drop, the refusal at the tick a second later
    EXPECT_EQ(userSounds(), 0u);
    EXPECT_EQ(temporaries(), 0u);
    ::close(held);
    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "kick.wav"}, 0);
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_TRUE(fileExists(sound("kick")));
}

// The host's UI thread never waits for the sounds folder's turn: behind a writer that keeps it, the
// drop and every idle tick try once and return, the layer keeping its sound and the status line
// saying why; a holder that names files all along (3 s here) never makes the import fail; the
// sound is named and loaded at the first tick after the holder lets go.
TEST_F(ImportTest, AnImportNeverWaitsForTheFoldersTurn)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 3));
    const struct
    {
        const char* holder;
        bool naming;  // names a file before every tick
        int ticks;    // the ticks it keeps the turn
    } rows[] = {{"stopped", false, 60}, {"naming files", true, 192}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.holder);
        std::filesystem::remove_all(plug->getSoundPath() + "0 User/");
        pad().a.name = pad().b.name = "kept";
        const int held = holdTurn();
        ASSERT_GE(held, 0);
        LinklessFileSystem mount(0, 0);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles({in + "kick.wav"}, 0);
        EXPECT_EQ(mount.folderLocksTried(), 1);
        EXPECT_EQ(plug->importWaiting.size(), 1u);
        EXPECT_NE(std::string(plug->statusText).find("kick.wav"), std::string::npos) << plug->statusText;
        for (int t = 1; t <= r.ticks; ++t)
        {
            if (r.naming)
                writeFile(plug->getSoundPath() + "0 User/hit " + std::to_string(t) + ".blob", "x");
            tick();
            ASSERT_EQ(mount.folderLocksTried(), 1 + t);
            ASSERT_EQ(plug->importWaiting.size(), 1u);
        }
        EXPECT_STREQ(plug->errorText, "");
        EXPECT_EQ(pad().a.name, "kept");
        EXPECT_FALSE(fileExists(sound("kick")));
        EXPECT_EQ(temporaries(), 1u);
        ::close(held);
        tick();
        EXPECT_TRUE(plug->importWaiting.empty());
        EXPECT_STREQ(plug->errorText, "");
        EXPECT_EQ(pad().a.name, "0 User/kick");
        EXPECT_EQ(pad().b.name, "kept");
        EXPECT_EQ(pad().a.serializeToVec(), fileToBuffer(sound("kick").c_str()));
        EXPECT_EQ(temporaries(), 0u);
    }
}

// A batch of six behind a stopped holder waits once: the first file is refused when the holder
// has kept the turn over the unchanged folder for the bound, the other five at their first try
// (one try, one tick each), and the batch's one message names the files not saved. A later
// batch waits anew.
TEST_F(ImportTest, ABatchBehindAStoppedHolderWaitsOnce)
{
    const std::vector<std::string> files = hits(6, 60);
    writeAudio(in + "later.wav", kWav, hit(44100.f, 70));
    const int held = holdTurn();
    ASSERT_GE(held, 0);
    LinklessFileSystem mount(0, 0);
    plug->errorText[0] = 0;
    plug->analyzeWavFiles(files, -1);
    plug->importIndex = 0; // the dialog starts the run
    // The tick each file was done at, and the tries it took.
    std::vector<int> doneAt, tries;
    int ticks = 0, triesBefore = 0;
    while (plug->errorText[0] == 0 && ticks < 1000)
    {
        const int index = plug->importIndex;
        tick();
        ++ticks;
        if (plug->importIndex != index && plug->importIndex > 0)
        {
            doneAt.push_back(ticks);
            tries.push_back(mount.folderLocksTried() - triesBefore);
            triesBefore = mount.folderLocksTried();
        }
    }
    // The first file's first try at tick 1, its refusal 1 s (64 ticks) later.
    EXPECT_EQ(doneAt, (std::vector<int>{65, 66, 67, 68, 69, 70}));
    EXPECT_EQ(tries, (std::vector<int>{65, 1, 1, 1, 1, 1}));
    EXPECT_EQ(ticks, 71);
    const std::string busy = " (not saved: another Kelpa kept the sounds folder locked for more than 1 s)";
    EXPECT_EQ(std::string(plug->errorText), "couldn't import 6 files: f0.wav" + busy + ", f1.wav" + busy + ", f2.wav" +
                                                busy + ", f3.wav" + busy + ", f4.wav" + busy + ", and 1 more");
    EXPECT_EQ(userSounds(), 0u);
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(plug->importIndex, -1);

    plug->errorText[0] = 0;
    plug->analyzeWavFiles({in + "later.wav"}, 0);
    for (int t = 0; t < 32; ++t)
        tick();
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_EQ(plug->importWaiting.size(), 1u);
    ::close(held);
    tick();
    EXPECT_EQ(pad().a.name, "0 User/later");
    EXPECT_STREQ(plug->errorText, "");
}

// A new import, or the run's cancel, while a sound waits for its name gives it one last try: named
// then, it is saved (and loaded) as it would have been; else it is dropped, its temporary removed,
// and named in the message of the batch it belonged to.
TEST_F(ImportTest, ASoundStillWaitingWhenItsImportEndsIsSettledCleanly)
{
    for (const char* name : {"kick.wav", "snare.wav", "f1.wav", "f2.wav"})
        writeAudio(in + name, kWav, hit(44100.f, static_cast<uint32_t>(name[0])));
    const std::string stopped = "not saved: the import was stopped while another Kelpa held the sounds folder";
    const struct
    {
        const char* what;
        bool cancel;  // the dialog's run is cancelled, else a new import comes
        bool letGo;   // the holder lets go just before
        const char* message;
        const char* named; // the sound saved from the waiting file, if any
    } rows[] = {
        {"a new import, the turn held", false, false, "couldn't import kick.wav (", nullptr},
        {"a new import, the turn let go", false, true, "", "kick"},
        {"a cancel, the turn held", true, false, "couldn't import kick.wav (", nullptr},
        {"a cancel, the turn let go", true, true, "", "kick"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(plug->getSoundPath() + "0 User/");
        pad().a.name = pad().b.name = "kept";
        int held = holdTurn();
        ASSERT_GE(held, 0);
        plug->errorText[0] = 0;
        if (r.cancel)
        {
            plug->analyzeWavFiles({in + "kick.wav", in + "f1.wav", in + "f2.wav"}, -1);
            plug->importIndex = 0;
        }
        else
            plug->analyzeWavFiles({in + "kick.wav"}, 0);
        for (int t = 0; t < 10; ++t)
            tick();
        ASSERT_EQ(plug->importWaiting.size(), 1u);
        if (r.letGo)
        {
            ::close(held);
            held = -1;
        }
        if (r.cancel)
        {
            plug->importQueue.clear();
            tick();
            EXPECT_EQ(plug->importIndex, -1);
        }
        else
            plug->analyzeWavFiles({in + "snare.wav"}, 1);
        const std::string expected = *r.message ? r.message + stopped + ")" : "";
        EXPECT_EQ(std::string(plug->errorText), expected);
        EXPECT_EQ(fileExists(sound("kick")), r.named != nullptr);
        // A sound dropped on a layer goes there; the run's are saved only.
        EXPECT_EQ(pad().a.name, r.named && !r.cancel ? "0 User/kick" : "kept");
        if (held >= 0)
        {
            EXPECT_EQ(temporaries(), r.cancel ? 0u : 1u); // the new import's own sound waits
            ::close(held);
        }
        else
        {
            EXPECT_EQ(temporaries(), 0u);
        }
        tick();
        EXPECT_EQ(temporaries(), 0u);
        EXPECT_TRUE(plug->importWaiting.empty());
        EXPECT_EQ(pad().b.name, r.cancel ? "kept" : "0 User/snare");
    }
}

// A sound dropped on the edited pad that waited for its name goes to that pad, also when another
// pad is edited by the time it is named, which keeps its sounds; the preset counts as modified.
TEST_F(ImportTest, ASoundThatWaitedGoesToThePadItWasDroppedOn)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 3));
    plug->currentPad = 2;
    pad().a.name = "kept 2";
    const int held = holdTurn();
    ASSERT_GE(held, 0);
    plug->analyzeWavFiles({in + "kick.wav"}, 0);
    tick();
    plug->currentPad = 5;
    pad().a.name = "kept 5";
    plug->modifiedCount = 0;
    ::close(held);
    tick();
    EXPECT_TRUE(plug->importWaiting.empty());
    EXPECT_EQ(plug->engine.pads[2].sound.a.name, "0 User/kick");
    EXPECT_EQ(pad().a.name, "kept 5");
    EXPECT_TRUE(plug->isModified());
}

// A sound dropped on a pad that waits for its name while the kit is replaced (a preset, a random
// kit, the host's state) goes into no kit: it is saved when its turn comes, as a run's sounds are;
// the new kit keeps its sounds, its undo steps and its unmodified mark, and the batch's message
// names the file as saved but not loaded. The host's call makes no try at the folder.
TEST_F(ImportTest, ASoundWaitingWhileTheKitIsReplacedIsSavedIntoNoKit)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 3));
    ASSERT_TRUE(plug->writeSound(GridGram(), "Lib/b kick", false)); // the random kit's library
    // Kit B, edited at pad 3, as a preset file and as the host's state.
    plug->engine.params[static_cast<size_t>(plug->engine.cats[BandSynth::Cats::kSynth][0])].setVal(3.f);
    plug->currentPad = 3;
    pad().a.name = "b kick";
    const std::string preset = plug->getPresetPath() + "B.kelpa";
    ASSERT_TRUE(plug->writePreset(preset));
    iplug::IByteChunk state;
    ASSERT_TRUE(plug->SerializeState(state));
    enum Replacement { kPreset, kRandomKit, kHostState };
    const struct
    {
        const char* what;
        Replacement replacement;
    } rows[] = {{"a preset", kPreset}, {"a random kit", kRandomKit}, {"the host's state", kHostState}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        std::filesystem::remove_all(plug->getSoundPath() + "0 User/");
        // Kit A, its pad 3 edited in an open editor.
        pad().a.name = "a kick";
        plug->addBlobUndo(true);
        const int held = holdTurn();
        ASSERT_GE(held, 0);
        LinklessFileSystem mount(0, 0);
        plug->errorText[0] = 0;
        plug->analyzeWavFiles({in + "kick.wav"}, 0);
        tick();
        ASSERT_EQ(plug->importWaiting.size(), 1u);
        const int tries = mount.folderLocksTried();
        if (r.replacement == kPreset)
            ASSERT_TRUE(plug->readPreset(preset));
        else if (r.replacement == kRandomKit)
        {
            plug->makeRandomPreset(PulseGarden::kGenSounds, 7);
            // As saved by the user.
            plug->modifiedCount = 0;
            plug->savedChangeCount = plug->sequencer.changeCount;
        }
        else
            ASSERT_EQ(plug->UnserializeState(state, 0), state.Size());
        EXPECT_EQ(mount.folderLocksTried(), tries);
        EXPECT_EQ(plug->importWaiting.size(), 1u);
        EXPECT_EQ(temporaries(), 1u);
        ASSERT_EQ(plug->currentPad, 3);
        const std::string kept = pad().a.name;
        EXPECT_EQ(kept, r.replacement == kRandomKit ? "Lib/b kick" : "b kick");
        ASSERT_FALSE(plug->isModified());
        const int undoSteps = plug->numUndoLevels(-1);
        ::close(held);
        tick();
        EXPECT_TRUE(plug->importWaiting.empty());
        EXPECT_TRUE(fileExists(sound("kick")));
        EXPECT_EQ(temporaries(), 0u);
        EXPECT_EQ(pad().a.name, kept);
        EXPECT_FALSE(plug->isModified());
        EXPECT_EQ(plug->numUndoLevels(-1), undoSteps);
        EXPECT_EQ(std::string(plug->errorText),
                  "left out kick.wav (saved in 0 User, not loaded: another kit was loaded while the sounds folder "
                  "was busy)");
    }
}

// An instance closed while a sound waits for its name gives it one last try, which never waits:
// saved (into no kit) when the turn is free, else nothing of it is left.
TEST_F(ImportTest, ASoundWaitingWhenItsInstanceClosesHasOneLastTry)
{
    writeAudio(in + "kick.wav", kWav, hit(44100.f, 3));
    for (const bool letGo : {true, false})
    {
        SCOPED_TRACE(letGo ? "the turn let go" : "the turn held");
        std::filesystem::remove_all(plug->getSoundPath() + "0 User/");
        int held = holdTurn();
        ASSERT_GE(held, 0);
        LinklessFileSystem mount(0, 0);
        int tries = 0;
        {
            PlugHolder closing;
            closing->analyzeWavFiles({in + "kick.wav"}, 0);
            ASSERT_EQ(closing->importWaiting.size(), 1u);
            ASSERT_EQ(temporaries(), 1u);
            if (letGo)
            {
                ::close(held);
                held = -1;
            }
            tries = mount.folderLocksTried();
        }
        EXPECT_EQ(mount.folderLocksTried(), tries + 1);
        EXPECT_EQ(fileExists(sound("kick")), letGo);
        EXPECT_EQ(temporaries(), 0u);
        if (held >= 0)
            ::close(held);
    }
}

namespace
{
// Whether text is well-formed UTF-8 (no stray continuation byte, no character cut short).
bool validUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The names a message lists after head, and the count of its ", and N more" (0 without).
std::pair<std::vector<std::string>, size_t> listed(const std::string& text, const std::string& head)
{
    std::vector<std::string> names;
    size_t more = 0;
    std::string rest = text.substr(head.size());
    const size_t and_ = rest.rfind(", and ");
    if (and_ != std::string::npos && rest.size() > 5 && rest.substr(rest.size() - 5) == " more")
    {
        more = std::stoul(rest.substr(and_ + 6));
        rest = rest.substr(0, and_);
    }
    for (size_t at = 0; at <= rest.size();)
    {
        const size_t comma = std::min(rest.find(", ", at), rest.size());
        names.push_back(rest.substr(at, comma - at));
        at = comma + 2;
    }
    return {names, more};
}
} // namespace

// The batch's message lists as many names as fit and says how many it leaves out: the names shown
// and the count after "and" make every file, for few and many, short and long names, of both kinds
// of list, also when the first name alone is too long and is shortened.
TEST_F(ImportTest, TheCountOfNamesLeftOutOfAMessageIsRight)
{
    const std::string endings = "only .wav, .aif, .aiff and .flac files are read";
    // first: the first name's length, when it differs.
    const struct { size_t count; size_t length; size_t first; } rows[] = {
        {2, 8, 0}, {5, 100, 0}, {6, 90, 0}, {7, 60, 0}, {40, 12, 0}, {200, 30, 0}, {3, 400, 0},
        {2, 8, 2000}, {120, 30, 2000}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.count) + " of " + std::to_string(r.length) + ", the first of " +
                     std::to_string(r.first));
        std::vector<std::string> names;
        for (size_t i = 0; i < r.count; ++i)
        {
            std::string n = "n" + std::to_string(i);
            const size_t length = i == 0 && r.first > 0 ? r.first : r.length;
            names.push_back(n + std::string(length - std::min(length, n.size()), 'x'));
        }
        plug->importFailures = names;
        plug->reportImportFailures();
        const std::string head = "couldn't import " + std::to_string(r.count) + " files: ";
        std::string text = plug->errorText;
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        auto [shown, more] = listed(text, head);
        EXPECT_EQ(shown.size() + more, r.count) << text;
        EXPECT_EQ(shown[0].find("...") != std::string::npos, r.first > 0) << text;
        for (size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], names[i]);

        plug->importSkipped = names;
        plug->reportImportFailures();
        const std::string leftHead = "left out " + std::to_string(r.count) + " files (" + endings + "): ";
        text = plug->errorText;
        ASSERT_EQ(text.rfind(leftHead, 0), 0u) << text;
        std::tie(shown, more) = listed(text, leftHead);
        EXPECT_EQ(shown.size() + more, r.count) << text;
    }
}

// A name too long for the message is shortened in its middle with "...", and stays whole UTF-8
// characters wherever the cut falls among characters of two, three and four bytes: alone, as the
// first of many, and left out.
TEST_F(ImportTest, ANameShortenedInItsMiddleStaysValidUtf8)
{
    for (const std::string character : {"\xC3\xA9", "\xE3\x83\x89", "\xF0\x9F\xA5\x81"})
        for (size_t shift = 0; shift < 4; ++shift)
        {
            SCOPED_TRACE(std::to_string(character.size()) + " bytes, shifted by " + std::to_string(shift));
            std::string name(shift, 'a');
            while (name.size() < 900)
                name += character;
            name += ".wav";
            const struct
            {
                std::vector<std::string> failures, skipped;
            } cases[] = {{{name + " (silent)"}, {}}, {{name + " (silent)", "b.wav (silent)"}, {}}, {{}, {name}},
                         {{}, {name, "b.txt"}}};
            for (const auto& c : cases)
            {
                plug->importFailures = c.failures;
                plug->importSkipped = c.skipped;
                plug->reportImportFailures();
                const std::string text = plug->errorText;
                EXPECT_NE(text.find("..."), std::string::npos) << text;
                EXPECT_NE(text.find(c.failures.empty() ? ".wav" : ".wav (silent)"), std::string::npos) << text;
                EXPECT_TRUE(validUtf8(text)) << text;
            }
        }
}
