#include "foundation/FileIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/unicode/Precompose.h"

const std::chrono::steady_clock::time_point kStartupTime = std::chrono::steady_clock::now();

double getSecond()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - kStartupTime);
    return (double)ns.count() / 1e9;
}

int openRegularFile(const char* path)
{
    // The type is checked before opening, so that a FIFO or a device is never opened (opening a
    // FIFO waits for a writer), and again on the open descriptor, since the name may have been
    // replaced in between; O_NONBLOCK keeps that late case from waiting and means nothing for a
    // regular file. A folder fails as one (errno), so that no reader takes a folder in a file's
    // place for a file without contents; anything else as missing.
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
    {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
        return -1;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        const int error = S_ISREG(st.st_mode) ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    int fd = S_ISDIR(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY) : openRegularFile(path.c_str());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int getFileTypeFromPath(const std::string& path)
{
    // opendir never waits: it refuses anything that is not a folder before opening it.
    if (DIR* dir = ::opendir(path.c_str()))
    {
        ::closedir(dir);
        return 2;
    }
    return fileExists(path) ? 1 : 0;
}

long getFileSize(FILE* file)
{
    if (!file)
        return 0;
    long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size < 0 ? 0 : size;
}

long getFileSizeInBytes(const std::string& path)
{
    int fd = openRegularFile(path.c_str());
    if (fd < 0)
        return 0;
    struct stat st;
    long size = ::fstat(fd, &st) == 0 ? (long)st.st_size : 0;
    ::close(fd);
    return size;
}

namespace
{
// Reads a whole regular file, as long as it was when opened, when that is at most maxBytes: the
// size is checked before anything is held, and no more than it is ever read.
template <typename Bytes>
Bytes readWholeFile(const char* path, size_t maxBytes)
{
    Bytes bytes;
    int fd = openRegularFile(path);
    if (fd < 0)
        return bytes;
    struct stat st;
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        return bytes;
    }
    if ((unsigned long long)st.st_size > maxBytes)
    {
        ::close(fd);
        errno = EFBIG;
        return bytes;
    }
    try
    {
        bytes.resize((size_t)st.st_size);
    }
    catch (const std::bad_alloc&)
    {
        // Too large to hold: report it as unreadable rather than throw to the caller.
        ::close(fd);
        return Bytes();
    }
    size_t got = 0;
    while (got < bytes.size())
    {
        ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Part of a file is not the file: a reader would take what it lacks for missing.
        if (n < 0)
        {
            const int error = errno;
            ::close(fd);
            errno = error;
            return Bytes();
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    bytes.resize(got);
    ::close(fd);
    return bytes;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<uint8_t> fileToBuffer(const char* path)
{
    return readWholeFile<std::vector<uint8_t>>(path, SIZE_MAX);
}

std::string fileToString(const char* path)
{
    return readWholeFile<std::string>(path, SIZE_MAX);
}

std::vector<uint8_t> fileToBuffer(const char* path, size_t maxBytes)
{
    return readWholeFile<std::vector<uint8_t>>(path, maxBytes);
}

std::string fileToString(const char* path, size_t maxBytes)
{
    return readWholeFile<std::string>(path, maxBytes);
}

std::vector<uint8_t> fileToUint8(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!path)
        return bytes;
    ScopedFileStream stream(path);
    if (stream.size <= 0)
        return bytes;
    bytes.resize((size_t)stream.size);
    stream.read((char*)bytes.data(), stream.size);
    bytes.resize((size_t)std::max<std::streamsize>(stream.gcount(), 0));
    return bytes;
}

namespace
{
// Temporaries are hidden names of our own pattern, ".kelpa-<pid>-<n>.tmp", in the target's folder:
// short enough to fit wherever the final name fits, skipped by every listing, and unique among the
// writers of one PID namespace.
constexpr char kTempPrefix[] = ".kelpa-";
constexpr char kTempSuffix[] = ".tmp";

// A writer locks its temporary (flock) for as long as it writes; a temporary nobody has locked for
// this long cannot belong to a save still running, and only then is it someone's leftover. The age
// also covers the moment between a writer creating its file and locking it. Ages are judged on the
// data folder's own clock, never the host's: fusefat dates files by its time zone, so that under
// Europe/Berlin a file made a moment ago reads an hour old, and under America/New_York five hours
// ahead. The folder's "now" is the time it gives the file a writer has just written there.
constexpr time_t kStaleTemporarySeconds = 600;

// Whether name is one of our temporaries.
bool isTemporaryName(const std::string& name)
{
    const size_t prefix = sizeof(kTempPrefix) - 1;
    const size_t suffix = sizeof(kTempSuffix) - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
        return false;
    const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() || dash > 9)
        return false;
    for (size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9'))
            return false;
    return true;
}

// Removes temporaries that no writer holds and that are old enough: a save killed half way leaves
// nothing for good. Several processes share these folders, some in other PID namespaces (a
// sandboxed host), where the number in a name says nothing about whether its writer still runs:
// only the writer's lock does.
void removeStaleTemporaries(int folder, time_t folderNow)
{
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir)
    {
        ::close(fd);
        return;
    }
    while (struct dirent* e = ::readdir(dir))
    {
        if (!isTemporaryName(e->d_name))
            continue;
        const int temp = ::openat(folder, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (temp < 0)
            continue;
        struct stat st;
        if (::fstat(temp, &st) == 0 && S_ISREG(st.st_mode) && folderNow - st.st_mtime > kStaleTemporarySeconds &&
            ::flock(temp, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, e->d_name, 0);
        ::close(temp);
    }
    ::closedir(dir);
}

bool writeAll(int fd, const void* data, size_t length)
{
    const char* bytes = (const char*)data;
    size_t done = 0;
    while (done < length)
    {
        ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// Gives the temporary its final name; without replace, only while nothing has that name, in one
// step, so that two writers choosing the same free name cannot both have it.
bool renameTemporary(int folder, const char* temp, const char* name, bool replace)
{
    if (replace)
        return ::renameat(folder, temp, folder, name) == 0;
    if (::renameat2(folder, temp, folder, name, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that kind of rename: a hard link is refused as well when the name is
    // taken, and the temporary's own name then goes.
    if (::linkat(folder, temp, folder, name, 0) == 0)
    {
        ::unlinkat(folder, temp, 0);
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // Nor hard links (FAT and exFAT, through FUSE as well): the name is taken by creating it, which
    // succeeds for one writer only, and the whole temporary then replaces that empty file. Between
    // the two steps the name holds no bytes: every reader of our files refuses an empty one as it
    // refuses any short one, and a writer of a new name finds the name taken.
    const int reserved = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (reserved < 0)
        return false;
    struct stat mine;
    const bool known = ::fstat(reserved, &mine) == 0;
    ::close(reserved);
    if (::renameat(folder, temp, folder, name) == 0)
        return true;
    // The name is given back, unless what has it now is no longer the empty file made here.
    const int error = errno;
    struct stat now;
    if (known && ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == mine.st_dev &&
        now.st_ino == mine.st_ino && now.st_size == 0)
        ::unlinkat(folder, name, 0);
    errno = error;
    return false;
}

// A name of our temporaries' pattern that no other writer uses.
std::string temporaryName()
{
    static std::atomic<unsigned> s_counter{0};
    return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(s_counter.fetch_add(1, std::memory_order_relaxed)) + kTempSuffix;
}

// Whether st is what a killed writer leaves where names are taken by creating them (see
// renameTemporary): an empty regular file that no writer can still be about to fill, since a
// writer replaces its reservation within moments of making it. folderNow is the folder's clock.
bool isAbandonedReservation(const struct stat& st, time_t folderNow)
{
    return S_ISREG(st.st_mode) && st.st_size == 0 && folderNow - st.st_mtime > kStaleTemporarySeconds;
}

// Frees name when what it holds is an abandoned reservation; true when the name was freed.
// Removing the name outright could remove what another writer put there since the check (a
// fresh reservation, or its whole file). So the file judged is held open, and moved to a name of
// our own in one step: of several writers only one moves it, and what was moved is then looked at
// where no one else writes. The age is judged before the move, as some mounts (fusefat) date a
// file anew when it is renamed. What was moved goes only if it is the very file judged (the same
// inode, which cannot be reused while it is held open) and still empty: a live writer's
// reservation is a file of its own, and its sound replaces the name rather than filling the old
// file. Anything else goes back under the name, never replacing what may have taken the name in
// the meantime. Killed half way, this leaves at most one of our temporaries, which the clean-up
// of a later writer removes once it is old.
bool reclaimAbandonedName(int folder, const char* name, time_t folderNow)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT;
    // Locked, so that a clean-up elsewhere leaves it alone once it has our temporaries' name.
    ::flock(fd, LOCK_EX | LOCK_NB);
    struct stat judged;
    if (::fstat(fd, &judged) != 0 || !isAbandonedReservation(judged, folderNow))
    {
        ::close(fd);
        return false;
    }
    const std::string moved = temporaryName();
    if (::renameat(folder, name, folder, moved.c_str()) != 0)
    {
        const bool gone = errno == ENOENT;
        ::close(fd);
        return gone;
    }
    struct stat st, now;
    const bool known = ::fstatat(folder, moved.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool same = known && st.st_dev == judged.st_dev && st.st_ino == judged.st_ino &&
                      ::fstat(fd, &now) == 0 && now.st_size == 0 && st.st_size == 0;
    if (same)
        ::unlinkat(folder, moved.c_str(), 0);
    ::close(fd);
    if (same)
        return true;
    if (!known)
        return errno == ENOENT;
    if (!renameTemporary(folder, moved.c_str(), name, false) && st.st_size == 0)
        // Another writer's fresh reservation, and the name was taken again meanwhile: that writer
        // replaces whatever has the name when it finishes, so the empty file is nobody's now.
        ::unlinkat(folder, moved.c_str(), 0);
    return false;
}

// Gives the whole temporary the new name, taking back first an abandoned reservation that has the
// name (folderNow: the folder's clock, null when unknown). 0, or the errno of the failure: EEXIST
// when anything else has the name. Runs in the writer's turn (see NewFile::tryName).
int giveNewName(int folder, const char* temp, const char* name, const time_t* folderNow)
{
    struct stat old;
    if (::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        !(folderNow && isAbandonedReservation(old, *folderNow) && reclaimAbandonedName(folder, name, *folderNow)))
        return EEXIST;
    return renameTemporary(folder, temp, name, false) ? 0 : errno;
}

// The folder of the file at path (".", "/" or what comes before its last '/') and its last part.
void splitTarget(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of the file at path, opened; with createDirs a missing one is created. -1 (errno).
int openFolderOf(const std::string& folderPath, const std::string& path, bool createDirs)
{
    int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT && createDirs && createDirForPath(path))
        folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

// Writes length bytes, synced, as a new temporary of ours in folder, with the permissions mode
// when it is 0 or more. Its descriptor is returned in fd, locked (flock) for as long as it stays
// open, so that another process cleaning up leaves it alone; folderNow is set to the folder's
// clock, the time it gives what was written there just now (dated, also after a failed write).
// 0, or the errno of the failure, which leaves no temporary.
int writeTemporary(int folder, const void* data, size_t length, int mode, std::string& temp, int& fd, bool& dated,
                   time_t& folderNow)
{
    temp = temporaryName();
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (mode >= 0)
        ::fchmod(fd, (mode_t)mode);
    int error = 0;
    if (!writeAll(fd, data, length) || ::fsync(fd) != 0)
        error = errno;
    struct stat fresh;
    if (::fstat(fd, &fresh) == 0)
    {
        dated = true;
        folderNow = fresh.st_mtime;
    }
    if (error != 0)
    {
        ::unlinkat(folder, temp.c_str(), 0);
        ::close(fd);
        fd = -1;
    }
    return error;
}

bool writeWhole(const void* data, size_t length, const char* path, bool createDirs)
{
    if (!path || !*path || (!data && length > 0))
    {
        errno = EINVAL;
        return false;
    }
    std::string target = path;
    // A link keeps pointing at the file it names: the new bytes replace the file behind it.
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        if (char* real = ::realpath(path, nullptr))
        {
            target = real;
            std::free(real);
        }
    std::string folderPath, name;
    splitTarget(target, folderPath, name);
    if (name.empty())
    {
        errno = EISDIR;
        return false;
    }
    int folder = openFolderOf(folderPath, target, createDirs);
    if (folder < 0)
        return false;
    // A file the user may not write (made read-only, or someone else's) stays as it is: the rename
    // would replace it whatever its mode, where opening it for writing is refused. The check is
    // the one that open makes, with the effective ids (so it passes for root, as open does).
    struct stat old;
    if (::fstatat(folder, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode) &&
        ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
    {
        const int error = errno;
        ::close(folder);
        errno = error;
        return false;
    }

    // A replaced file keeps its permissions.
    const int mode = ::fstatat(folder, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode) ? (int)(old.st_mode & 07777) : -1;
    std::string temp;
    int fd = -1;
    bool dated = false;
    time_t folderNow = 0;
    int error = writeTemporary(folder, data, length, mode, temp, fd, dated, folderNow);
    if (fd >= 0)
    {
        if (::close(fd) != 0)
            error = errno;
        if (error == 0 && !renameTemporary(folder, temp.c_str(), name.c_str(), true))
            error = errno;
        if (error != 0)
            ::unlinkat(folder, temp.c_str(), 0);
        // The rename lives in the folder: until the folder reaches the disk, a power cut can bring
        // back the old file. The new file is whole under its name whatever the sync answers (some
        // file systems cannot sync a folder), so the save stands.
        if (error == 0)
            ::fsync(folder);
    }
    // Without a file of our own the folder's clock is unknown, and nothing is judged old.
    if (dated)
        removeStaleTemporaries(folder, folderNow);
    ::close(folder);
    // Left for the caller to tell the user why.
    errno = error;
    return error == 0;
}

// Who holds a flock on the file (device, inode), as Linux tells it in /proc/locks ("1: FLOCK
// ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device numbers in hex); 0 where it does
// not (no such file, another system, a holder in another PID namespace, or none found: the lock
// may have gone meanwhile, or the mount reports other numbers).
long flockHolder(unsigned long long device, unsigned long long inode)
{
    // Read line by line: the file reads as empty to a seek, and it lists every lock of the system.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
    {
        // Waiters are listed as "1: -> FLOCK ...": their second word is no lock's kind.
        char kind[16] = {};
        long pid = 0;
        unsigned int major = 0, minor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor, &ino) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && ino == inode && ::makedev(major, minor) == device)
            return pid > 0 ? pid : 0;
    }
    return 0;
}

// A print of what the folder names: every entry's name and inode number, but the dots and our
// temporaries (a waiting writer writes one, which is no progress of the turn), summed in any order
// as the listing's order may change; count tells how many.
unsigned long long namesPrint(int folder, size_t& count)
{
    count = 0;
    unsigned long long print = 0;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir)
    {
        ::close(fd);
        return 0;
    }
    while (struct dirent* e = ::readdir(dir))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || isTemporaryName(e->d_name))
            continue;
        // FNV-1a over the name and the inode number, then mixed (splitmix64), so that sums of
        // different entries do not cancel.
        unsigned long long h = 1469598103934665603ull;
        for (const char* c = e->d_name; *c; ++c)
            h = (h ^ (unsigned char)*c) * 1099511628211ull;
        h = (h ^ (unsigned long long)e->d_ino) * 1099511628211ull;
        h += 0x9e3779b97f4a7c15ull;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        print += h ^ (h >> 31);
        ++count;
    }
    ::closedir(dir);
    return print;
}
} // namespace

bool bufferToFile(const void* data, size_t length, const char* path, bool createDirs)
{
    return writeWhole(data, length, path, createDirs);
}

bool bufferToNewFile(const void* data, size_t length, const char* path, bool createDirs)
{
    if (!path)
    {
        errno = EINVAL;
        return false;
    }
    NewFile file(data, length, createDirs);
    TurnWatch watch;
    for (;;)
    {
        const NewName result = file.tryName(path, watch, getSecond());
        if (result == NewName::kWaiting)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The file's end keeps errno.
        errno = result == NewName::kNamed ? 0 : result == NewName::kTaken ? EEXIST : result == NewName::kStuck ? EAGAIN : errno;
        return result == NewName::kNamed;
    }
}

NewFile::NewFile(const void* bytes, size_t length, bool createDirs) : createDirs(createDirs)
{
    if (bytes)
        data.assign((const uint8_t*)bytes, (const uint8_t*)bytes + length);
    // Bytes promised and not given: every try fails.
    invalid = !bytes && length > 0;
}

NewFile::~NewFile()
{
    const int error = errno;
    discard();
    if (folder >= 0)
        ::close(folder);
    errno = error;
}

void NewFile::discard()
{
    if (tempFd < 0)
        return;
    ::unlinkat(folder, temp.c_str(), 0);
    ::close(tempFd);
    tempFd = -1;
    temp.clear();
}

NewName NewFile::tryName(const std::string& path, TurnWatch& watch, double now)
{
    if (path.empty() || invalid)
    {
        errno = EINVAL;
        return NewName::kFailed;
    }
    std::string where, name;
    splitTarget(path, where, name);
    if (name.empty())
    {
        errno = EISDIR;
        return NewName::kFailed;
    }
    if (folder < 0)
    {
        folder = openFolderOf(where, path, createDirs);
        if (folder < 0)
            return NewName::kFailed;
        folderPath = where;
    }
    else if (where != folderPath)
    {
        errno = EXDEV;
        return NewName::kFailed;
    }
    // An empty file may be what a writer killed after taking the name left behind, which is taken
    // back once it is plainly abandoned (otherwise the name would stay taken by nothing for good):
    // that is judged in the turn, once our own file is written, by the folder's clock. Anything
    // else has the name already: nothing to write (the final rename would refuse it all the same).
    struct stat old;
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !(S_ISREG(old.st_mode) && old.st_size == 0))
    {
        errno = EEXIST;
        return NewName::kTaken;
    }
    if (tempFd < 0)
    {
        const int error = writeTemporary(folder, data.data(), data.size(), -1, temp, tempFd, dated, folderNow);
        // Without a file of our own the folder's clock is unknown, and nothing is judged old.
        if (dated)
            removeStaleTemporaries(folder, folderNow);
        if (error != 0)
        {
            temp.clear();
            errno = error;
            return NewName::kFailed;
        }
    }
    // The turn: a lock on the folder (flock, which belongs to the open folder, so that threads of
    // one process take turns as well), from judging the name to giving it the file; it ends when
    // the folder is closed, also a killed writer's. On fusefat the file replaces a reservation by
    // a rename made in two steps (the old entry goes, then the new one comes), between which
    // another writer could take the name. Only tried, never waited for.
    bool held = false;
    for (;;)
    {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
        {
            held = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return refused(watch, now);
        // The folder cannot be locked at all: writers go on as before, without turns.
        break;
    }
    watch.reset();
    const int error = giveNewName(folder, temp.c_str(), name.c_str(), dated ? &folderNow : nullptr);
    if (held)
        ::flock(folder, LOCK_UN);
    if (error == 0)
    {
        ::close(tempFd);
        tempFd = -1;
        temp.clear();
        // The rename lives in the folder: until the folder reaches the disk, a power cut can take
        // the new name away. The file is whole under its name whatever the sync answers (some
        // file systems cannot sync a folder), so the save stands.
        ::fsync(folder);
        return NewName::kNamed;
    }
    if (error == EEXIST)
    {
        errno = EEXIST;
        return NewName::kTaken;
    }
    discard();
    errno = error;
    return NewName::kFailed;
}

NewName NewFile::refused(TurnWatch& watch, double now)
{
    struct stat st;
    const bool known = ::fstat(folder, &st) == 0;
    const unsigned long long device = known ? (unsigned long long)st.st_dev : 0;
    const unsigned long long inode = known ? (unsigned long long)st.st_ino : 0;
    const long holder = known ? flockHolder(device, inode) : 0;
    size_t count = 0;
    const unsigned long long names = namesPrint(folder, count);
    if (!watch.seen || watch.device != device || watch.inode != inode || watch.holder != holder ||
        watch.names != names || watch.count != count)
    {
        watch.seen = true;
        watch.device = device;
        watch.inode = inode;
        watch.holder = holder;
        watch.names = names;
        watch.count = count;
        watch.since = now;
        return NewName::kWaiting;
    }
    return now - watch.since >= kTurnBoundSeconds ? NewName::kStuck : NewName::kWaiting;
}

std::string fileErrorText(int code)
{
    char text[256];
    return ::strerror_r(code, text, sizeof(text));
}

bool stringToFile(const std::string& content, const char* path)
{
    return bufferToFile(content.data(), content.size(), path, true);
}

bool createDirForPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A bare file name lives in the current folder: there is nothing to create.
    if (slash == std::string::npos)
        return true;
    std::string folder = path.substr(0, slash);
    if (folder.size() < 2)
        return true;
    for (size_t i = 1; i <= folder.size(); ++i)
    {
        if (i < folder.size() && folder[i] != '/')
            continue;
        std::string level = folder.substr(0, i);
        struct stat st;
        if (::stat(level.c_str(), &st) == 0)
        {
            if (!S_ISDIR(st.st_mode))
            {
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        if (::mkdir(level.c_str(), 0774) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string precomposeFilename(const std::string& name)
{
    std::string out;
    return unicode::precompose(name, out) ? out : name;
}

std::vector<FileEntry> getEntriesInDir(const std::string& folder, const ListOptions& options)
{
    std::vector<FileEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    while (struct dirent* e = ::readdir(dir))
    {
        std::string name = e->d_name;
        if (options.skipHidden && !name.empty() && name[0] == '.')
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
            isDir = isDirectory(base + name);
        entries.push_back({precomposeFilename(name), isDir});
    }
    ::closedir(dir);
    if (options.sortEntries)
        std::stable_sort(entries.begin(), entries.end());
    return entries;
}

struct FolderWalk::Level
{
    struct Entry
    {
        std::string name;
        unsigned char type;  // d_type
    };
    DIR* dir;                 // open only while this is the innermost level
    std::vector<Entry> rest;  // what was left of the folder when the walk went deeper
    size_t next;              // the next of rest
    std::string prefix;
    int depthLeft;            // how many levels further down the walk may still go
    std::string enterNext;    // a subfolder met while the folder was open: entered once it is read

    // The next entry in scan order; false at the end.
    bool read(Entry& entry, size_t& count)
    {
        if (dir)
        {
            struct dirent* e = ::readdir(dir);
            if (!e)
                return false;
            ++count;
            entry = {e->d_name, e->d_type};
            return true;
        }
        if (next >= rest.size())
            return false;
        entry = std::move(rest[next++]);
        return true;
    }
    // Reads on in the folder while budget lasts, one unit an entry, keeping what it finds in rest;
    // at its end closes it. True once it is closed. A folder of a hundred thousand names takes
    // many steps this way rather than one long one.
    bool readRest(size_t& budget, size_t& count)
    {
        while (dir && budget > 0)
        {
            struct dirent* e = ::readdir(dir);
            if (!e)
            {
                ::closedir(dir);
                dir = nullptr;
                break;
            }
            ++count;
            --budget;
            rest.push_back({e->d_name, e->d_type});
        }
        return !dir;
    }
};

namespace
{
// The folder at path and each folder above it up to the root, as the system has them (through the
// links on the way) and as the path names them.
std::set<FolderId> foldersUpFrom(const std::string& path)
{
    std::set<FolderId> ids;
    struct stat st;
    // O_PATH: a folder we may only pass through has its parent all the same.
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth)
    {
        if (::fstat(fd, &st) != 0 || !ids.insert({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino}).second)
            break;  // the root is its own parent
        const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
    }
    if (fd >= 0)
        ::close(fd);
    for (size_t end = path.size(); end != std::string::npos && end > 0; end = path.rfind('/', end - 1))
    {
        const std::string level = path.substr(0, end);
        if (::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ids.insert({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino});
    }
    if (::stat("/", &st) == 0)
        ids.insert({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino});
    return ids;
}
} // namespace

FolderWalk::FolderWalk(const std::string& root, const ListOptions& options, const std::string& prefix)
    : folder(root)
{
    enter(prefix, options.maxDepth);
    above = foldersUpFrom(root + prefix);
}

FolderWalk::~FolderWalk()
{
    for (Level& level : levels)
        if (level.dir)
            ::closedir(level.dir);
}

void FolderWalk::enter(const std::string& prefix, int depthLeft)
{
    // A link back to the walk's folder or above it (`up -> ..`) is not followed: it leads to all
    // that lies around the folder, not to anything in it.
    struct stat target;
    if (!above.empty() && ::stat((folder + prefix).c_str(), &target) == 0 &&
        above.count({(unsigned long long)target.st_dev, (unsigned long long)target.st_ino}))
        return;
    DIR* dir = ::opendir((folder + prefix).c_str());
    if (!dir)
    {
        unreadable.push_back(!prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix);
        return;
    }
    // Links can lead to a folder again (above, or converging from several places): each real
    // folder is listed once, where the walk first meets it.
    struct stat self;
    if (::fstat(::dirfd(dir), &self) == 0 &&
        !seen.insert({(unsigned long long)self.st_dev, (unsigned long long)self.st_ino}).second)
    {
        ::closedir(dir);
        return;
    }
    levels.push_back({dir, {}, 0, prefix, depthLeft, {}});
}

bool FolderWalk::step(size_t& budget, std::vector<std::string>& result)
{
    Level::Entry entry;
    while (!levels.empty() && budget > 0)
    {
        Level& level = levels.back();
        if (!level.enterNext.empty())
        {
            // Only the innermost folder is open: a tree as deep as the listing goes needs one
            // descriptor, not one per level, which the process's limit may not allow. So the
            // rest of this folder is read (in steps of the budget) before the walk goes deeper.
            if (!level.readRest(budget, entriesRead))
                continue;
            const std::string prefix = level.prefix + level.enterNext + "/";
            const int depthLeft = level.depthLeft - 1;
            level.enterNext.clear();
            enter(prefix, depthLeft);  // may move level
            continue;
        }
        if (!level.read(entry, entriesRead))
        {
            if (level.dir)
                ::closedir(level.dir);
            levels.pop_back();
            continue;
        }
        --budget;
        const std::string& name = entry.name;
        if (name.empty() || name[0] == '.')
            continue;
        bool isDir = entry.type == DT_DIR;
        bool isFile = entry.type == DT_REG;
        if (entry.type == DT_LNK || entry.type == DT_UNKNOWN)
        {
            struct stat st;
            if (::stat((folder + level.prefix + name).c_str(), &st) == 0)
            {
                isDir = S_ISDIR(st.st_mode);
                isFile = S_ISREG(st.st_mode);
            }
        }
        // What is neither is named with the folders that cannot be opened: a named pipe would
        // hold whoever opens it, and nothing else of the kind has a file's contents.
        if (isFile)
            result.push_back(level.prefix + name);
        else if (!isDir)
            unreadable.push_back(level.prefix + name);
        else if (level.depthLeft >= 1)
            level.enterNext = name;
    }
    return levels.empty();
}

void addFilesInDir(const std::string& folder, std::vector<std::string>& result, const ListOptions& options,
                   const std::string& prefix)
{
    FolderWalk walk(folder, options, prefix);
    size_t unlimited = SIZE_MAX;
    walk.step(unlimited, result);
}

std::vector<std::string> getFilesInDir(const std::string& folder, const ListOptions& options)
{
    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    std::vector<std::string> result;
    addFilesInDir(base, result, options, "");
    return result;
}

bool readStringMapFromFile(const char* path, std::map<std::string, std::string>& map, size_t maxBytes)
{
    errno = 0;
    const std::string text = fileToString(path, maxBytes);
    // Only a missing file holds no settings: one that cannot be read (too large, a folder in its
    // place, another user's, a disk error) may hold any.
    if (text.empty() && errno != 0 && errno != ENOENT)
        return false;
    std::vector<std::string> lines = splitString(text, std::string("\n"));
    for (size_t i = 1; i < lines.size(); i += 2)
        map[lines[i - 1]] = lines[i];
    return true;
}

bool writeStringMapToFile(const char* path, const std::map<std::string, std::string>& map)
{
    if (!path)
        return false;
    std::string text;
    for (const auto& [key, value] : map)
    {
        if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            return false;
        text += key;
        text += '\n';
        text += value;
        text += '\n';
    }
    return bufferToFile(text.data(), text.size(), path, true);
}
