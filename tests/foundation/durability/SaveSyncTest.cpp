// What a save asks of the disk, seen by this program's own fsync, which every fsync of the
// foundation library reaches (it is linked in statically) before the C library's: the temporary
// is synced while its writer holds its lock, and the folder is synced after the rename, so that a
// power cut can bring back neither a part-written file nor the old one. Its own program, since it
// replaces fsync for every test in it.

#include "foundation/FileIO.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// One fsync as the test saw it.
struct Sync
{
    bool folder = false;
    bool lockedByWriter = false;  // a regular file that another open of it cannot lock
    bool targetSaved = false;     // a folder whose saved name already holds the new content
};

bool s_recording = false;
std::string s_targetName;
std::string s_content;
std::vector<Sync> s_syncs;

Sync describe(int fd)
{
    Sync s;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return s;
    s.folder = S_ISDIR(st.st_mode);
    if (s.folder)
    {
        const int target = ::openat(fd, s_targetName.c_str(), O_RDONLY | O_CLOEXEC);
        if (target >= 0)
        {
            char buf[64] = {};
            const ssize_t n = ::read(target, buf, sizeof(buf));
            s.targetSaved = n >= 0 && std::string(buf, static_cast<size_t>(n)) == s_content;
            ::close(target);
        }
        return s;
    }
    // A second open is a lock holder of its own: it fails to lock while the writer holds the file.
    const int other = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (other >= 0)
    {
        s.lockedByWriter = ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(other);
    }
    return s;
}
} // namespace

extern "C" int fsync(int fd)
{
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (s_recording)
        s_syncs.push_back(describe(fd));
    return real ? real(fd) : 0;
}

TEST(SaveSync, TheLockedTemporaryThenTheFolderAfterTheRename)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "kelpa_sync_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string file = pattern + "/Kit.kelpa";
    for (const char* content : {"first", "second"})  // a new file, then one replaced
    {
        SCOPED_TRACE(content);
        s_targetName = "Kit.kelpa";
        s_content = content;
        s_syncs.clear();
        s_recording = true;
        const bool ok = stringToFile(content, file.c_str());
        s_recording = false;
        ASSERT_TRUE(ok);
        ASSERT_EQ(s_syncs.size(), 2u);
        EXPECT_FALSE(s_syncs[0].folder);
        EXPECT_TRUE(s_syncs[0].lockedByWriter);
        EXPECT_TRUE(s_syncs[1].folder);
        EXPECT_TRUE(s_syncs[1].targetSaved);
        EXPECT_EQ(fileToString(file.c_str()), content);
    }
    fs::remove_all(pattern);
}
