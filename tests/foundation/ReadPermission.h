#pragma once
// Tests of files and folders the user may not read. Permission bits stop a user's reads, but not
// root's (tests may run as root, in a container say): root reads past them by two capabilities.
// While a WithoutReadOverride lives, the calling thread has neither, so that a file of mode 000
// cannot be read by it as by anyone else; other threads keep theirs. Test code only.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

struct WithoutReadOverride
{
    WithoutReadOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutReadOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

    __user_cap_data_struct saved[2] = {};
    bool dropped = false;
};

// Whether this thread is refused reading path (a file or folder of mode 000, say); when not, a
// test of unreadable files has nothing to test here and says so.
inline bool readRefused(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

// Files and folders of mode 000 while it lives, then of mode 0700 again, so that the test's folder
// can be removed by whoever runs it.
struct ModeZero
{
    explicit ModeZero(std::vector<std::string> paths) : paths(std::move(paths))
    {
        for (const std::string& path : this->paths)
            made = ::chmod(path.c_str(), 0) == 0 && made;
    }
    ~ModeZero()
    {
        for (const std::string& path : paths)
            ::chmod(path.c_str(), 0700);
    }
    ModeZero(const ModeZero&) = delete;
    ModeZero& operator=(const ModeZero&) = delete;

    std::vector<std::string> paths;
    bool made = true;  // every path changed
};
