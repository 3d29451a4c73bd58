// The settings file under writers that are stuck or cannot take turns: what is not saved holds
// for the session and reaches the file once it can, and nothing waits longer than its bound.

#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"
#include "tests/foundation/BytesRead.h"
#include "tests/foundation/LinklessFileSystem.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace plugintest;

namespace
{
const std::string& settingsPath() { return KelpaPaths::get().userSettingsPath; }
std::string lockPath() { return settingsPath() + ".lock"; }

std::map<std::string, std::string> stored()
{
    std::map<std::string, std::string> map;
    readStringMapFromFile(settingsPath().c_str(), map);
    return map;
}

// Another writer that holds the settings and does not let go (a host stopped while it wrote): an
// open file description of its own with the lock on the file the writers lock.
struct StuckWriter
{
    int fd = -1;
    StuckWriter()
    {
        fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0)
            release();
    }
    ~StuckWriter() { release(); }
    bool holds() const { return fd >= 0; }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Adds word to a list of words, as the dropped-program record is added to: what is on it stays.
PulseGarden::SettingChange adding(const std::string& word)
{
    return [word](const std::string& list) { return list.empty() ? word : list + " " + word; };
}

PulseGarden::SettingChange setting(const std::string& value)
{
    return [value](const std::string&) { return value; };
}

// Another process's update of the settings, as its Kelpa makes it: under the lock, taken on an
// open file description of its own, it reads the file, changes the key and writes the file whole.
void updatedByAnotherProcess(const std::string& key, const PulseGarden::SettingChange& change)
{
    StuckWriter other;
    ASSERT_TRUE(other.holds());
    std::map<std::string, std::string> map = stored();
    map[key] = change(map[key]);
    ASSERT_TRUE(writeStringMapToFile(settingsPath().c_str(), map));
}

// The clock of the idle tick's tries, at a time the test sets.
struct SettingsClock
{
    static inline double now = 1000.0;
    static double read() { return now; }
    SettingsClock() { PulseGarden::idleClock = &read; }
    ~SettingsClock() { PulseGarden::idleClock = &getSecond; }
};

// Runs work on a thread of its own and tells whether it ended within a bound far beyond any it
// should take; when it did not, unstick() lets it end, so that a failing test fails and ends.
bool endsInTime(const std::function<void()>& work, const std::function<void()>& unstick)
{
    auto done = std::async(std::launch::async, work);
    const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        unstick();
    done.get();
    return ended;
}

struct WaitBound
{
    double saved = PulseGarden::settingsWaitSeconds;
    explicit WaitBound(double seconds) { PulseGarden::settingsWaitSeconds = seconds; }
    ~WaitBound() { PulseGarden::settingsWaitSeconds = saved; }
};

using PulseGardenSettings = FolderTest;
} // namespace

// A size the editor could not save holds for the session: over the file as every later read
// finds it, over every later write, and for an instance made meanwhile; the next write carries it
// to the file, so the next start opens at it too. The theme saved after it used to write back the
// file's old size (and a new opening was at 150 %).
TEST_F(PulseGardenSettings, AValueNotSavedHoldsOverEveryLaterReadAndWrite)
{
    const struct
    {
        const char* fault;
        std::function<std::function<void()>()> make; // makes the fault, returns its end
    } rows[] = {
        {"another writer holds the lock",
         [] {
             auto stuck = std::make_shared<StuckWriter>();
             EXPECT_TRUE(stuck->holds());
             return [stuck] { stuck->release(); };
         }},
        {"the lock file is a folder",
         [] {
             std::filesystem::remove(lockPath());
             std::filesystem::create_directory(lockPath());
             return [] { std::filesystem::remove(lockPath()); };
         }},
        {"the disk gives up at the last step",
         [] {
             auto disk = std::make_shared<LinklessFileSystem>(0, 0);
             disk->failRenames(ENOSPC);
             return [disk] { disk->failRenames(0); };
         }},
    };
    const WaitBound bound(0.05);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.fault);
        clearFolders();
        PlugHolder plug;
        ASSERT_TRUE(plug->setSetting("ui_size_percent", "150"));
        std::function<void()> end = r.make();
        plug->errorText[0] = 0;
        EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
        EXPECT_EQ(std::string(plug->errorText).rfind("couldn't save the settings: " + settingsPath() + " (", 0), 0u)
            << plug->errorText;
        EXPECT_EQ(stored()["ui_size_percent"], "150");
        EXPECT_EQ(plug->getSettingForKey("ui_size_percent", true), "175");
        {
            PlugHolder meanwhile;
            EXPECT_EQ(meanwhile->getSettingForKey("ui_size_percent", false), "175");
        }
        end();
        EXPECT_TRUE(plug->setSetting("ui_theme", "Dark.txt"));
        EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "175");
        EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"ui_size_percent", "175"}, {"ui_theme", "Dark.txt"}}));
        PlugHolder next;
        EXPECT_EQ(next->editorScaleSetting(), 1.75f);
    }
}

// A writer stopped while it holds the lock (SIGSTOP) does not hold up the making of instances
// while the settings file is there: an instance only reads it, and reading takes no turn. Each
// instance used to wait out the bound (1 s each, 16 instances 16.6 s in a host's thread).
TEST_F(PulseGardenSettings, MakingAnInstanceWaitsForNoWriterWhenTheFileIsThere)
{
    {
        PlugHolder first;
        ASSERT_TRUE(first->setSetting("ui_size_percent", "125"));
    }
    StuckWriter stuck;
    ASSERT_TRUE(stuck.holds());
    const WaitBound bound(600.0); // any wait at all would show
    std::string size;
    EXPECT_TRUE(endsInTime(
        [&] {
            PlugHolder plug;
            size = plug->getSettingForKey("ui_size_percent", false);
        },
        [&] { stuck.release(); }));
    EXPECT_EQ(size, "125");
}

// A change to a value other writers add to (the record of dropped shader programs) that found the
// file locked is made again, on the freshest file, once the file is free: at the next idle tick
// or with the next update written, whichever comes first. Every entry already on the record
// stays, those another writer added meanwhile too, and the change is made once. It used to be
// refused and forgotten, so the next start froze on the same program again.
TEST_F(PulseGardenSettings, AChangeThatFoundTheFileLockedIsMadeOnTheFreshestFileOnce)
{
    const struct
    {
        bool onInstance; // updateSetting (after the frame) or updateSettingsFile (while it lasts)
        bool byIdle;     // carried by an idle tick or by the next update
    } rows[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    const WaitBound bound(0.05);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::string(r.onInstance ? "instance" : "file") + (r.byIdle ? ", idle" : ", update"));
        clearFolders();
        PlugHolder plug;
        ASSERT_TRUE(PulseGarden::updateSettingsFile("record", adding("a")));
        auto stuck = std::make_unique<StuckWriter>();
        ASSERT_TRUE(stuck->holds());
        EXPECT_FALSE(r.onInstance ? plug->updateSetting("record", adding("b"))
                                  : PulseGarden::updateSettingsFile("record", adding("b")));
        EXPECT_EQ(plug->getSettingForKey("record", true), "a b"); // held for this session
        plug->OnIdle();                                             // still locked: nothing written
        EXPECT_EQ(stored()["record"], "a");
        stuck.reset();
        // Another process adds to the record as soon as the lock is free.
        std::map<std::string, std::string> other = stored();
        other["record"] += " c";
        ASSERT_TRUE(writeStringMapToFile(settingsPath().c_str(), other));
        if (r.byIdle)
            plug->OnIdle();
        else
            EXPECT_TRUE(plug->setSetting("ui_theme", "Dark.txt"));
        EXPECT_EQ(stored()["record"], "a c b");
        plug->OnIdle();
        EXPECT_TRUE(plug->setSetting("ui_size_percent", "125"));
        EXPECT_EQ(stored()["record"], "a c b");
        EXPECT_EQ(plug->getSettingForKey("record", true), "a c b");
    }
}

// A change that found the file locked waits, and the first idle tick once the lock is free makes
// it. A choice (a size) is made only over the value the key held when it was made: one another
// process saved meanwhile is the user's latest, and stays in the file and in this process's reads
// while the waiting one is forgotten (the tick used to write 175 back over 200). An addition to
// the dropped-program record is made on the record as the file holds it: what another process
// added meanwhile stays beside it.
TEST_F(PulseGardenSettings, AWaitingChoiceGivesWayToAValueSavedAfterIt)
{
    const struct
    {
        const char* what;
        const char* key;
        const char* first;                          // in the file before
        std::function<bool(PulseGarden&)> waiting; // refused while another holds the lock
        PulseGarden::SettingChange other;          // another process's update once it is free
        const char* kept;                           // in the file and this process's reads after
    } rows[] = {
        {"a size, nobody saved meanwhile", "ui_size_percent", "150",
         [](PulseGarden& p) { return p.setSetting("ui_size_percent", "175"); }, nullptr, "175"},
        {"a size, another process saved one", "ui_size_percent", "150",
         [](PulseGarden& p) { return p.setSetting("ui_size_percent", "175"); }, setting("200"), "200"},
        {"the record by the instance, another process added", "record", "a",
         [](PulseGarden& p) { return p.updateSetting("record", adding("b")); }, adding("c"), "a c b"},
        {"the record by the file alone, another process added", "record", "a",
         [](PulseGarden&) { return PulseGarden::updateSettingsFile("record", adding("b")); }, adding("c"), "a c b"},
    };
    const WaitBound bound(0.05);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        clearFolders();
        PlugHolder plug;
        ASSERT_TRUE(plug->setSetting(r.key, r.first));
        {
            StuckWriter stuck;
            ASSERT_TRUE(stuck.holds());
            EXPECT_FALSE(r.waiting(*plug.plug));
            plug->OnIdle();
            EXPECT_EQ(stored()[r.key], r.first);
        }
        if (r.other)
            updatedByAnotherProcess(r.key, r.other);
        plug->OnIdle();
        EXPECT_EQ(stored()[r.key], r.kept);
        EXPECT_EQ(plug->getSettingForKey(r.key, true), r.kept);
        {
            PlugHolder made;
            EXPECT_EQ(made->getSettingForKey(r.key, false), r.kept);
        }
        // Nothing waits any longer: not even the value the choice found brings it back.
        updatedByAnotherProcess(r.key, setting(r.first));
        EXPECT_EQ(plug->getSettingForKey(r.key, true), r.first);
        EXPECT_TRUE(plug->setSetting("ui_theme", "Dark.txt"));
        EXPECT_EQ(stored()[r.key], r.first);
    }
}

// An instance made where the settings file is missing writes it with this process's choices that
// are still waiting, not the default theme alone: a default written there is no newer choice, and
// would make a theme chosen meanwhile give way.
TEST_F(PulseGardenSettings, AnInstanceThatMakesTheFileWritesTheChoicesWaiting)
{
    const WaitBound bound(0.05);
    PlugHolder plug;
    std::filesystem::remove(settingsPath());
    {
        StuckWriter stuck;
        ASSERT_TRUE(stuck.holds());
        EXPECT_FALSE(plug->setSetting("ui_theme", "Dark.txt"));
        PlugHolder refused; // cannot make the file either
        EXPECT_EQ(refused->getSettingForKey("ui_theme", false), "Dark.txt");
    }
    ASSERT_FALSE(std::filesystem::exists(settingsPath()));
    PlugHolder made;
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"ui_theme", "Dark.txt"}}));
    plug->OnIdle();
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"ui_theme", "Dark.txt"}}));
    EXPECT_EQ(made->getSettingForKey("ui_theme", true), "Dark.txt");
}

// A choice that gave way stays forgotten: the read that finds a newer value drops it, so the file
// holding the value it found once more (another process chose that again) does not bring it back.
TEST_F(PulseGardenSettings, AChoiceThatGaveWayStaysForgotten)
{
    const WaitBound bound(0.05);
    PlugHolder plug;
    ASSERT_TRUE(plug->setSetting("ui_size_percent", "150"));
    {
        StuckWriter stuck;
        ASSERT_TRUE(stuck.holds());
        EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
    }
    updatedByAnotherProcess("ui_size_percent", setting("200"));
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", true), "200");
    updatedByAnotherProcess("ui_size_percent", setting("150"));
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", true), "150");
    plug->OnIdle();
    EXPECT_EQ(stored()["ui_size_percent"], "150");
}

// While another holds the lock, the idle ticks of an instance with a value waiting neither read
// the settings file nor write it; the first tick once the lock is free writes the value. Each
// tick used to read the whole file, in every instance (16 instances with a 54 KB file: 4 % of a
// core).
TEST_F(PulseGardenSettings, IdleTicksReadNoFileWhileAnotherHoldsTheLock)
{
    constexpr size_t kPadding = 60000; // near the largest file read, far beyond what else is read
    {
        std::map<std::string, std::string> map{{"padding", std::string(kPadding, 'x')}, {"ui_theme", "Dark.txt"}};
        ASSERT_TRUE(writeStringMapToFile(settingsPath().c_str(), map));
    }
    PlugHolder plug;
    const WaitBound bound(0.05);
    auto stuck = std::make_unique<StuckWriter>();
    ASSERT_TRUE(stuck->holds());
    EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
    const std::string before = readFile(settingsPath());
    const long long read = bytesReadSoFar();
    ASSERT_GE(read, 0) << "the bytes read cannot be told here";
    for (int tick = 0; tick < 10; ++tick)
        plug->OnIdle();
    EXPECT_LT(bytesReadSoFar() - read, (long long)kPadding);
    EXPECT_EQ(readFile(settingsPath()), before);
    stuck.reset();
    plug->OnIdle();
    EXPECT_EQ(stored()["ui_size_percent"], "175");
    EXPECT_EQ(stored()["padding"].size(), kPadding);
}

// After a write that failed (not for a busy lock), the idle tick's next try waits a second: a
// tick right after, or just before the second is over, tries nothing even though the disk is
// mended; the first tick once the second is over writes the value.
TEST_F(PulseGardenSettings, AfterAFailedWriteTheNextTryWaitsASecond)
{
    const SettingsClock clock;
    PlugHolder plug;
    {
        LinklessFileSystem disk(0, 0);
        disk.failRenames(ENOSPC); // the disk gives up at the last step
        EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
        SettingsClock::now = 1000.0;
        plug->OnIdle(); // tried and failed again
    }
    const struct
    {
        double at;
        const char* stored;
    } ticks[] = {{1000.0, ""}, {1000.999, ""}, {1001.0, "175"}};
    for (const auto& t : ticks)
    {
        SCOPED_TRACE(t.at);
        SettingsClock::now = t.at;
        plug->OnIdle();
        EXPECT_EQ(stored()["ui_size_percent"], t.stored);
    }
}

// A theme chosen while the settings file is too large to be read (not Kelpa's, so never written
// over) holds for the session, for instances made meanwhile as well, and reaches the file at the
// first idle tick's try once the user has mended the file: no writer could have saved a newer
// theme into a file none of them reads, so the one the mended file holds gives way.
TEST_F(PulseGardenSettings, AThemeChosenWhileTheFileIsTooLargeHoldsUntilItCanBeSaved)
{
    const std::string text = "ui_size_percent\n150\nui_theme\nDark.txt\n";
    const struct
    {
        const char* mend;
        std::function<void()> make;
        std::map<std::string, std::string> stored;
    } rows[] = {
        {"the user cuts off what does not belong",
         [&] { std::filesystem::resize_file(settingsPath(), text.size()); },
         {{"ui_size_percent", "150"}, {"ui_theme", "Glow.txt"}}},
        {"the user removes it", [] { std::filesystem::remove(settingsPath()); }, {{"ui_theme", "Glow.txt"}}},
    };
    const SettingsClock clock;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.mend);
        clearFolders();
        writeFile(settingsPath(), text);
        std::filesystem::resize_file(settingsPath(), PulseGarden::kMaxSettingsBytes + 1);
        SettingsClock::now = 1000.0;
        PlugHolder plug;
        EXPECT_FALSE(plug->setSetting("ui_theme", "Glow.txt"));
        EXPECT_EQ(plug->getSettingForKey("ui_theme", true), "Glow.txt");
        {
            PlugHolder made;
            EXPECT_EQ(made->getSettingForKey("ui_theme", false), "Glow.txt");
        }
        plug->OnIdle(); // still too large: left as it is
        EXPECT_EQ(std::filesystem::file_size(settingsPath()), PulseGarden::kMaxSettingsBytes + 1);
        r.make();
        SettingsClock::now = 1001.0;
        plug->OnIdle();
        EXPECT_EQ(stored(), r.stored);
        PlugHolder next;
        EXPECT_EQ(next->getSettingForKey("ui_theme", false), "Glow.txt");
    }
}

// An update that waits for another thread of this process (here: one that holds its turn in the
// middle of its own update) ends after its bound as busy, saying so; an idle tick meanwhile does
// not wait at all, however long the bound. Once the other is done, the value reaches the file.
TEST_F(PulseGardenSettings, AnUpdateWaitingOnAnotherThreadEndsAfterItsBound)
{
    PlugHolder plug;
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false, letGo = false;
    auto release = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
        cv.notify_all();
    };
    std::thread other([&] {
        PulseGarden::updateSettingsFile("other", [&](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return letGo; });
            return std::string("done");
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return inside; });
    }
    bool saved = true;
    {
        const WaitBound bound(0.2);
        plug->errorText[0] = 0;
        EXPECT_TRUE(endsInTime([&] { saved = plug->setSetting("ui_size_percent", "175"); }, release));
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(std::string(plug->errorText),
              "couldn't save the settings: " + settingsPath() + " (another Kelpa kept it locked for more than 0.2 s)");
    {
        const WaitBound bound(600.0);
        EXPECT_TRUE(endsInTime([&] { plug->OnIdle(); }, release));
    }
    release();
    other.join();
    EXPECT_EQ(stored()["other"], "done");
    plug->OnIdle();
    EXPECT_EQ(stored()["ui_size_percent"], "175");
}

namespace
{
// Runs work on a thread of its own without the powers by which root opens any file and owns any
// (a thread's capabilities are its own: capset acts on the calling thread only), as a user other
// than a file's owner would; false when they could not be dropped.
bool withoutRootsFileAccess(const std::function<void()>& work)
{
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (::syscall(SYS_capget, &header, caps) != 0)
            return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            caps[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, caps) != 0)
            return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
}

// A lock file that is there but cannot be opened leaves writers no way to take turns: the setting
// is not saved, and the user is told why, in words, as for a writer that holds the lock. The value
// holds for the session and reaches the file once the lock file is mended.
void expectLockFileRefused(PulseGarden& plug, const std::string& before, const std::string& why)
{
    const int opened = ::open(lockPath().c_str(), O_RDWR | O_CLOEXEC);
    if (opened >= 0)
        ::close(opened);
    ASSERT_LT(opened, 0) << "the lock file opens: nothing to see here";
    plug.errorText[0] = 0;
    EXPECT_FALSE(plug.setSetting("ui_size_percent", "175"));
    EXPECT_EQ(std::string(plug.errorText), "couldn't save the settings: " + settingsPath() + " (its lock file " +
                                               lockPath() + " cannot be opened: " + why + ")");
    EXPECT_EQ(readFile(settingsPath()), before);
    EXPECT_FALSE(PulseGarden::updateSettingsFile("record", adding("a")));
    EXPECT_EQ(readFile(settingsPath()), before);
    EXPECT_EQ(plug.getSettingForKey("ui_size_percent", true), "175");
    std::filesystem::remove(lockPath());
    plug.OnIdle();
    EXPECT_EQ(stored(), (std::map<std::string, std::string>{
                            {"record", "a"}, {"ui_size_percent", "175"}, {"ui_theme", "Default.txt"}}));
}
} // namespace

// A folder at the lock file's name, or a link into a missing folder: writers used to write
// unlocked and in silence, over each other's values (8 processes kept 3 of their 8 last values).
TEST_F(PulseGardenSettings, ALockFileThatCannotBeOpenedSaysTheSettingWasNotSaved)
{
    const struct
    {
        const char* fault;
        std::function<void()> make;
        const char* why;
    } rows[] = {
        {"a folder", [] { std::filesystem::create_directory(lockPath()); }, "it is a folder"},
        {"a link into a missing folder",
         [] { std::filesystem::create_symlink(KelpaPaths::get().dataPath + "gone/lock", lockPath()); },
         "it is a link into a missing folder"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.fault);
        clearFolders();
        PlugHolder plug;
        const std::string before = readFile(settingsPath());
        std::filesystem::remove(lockPath());
        r.make();
        expectLockFileRefused(*plug.plug, before, r.why);
    }
}

// Another user's lock file (a shared data folder): this user's writers are refused it as the
// others are, and must not take it for a missing one and write unlocked. Root opens any file, so
// the writers run on a thread without root's powers over files.
TEST_F(PulseGardenSettings, AnotherUsersLockFileSaysTheSettingWasNotSaved)
{
    PlugHolder plug;
    const std::string before = readFile(settingsPath());
    writeFile(lockPath(), "");
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::chown(lockPath().c_str(), other, other) != 0)
        GTEST_SKIP() << "this user cannot give a file to another user (" << fileErrorText(errno) << ")";
    ASSERT_EQ(::chmod(lockPath().c_str(), 0644), 0);
    const bool ran =
        withoutRootsFileAccess([&] { expectLockFileRefused(*plug.plug, before, "Permission denied"); });
    EXPECT_TRUE(ran) << "root's powers over files could not be dropped on a thread";
}

namespace
{
// Where the settings file is put while something else takes its place.
std::string awayPath() { return settingsPath() + ".away"; }
} // namespace

// A choice waiting for the lock gives way only to a value the file holds for its key: a read that
// finds none (the file away for a moment, a file without the key, one too large or one that cannot
// be read) is no newer choice, and the choice reaches the file once the lock is free. The file
// away, without the key or unreadable used to forget the choice for good (the file kept 150).
// The file too large and the unreadable one hold another size, which a read that judged what it
// could not read would take for newer.
TEST_F(PulseGardenSettings, AWaitingChoiceOutlivesAReadThatFindsNoNewerValue)
{
    const std::string other = "ui_size_percent\n200\n";
    const struct
    {
        const char* read;
        std::function<void()> put; // in the file's place for that read
        bool asUser;               // read without root's powers over files
    } rows[] = {
        {"the file missing", [] {}, false},
        {"a file without the key", [] { writeFile(settingsPath(), "ui_theme\nDark.txt\n"); }, false},
        {"a file too large",
         [&] {
             writeFile(settingsPath(), other);
             std::filesystem::resize_file(settingsPath(), PulseGarden::kMaxSettingsBytes + 1);
         },
         false},
        {"a folder", [] { std::filesystem::create_directory(settingsPath()); }, false},
        {"a file this user may not read",
         [&] {
             writeFile(settingsPath(), other);
             ASSERT_EQ(::chmod(settingsPath().c_str(), 0), 0);
         },
         true},
    };
    const WaitBound bound(0.05);
    const SettingsClock clock;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.read);
        clearFolders();
        PlugHolder plug;
        ASSERT_TRUE(plug->setSetting("ui_size_percent", "150"));
        const std::string before = readFile(settingsPath());
        {
            StuckWriter stuck;
            ASSERT_TRUE(stuck.holds());
            EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
            std::filesystem::rename(settingsPath(), awayPath());
            r.put();
            const auto reread = [&] { EXPECT_EQ(plug->getSettingForKey("ui_size_percent", true), "175"); };
            if (r.asUser)
                EXPECT_TRUE(withoutRootsFileAccess(reread)) << "root's powers over files could not be dropped";
            else
                reread();
            std::filesystem::remove_all(settingsPath());
            std::filesystem::rename(awayPath(), settingsPath());
            ASSERT_EQ(readFile(settingsPath()), before);
        }
        plug->OnIdle();
        EXPECT_EQ(stored(),
                  (std::map<std::string, std::string>{{"ui_size_percent", "175"}, {"ui_theme", "Default.txt"}}));
    }
}

// A settings file that cannot be read is no missing one: it may hold what others saved, so a
// setting is not saved over it, nor does an instance made meanwhile make it anew, and the user is
// told why in the system's words (not that it is too large). The choice holds for the session and
// reaches the file, beside what it holds, at the idle tick's first try once it can be read. A file
// this user may write but not read used to be replaced by the waiting choices alone.
TEST_F(PulseGardenSettings, ASettingsFileThatCannotBeReadIsNotWrittenOver)
{
    const struct
    {
        const char* fault;
        std::function<void()> make, mend;
        const char* why;
    } rows[] = {
        {"a folder in its place",
         [] {
             std::filesystem::rename(settingsPath(), awayPath());
             std::filesystem::create_directory(settingsPath());
         },
         [] {
             std::filesystem::remove(settingsPath());
             std::filesystem::rename(awayPath(), settingsPath());
         },
         "Is a directory"},
        {"a file this user may write but not read",
         [] { ASSERT_EQ(::chmod(settingsPath().c_str(), 0200), 0); },
         [] { ASSERT_EQ(::chmod(settingsPath().c_str(), 0644), 0); }, "Permission denied"},
    };
    const SettingsClock clock;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.fault);
        clearFolders();
        SettingsClock::now = 1000.0;
        PlugHolder plug;
        ASSERT_TRUE(plug->setSetting("ui_size_percent", "150"));
        const std::string before = readFile(settingsPath());
        r.make();
        const bool ran = withoutRootsFileAccess([&] {
            plug->errorText[0] = 0;
            EXPECT_FALSE(plug->setSetting("ui_size_percent", "175"));
            EXPECT_EQ(std::string(plug->errorText),
                      "couldn't save the settings: " + settingsPath() + " (" + r.why + ")");
            EXPECT_EQ(plug->getSettingForKey("ui_size_percent", true), "175");
            PlugHolder made;
            EXPECT_EQ(made->getSettingForKey("ui_size_percent", false), "175");
            plug->OnIdle(); // tried at once, refused again
        });
        EXPECT_TRUE(ran) << "root's powers over files could not be dropped on a thread";
        r.mend();
        EXPECT_EQ(readFile(settingsPath()), before);
        SettingsClock::now = 1001.0;
        plug->OnIdle();
        EXPECT_EQ(stored(),
                  (std::map<std::string, std::string>{{"ui_size_percent", "175"}, {"ui_theme", "Default.txt"}}));
    }
}
