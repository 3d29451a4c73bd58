#pragma once
// Tests of writers on a file system that has neither a rename that refuses a taken name nor hard
// links, as FAT and exFAT mounted through FUSE (fusefat, exfat-fuse): while a LinklessFileSystem
// lives, every renameat2 with RENAME_NOREPLACE of this program fails with EINVAL and every linkat
// with EPERM, the errors those mounts give, or with others chosen (0 lets that call through); it
// can also refuse the names such a mount cannot store. A file renamed gets the time of the rename
// as its modification time, as on fusefat. A test program that uses it links in
// LinklessFileSystem.cpp, which stands in for these calls (and for openat, mkdir, fstat and
// fstatat) in the whole program and passes them to the system while no LinklessFileSystem lives;
// a test thus sees every step of the real code fail as on such a mount, without the root and FUSE
// a real mount needs. It also stands in for flock, to refuse or count the locks of folders.
// Test code only; one at a time, made and ended while no other thread writes
// files.

#include <cerrno>
#include <functional>

struct LinklessFileSystem
{
    explicit LinklessFileSystem(int renameNoReplaceError = EINVAL, int linkError = EPERM);
    ~LinklessFileSystem();
    LinklessFileSystem(const LinklessFileSystem&) = delete;
    LinklessFileSystem& operator=(const LinklessFileSystem&) = delete;

    // Runs in the refused linkat before it returns: another writer that takes the name then.
    void beforeLink(std::function<void()> action);
    // Runs once, in the next plain rename (renameat) of the program, before it happens, with its
    // two names: another writer that acts on a name just before a writer moves it.
    void beforeRename(std::function<void(const char* from, const char* to)> action);
    // Makes every creation (openat with O_CREAT, mkdir) and rename of a name whose last part holds
    // one of characters fail with error, as a FAT mount refuses a name it cannot store: fusefat
    // with EPERM, exfat-fuse with ENOENT. Nothing (or 0) refuses none.
    void refuseNames(const char* characters, int error);
    // Makes every plain rename (renameat) fail with error from now on: a disk that gives up at
    // the last step. 0 lets them through again.
    void failRenames(int error);
    // How many linkat calls were refused so far.
    int linksRefused() const;
    // The mount's own clock, seconds off the host's: every stat of the program (fstat, fstatat)
    // reports the times of files that many seconds later, as fusefat does under a time zone other
    // than UTC (Europe/Berlin: -3600, a file made a moment ago reads an hour old; America/New_York:
    // +18000). A file given a time by the host (utimensat) reads shifted as well, as there.
    void clockOffset(long seconds);
    // Makes a plain rename (renameat) over an existing file two steps, as fusefat's: the name's
    // old entry goes, a moment passes, then the file moves under the name, replacing whatever took
    // it meanwhile. In that moment the name is free.
    void renameInTwoSteps(bool twoSteps);
    // Makes every flock of a folder fail with error, as a mount that cannot lock a folder at all
    // does (NFS without its lock service: ENOLCK); 0 lets them through. flocks of files pass.
    void refuseFolderLocks(int error);
    // How many flocks of a folder that would not wait (LOCK_NB) were asked for while this lives:
    // the tries at a folder's turn.
    int folderLocksTried() const;
};
