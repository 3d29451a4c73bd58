#pragma once
// Tests of writers on a full disk: while a FileSizeLimit lives, no file of this process can grow
// past the limit and writes beyond it fail with EFBIG, as writes to a full disk fail with ENOSPC,
// without the privileges a small file system of its own would need. Test code only.

#include <signal.h>
#include <sys/resource.h>

struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The signal would end the process; ignored, the write fails instead.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        lower.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    rlimit saved{};
    sighandler_t oldHandler{};
};
