#include "foundation/ScopedFileStream.h"

#include "foundation/FileIO.h"

#include <string>

#include <unistd.h>

ScopedFileStream::ScopedFileStream(const char* path) : size(-1)
{
    // Only a regular file is opened: a FIFO would hold the open until a writer came, and a
    // folder's "length" is a directory-hash offset, not bytes. The stream opens the descriptor
    // that passed the check (through its /proc name), so the file cannot be swapped in between.
    const int fd = openRegularFile(path);
    if (fd < 0)
        return;
    open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::binary);
    ::close(fd);
    if (!is_open())
        return;
    seekg(0, std::ios::end);
    std::streamoff end = tellg();
    seekg(0, std::ios::beg);
    size = end >= 0 && end <= INT32_MAX ? (int32_t)end : -1;
}
