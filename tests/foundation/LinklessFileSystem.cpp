// The calls of LinklessFileSystem.h, standing in for the C library's in every test program that
// links this file in: the foundation library is linked statically, so its calls reach these.
// Outside a LinklessFileSystem they go to the kernel as the C library's own would.

#include "tests/foundation/LinklessFileSystem.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace
{
// State shared by the LinklessFileSystem object and the replacement calls below: an error of zero
// turns that failure off, and no call changes its behaviour while s_active is false.
std::atomic<bool> s_active{false};
std::atomic<int> s_renameNoReplaceError{0};
std::atomic<int> s_linkError{0};
std::atomic<int> s_renameError{0};
std::atomic<int> s_linksRefused{0};
std::function<void()> s_beforeLink;
std::function<void(const char*, const char*)> s_beforeRename;
std::string s_refusedCharacters;
std::atomic<int> s_refusedNameError{0};
std::atomic<long> s_clockOffset{0};
std::atomic<bool> s_twoStepRename{false};
std::atomic<int> s_folderLockError{0};
std::atomic<int> s_folderLocksTried{0};

// Returns -1 with errno set, the way the C library calls report failure.
int fail(int error)
{
    errno = error;
    return -1;
}

// Whether a creation or rename to path is refused for its name.
bool refused(const char* path)
{
    // Only the part after the last slash is checked, so with ":" refused, "a/b:c" is refused while
    // "a:b/c" is allowed; a null path is never refused.
    if (!s_active || s_refusedNameError == 0 || !path)
        return false;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return strpbrk(name, s_refusedCharacters.c_str()) != nullptr;
}
} // namespace

// Resets every hook, so no setting left by an earlier object carries over, and sets s_active last,
// once everything else is set.
LinklessFileSystem::LinklessFileSystem(int renameNoReplaceError, int linkError)
{
    s_renameNoReplaceError = renameNoReplaceError;
    s_linkError = linkError;
    s_renameError = 0;
    s_linksRefused = 0;
    s_beforeLink = nullptr;
    s_beforeRename = nullptr;
    s_refusedNameError = 0;
    s_refusedCharacters.clear();
    s_clockOffset = 0;
    s_twoStepRename = false;
    s_folderLockError = 0;
    s_folderLocksTried = 0;
    s_active = true;
}

// Clears s_active first so that the calls pass through; the counters and the link and rename error
// codes keep their values but have no effect until the next constructor resets them.
LinklessFileSystem::~LinklessFileSystem()
{
    s_active = false;
    s_beforeLink = nullptr;
    s_beforeRename = nullptr;
    s_refusedNameError = 0;
    s_clockOffset = 0;
    s_twoStepRename = false;
    s_folderLockError = 0;
}

void LinklessFileSystem::beforeLink(std::function<void()> action)
{
    s_beforeLink = std::move(action);
}

void LinklessFileSystem::beforeRename(std::function<void(const char*, const char*)> action)
{
    s_beforeRename = std::move(action);
}

void LinklessFileSystem::refuseNames(const char* characters, int error)
{
    // A null or empty set of characters turns name refusal off, whatever error is given.
    s_refusedCharacters = characters ? characters : "";
    s_refusedNameError = s_refusedCharacters.empty() ? 0 : error;
}

void LinklessFileSystem::failRenames(int error)
{
    s_renameError = error;
}

int LinklessFileSystem::linksRefused() const
{
    return s_linksRefused;
}

void LinklessFileSystem::clockOffset(long seconds)
{
    s_clockOffset = seconds;
}

void LinklessFileSystem::renameInTwoSteps(bool twoSteps)
{
    s_twoStepRename = twoSteps;
}

void LinklessFileSystem::refuseFolderLocks(int error)
{
    s_folderLockError = error;
}

int LinklessFileSystem::folderLocksTried() const
{
    return s_folderLocksTried;
}

extern "C" int flock(int fd, int operation) noexcept
{
    struct stat st;
    // Only lock requests on folders are affected, and unlocks always pass; the folder test uses
    // the raw system call so that the fstat of this file is not entered. Only non-blocking
    // attempts are counted.
    if (s_active && (operation & (LOCK_SH | LOCK_EX)) && ::syscall(SYS_fstat, fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        if (operation & LOCK_NB)
            ++s_folderLocksTried;
        if (s_folderLockError != 0)
            return fail(s_folderLockError);
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName,
                         unsigned int flags) noexcept
{
    // The checks run in this order: refused name first, then the no-replace error, and the plain
    // rename error only when no flags are set, so other flags reach the kernel.
    if (refused(newName))
        return fail(s_refusedNameError);
    if (s_active && (flags & RENAME_NOREPLACE) && s_renameNoReplaceError != 0)
        return fail(s_renameNoReplaceError);
    if (s_active && flags == 0 && s_renameError != 0)
        return fail(s_renameError);
    return static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, flags));
}

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) noexcept
{
    if (s_active && s_beforeRename)
    {
        // Once: the action may rename files itself.
        const auto action = std::move(s_beforeRename);
        // A moved-from std::function is left in an unspecified state, so it is cleared explicitly;
        // a rename made inside the action then finds no action and cannot call it again.
        s_beforeRename = nullptr;
        action(oldName, newName);
    }
    if (refused(newName))
        return fail(s_refusedNameError);
    if (s_active && s_renameError != 0)
        return fail(s_renameError);
    struct stat from, to;
    // When the target exists, is not a folder and is a different file, it is unlinked first and
    // the thread sleeps 1 ms, leaving a moment in which the new name does not exist. A target with
    // the same device and inode is left alone, since there the kernel's rename changes nothing.
    if (s_active && s_twoStepRename &&
        ::syscall(SYS_newfstatat, oldFolder, oldName, &from, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::syscall(SYS_newfstatat, newFolder, newName, &to, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(to.st_mode) &&
        (from.st_dev != to.st_dev || from.st_ino != to.st_ino))
    {
        ::syscall(SYS_unlinkat, newFolder, newName, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The kernel is called directly rather than through renameat2 above, so the rename error
    // checks are not applied twice.
    const int result = static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0u));
    // fusefat writes the moved file's entry anew, with the time of the rename as its
    // modification time (exfat-fuse keeps it): nothing may judge a file's age after moving it.
    if (s_active && result == 0)
        ::utimensat(newFolder, newName, nullptr, AT_SYMLINK_NOFOLLOW);
    return result;
}

// Every link fails while an error is set, and unlike the rename action, the link action runs and
// the counter rises on each refused call.
extern "C" int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName, int flags) noexcept
{
    if (s_active && s_linkError != 0)
    {
        if (s_beforeLink)
            s_beforeLink();
        ++s_linksRefused;
        return fail(s_linkError);
    }
    return static_cast<int>(::syscall(SYS_linkat, oldFolder, oldName, newFolder, newName, flags));
}

namespace
{
int openOrRefuse(int folder, const char* name, int flags, mode_t mode)
{
    // Only creations are checked by name; opening an existing file always passes.
    if ((flags & O_CREAT) && refused(name))
        return fail(s_refusedNameError);
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}
} // namespace

// The same call under both of its names, whichever the caller's file-offset setting picks.
extern "C" int openat(int folder, const char* name, int flags, ...)
{
    mode_t mode = 0;
    // The mode argument is present only with O_CREAT or O_TMPFILE, so it is read only then, and is
    // 0 otherwise.
    if (flags & (O_CREAT | __O_TMPFILE))
    {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openOrRefuse(folder, name, flags, mode);
}

extern "C" int openat64(int folder, const char* name, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE))
    {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return openOrRefuse(folder, name, flags, mode);
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    if (refused(path))
        return fail(s_refusedNameError);
    return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

// The 64-bit stat calls below cast their buffer to struct stat, which holds only if both layouts
// match.
static_assert(sizeof(struct stat) == sizeof(struct stat64), "one layout for both names of the stat calls");

namespace
{
// The stat result as the mount reports it: its times on its own clock.
int shifted(long result, struct stat* st)
{
    // Applied only on success and while active; with an offset of 3600, a modification time of
    // 1000 s reads as 4600 s, and the nanoseconds are left unchanged.
    if (result == 0 && s_active && st)
    {
        const long offset = s_clockOffset;
        st->st_atim.tv_sec += offset;
        st->st_mtim.tv_sec += offset;
        st->st_ctim.tv_sec += offset;
    }
    return static_cast<int>(result);
}
} // namespace

extern "C" int fstat(int fd, struct stat* st) noexcept
{
    return shifted(::syscall(SYS_fstat, fd, st), st);
}

extern "C" int fstat64(int fd, struct stat64* st) noexcept
{
    return fstat(fd, reinterpret_cast<struct stat*>(st));
}

extern "C" int fstatat(int folder, const char* name, struct stat* st, int flags) noexcept
{
    return shifted(::syscall(SYS_newfstatat, folder, name, st, flags), st);
}

extern "C" int fstatat64(int folder, const char* name, struct stat64* st, int flags) noexcept
{
    return fstatat(folder, name, reinterpret_cast<struct stat*>(st), flags);
}
