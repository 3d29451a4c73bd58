// The calls of LinklessFileSystem.h, standing in for the C library's in every test program that
// links this file in: the foundation library is linked statically, so its calls reach these.
// Outside a LinklessFileSystem they go to the kernel as the C library's own would.

#include "tests/foundation/LinklessFileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace
{
std::atomic<bool> s_active{false};
std::atomic<int> s_renameNoReplaceError{0};
std::atomic<int> s_linkError{0};
std::atomic<int> s_renameError{0};
std::atomic<int> s_linksRefused{0};
std::function<void()> s_beforeLink;
std::function<void(const char*, const char*)> s_beforeRename;

int fail(int error)
{
    errno = error;
    return -1;
}
} // namespace

LinklessFileSystem::LinklessFileSystem(int renameNoReplaceError, int linkError)
{
    s_renameNoReplaceError = renameNoReplaceError;
    s_linkError = linkError;
    s_renameError = 0;
    s_linksRefused = 0;
    s_beforeLink = nullptr;
    s_beforeRename = nullptr;
    s_active = true;
}

LinklessFileSystem::~LinklessFileSystem()
{
    s_active = false;
    s_beforeLink = nullptr;
    s_beforeRename = nullptr;
}

void LinklessFileSystem::beforeLink(std::function<void()> action)
{
    s_beforeLink = std::move(action);
}

void LinklessFileSystem::beforeRename(std::function<void(const char*, const char*)> action)
{
    s_beforeRename = std::move(action);
}

void LinklessFileSystem::failRenames(int error)
{
    s_renameError = error;
}

int LinklessFileSystem::linksRefused() const
{
    return s_linksRefused;
}

extern "C" int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName,
                         unsigned int flags) noexcept
{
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
        s_beforeRename = nullptr;
        action(oldName, newName);
    }
    if (s_active && s_renameError != 0)
        return fail(s_renameError);
    return static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0u));
}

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
