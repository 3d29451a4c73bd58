#pragma once
// For tests of readers that must never wait on opening a FIFO: the reader runs on a thread; when
// it has not returned after a generous while it is stuck, and opening the FIFO's other end (again
// and again, for readers that open it more than once) lets it go, so that the test fails instead
// of hanging.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace fifotest
{
// True when reader returned by itself.
inline bool returnsWithoutWaiting(const std::string& fifo, const std::function<void()>& reader)
{
    std::future<void> done = std::async(std::launch::async, reader);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    {
        // A writer that comes and goes: the open returns, and a read then sees the end.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    done.get();
    return false;
}
} // namespace fifotest
