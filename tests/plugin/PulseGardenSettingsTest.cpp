// The settings file under writers that are stuck or cannot take turns: what is not saved holds
// for the session and reaches the file once it can, and nothing waits longer than its bound.

#include "PulseGardenTestEnv.h"

#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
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

struct PulseGardenSettings : FolderTest
{
};
} // namespace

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
