#include "foundation/FileIO.h"
#include "foundation/FifoRelease.h"
#include "tests/foundation/BytesRead.h"
#include "tests/foundation/FileSizeLimit.h"
#include "tests/foundation/LinklessFileSystem.h"
#include "tests/foundation/ReadPermission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Every name in folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileIOTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kelpa_fileio_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void touch(const std::string& rel, const std::string& content = "x") const
    {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    std::string read(const std::string& rel) const { return fileToString(path(rel).c_str()); }
    void checkNewFileRules(const std::string& dir);

    // What another writer may do to "kick.blob" while ours is busy with it, and what the name
    // must hold afterwards.
    struct Intrusion
    {
        const char* what;
        std::function<void()> act;
        std::string kept;
    };
    std::vector<Intrusion> intrusions() const
    {
        const std::string name = path("kick.blob");
        return {
            {"bytes written into it", [=] { std::ofstream(name, std::ios::binary | std::ios::app) << "other"; }, "other"},
            {"another's whole file", [=, this] {
                 touch("side", "other");
                 ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, path("side").c_str(), AT_FDCWD, name.c_str(), 0), 0);
             }, "other"},
            {"another's fresh reservation", [=, this] {
                 // The old file is held while the other is made, so that they differ in number as
                 // on a FUSE mount, which numbers every new file anew (a local file system reuses
                 // the number).
                 const int old = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
                 fs::remove(name);
                 touch("kick.blob", "");
                 ::close(old);
             }, ""},
        };
    }

    std::string root;
};
} // namespace

TEST_F(FileIOTest, SettingsFileExactBytesAndRoundTrip)
{
    std::map<std::string, std::string> settings = {{"ui_theme", "Default.txt"}, {"ui_size_percent", "150"}};
    std::string file = path("Kelpa Data/userSettings.dat");
    ASSERT_TRUE(writeStringMapToFile(file.c_str(), settings));
    EXPECT_EQ(read("Kelpa Data/userSettings.dat"), "ui_size_percent\n150\nui_theme\nDefault.txt\n");
    std::map<std::string, std::string> back;
    EXPECT_TRUE(readStringMapFromFile(file.c_str(), back));
    EXPECT_EQ(back, settings);

    std::map<std::string, std::string> empty = {{"key", ""}};
    ASSERT_TRUE(writeStringMapToFile(file.c_str(), empty));
    back.clear();
    readStringMapFromFile(file.c_str(), back);
    EXPECT_EQ(back, empty);

    ASSERT_TRUE(writeStringMapToFile(file.c_str(), {}));
    EXPECT_EQ(read("Kelpa Data/userSettings.dat"), "");
    EXPECT_EQ(fs::directory_iterator(path("Kelpa Data"))->path().filename(), "userSettings.dat");  // no temp left
}

TEST_F(FileIOTest, SettingsReaderMergesAndIgnoresUnpairedLine)
{
    touch("s.dat", "a\n1\nb\r\n2\r\nodd");
    std::map<std::string, std::string> map = {{"a", "old"}, {"keep", "me"}};
    EXPECT_TRUE(readStringMapFromFile(path("s.dat").c_str(), map));
    std::map<std::string, std::string> expected = {{"a", "1"}, {"b\r", "2\r"}, {"keep", "me"}};
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(readStringMapFromFile(path("missing.dat").c_str(), map));
    EXPECT_EQ(map, expected);
}

// A limit refuses a larger file before reading it and leaves the map as it was.
TEST_F(FileIOTest, SettingsReaderRefusesAFileOverItsLimit)
{
    const std::string text = "k\nv\n";
    touch("s.dat", text);
    const struct { size_t limit; bool read; } rows[] = {{text.size(), true}, {text.size() - 1, false}, {0, false}};
    for (const auto& r : rows)
    {
        std::map<std::string, std::string> map = {{"keep", "me"}};
        errno = 0;
        EXPECT_EQ(readStringMapFromFile(path("s.dat").c_str(), map, r.limit), r.read) << r.limit;
        EXPECT_EQ(map.size(), r.read ? 2u : 1u) << r.limit;
        if (!r.read)
        {
            EXPECT_EQ(errno, EFBIG);
        }
    }
}

// Only a missing file reads as one without settings (true); a file that cannot be read may hold
// any, and is refused with errno telling why: EFBIG for one over the limit, the system's own for
// the rest. The map is left as it was. A folder in the file's place, or a file this user may not
// read, used to read as an empty file.
TEST_F(FileIOTest, SettingsReaderTellsAFileThatCannotBeReadFromAMissingOne)
{
    touch("large.dat", "k\nv\n");
    fs::create_directories(path("folder.dat"));
    touch("locked.dat", "k\nv\n");
    const ModeZero locked({path("locked.dat")});
    ASSERT_TRUE(locked.made);
    WithoutReadOverride noOverride;
    const bool permissionsHold = readRefused(locked.paths[0].c_str());
    const struct
    {
        const char* name;
        size_t limit;
        bool read;
        int error; // when not read
    } rows[] = {
        {"missing.dat", SIZE_MAX, true, 0},
        {"large.dat", 3, false, EFBIG},
        {"folder.dat", SIZE_MAX, false, EISDIR},
        {"locked.dat", SIZE_MAX, false, EACCES},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        if (r.error == EACCES && !permissionsHold)
            continue;
        std::map<std::string, std::string> map = {{"keep", "me"}};
        errno = 0;
        EXPECT_EQ(readStringMapFromFile(path(r.name).c_str(), map, r.limit), r.read);
        if (!r.read)
        {
            EXPECT_EQ(errno, r.error) << fileErrorText(errno);
        }
        EXPECT_EQ(map, (std::map<std::string, std::string>{{"keep", "me"}}));
    }
    if (!permissionsHold)
        GTEST_SKIP() << "a file of mode 000 can be read here (root that cannot give up its capabilities)";
}

TEST_F(FileIOTest, SettingsWriterRefusesLineFeedsAndKeepsOldFile)
{
    std::string file = path("userSettings.dat");
    ASSERT_TRUE(writeStringMapToFile(file.c_str(), {{"ui_theme", "Dark.txt"}}));
    EXPECT_FALSE(writeStringMapToFile(file.c_str(), {{"ui_theme", "a\nb"}}));
    EXPECT_FALSE(writeStringMapToFile(file.c_str(), {{"bad\nkey", "v"}}));
    EXPECT_EQ(read("userSettings.dat"), "ui_theme\nDark.txt\n");

    // A folder of that name cannot be replaced: the write fails and reports it.
    fs::create_directories(path("taken"));
    touch("taken/inside", "keep");
    EXPECT_FALSE(writeStringMapToFile(path("taken").c_str(), {{"k", "v"}}));
    EXPECT_EQ(read("taken/inside"), "keep");
}

// A name that must be new is never taken from a file that has it, not even from a link or a
// writer that got there first: of several writers racing for one name exactly one has it, whole,
// and a reader meanwhile finds no file, or an empty one (the name taken, the file not yet in
// place), or one writer's whole file. Checked in dir, which this makes.
void FileIOTest::checkNewFileRules(const std::string& dir)
{
    touch(dir + "/old.blob", "old");
    fs::create_directories(path(dir + "/elsewhere"));
    fs::create_symlink(path(dir + "/elsewhere/target"), path(dir + "/link.blob"));
    const struct { const char* name; bool written; } rows[] = {
        {"old.blob", false}, {"link.blob", false}, {"new.blob", true}, {"sub/deeper/new.blob", true}};
    for (const auto& r : rows)
    {
        errno = 0;
        EXPECT_EQ(bufferToNewFile("new", 3, path(dir + "/" + r.name).c_str(), true), r.written) << r.name;
        EXPECT_EQ(errno, r.written ? 0 : EEXIST) << r.name;
    }
    EXPECT_EQ(read(dir + "/old.blob"), "old");
    EXPECT_FALSE(fs::exists(path(dir + "/elsewhere/target")));
    EXPECT_EQ(read(dir + "/new.blob"), "new");
    EXPECT_EQ(read(dir + "/sub/deeper/new.blob"), "new");

    constexpr int kWriters = 8;
    constexpr size_t kBytes = 4096;
    const std::string race = path(dir + "/race.blob");
    std::atomic<int> ready{0}, won{0};
    std::atomic<bool> written{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            const std::string bytes(kBytes, static_cast<char>('a' + i));
            ++ready;
            while (ready.load() < kWriters)
            {
            }
            won += bufferToNewFile(bytes.data(), bytes.size(), race.c_str(), true) ? 1 : 0;
        });
    size_t partial = 0;
    std::thread reader([&] {
        while (!written.load())
        {
            const std::string got = fileToString(race.c_str());
            partial += !got.empty() && got != std::string(kBytes, got[0]);
        }
    });
    for (std::thread& t : writers)
        t.join();
    written = true;
    reader.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(partial, 0u);
    const std::string got = read(dir + "/race.blob");
    ASSERT_EQ(got.size(), kBytes);
    EXPECT_EQ(got, std::string(kBytes, got[0]));
    EXPECT_EQ(namesIn(path(dir)), (std::vector<std::string>{"elsewhere", "link.blob", "new.blob", "old.blob",
                                                             "race.blob", "sub"}));  // no temporary left behind
}

TEST_F(FileIOTest, NewFileNeverReplacesAndOneWriterWinsAName)
{
    checkNewFileRules("here");
}

// FAT and exFAT mounted through FUSE have neither a rename that refuses a taken name nor hard
// links (renameat2 fails with EINVAL, linkat with EPERM); other systems and kernels say the same
// with ENOSYS or EOPNOTSUPP. A new file is written there too, on the same terms.
TEST_F(FileIOTest, NewFileOnAFileSystemWithoutLinksKeepsTheSameTerms)
{
    const struct { int renameError; int linkError; const char* what; } rows[] = {
        {EINVAL, EPERM, "fusefat, exfat-fuse"},
        {ENOSYS, ENOSYS, "neither call known"},
        {EOPNOTSUPP, EOPNOTSUPP, "neither supported"},
    };
    int row = 0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        LinklessFileSystem linkless(r.renameError, r.linkError);
        checkNewFileRules("fs" + std::to_string(row++));
        EXPECT_GT(linkless.linksRefused(), 0);
    }
}

// Where the name is taken by creating it, a writer that takes it between the check and the
// rename wins, and the file that lost leaves nothing; any other failure of a step is the save's
// failure, told by its errno, with nothing left behind and the name free.
TEST_F(FileIOTest, NewFileWithoutLinksLosesTheNameOrFailsLeavingNothing)
{
    const std::string name = path("kick.blob");
    {
        LinklessFileSystem linkless;
        linkless.beforeLink([&] { std::ofstream(name, std::ios::binary) << "other"; });
        errno = 0;
        EXPECT_FALSE(bufferToNewFile("mine", 4, name.c_str(), true));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(read("kick.blob"), "other");
        EXPECT_EQ(namesIn(root), (std::vector<std::string>{"kick.blob"}));
    }
    fs::remove(name);
    const struct { int linkError; int renameError; int expected; } rows[] = {
        {EIO, 0, EIO},          // a link refused for another reason is no reason to go on
        {EPERM, EIO, EIO},      // the temporary cannot replace the name taken for it
        {ENOSYS, ENOSPC, ENOSPC},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.expected);
        LinklessFileSystem linkless(EINVAL, r.linkError);
        linkless.failRenames(r.renameError);
        errno = 0;
        EXPECT_FALSE(bufferToNewFile("mine", 4, name.c_str(), true));
        EXPECT_EQ(errno, r.expected);
        EXPECT_TRUE(namesIn(root).empty());
    }
}

namespace
{
// Gives the file the modification time of age seconds ago.
void setAge(const std::string& file, time_t age)
{
    const struct timespec then[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << file;
}
} // namespace

// Where a name is taken by creating it empty, a writer killed before its file replaced that
// reservation leaves an empty file under the name. Once that is older than any writer takes (the
// age after which leftover temporaries go, 600 s), a new file of that name takes it back; a
// younger one is another writer's still at work, and a file with bytes is a file. Anywhere, as a
// data folder may be copied from a FAT stick.
TEST_F(FileIOTest, AnAbandonedEmptyReservationIsTakenBackByTheNextWriterOfItsName)
{
    const struct { time_t age; const char* content; bool taken; } rows[] = {
        {0, "", false}, {590, "", false}, {610, "", true}, {86400, "", true},
        {86400, "x", false}, {610, "x", false},
    };
    for (bool linkless : {false, true})
        for (const auto& r : rows)
        {
            SCOPED_TRACE(std::to_string(r.age) + (*r.content ? " with bytes" : "") + (linkless ? " linkless" : ""));
            std::unique_ptr<LinklessFileSystem> fat(linkless ? new LinklessFileSystem : nullptr);
            touch("kick.blob", r.content);
            setAge(path("kick.blob"), r.age);
            errno = 0;
            EXPECT_EQ(bufferToNewFile("mine", 4, path("kick.blob").c_str(), true), r.taken);
            EXPECT_EQ(errno, r.taken ? 0 : EEXIST);
            EXPECT_EQ(read("kick.blob"), r.taken ? "mine" : r.content);
            EXPECT_EQ(namesIn(root), (std::vector<std::string>{"kick.blob"}));  // no temporary left
            fs::remove(path("kick.blob"));
        }
}

// The abandoned file is moved away before it goes: what another writer puts under the name
// between the check and the removal (its fresh reservation, its whole file, or bytes written into
// the old file) is what the name holds afterwards, and the writer that came to take the name
// back finds it taken.
TEST_F(FileIOTest, ANameGivenAFileWhileItIsTakenBackKeepsThatFile)
{
    const std::string name = path("kick.blob");
    const std::vector<Intrusion> rows = intrusions();
    for (bool linkless : {false, true})
        for (const auto& r : rows)
        {
            SCOPED_TRACE(std::string(r.what) + (linkless ? " linkless" : ""));
            LinklessFileSystem seam(linkless ? EINVAL : 0, linkless ? EPERM : 0);
            touch("kick.blob", "");
            setAge(name, 86400);
            struct stat before;
            bool acted = false;
            seam.beforeRename([&](const char* from, const char*) {
                if (std::string(from) == "kick.blob")
                {
                    r.act();
                    acted = true;
                }
            });
            errno = 0;
            EXPECT_FALSE(bufferToNewFile("mine", 4, name.c_str(), true));
            EXPECT_EQ(errno, EEXIST);
            EXPECT_TRUE(acted);
            EXPECT_EQ(read("kick.blob"), r.kept);
            ASSERT_EQ(::stat(name.c_str(), &before), 0);
            EXPECT_LT(::time(nullptr) - before.st_mtime, 600);  // still another's, young
            EXPECT_EQ(namesIn(root), (std::vector<std::string>{"kick.blob"}));
            fs::remove(name);
        }
}

TEST_F(FileIOTest, BufferToFileAndBack)
{
    const uint8_t bytes[] = {0, 1, 2, 255};
    std::string file = path("a/b/c/data.blob");
    EXPECT_FALSE(bufferToFile(bytes, 4, file.c_str(), false));  // no folders without createDirs
    EXPECT_TRUE(bufferToFile(bytes, 4, file.c_str(), true));
    EXPECT_EQ(fileToBuffer(file.c_str()), std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(fileToUint8(file.c_str()), std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(getFileSizeInBytes(file), 4);
    ScopedFileStream stream(file.c_str());
    EXPECT_EQ(stream.size, 4);
    EXPECT_EQ(ScopedFileStream(path("none").c_str()).size, -1);
    EXPECT_TRUE(stringToFile("hello", file.c_str()));
    EXPECT_EQ(fileToString(file.c_str()), "hello");

    EXPECT_TRUE(fileToBuffer(path("none").c_str()).empty());
    EXPECT_TRUE(fileToBuffer(root.c_str()).empty());  // a folder has no bytes
    EXPECT_TRUE(fileToUint8(root.c_str()).empty());
    EXPECT_EQ(ScopedFileStream(root.c_str()).size, -1);
    EXPECT_EQ(getFileSizeInBytes(path("none")), 0);
}

TEST_F(FileIOTest, BoundedReadsRefuseLargerFilesUnread)
{
    constexpr size_t kLimit = 1137;
    const struct
    {
        long long size;
        bool read;
    } rows[] = {{1, true}, {kLimit - 1, true}, {kLimit, true}, {kLimit + 1, false}, {1ll << 30, false}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.size);
        // Sparse: a gigabyte costs nothing to make, only to read.
        const std::string file = path("sound.blob");
        touch("sound.blob", "");
        ASSERT_EQ(::truncate(file.c_str(), r.size), 0);
        const long long before = bytesReadSoFar();
        ASSERT_GE(before, 0);
        errno = 0;
        const std::vector<uint8_t> bytes = fileToBuffer(file.c_str(), kLimit);
        EXPECT_EQ(bytes.size(), r.read ? (size_t)r.size : 0u);
        if (!r.read)
        {
            EXPECT_EQ(errno, EFBIG);
        }
        EXPECT_LE(bytesReadSoFar() - before, (long long)kLimit + 1024);
        errno = 0;
        EXPECT_EQ(fileToString(file.c_str(), kLimit).size(), r.read ? (size_t)r.size : 0u);
        if (!r.read)
        {
            EXPECT_EQ(errno, EFBIG);
        }
    }
    // Without a bound every byte is read, as before.
    touch("sound.blob", std::string(5000, 'x'));
    EXPECT_EQ(fileToBuffer(path("sound.blob").c_str()).size(), 5000u);
    EXPECT_EQ(fileToString(path("sound.blob").c_str(), SIZE_MAX), std::string(5000, 'x'));
}

namespace
{
// The id of a process that has ended.
pid_t goneProcess()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}
} // namespace

TEST_F(FileIOTest, FailedWriteKeepsTheOldFileWholeAndLeavesNothing)
{
    touch("Kelpa Sounds/kick.blob", "old sound");
    const std::vector<uint8_t> big(64 * 1024, 7);
    {
        FileSizeLimit full(4096);
        EXPECT_FALSE(bufferToFile(big.data(), big.size(), path("Kelpa Sounds/kick.blob").c_str(), true));
        EXPECT_FALSE(bufferToFile(big.data(), big.size(), path("Kelpa Sounds/new.blob").c_str(), true));
        EXPECT_FALSE(bufferToFile(big.data(), big.size(), path("Kelpa Sounds/0 User/new.blob").c_str(), true));
    }
    EXPECT_EQ(read("Kelpa Sounds/kick.blob"), "old sound");
    EXPECT_EQ(namesIn(path("Kelpa Sounds")), (std::vector<std::string>{"0 User", "kick.blob"}));
    EXPECT_TRUE(namesIn(path("Kelpa Sounds/0 User")).empty());
    // With room again the same write replaces the file whole.
    EXPECT_TRUE(bufferToFile(big.data(), big.size(), path("Kelpa Sounds/kick.blob").c_str(), true));
    EXPECT_EQ(fileToBuffer(path("Kelpa Sounds/kick.blob").c_str()), big);
    EXPECT_EQ(namesIn(path("Kelpa Sounds")), (std::vector<std::string>{"0 User", "kick.blob"}));
}

TEST_F(FileIOTest, EveryNameThatFitsCanBeWritten)
{
    const uint8_t bytes[] = {1, 2, 3};
    for (size_t length : {7, 200, 245, 249, 255})
    {
        const std::string name = std::string(length - 6, 'k') + ".kelpa";
        SCOPED_TRACE(length);
        EXPECT_TRUE(bufferToFile(bytes, 3, path(name).c_str(), false));
        EXPECT_EQ(fileToBuffer(path(name).c_str()), std::vector<uint8_t>(bytes, bytes + 3));
        EXPECT_TRUE(bufferToFile(bytes, 2, path(name).c_str(), false));  // and replaced
        EXPECT_EQ(getFileSizeInBytes(path(name)), 2);
        fs::remove(path(name));
        EXPECT_TRUE(namesIn(root).empty());
    }
}

TEST_F(FileIOTest, ReplacingKeepsLinksAndPermissions)
{
    touch("real/a.kelpa", "old");
    fs::permissions(path("real/a.kelpa"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(path("real/a.kelpa"), path("link.kelpa"));
    ASSERT_TRUE(stringToFile("new", path("link.kelpa").c_str()));
    EXPECT_TRUE(fs::is_symlink(path("link.kelpa")));
    EXPECT_EQ(read("real/a.kelpa"), "new");
    EXPECT_EQ(fs::status(path("real/a.kelpa")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

namespace
{
// Runs body in a forked child as an ordinary user and returns what it reports ("" when all is
// well). The tests run as root, whom no file mode stops: a child of root takes uid and gid 65534.
std::string asOrdinaryUser(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        std::string report;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            report = "could not become uid 65534";
        else
            report = body();
        if (::write(fds[1], report.data(), report.size()) < 0)
            _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof(buf))) > 0)
        report.append(buf, (size_t)n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (the child failed)";
    return report;
}
} // namespace

// The rename that replaces a file ignores the file's mode: a save over a file the user may not
// write (made read-only, or someone else's) must fail as opening it for writing would, and leave
// it as it was.
TEST_F(FileIOTest, SavingOverAFileTheUserMayNotWriteFailsAndKeepsIt)
{
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);  // the folder is the user's to write in
    touch("theirs.kelpa", "theirs");             // made by this process: root's, when it is root
    const bool othersFile = ::geteuid() == 0;
    const std::string report = asOrdinaryUser([&] {
        std::string failures;
        for (const auto& [name, mode] : {std::pair{"read-only.kelpa", 0444}, std::pair{"writable.kelpa", 0644}})
        {
            touch(name, "old");
            ::chmod(path(name).c_str(), (mode_t)mode);
        }
        const struct
        {
            const char* name;
            bool mayWrite;
            const char* old;
        } rows[] = {{"read-only.kelpa", false, "old"},
                    {"writable.kelpa", true, "old"},
                    {"theirs.kelpa", !othersFile, "theirs"},
                    {"new.kelpa", true, ""}};
        for (const auto& r : rows)
        {
            const std::string name = r.name;
            // The fixture itself: what may be written is what opens for writing.
            const int fd = ::open(path(name).c_str(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
            if (name != "new.kelpa" && (fd >= 0) != r.mayWrite)
                failures += name + ": the fixture is wrong; ";
            errno = 0;
            const bool saved = stringToFile("new", path(name).c_str());
            const int error = errno;
            if (saved != r.mayWrite)
                failures += name + (saved ? ": replaced; " : ": not saved; ");
            if (!r.mayWrite && error != EACCES)
                failures += name + ": " + fileErrorText(error) + "; ";
            const std::string now = read(name);
            if (now != (r.mayWrite ? "new" : r.old))
                failures += name + " holds \"" + now + "\"; ";
        }
        if (namesIn(root) != std::vector<std::string>{"new.kelpa", "read-only.kelpa", "theirs.kelpa", "writable.kelpa"})
            failures += "something was left beside them; ";
        return failures;
    });
    EXPECT_EQ(report, "");
}

// A folder drop may be deeper than the open-file limit allows one descriptor per level.
TEST_F(FileIOTest, DeepTreesAreWalkedWithFewDescriptors)
{
    std::string deep;
    for (int i = 0; i < 990; ++i)
        deep += "d/";
    std::vector<std::string> expected = {"top.wav", "d/d/mid.wav", deep + "bottom.wav"};
    for (int i = 0; i < 8; ++i)
        expected.push_back("d/s" + std::to_string(i) + ".wav");  // beside the deep folder, before or after it
    for (const std::string& rel : expected)
        touch(rel);
    std::sort(expected.begin(), expected.end());
    const pid_t child = ::fork();
    if (child == 0)
    {
        const rlimit few = {32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            _exit(3);
        std::vector<std::string> whole = getFilesInDir(root, ListOptions());
        std::sort(whole.begin(), whole.end());
        FolderWalk walk(root + "/", ListOptions());
        std::vector<std::string> stepped;
        for (size_t left = 3; !walk.step(left, stepped); left = 3)
        {
        }
        std::sort(stepped.begin(), stepped.end());
        _exit(whole != expected ? 1 : stepped != expected ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the listing, 2: the walk in steps missed files";
}

// A temporary goes only when no writer holds its lock and it is too old to be a save in progress;
// its maker's process id says nothing when the writer runs in another PID namespace (a sandboxed
// host), where a live writer's id is unknown here.
TEST_F(FileIOTest, StaleTemporariesAreRemovedLiveWritersKept)
{
    const std::string gone = std::to_string(goneProcess());
    struct Case
    {
        std::string name;
        long ageSeconds;
        bool locked;
        bool kept;
    };
    const Case cases[] = {
        {".kelpa-" + gone + "-1.tmp", 7200, false, false},
        {".kelpa-" + gone + "-2.tmp", 610, false, false},
        {".kelpa-" + gone + "-3.tmp", 590, false, true},  // may be a writer that has not locked yet
        {".kelpa-" + gone + "-4.tmp", 0, false, true},
        {".kelpa-" + gone + "-5.tmp", 7200, true, true},  // a live writer in another namespace
        {".kelpa-" + gone + "-6.tmp", 0, true, true},
        {".kelpa-" + std::to_string(getppid()) + "-1.tmp", 0, false, true},
        {".kelpa-" + std::to_string(getpid()) + "-999999.tmp", 0, false, true},
        {".kelpa-notes.tmp", 7200, false, true},
        {".kelpa--1.tmp", 7200, false, true},
        {"kelpa-1-1.tmp", 7200, false, true},
        {".kelpa-1x-1.tmp", 7200, false, true},
    };
    std::vector<int> writers;
    std::vector<std::string> expected = {"My Kit.kelpa"};
    for (const Case& c : cases)
    {
        touch("Presets/" + c.name);
        const timespec times[2] = {{time(nullptr) - c.ageSeconds, 0}, {time(nullptr) - c.ageSeconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path("Presets/" + c.name).c_str(), times, 0), 0);
        if (c.locked)
        {
            writers.push_back(open(path("Presets/" + c.name).c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(flock(writers.back(), LOCK_EX), 0);
        }
        if (c.kept)
            expected.push_back(c.name);
    }
    ASSERT_TRUE(stringToFile("kit", path("Presets/My Kit.kelpa").c_str()));
    for (int fd : writers)
        close(fd);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(path("Presets")), expected);
}

namespace
{
// Clocks of FAT mounts through FUSE: fusefat dates files by its time zone, so that the times it
// gives read that many seconds off the host's (exfat-fuse dates rightly).
const struct { long offset; const char* zone; } kMountClocks[] = {
    {0, "UTC"}, {-3600, "Europe/Berlin"}, {-32400, "Asia/Tokyo"}, {18000, "America/New_York"}};
} // namespace

// Every age is judged by the data folder's own clock, whatever its offset from the host's: an
// empty reservation is taken back once it is 600 s old there and never before, and a temporary
// nobody holds goes only once it is that old there (a live writer's, in the moment before it
// locks, stays).
TEST_F(FileIOTest, AgesAreJudgedByTheDataFoldersOwnClock)
{
    const std::string gone = std::to_string(goneProcess());
    for (const auto& clock : kMountClocks)
    {
        SCOPED_TRACE(clock.zone);
        LinklessFileSystem fat;
        fat.clockOffset(clock.offset);
        const struct { time_t age; bool gone; } rows[] = {{0, false}, {590, false}, {610, true}, {86400, true}};
        std::vector<std::string> kept = {"My Kit.kelpa"};
        for (const auto& r : rows)
        {
            SCOPED_TRACE(r.age);
            touch("Sounds/kick.blob", "");
            setAge(path("Sounds/kick.blob"), r.age);
            errno = 0;
            EXPECT_EQ(bufferToNewFile("mine", 4, path("Sounds/kick.blob").c_str(), true), r.gone);
            EXPECT_EQ(errno, r.gone ? 0 : EEXIST);
            EXPECT_EQ(read("Sounds/kick.blob"), r.gone ? "mine" : "");
            EXPECT_EQ(namesIn(path("Sounds")), (std::vector<std::string>{"kick.blob"}));
            fs::remove(path("Sounds/kick.blob"));

            const std::string temporary = ".kelpa-" + gone + "-" + std::to_string(r.age) + ".tmp";
            touch("Presets/" + temporary);
            setAge(path("Presets/" + temporary), r.age);
            if (!r.gone)
                kept.push_back(temporary);
        }
        ASSERT_TRUE(stringToFile("kit", path("Presets/My Kit.kelpa").c_str()));
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(namesIn(path("Presets")), kept);
        fs::remove_all(path("Presets"));
    }
}

// Writers racing for the first free name of their sound ("kick", "kick 2", ...) on a FAT mount
// through FUSE, whose clock may be hours off the host's and whose rename over a file is two steps
// (the name is free between them): none fails, no name is told to two, every name told holds its
// writer's bytes, and nothing else is left.
TEST_F(FileIOTest, RacingWritersOfNewNamesOnAFatMountNeitherFailNorShare)
{
    constexpr int kWriters = 8;
    constexpr int kRounds = 6;
    int clockIndex = 0;
    for (const auto& clock : kMountClocks)
    {
        SCOPED_TRACE(clock.zone);
        LinklessFileSystem fat;
        fat.clockOffset(clock.offset);
        fat.renameInTwoSteps(true);
        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE(round);
            const std::string dir = path(std::to_string(clockIndex) + "-" + std::to_string(round));
            fs::create_directories(dir);
            std::vector<std::string> told(kWriters);
            std::vector<int> errors(kWriters, 0);
            std::atomic<int> ready{0};
            std::vector<std::thread> writers;
            for (int i = 0; i < kWriters; ++i)
                writers.emplace_back([&, i] {
                    const std::string bytes(1000 + i, static_cast<char>('a' + i));
                    ++ready;
                    while (ready.load() < kWriters)
                    {
                    }
                    for (int n = 1; n <= kWriters + 1; ++n)
                    {
                        const std::string name = n == 1 ? "kick" : "kick " + std::to_string(n);
                        const std::string file = dir + "/" + name + ".blob";
                        errno = 0;
                        if (fileToString(file.c_str()) == bytes || bufferToNewFile(bytes.data(), bytes.size(),
                                                                                   file.c_str(), true))
                        {
                            told[i] = name;
                            return;
                        }
                        if (errno != EEXIST)
                            break;
                    }
                    errors[i] = errno;
                });
            for (std::thread& t : writers)
                t.join();
            std::set<std::string> names;
            for (int i = 0; i < kWriters; ++i)
            {
                EXPECT_EQ(errors[i], 0) << "writer " << i << ": " << fileErrorText(errors[i]);
                if (told[i].empty())
                    continue;
                EXPECT_TRUE(names.insert(told[i]).second) << told[i] << " told twice";
                EXPECT_EQ(fileToString((dir + "/" + told[i] + ".blob").c_str()),
                          std::string(1000 + i, static_cast<char>('a' + i)))
                    << told[i];
            }
            EXPECT_EQ(namesIn(dir).size(), static_cast<size_t>(kWriters));  // no temporary, nothing lost
        }
        ++clockIndex;
    }
}

// Taking back an abandoned reservation moves it aside first; what is moved aside and holds bytes
// (someone wrote into the empty file meanwhile) is somebody's file and is never deleted, even
// when the name was taken again before it could go back.
TEST_F(FileIOTest, AFileMovedAsideWithBytesIsNeverDeleted)
{
    LinklessFileSystem fat;
    const std::string name = path("kick.blob");
    touch("kick.blob", "");
    setAge(name, 86400);
    fat.beforeRename([&](const char* from, const char*) {
        if (std::string(from) == "kick.blob")
            std::ofstream(name, std::ios::binary | std::ios::app) << "written into it";
    });
    // The name is taken again while the moved file is on its way back.
    fat.beforeLink([&] {
        if (!fs::exists(name))
            touch("kick.blob", "another's");
    });
    errno = 0;
    EXPECT_FALSE(bufferToNewFile("mine", 4, name.c_str(), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read("kick.blob"), "another's");
    std::vector<std::string> contents;
    for (const std::string& n : namesIn(root))
        contents.push_back(read(n));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"another's", "written into it"}));
}

// Where the name is taken by creating it (FAT, exFAT) and the rename of the whole file over that
// reservation then fails, the name is given back only while it still holds the very empty file
// made for it: another's file under the name, or bytes another wrote into it, stay.
TEST_F(FileIOTest, AFailedRenameWithoutLinksLeavesAnothersFileUnderTheName)
{
    const std::string name = path("kick.blob");
    const std::vector<Intrusion> rows = intrusions();
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        LinklessFileSystem fat;
        fat.failRenames(EIO);
        bool acted = false;
        fat.beforeRename([&](const char*, const char* to) {
            if (std::string(to) == "kick.blob")
            {
                r.act();
                acted = true;
            }
        });
        errno = 0;
        EXPECT_FALSE(bufferToNewFile("mine", 4, name.c_str(), true));
        EXPECT_EQ(errno, EIO);
        EXPECT_TRUE(acted);
        EXPECT_TRUE(fs::exists(name));
        EXPECT_EQ(read("kick.blob"), r.kept);
        EXPECT_EQ(namesIn(root), (std::vector<std::string>{"kick.blob"}));
        fs::remove(name);
    }
}

namespace
{
// Another writer in a folder's turn: an open description of the folder of its own, holding the
// lock until it ends (a process stopped in its turn, or a writer between its steps).
struct TurnHolder
{
    explicit TurnHolder(const std::string& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~TurnHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;
    int fd;
    bool held = false;
};

// A verdict of a try as one letter: N named, T taken, W waiting, S stuck, F failed.
char letter(NewName result)
{
    switch (result)
    {
    case NewName::kNamed: return 'N';
    case NewName::kTaken: return 'T';
    case NewName::kWaiting: return 'W';
    case NewName::kStuck: return 'S';
    case NewName::kFailed: return 'F';
    }
    return '?';
}

// Our temporaries in folder.
std::vector<std::string> temporariesIn(const std::string& folder)
{
    std::vector<std::string> temps;
    for (const std::string& n : namesIn(folder))
        if (n.rfind(".kelpa-", 0) == 0)
            temps.push_back(n);
    return temps;
}
} // namespace

// A writer gives up a new name only when the turn's holder has kept it, with nothing changing in
// the folder, for the whole bound (1 s) between its tries; a change of the folder's names (a file
// named, gone, renamed, a name given another file) starts the bound anew, a waiting writer's
// temporary does not. Once the holder lets go the file is named. Time is the caller's clock.
TEST_F(FileIOTest, ATurnIsGivenUpOnlyWhenItsHolderKeepsItOverAnUnchangedFolder)
{
    // The tries, and what the holder does just before the third: the bound is 1 s.
    const double tries[] = {0.0, 0.5, 0.75, 0.875, 1.0, 1.625, 1.75};
    const std::string gone = std::to_string(goneProcess());
    struct Case
    {
        const char* what;
        std::function<void(const std::string& dir)> act;
        const char* verdicts;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, "WWWWSSS"},
        {"a waiting writer's temporary appears",
         [&](const std::string& dir) { std::ofstream(dir + "/.kelpa-" + gone + "-7.tmp") << "x"; }, "WWWWSSS"},
        {"the folder dated anew",
         [](const std::string& dir) { ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), nullptr, 0), 0); }, "WWWWSSS"},
        {"a file named", [](const std::string& dir) { std::ofstream(dir + "/snare.blob") << "x"; }, "WWWWWWS"},
        {"a file gone", [](const std::string& dir) { fs::remove(dir + "/old.blob"); }, "WWWWWWS"},
        {"a file renamed", [](const std::string& dir) { fs::rename(dir + "/old.blob", dir + "/older.blob"); },
         "WWWWWWS"},
        {"a name given another file",
         [](const std::string& dir) {
             std::ofstream(dir + "/side") << "y";
             // The old file is held, so that the new one cannot reuse its number.
             const int old = ::open((dir + "/old.blob").c_str(), O_RDONLY | O_CLOEXEC);
             fs::rename(dir + "/side", dir + "/old.blob");
             ::close(old);
         },
         "WWWWWWS"},
    };
    int row = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string dir = path("Sounds" + std::to_string(row++));
        touch(fs::path(dir).filename().string() + "/old.blob", "old");
        const std::string name = dir + "/kick.blob";
        std::string verdicts;
        {
            NewFile file("mine", 4, true);
            TurnWatch watch;
            TurnHolder holder(dir);
            ASSERT_TRUE(holder.held);
            for (size_t i = 0; i < std::size(tries); ++i)
            {
                if (i == 2)
                    c.act(dir);
                verdicts += letter(file.tryName(name, watch, tries[i]));
            }
            EXPECT_EQ(verdicts, c.verdicts);
            EXPECT_FALSE(fs::exists(name));
            ::close(holder.fd);
            holder.fd = -1;
            EXPECT_EQ(letter(file.tryName(name, watch, 10.0)), 'N');
        }
        EXPECT_EQ(fileToString(name.c_str()), "mine");
        for (const std::string& t : temporariesIn(dir))
            EXPECT_NE(t.rfind(".kelpa-" + std::to_string(::getpid()) + "-", 0), 0u) << t;
    }
}

// Writers that take the turn one after another, each naming a file, keep a waiting writer from
// its name as long as they go on (here 4 s of its clock, the turn held at every try), and it
// never gives up; it is named once they stop.
TEST_F(FileIOTest, ATurnThatMovesOnNeverRefusesAWaitingWriter)
{
    fs::create_directories(path("Sounds"));
    NewFile file("mine", 4, true);
    TurnWatch watch;
    std::string verdicts;
    for (int step = 0; step <= 32; ++step)
    {
        // The next writer has the turn and names its file in it, then lets the turn go.
        TurnHolder holder(path("Sounds"));
        ASSERT_TRUE(holder.held);
        verdicts += letter(file.tryName(path("Sounds/kick.blob"), watch, step * 0.125));
        touch("Sounds/hit " + std::to_string(step) + ".blob");
    }
    EXPECT_EQ(verdicts, std::string(33, 'W'));
    EXPECT_EQ(letter(file.tryName(path("Sounds/kick.blob"), watch, 4.25)), 'N');
    EXPECT_EQ(read("Sounds/kick.blob"), "mine");
}

namespace
{
// A process of its own that takes the folder's turn (waiting for it) and keeps it until told. With
// everyCpu it locks a file instead, shared, once from each CPU it may run on: Linux lists the locks
// CPU by CPU, the newest of each first, so that its locks come before every older one.
struct HolderProcess
{
    explicit HolderProcess(const std::string& folder, bool everyCpu = false)
    {
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // Only the parent's end of each pipe stays with the parent, so that its end is seen.
            ::close(up[0]);
            ::close(down[1]);
            char c = '1';
            cpu_set_t cpus;
            if (!everyCpu)
            {
                const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
            }
            else if (::sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
                c = '0';
            for (int cpu = 0; everyCpu && c == '1' && cpu < CPU_SETSIZE; ++cpu)
            {
                if (!CPU_ISSET(cpu, &cpus))
                    continue;
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
                if (::sched_setaffinity(0, sizeof(one), &one) != 0 || fd < 0 || ::flock(fd, LOCK_SH) != 0)
                    c = '0';
            }
            if (::write(up[1], &c, 1) != 1)
                ::_exit(1);
            ::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        told = down[1];
        char c = 0;
        held = pid > 0 && ::read(up[0], &c, 1) == 1 && c == '1';
        ::close(up[0]);
    }
    // Lets the turn go and ends.
    ~HolderProcess()
    {
        if (told >= 0)
            ::close(told);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    int told = -1;
    bool held = false;
};

// Whether /proc/locks names pid as a holder of a flock.
bool systemTellsHolder(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find(" FLOCK ") != std::string::npos && line.find("-> ") == std::string::npos &&
            line.find(" " + std::to_string(pid) + " ") != std::string::npos)
            return true;
    return false;
}
} // namespace

// Where the system tells who holds the turn, another holder is progress: a writer stopped in its
// turn after another has let it go is given its own whole bound, though the folder is unchanged.
// Another file's lock changing holder is none.
TEST_F(FileIOTest, AnotherHolderOfTheTurnStartsTheBoundAnew)
{
    fs::create_directories(path("Sounds"));
    touch("other");
    const struct
    {
        const char* what;
        bool another;
        bool otherFile; // another file on the same device is locked from the second try on, by
                        // another process from the third
        const char* verdicts;
    } rows[] = {{"the same holder", false, false, "WWSSS"},
                {"another holder", true, false, "WWWWS"},
                {"the same holder, another file's holder changing", false, true, "WWSSS"}};
    const double tries[] = {0.0, 0.75, 1.0, 1.875, 2.0};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        NewFile file("mine", 4, true);
        TurnWatch watch;
        auto holder = std::make_unique<HolderProcess>(path("Sounds"));
        ASSERT_TRUE(holder->held);
        if (!systemTellsHolder(holder->pid))
            GTEST_SKIP() << "this system does not tell who holds a flock";
        std::unique_ptr<HolderProcess> other;
        std::string verdicts;
        for (size_t i = 0; i < std::size(tries); ++i)
        {
            if (i == 2 && r.another)
            {
                holder.reset();
                holder = std::make_unique<HolderProcess>(path("Sounds"));
                ASSERT_TRUE(holder->held);
            }
            // Taken after the writer's temporary is locked (at its first try), the other file's
            // locks are listed before the turn's and the temporary's.
            if ((i == 1 || i == 2) && r.otherFile)
            {
                other.reset();
                other = std::make_unique<HolderProcess>(path("other"), true);
                ASSERT_TRUE(other->held);
            }
            verdicts += letter(file.tryName(path("Sounds/kick.blob"), watch, tries[i]));
        }
        EXPECT_EQ(verdicts, r.verdicts);
    }
}

// A file waiting for its turn is written once, to one temporary held locked (a clean-up elsewhere
// leaves it alone), which waits for later tries and other names and goes however the wait ends;
// a name taken meanwhile leaves it for the next name.
TEST_F(FileIOTest, AWaitingFileIsWrittenOnceHeldLockedAndGoesWithItsWriter)
{
    fs::create_directories(path("Sounds"));
    const std::string name = path("Sounds/kick.blob");
    const struct
    {
        const char* how;
        bool letGo;         // the holder lets go before the last try
        bool takenMeanwhile; // another file takes the name before the last try
        const char* last;   // the last try's verdict
    } rows[] = {
        {"given up while waiting", false, false, ""},
        {"judged stuck", false, false, "S"},
        {"named", true, false, "N"},
        {"its name taken meanwhile", true, true, "T"},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.how);
        {
            auto holder = std::make_unique<TurnHolder>(path("Sounds"));
            ASSERT_TRUE(holder->held);
            NewFile file("mine", 4, true);
            TurnWatch watch;
            ASSERT_EQ(letter(file.tryName(name, watch, 0.0)), 'W');
            const std::vector<std::string> temps = temporariesIn(path("Sounds"));
            ASSERT_EQ(temps, (std::vector<std::string>{file.temporary()}));
            struct stat first;
            ASSERT_EQ(::stat(path("Sounds/" + temps[0]).c_str(), &first), 0);
            EXPECT_EQ(read("Sounds/" + temps[0]), "mine");
            const int other = ::open(path("Sounds/" + temps[0]).c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
            ::close(other);
            ASSERT_EQ(letter(file.tryName(name, watch, 0.5)), 'W');
            struct stat again;
            ASSERT_EQ(temporariesIn(path("Sounds")), temps);
            ASSERT_EQ(::stat(path("Sounds/" + temps[0]).c_str(), &again), 0);
            EXPECT_EQ(again.st_ino, first.st_ino);
            EXPECT_EQ(again.st_mtim.tv_sec, first.st_mtim.tv_sec);
            EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
            if (r.letGo)
                holder.reset();
            if (r.takenMeanwhile)
                touch("Sounds/kick.blob", "another's");
            if (*r.last)
            {
                EXPECT_EQ(letter(file.tryName(name, watch, 1.5)), r.last[0]);
            }
            if (r.takenMeanwhile)
            {
                EXPECT_EQ(temporariesIn(path("Sounds")), temps);
            }
        }
        EXPECT_EQ(temporariesIn(path("Sounds")), std::vector<std::string>());
        EXPECT_EQ(fs::exists(name), r.letGo);
        fs::remove(name);
    }
}

// Where the folder cannot be locked at all (the lock refused, not taken), writers of new names go
// on as they did before turns, at the first try, keeping their terms: a name taken stays taken.
TEST_F(FileIOTest, AFolderThatCannotBeLockedStillTakesNewNames)
{
    for (const int error : {ENOLCK, EINVAL, EOPNOTSUPP, EBADF})
    {
        SCOPED_TRACE(fileErrorText(error));
        fs::create_directories(path("Sounds"));
        LinklessFileSystem mount(0, 0);
        mount.refuseFolderLocks(error);
        {
            NewFile file("mine", 4, true);
            TurnWatch watch;
            ASSERT_EQ(letter(file.tryName(path("Sounds/kick.blob"), watch, 0.0)), 'N');
            EXPECT_EQ(mount.folderLocksTried(), 1);
        }
        EXPECT_EQ(read("Sounds/kick.blob"), "mine");
        EXPECT_TRUE(bufferToNewFile("more", 4, path("Sounds/snare.blob").c_str(), true));
        EXPECT_EQ(read("Sounds/snare.blob"), "more");
        errno = 0;
        EXPECT_FALSE(bufferToNewFile("again", 5, path("Sounds/snare.blob").c_str(), true));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(namesIn(path("Sounds")), (std::vector<std::string>{"kick.blob", "snare.blob"}));
        fs::remove_all(path("Sounds"));
    }
}

TEST_F(FileIOTest, FileTypes)
{
    touch("f.txt");
    EXPECT_EQ(getFileTypeFromPath(root), 2);
    EXPECT_EQ(getFileTypeFromPath(path("f.txt")), 1);
    EXPECT_EQ(getFileTypeFromPath(path("nothing")), 0);
    EXPECT_TRUE(fileExists(root));
    EXPECT_TRUE(fileExists(path("f.txt")));
    EXPECT_FALSE(fileExists(path("nothing")));
}

// A FIFO, named like any file the user may point at, must never hold a reader in its open (it
// waits for a writer that never comes); a device is no file either.
TEST_F(FileIOTest, ReadersTakeOnlyRegularFilesAndNeverWaitOnAFifo)
{
    const std::string fifo = path("theme.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Reader
    {
        const char* name;
        std::function<bool(const std::string&)> readsAsMissing;
    };
    const Reader readers[] = {
        {"fileExists", [](const std::string& p) { return !fileExists(p); }},
        {"getFileTypeFromPath", [](const std::string& p) { return getFileTypeFromPath(p) == 0; }},
        {"getFileSizeInBytes", [](const std::string& p) { return getFileSizeInBytes(p) == 0; }},
        {"openRegularFile", [](const std::string& p) { return openRegularFile(p.c_str()) == -1; }},
        {"fileToBuffer", [](const std::string& p) { return fileToBuffer(p.c_str()).empty(); }},
        {"fileToString", [](const std::string& p) { return fileToString(p.c_str()).empty(); }},
        {"fileToUint8", [](const std::string& p) { return fileToUint8(p.c_str()).empty(); }},
        {"ScopedFileStream", [](const std::string& p) { return ScopedFileStream(p.c_str()).size == -1; }},
        {"readStringMapFromFile",
         [](const std::string& p) {
             std::map<std::string, std::string> map;
             readStringMapFromFile(p.c_str(), map);
             return map.empty();
         }},
    };
    for (const Reader& r : readers)
    {
        bool missing = false;
        EXPECT_TRUE(fifotest::returnsWithoutWaiting(fifo, [&] { missing = r.readsAsMissing(fifo); })) << r.name;
        EXPECT_TRUE(missing) << r.name << " on a FIFO";
        EXPECT_TRUE(r.readsAsMissing("/dev/null")) << r.name << " on a device";
    }
    // A regular file is still read, through the same descriptor the check was made on.
    touch("f.txt", "abc");
    const int fd = openRegularFile(path("f.txt").c_str());
    ASSERT_GE(fd, 0);
    char bytes[4] = {};
    EXPECT_EQ(::read(fd, bytes, 4), 3);
    ::close(fd);
    EXPECT_EQ(ScopedFileStream(path("f.txt").c_str()).size, 3);
    EXPECT_EQ(fileToUint8(path("f.txt").c_str()), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(FileIOTest, CreateDirForPath)
{
    EXPECT_TRUE(createDirForPath(path("a/b/c/file.txt")));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_FALSE(fs::exists(path("a/b/c/file.txt")));
    EXPECT_TRUE(createDirForPath(path("a/b/c/file.txt")));  // all there already

    touch("x/b", "file, not folder");
    EXPECT_FALSE(createDirForPath(path("x/b/c/file.txt")));
    EXPECT_FALSE(fs::exists(path("x/b/c")));

    // A bare file name needs no folder; none named like the file appears.
    fs::path cwd = fs::current_path();
    fs::current_path(root);
    EXPECT_TRUE(createDirForPath("lonely.txt"));
    EXPECT_FALSE(fs::exists(path("lonely.txt")));
    fs::current_path(cwd);
    EXPECT_TRUE(createDirForPath("/x"));
}

TEST_F(FileIOTest, FilesInDirRecursiveRelativeSkipsHidden)
{
    touch("x.blob");
    touch(".DS_Store");
    touch("sub/y.blob");
    touch("sub/.hidden/z.blob");
    touch("sub/deeper/w.blob");
    std::vector<std::string> files = getFilesInDir(root, ListOptions());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"sub/deeper/w.blob", "sub/y.blob", "x.blob"}));
    std::vector<std::string> slash = getFilesInDir(root + "/", ListOptions());
    EXPECT_EQ(slash.size(), 3u);

    ListOptions shallow;
    shallow.maxDepth = 1;
    files = getFilesInDir(root, shallow);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"sub/y.blob", "x.blob"}));
    EXPECT_TRUE(getFilesInDir(path("missing"), ListOptions()).empty());
}

TEST_F(FileIOTest, FilesInDirSurvivesLinkLoops)
{
    touch("kit/a.blob");
    fs::create_directory_symlink(path("kit"), path("kit/self"));
    fs::create_directory_symlink(root, path("kit/up"));
    fs::create_directory_symlink(path("kit"), path("alias"));
    std::vector<std::string> files = getFilesInDir(root, ListOptions());
    // The linked folder is listed once, through whichever way in the scan meets first, and never
    // through a loop.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == "alias/a.blob" || files[0] == "kit/a.blob") << files[0];
}

TEST_F(FileIOTest, ConvergingFolderLinksDoNotMultiplyTheListing)
{
    // Ten levels, each linking twice to the next: 1024 ways down to one file.
    constexpr int kLevels = 10;
    touch("L" + std::to_string(kLevels) + "/end.blob");
    for (int i = 0; i < kLevels; ++i)
    {
        fs::create_directories(path("L" + std::to_string(i)));
        for (const char* link : {"a", "b"})
            fs::create_directory_symlink(path("L" + std::to_string(i + 1)), path("L" + std::to_string(i) + "/" + link));
    }
    std::vector<std::string> files = getFilesInDir(path("L0"), ListOptions());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size(), 2u * kLevels + 8u) << files[0];
    EXPECT_EQ(files[0].substr(2u * kLevels), "end.blob");
}

TEST_F(FileIOTest, FolderWalkInStepsListsWhatTheWholeListingDoes)
{
    for (int i = 0; i < 40; ++i)
        touch("d" + std::to_string(i % 3) + "/s" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".wav");
    touch("top.wav");
    touch(".hidden/x.wav");
    fs::create_directory_symlink(path("d1"), path("d0/s0/link"));
    const std::vector<std::string> whole = getFilesInDir(root, ListOptions());
    EXPECT_EQ(whole.size(), 41u);
    for (size_t budget : {1u, 2u, 7u})
    {
        FolderWalk walk(root + "/", ListOptions());
        std::vector<std::string> stepped;
        size_t steps = 0;
        for (;;)
        {
            size_t left = budget;
            if (walk.step(left, stepped))
                break;
            EXPECT_EQ(left, 0u);  // a step that is not the last spends all it was given
            ++steps;
            ASSERT_LT(steps, 1000u);
        }
        EXPECT_TRUE(walk.done());
        EXPECT_EQ(stepped, whole) << "budget " << budget;
        EXPECT_GT(steps, 41u / budget / 2) << "budget " << budget;
    }
}

// A step reads no more folder entries than its budget, also where the walk goes deeper in the
// middle of a huge folder (whose rest must be read before it is closed), so no step holds the UI
// thread for the size of a folder; every entry is still read once.
// A folder the walk cannot open is named, so that a drop can say which files it could not see;
// the walk goes on with the rest.
TEST_F(FileIOTest, FolderWalkNamesTheFoldersItCannotOpen)
{
    touch("kit/a.wav");
    touch("kit/locked/b.wav");
    touch("kit/deeper/c.wav");
    touch("kit/deeper/locked/d.wav");
    const ModeZero locked({path("kit/locked"), path("kit/deeper/locked")});
    ASSERT_TRUE(locked.made);
    WithoutReadOverride noOverride;
    if (!readRefused(locked.paths[0].c_str()))
        GTEST_SKIP() << "a folder of mode 000 can be read here (root that cannot give up its capabilities)";

    FolderWalk walk(path("kit/"), ListOptions());
    std::vector<std::string> files;
    size_t unlimited = SIZE_MAX;
    EXPECT_TRUE(walk.step(unlimited, files));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.wav", "deeper/c.wav"}));
    std::vector<std::string> unreadable = walk.unreadable;
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(unreadable, (std::vector<std::string>{"deeper/locked", "locked"}));

    FolderWalk top(path("kit/locked/"), ListOptions());
    EXPECT_EQ(top.unreadable, (std::vector<std::string>{""}));
    FolderWalk prefixed(path("kit/"), ListOptions(), "locked/");
    EXPECT_EQ(prefixed.unreadable, (std::vector<std::string>{"locked"}));
}

// A walk in steps names each folder it cannot open once, in whichever step meets it, at every
// depth: together the steps name what one whole walk names. Named pipes, sockets and links that
// lead nowhere are named the same way and listed as no file.
TEST_F(FileIOTest, FolderWalkInStepsNamesWhatItCannotOpenOnce)
{
    for (int i = 0; i < 300; ++i)
        touch("kit/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".wav");
    const std::vector<std::string> lockedNames = {"l0", "d1/l1", "d3/deep/l2", "d4/deep/deeper/l3"};
    std::vector<std::string> lockedPaths;
    for (const std::string& l : lockedNames)
    {
        touch("kit/" + l + "/x.wav");
        lockedPaths.push_back(path("kit/" + l));
    }
    ASSERT_EQ(::mkfifo(path("kit/d2/pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(path("nowhere"), path("kit/d0/gone.wav"));
    const ModeZero locked(lockedPaths);
    ASSERT_TRUE(locked.made);
    WithoutReadOverride noOverride;
    const bool permissionsHold = readRefused(lockedPaths[0].c_str());
    std::vector<std::string> expected = {"d2/pipe.wav", "d0/gone.wav"};
    if (permissionsHold)
        expected.insert(expected.end(), lockedNames.begin(), lockedNames.end());
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> whole = getFilesInDir(path("kit"), ListOptions());
    EXPECT_EQ(whole.size(), 300u + (permissionsHold ? 0u : 4u));
    for (size_t budget : {size_t{1}, size_t{7}, size_t{64}, SIZE_MAX})
    {
        FolderWalk walk(path("kit/"), ListOptions());
        std::vector<std::string> files, named;
        size_t steps = 0;
        for (bool done = false; !done && steps < 100000; ++steps)
        {
            size_t left = budget;
            done = walk.step(left, files);
            named.insert(named.end(), walk.unreadable.begin(), walk.unreadable.end());
            walk.unreadable.clear();
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, expected) << "budget " << budget;
        EXPECT_EQ(files, whole) << "budget " << budget;
    }
    if (!permissionsHold)
        GTEST_SKIP() << "a folder of mode 000 can be read here (root that cannot give up its capabilities)";
}

// A link that leads back to the walked folder or above it (`up -> ..`, `top -> ../../..`, an
// absolute one to the folder above) is not followed: it would list the whole tree around the
// folder (a drop of one folder analysed every sound of the disk above it). Reached through a link
// to the folder, the folders above are those of the folder itself and those the path names. A link
// to a folder elsewhere, and one to a folder inside, are followed as before, each folder listed
// once.
TEST_F(FileIOTest, FolderWalkFollowsNoLinkBackToTheFolderOrAbove)
{
    for (const char* rel : {"x.wav", "a/y.wav", "a/b/z.wav", "a/b/kit/k.wav", "a/b/kit/deep/d.wav", "elsewhere/e.wav"})
        touch(rel);
    for (int i = 0; i < 40; ++i)
        touch("a/many/" + std::to_string(i) + ".wav");
    fs::create_directory_symlink("..", path("a/b/kit/up"));
    fs::create_directory_symlink(".", path("a/b/kit/self"));
    fs::create_directory_symlink("../../..", path("a/b/kit/deep/top"));
    fs::create_directory_symlink(path("a"), path("a/b/kit/deep/abs"));
    fs::create_directory_symlink(path("elsewhere"), path("a/b/kit/there"));
    fs::create_directory_symlink("../deep", path("a/b/kit/deep/again"));
    const std::vector<std::string> kitFiles = {"deep/d.wav", "k.wav", "there/e.wav"};
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(getFilesInDir(path("a/b/kit"), ListOptions())), kitFiles);
    for (size_t budget : {1u, 5u})
    {
        FolderWalk walk(path("a/b/kit/"), ListOptions());
        std::vector<std::string> files;
        for (size_t left = budget; !walk.step(left, files); left = budget)
        {
        }
        EXPECT_EQ(sorted(files), kitFiles) << "budget " << budget;
        EXPECT_TRUE(walk.unreadable.empty());
    }
    // Through a link to it: neither the folders above the folder itself nor those the path names
    // ("there" leads to the folder that holds the link).
    fs::create_directory_symlink(path("a/b/kit"), path("elsewhere/kitlink"));
    EXPECT_EQ(sorted(getFilesInDir(path("elsewhere/kitlink"), ListOptions())),
              (std::vector<std::string>{"deep/d.wav", "k.wav"}));
}

TEST_F(FileIOTest, FolderWalkStepReadsNoMoreThanItsBudget)
{
    constexpr int kFiles = 4000, kFolders = 20;
    for (int i = 0; i < kFiles; ++i)
        touch("many/f" + std::to_string(i));
    for (int i = 0; i < kFolders; ++i)
        touch("many/sub" + std::to_string(i) + "/x.wav");
    // Each folder's entries and its "." and "..".
    const size_t entries = (kFiles + kFolders + 2) + kFolders * 3 + 3;
    const std::vector<std::string> whole = getFilesInDir(root, ListOptions());
    ASSERT_EQ(whole.size(), size_t(kFiles + kFolders));
    for (size_t budget : {1u, 64u, 512u})
    {
        FolderWalk walk(root + "/", ListOptions());
        std::vector<std::string> stepped;
        size_t most = 0, steps = 0;
        for (bool done = false; !done && steps < 100000; ++steps)
        {
            const size_t before = walk.entriesRead;
            size_t left = budget;
            done = walk.step(left, stepped);
            most = std::max(most, walk.entriesRead - before);
        }
        EXPECT_EQ(stepped, whole) << "budget " << budget;
        EXPECT_LE(most, budget);
        EXPECT_EQ(walk.entriesRead, entries) << "budget " << budget;
    }
}

TEST_F(FileIOTest, EntriesInDirOrder)
{
    touch("banana2");
    touch("Banana");
    touch("apple");
    touch(".hidden");
    touch("Zeta/x");
    touch("alpha/x");
    touch("\xc3\xa9t\xc3\xa9");  // bytes above 127 sort before ASCII
    std::vector<FileEntry> entries = getEntriesInDir(root, ListOptions());
    std::vector<std::string> names;
    for (const FileEntry& e : entries)
        names.push_back(e.name + (e.isDir ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"alpha/", "Zeta/", "\xc3\xa9t\xc3\xa9", "apple", "Banana", "banana2"}));

    ListOptions raw;
    raw.skipHidden = 0;
    raw.sortEntries = 0;
    EXPECT_EQ(getEntriesInDir(root, raw).size(), 9u);  // with ".", ".." and ".hidden"
    EXPECT_TRUE(getEntriesInDir(path("missing"), ListOptions()).empty());
}

TEST_F(FileIOTest, EntriesArePrecomposed)
{
    touch("Cafe\xcc\x81.blob");  // 'e' + combining acute
    std::vector<FileEntry> entries = getEntriesInDir(root, ListOptions());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Caf\xc3\xa9.blob");
}

TEST(FileIO, PrecomposeFilename)
{
    EXPECT_EQ(precomposeFilename("A\xcc\x8a"), "\xc3\x85");
    EXPECT_EQ(precomposeFilename("plain"), "plain");
    EXPECT_EQ(precomposeFilename("bad\xff"), "bad\xff");  // not UTF-8: unchanged
}

TEST(FileIO, FileEntryOrdering)
{
    struct Row { FileEntry a, b; bool less; };
    const Row rows[] = {
        {{"z", true}, {"a", false}, true},
        {{"a", false}, {"z", true}, false},
        {{"apple", false}, {"Banana", false}, true},
        {{"Banana", false}, {"banana2", false}, true},
        {{"banana", false}, {"BANANA", false}, false},
        {{"\xc3\xa9", false}, {"a", false}, true},
        {{"a", false}, {"\xc3\xa9", false}, false},
        {{"ab", false}, {"abc", false}, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.a < r.b, r.less) << r.a.name << " < " << r.b.name;
}

TEST(FileIO, ListOptionsFilter)
{
    ListOptions o;
    o.filter = ".blob";
    EXPECT_TRUE(o.passesFilter("Kick.blob"));
    EXPECT_FALSE(o.passesFilter("Kick.BLOB"));
    EXPECT_FALSE(o.passesFilter(".x.blob"));
    EXPECT_FALSE(o.passesFilter(""));
    o.matchPos = kAtStart;
    EXPECT_FALSE(o.passesFilter("Kick.blob"));
}

TEST(FileIO, GetSecondNeverDecreases)
{
    double last = getSecond();
    EXPECT_GE(last, 0.0);
    for (int i = 0; i < 1000; ++i)
    {
        double now = getSecond();
        EXPECT_GE(now, last);
        last = now;
    }
}
