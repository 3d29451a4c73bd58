#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"
#include "model/GridGram.h"
#include "platform/graphics/IGraphics.h"
#include "tests/foundation/BytesRead.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <utility>

using namespace plugintest;
using iplug::IParam;

namespace
{
int hostIndexOf(PulseGarden* plug, const char* title)
{
    for (int i = 0; i < plug->NParams(); ++i)
        if (std::strcmp(plug->GetParam(i)->GetName(), title) == 0)
            return i;
    return -1;
}

std::vector<uint8_t> stateOf(PulseGarden* plug)
{
    const int n = plug->serializeState(nullptr, 0);
    std::vector<uint8_t> buf(static_cast<size_t>(n), 0);
    plug->serializeState(buf.data(), n);
    return buf;
}

using PulseGardenTest = FolderTest;
} // namespace

TEST(KelpaPaths, XdgDataHomeOrHome)
{
    const struct { const char* xdg; const char* home; const char* maker; } rows[] = {
        {"/data", "/home/u", "/data/Quillmark/"},
        {"/data/", "/home/u", "/data/Quillmark/"},
        {"relative/dir", "/home/u", "/home/u/.local/share/Quillmark/"},
        {"", "/home/u/", "/home/u/.local/share/Quillmark/"},
        {nullptr, "/home/u", "/home/u/.local/share/Quillmark/"},
    };
    for (const auto& r : rows)
    {
        const KelpaPaths p = KelpaPaths::forEnvironment(r.xdg, r.home);
        EXPECT_EQ(p.makerPath, r.maker);
        EXPECT_EQ(p.soundPath, std::string(r.maker) + "Kelpa Sounds/");
        EXPECT_EQ(p.presetPath, std::string(r.maker) + "Kelpa Presets/");
        EXPECT_EQ(p.dataPath, std::string(r.maker) + "Kelpa Data/");
        EXPECT_EQ(p.blobCopyPath, std::string(r.maker) + "Kelpa Data/clipboard.blob");
        EXPECT_EQ(p.stylesPath, std::string(r.maker) + "Kelpa Data/Theme/");
        EXPECT_EQ(p.midiExportPath, std::string(r.maker) + "Kelpa Data/sequence_export.mid");
        EXPECT_EQ(p.userSettingsPath, std::string(r.maker) + "Kelpa Data/userSettings.dat");
    }
    // Without HOME the password database gives an absolute home.
    const KelpaPaths p = KelpaPaths::forEnvironment(nullptr, nullptr);
    ASSERT_FALSE(p.makerPath.empty());
    EXPECT_EQ(p.makerPath[0], '/');
    EXPECT_EQ(KelpaPaths::get().makerPath, dataHome() + "/Quillmark/");
}

TEST_F(PulseGardenTest, HostParametersMirrorTheEngine)
{
    PlugHolder plug;
    ASSERT_EQ(plug->NParams(), 117);
    ASSERT_EQ(plug->engine.hostParams.size(), 117u);
    EXPECT_EQ(hostIndexOf(plug.plug, "Track 1 Pan"), 1);
    for (int i = 0; i < plug->NParams(); ++i)
    {
        const Param& p = plug->engine.params[static_cast<size_t>(plug->engine.hostParams[static_cast<size_t>(i)])];
        const IParam* hp = plug->GetParam(i);
        if (p.prefix && p.prefix[0])
            EXPECT_EQ(std::string(hp->GetName()), std::string(p.prefix) + " " + p.name);
        else
            EXPECT_STREQ(hp->GetName(), p.name);
        EXPECT_EQ(hp->GetMin(), static_cast<double>(p.mapType == Param::kInteger ? (int)p.convertUnitToVal(0.f) : p.convertUnitToVal(0.f)));
        if (p.mapType == Param::kInteger)
        {
            EXPECT_EQ(hp->Type(), IParam::kTypeInt) << hp->GetName();
            for (int k = 0; p.descList && k < p.numDescs; ++k)
            {
                WDL_String text;
                hp->GetDisplay(hp->GetMin() + k, false, text);
                char desc[64];
                p.getDesc(desc, 64, static_cast<float>(hp->GetMin() + k));
                EXPECT_STREQ(text.Get(), desc) << hp->GetName();
            }
            continue;
        }
        EXPECT_EQ(hp->GetStep(), 0.001);
        EXPECT_STREQ(hp->GetGroup(), p.prefix ? p.prefix : "");
        // The normalised value is the engine Param's unit position.
        if (p.mapType == Param::kLinear || p.mapType == Param::kPower || p.mapType == Param::kExponential)
            for (float u : {0.f, 0.1f, 0.37f, 0.5f, 0.9f, 1.f})
            {
                const float v = p.convertUnitToVal(u);
                EXPECT_NEAR(hp->ToNormalized(v), u, 2e-5) << hp->GetName() << " u=" << u;
                EXPECT_NEAR(hp->FromNormalized(u), v, 2e-4 * std::max(1.f, std::fabs(v))) << hp->GetName();
            }
    }
    const int osc = hostIndexOf(plug.plug, "Synth Oscillator");
    ASSERT_GE(osc, 0);
    EXPECT_GT(plug->GetParam(osc)->NDisplayTexts(), 2);
}

TEST_F(PulseGardenTest, OnParamChangeIgnoresResetAndBadIndices)
{
    PlugHolder plug;
    const int pan = hostIndexOf(plug.plug, "Track 1 Pan");
    Param& p = plug->engine.params[static_cast<size_t>(plug->engine.hostParams[static_cast<size_t>(pan)])];
    plug->GetParam(pan)->Set(0.5);
    plug->OnParamChange(pan, iplug::kReset, 0);
    EXPECT_EQ(p.value, 0.f);
    plug->OnParamChange(-1, iplug::kHost, 0);
    plug->OnParamChange(117, iplug::kHost, 0);
    EXPECT_EQ(p.value, 0.f);
    plug->OnParamChange(pan, iplug::kHost, 0);
    EXPECT_EQ(p.value, 0.5f);
}

// The first and the last host parameter reach their engine Params, at either end of their range.
TEST_F(PulseGardenTest, OnParamChangeReachesTheFirstAndLastParameter)
{
    PlugHolder plug;
    const int last = plug->NParams() - 1;
    for (int idx : {0, last})
        for (double normal : {0.0, 1.0})
        {
            IParam* hp = plug->GetParam(idx);
            ASSERT_NE(hp, nullptr) << idx;
            hp->SetNormalized(normal);
            plug->OnParamChange(idx, iplug::kHost, 0);
            const Param& p = plug->engine.params[static_cast<size_t>(plug->engine.hostParams[static_cast<size_t>(idx)])];
            EXPECT_EQ(p.value, static_cast<float>(hp->Value())) << idx << " at " << normal;
            EXPECT_EQ(p.value, p.convertUnitToVal(static_cast<float>(normal))) << idx << " at " << normal;
        }
}

TEST_F(PulseGardenTest, BusNames)
{
    PlugHolder plug;
    const struct { iplug::ERoute direction; int bus; const char* name; } rows[] = {
        {iplug::kOutput, 0, "Main"}, {iplug::kOutput, 1, "Bus 1"}, {iplug::kOutput, 8, "Bus 8"},
        {iplug::kInput, 0, ""},      {iplug::kInput, 1, ""},
    };
    for (const auto& r : rows)
    {
        WDL_String name;
        name.Set("old");
        plug->GetBusName(r.direction, r.bus, 9, name);
        EXPECT_STREQ(name.Get(), r.name) << r.bus;
    }
}

TEST_F(PulseGardenTest, ModificationsCounted)
{
    PlugHolder plug;
    EXPECT_TRUE(plug->isModified()); // a fresh instance counts as modified
    const int before = plug->modifiedCount.load();
    plug->engine.params[1].setVal(0.3f);
    EXPECT_EQ(plug->modifiedCount.load(), before + 1);
    // Right after a state load, before the idle tick, changes do not count.
    const std::vector<uint8_t> state = stateOf(plug.plug);
    ASSERT_GT(plug->unserializeState(state.data(), static_cast<int>(state.size())), 0);
    const int after = plug->modifiedCount.load();
    plug->engine.params[1].setVal(0.7f);
    EXPECT_EQ(plug->modifiedCount.load(), after);
}

TEST_F(PulseGardenTest, SettingsBootstrapAndSharing)
{
    const std::string path = KelpaPaths::get().userSettingsPath;
    {
        PlugHolder plug;
        EXPECT_EQ(readFile(path), "ui_theme\nDefault.txt\n");
        EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "Default.txt");
        EXPECT_EQ(plug->getSettingForKey("missing", false), "");
        EXPECT_EQ(plug->settings.count("missing"), 0u);
        EXPECT_TRUE(plug->setSetting("ui_size_percent", "125"));
    }
    PlugHolder a;
    EXPECT_EQ(a->getSettingForKey("ui_size_percent", false), "125");
    // Two instances share the file: neither loses what the other wrote.
    PlugHolder b;
    EXPECT_TRUE(b->setSetting("ui_theme", "Dark.txt"));
    EXPECT_TRUE(a->setSetting("ui_size_percent", "150"));
    EXPECT_EQ(readFile(path), "ui_size_percent\n150\nui_theme\nDark.txt\n");
    EXPECT_EQ(a->getSettingForKey("ui_theme", false), "Dark.txt");
    EXPECT_EQ(b->getSettingForKey("ui_size_percent", true), "150");
    // No temporary file is left beside it, only the lock file its writers take turns on.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(KelpaPaths::get().dataPath))
        if (e.is_regular_file())
            files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"userSettings.dat", "userSettings.dat.lock"}));
}

// Every writer of the settings keeps its last value: processes, and instances of this process on
// threads of their own, each store a key of their own many times over, all at once. Each used to
// read the file, change its key and write the whole back: a write that came between another's
// read and write was lost (8 processes kept the last values of 1 to 5 of them).
TEST_F(PulseGardenTest, EveryWriterOfTheSettingsKeepsItsLastValue)
{
    const double wait = PulseGarden::settingsWaitSeconds;
    PulseGarden::settingsWaitSeconds = 600.0;  // turns are tested here, not the bound (slow builds)
    constexpr int kProcesses = 8, kThreads = 4, kWrites = 100;
    const std::string path = KelpaPaths::get().userSettingsPath;
    PlugHolder first;  // the file is there before they begin
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close(go[1]);
            PlugHolder plug;
            char c;
            while (::read(go[0], &c, 1) < 0 && errno == EINTR)
            {
            }
            int failed = 0;
            for (int i = 0; i < kWrites; ++i)
                failed += plug->setSetting("process " + std::to_string(p), std::to_string(i)) ? 0 : 1;
            ::_exit(failed == 0 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(go[0]);
    std::vector<std::unique_ptr<PlugHolder>> instances;
    for (int t = 0; t < kThreads; ++t)
        instances.push_back(std::make_unique<PlugHolder>());
    std::atomic<bool> begun{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!begun.load())
                std::this_thread::yield();
            for (int i = 0; i < kWrites; ++i)
                failed += (*instances[(size_t)t])->setSetting("thread " + std::to_string(t), std::to_string(i)) ? 0 : 1;
        });
    ::close(go[1]);  // all begin
    begun = true;
    for (std::thread& t : threads)
        t.join();
    for (pid_t child : children)
    {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process's write failed";
    }
    EXPECT_EQ(failed.load(), 0);
    PulseGarden::settingsWaitSeconds = wait;

    std::map<std::string, std::string> stored;
    ASSERT_TRUE(readStringMapFromFile(path.c_str(), stored));
    const std::string last = std::to_string(kWrites - 1);
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(stored["process " + std::to_string(p)], last) << p;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(stored["thread " + std::to_string(t)], last) << t;
    EXPECT_EQ(stored["ui_theme"], "Default.txt");
}

// A writer that holds the settings and never lets go (a process stopped while it wrote, a hung
// network folder) keeps a setting out of the file no longer than the wait: the host's GUI thread
// goes on, the value holds for this session, and the user is told why it was not saved.
TEST_F(PulseGardenTest, ASettingsWriteWaitsForAStuckWriterOnlySoLong)
{
    const std::string path = KelpaPaths::get().userSettingsPath;
    PlugHolder plug;
    const std::string before = readFile(path);
    // Another's lock: an open file description of its own on the file the writers lock.
    const int stuck = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(stuck, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(stuck, F_OFD_SETLK, &whole), 0);
    const double wait = PulseGarden::settingsWaitSeconds;
    PulseGarden::settingsWaitSeconds = 0.25;
    plug->errorText[0] = 0;
    EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
    EXPECT_EQ(std::string(plug->errorText),
              "couldn't save the settings: " + path + " (another Kelpa kept it locked for more than 0.25 s)");
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "175");
    EXPECT_EQ(readFile(path), before);
    // What the settings hold already asks for no message; nor does the file alone.
    plug->errorText[0] = 0;
    EXPECT_FALSE(plug->setSetting("ui_theme", "Default.txt"));
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_FALSE(PulseGarden::updateSettingsFile("ui_size_percent", [](const std::string&) { return "150"; }));
    EXPECT_EQ(readFile(path), before);
    PulseGarden::settingsWaitSeconds = wait;
    ::close(stuck);
    EXPECT_TRUE(plug->setSetting("ui_size_percent", "175"));
    EXPECT_EQ(readFile(path), "ui_size_percent\n175\nui_theme\nDefault.txt\n");
}

// A settings file that cannot be written (here: a folder in its place) says so, as every other
// write does, or the choice would be gone at the next start without a word.
TEST_F(PulseGardenTest, FailedSettingsSaveSaysSo)
{
    const std::string path = KelpaPaths::get().userSettingsPath;
    PlugHolder plug;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    plug->errorText[0] = 0;
    EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
    EXPECT_EQ(std::string(plug->errorText), "couldn't save the settings: " + path + " (Is a directory)");
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "175");  // for as long as this run lasts
    // Storing what is stored already (every opening of the editor stores its theme) adds no message.
    plug->errorText[0] = 0;
    EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
    EXPECT_FALSE(plug->setSetting("ui_theme", "Default.txt"));
    EXPECT_STREQ(plug->errorText, "");
    EXPECT_FALSE(plug->setSetting("ui_theme", "Dark.txt"));
    EXPECT_NE(std::string(plug->errorText).find("couldn't save the settings"), std::string::npos);
    std::filesystem::remove(path);
}

TEST_F(PulseGardenTest, SettingsFileReadAtStart)
{
    writeFile(KelpaPaths::get().userSettingsPath, "ui_theme\nDark.txt\nui_size_percent\n150\n");
    PlugHolder plug;
    EXPECT_EQ(plug->settings.size(), 2u);
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "150");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "Dark.txt");
}

// A settings file far beyond anything Kelpa writes is refused before it is read, both when an
// instance is made and when a setting is stored, and is never written over: it stays for the user
// to look at, the defaults serve, and the user is told where it matters.
TEST_F(PulseGardenTest, OversizedSettingsFileIsKeptUnreadAndSaysSo)
{
    const std::string path = KelpaPaths::get().userSettingsPath;
    const std::string text = "ui_size_percent\n150\nui_theme\nDark.txt\n";
    const std::string why = path + " (larger than 64 KB, more than any settings file holds)";
    const struct
    {
        unsigned long long size;
        bool read;
    } rows[] = {{PulseGarden::kMaxSettingsBytes, true}, {PulseGarden::kMaxSettingsBytes + 1, false}, {2ull << 30, false}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.size);
        PulseGarden::discardUnsavedSettings();  // each row a session of its own
        writeFile(path, text);
        std::filesystem::resize_file(path, r.size);  // sparse: only a reader would spend the bytes
        const long long bytesBefore = bytesReadSoFar();
        PlugHolder plug;
        EXPECT_EQ(plug->getSettingForKey("ui_theme", false), r.read ? "Dark.txt" : "Default.txt");
        EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), r.read ? "150" : "");
        plug->errorText[0] = 0;
        EXPECT_EQ(plug->setSetting("ui_size_percent", "125"), r.read);
        EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "125");  // for this run at least
        if (r.read)
        {
            EXPECT_STREQ(plug->errorText, "");
            EXPECT_EQ(readFile(path), "ui_size_percent\n125\nui_theme\nDark.txt\n");
            continue;
        }
        EXPECT_LT(bytesReadSoFar() - bytesBefore, 65536);
        EXPECT_EQ(std::string(plug->errorText), "couldn't save the settings: " + why + "; the file is left as it is");
        EXPECT_EQ(std::filesystem::file_size(path), r.size);
        std::ifstream kept(path, std::ios::binary);
        std::string head(text.size(), '\0');
        kept.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, text);
        // Each opening of the editor says so, the first moment the user can see it.
        plug->errorText[0] = 0;
        const char* display = std::getenv("DISPLAY");
        const std::string savedDisplay = display ? display : "";
        unsetenv("DISPLAY");  // no screen to measure
        std::unique_ptr<iplug::igraphics::IGraphics> g(plug->CreateGraphics());
        if (display)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        EXPECT_EQ(std::string(plug->errorText),
                  "couldn't read the settings: " + why + "; the defaults are used and the file is left as it is");
    }
    std::filesystem::remove(path);
}

TEST_F(PulseGardenTest, WriteSound)
{
    PlugHolder plug;
    GridGram g;
    ASSERT_TRUE(plug->writeSound(g, "kick 1", false));
    const std::string file = plug->getSoundPath() + "kick 1.blob";
    const std::vector<uint8_t> bytes = fileToBuffer(file.c_str());
    EXPECT_EQ(bytes.size(), static_cast<size_t>(g.serialize(nullptr, 0)));
    const std::string full = dataHome() + "/elsewhere/snare.blob";
    ASSERT_TRUE(plug->writeSound(g, full, true));
    EXPECT_TRUE(fileExists(full));
    // Loading it back names the layer after the path.
    plug->loadSoundFromPath("kick 1", 1);
    EXPECT_EQ(plug->engine.pads[0].sound.b.name, "kick 1");
}

TEST_F(PulseGardenTest, StateRoundTrip)
{
    PlugHolder plug;
    plug->sequencer.addNote(2, 1024, 512, 90);
    plug->sequencer.setTrackLength(2, 5);
    const int pan = hostIndexOf(plug.plug, "Track 2 Pan");
    plug->engine.params[static_cast<size_t>(plug->engine.hostParams[static_cast<size_t>(pan)])].setVal(-0.5f);
    plug->presetName = "Groove";
    const std::vector<uint8_t> state = stateOf(plug.plug);
    EXPECT_EQ(std::memcmp(state.data(), "PulGarState", 12), 0);
    EXPECT_EQ(state[12] | (state[13] << 8) | (state[14] << 16) | (state[15] << 24), 0x20000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.data()) + state.size() - 8), "Groove*");

    PlugHolder back;
    EXPECT_EQ(back->unserializeState(state.data(), static_cast<int>(state.size())), static_cast<int>(state.size()));
    EXPECT_EQ(back->presetName, "Groove");
    EXPECT_EQ(back->modifiedCount.load(), 100);
    EXPECT_EQ(back->restoreCount, 1);
    EXPECT_EQ(back->GetParam(pan)->Value(), -0.5);
    EXPECT_EQ(back->sequencer.tracks[2].lengthSteps, 5);
    EXPECT_EQ(stateOf(back.plug), state);
}

// A session loads state after state into one plug-in: each load leaves exactly the loaded state,
// nothing of the one before. The two states differ at both ends: the first and the last host
// parameter at opposite ends of their ranges, notes on the first and last track (the first and the
// last step; none on one of them), and those tracks' lengths.
TEST_F(PulseGardenTest, StatesLoadedOneAfterAnotherLeaveOnlyTheLoadedOne)
{
    struct Kit
    {
        double firstParam, lastParam;
        std::vector<int> steps0, steps7;
        int length0, length7;
        const char* name;
    };
    const Kit kits[] = {
        {0.0, 1.0, {0, 15}, {}, 1, 16, "Ends"},
        {1.0, 0.0, {}, {15}, 16, 1, "Other ends"},
    };
    std::vector<std::vector<uint8_t>> states;
    int last = 0;
    for (const Kit& k : kits)
    {
        PlugHolder plug;
        last = plug->NParams() - 1;
        for (const auto [idx, normal] : {std::pair{0, k.firstParam}, std::pair{last, k.lastParam}})
        {
            plug->GetParam(idx)->SetNormalized(normal);
            plug->OnParamChange(idx, iplug::kHost, 0);
        }
        for (int step : k.steps0)
            plug->sequencer.addNote(0, step * DrumSequencer::kTicksPerStep, 512, 90);
        for (int step : k.steps7)
            plug->sequencer.addNote(7, step * DrumSequencer::kTicksPerStep, 512, 100);
        plug->sequencer.setTrackLength(0, k.length0);
        plug->sequencer.setTrackLength(7, k.length7);
        plug->presetName = k.name;
        states.push_back(stateOf(plug.plug));
    }
    ASSERT_NE(states[0], states[1]);
    PlugHolder reused;
    for (size_t i : {0u, 1u, 0u})
    {
        SCOPED_TRACE(kits[i].name);
        const std::vector<uint8_t>& state = states[i];
        ASSERT_EQ(reused->unserializeState(state.data(), static_cast<int>(state.size())), static_cast<int>(state.size()));
        EXPECT_EQ(stateOf(reused.plug), state);
        EXPECT_EQ(reused->GetParam(0)->GetNormalized(), kits[i].firstParam);
        EXPECT_EQ(reused->GetParam(last)->GetNormalized(), kits[i].lastParam);
        EXPECT_EQ(reused->sequencer.tracks[0].notes.size(), kits[i].steps0.size());
        EXPECT_EQ(reused->sequencer.tracks[7].notes.size(), kits[i].steps7.size());
        EXPECT_EQ(reused->sequencer.tracks[0].lengthSteps, kits[i].length0);
        EXPECT_EQ(reused->sequencer.tracks[7].lengthSteps, kits[i].length7);
        EXPECT_EQ(reused->presetName, kits[i].name);
    }
}

TEST_F(PulseGardenTest, StateVersionsAndTags)
{
    PlugHolder plug;
    plug->presetName = "Name";
    std::vector<uint8_t> state = stateOf(plug.plug);
    const struct { int version; bool accepted; bool named; } rows[] = {
        {0x903, false, false}, {0x904, true, false}, {0x10010, true, false},
        {0x10011, true, true}, {0x20000, true, true}, {0x20001, false, false},
    };
    for (const auto& r : rows)
    {
        std::vector<uint8_t> s = state;
        for (int i = 0; i < 4; ++i)
            s[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(r.version >> (8 * i));
        PlugHolder back;
        back->presetName = "before";
        const int n = back->unserializeState(s.data(), static_cast<int>(s.size()));
        EXPECT_EQ(n > 0, r.accepted) << std::hex << r.version;
        EXPECT_EQ(back->restoreCount, 1);
        if (r.accepted)
            EXPECT_EQ(back->presetName, r.named ? "Name" : "") << std::hex << r.version;
        else
        {
            EXPECT_EQ(back->presetName, "before");
            EXPECT_GT(back->errorText[0], 0);
        }
    }
    // Only the first 11 bytes of the tag are compared.
    std::vector<uint8_t> s = state;
    s[11] = 'X';
    PlugHolder back;
    EXPECT_GT(back->unserializeState(s.data(), static_cast<int>(s.size())), 0);
    s[3] = 'g';
    EXPECT_EQ(back->unserializeState(s.data(), static_cast<int>(s.size())), 0);
    EXPECT_STREQ(back->errorText, "The saved data is not recognized, possibly corrupted data.");
    EXPECT_EQ(back->unserializeState(s.data(), 5), 0);
    EXPECT_EQ(back->unserializeState(nullptr, 0), 0);
}

TEST_F(PulseGardenTest, TruncatedStatesNeverReadOutside)
{
    PlugHolder plug;
    plug->sequencer.addNote(0, 0, 256, 100);
    const std::vector<uint8_t> state = stateOf(plug.plug);
    PlugHolder back;
    for (size_t cut = 0; cut <= state.size(); cut += 97)
    {
        // A heap copy of exactly the cut length, so the sanitizer sees any read beyond it.
        std::vector<uint8_t> part(state.begin(), state.begin() + static_cast<long>(cut));
        back->unserializeState(part.data(), static_cast<int>(part.size()));
        for (const auto& t : back->sequencer.tracks)
        {
            EXPECT_GE(t.lengthSteps, 1);
            EXPECT_LE(t.lengthSteps, 16);
        }
    }
}

TEST_F(PulseGardenTest, MutatedStatesAreSafe)
{
    PlugHolder plug;
    plug->sequencer.addNote(0, 0, 256, 100);
    plug->sequencer.addNote(5, 3000, 256, 60);
    const std::vector<uint8_t> state = stateOf(plug.plug);
    PlugHolder back;
    uint32_t x = 2024;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round)
    {
        std::vector<uint8_t> s = state;
        const int flips = 1 + static_cast<int>(next() % 8);
        for (int f = 0; f < flips; ++f)
        {
            // Mostly in the pattern block and the tail, where a few bytes change the most.
            const size_t at = (next() % 4 == 0) ? next() % s.size() : s.size() - 1 - next() % 120;
            s[at] = static_cast<uint8_t>(next());
        }
        s.resize(s.size() - next() % 16);
        back->unserializeState(s.data(), static_cast<int>(s.size()));
        for (const auto& t : back->sequencer.tracks)
        {
            ASSERT_GE(t.lengthSteps, 1);
            ASSERT_LE(t.lengthSteps, 16);
            ASSERT_LE(t.notes.size(), 255u);
        }
        // The sequencer still plays whatever was read.
        for (int i = 0; i < 4; ++i)
        {
            const int r = back->sequencer.step(0.05);
            for (int t = 0; t <= r; ++t)
                back->sequencer.getNoteEventForSlot(t);
        }
    }
}

TEST_F(PulseGardenTest, PresetFiles)
{
    PlugHolder plug;
    const std::string path = plug->getPresetPath() + "Kits/Kit A.kelpa";
    ASSERT_TRUE(plug->writePreset(path));
    EXPECT_EQ(plug->presetName, "Kit A");
    EXPECT_FALSE(plug->isModified());
    const std::vector<uint8_t> bytes = fileToBuffer(path.c_str());
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + bytes.size() - 6), "Kit A");

    PlugHolder back;
    back->sequencer.params[DrumSequencer::kHostSync].setVal(1.f);
    EXPECT_TRUE(back->readPreset(path));
    EXPECT_EQ(back->presetName, "Kit A");
    EXPECT_EQ(back->sequencer.params[DrumSequencer::kHostSync].value, 1.f); // host sync unchanged
    EXPECT_FALSE(back->isModified());

    // Extra bytes after the name: loaded, but reported.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(7);
    ASSERT_TRUE(bufferToFile(longer.data(), longer.size(), (plug->getPresetPath() + "long.kelpa").c_str(), true));
    EXPECT_FALSE(back->readPreset(plug->getPresetPath() + "long.kelpa"));
    EXPECT_EQ(back->presetName, "long");

    EXPECT_FALSE(back->readPreset(plug->getPresetPath() + "missing.kelpa"));
    EXPECT_EQ(std::string(back->errorText), "couldn't open preset: " + plug->getPresetPath() + "missing.kelpa");
}

TEST_F(PulseGardenTest, SetErrorMessageCuts)
{
    PlugHolder plug;
    const std::string text(600, 'x');
    plug->setErrorMessage(text.c_str());
    EXPECT_EQ(std::strlen(plug->errorText), 511u);
    EXPECT_GE(plug->errorTime, 0.0);
}
