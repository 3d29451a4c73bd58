#include "foundation/ScopedFileStream.h"

#include <sys/stat.h>

ScopedFileStream::ScopedFileStream(const char* path)
    : std::ifstream(path, std::ios::in | std::ios::binary), size(-1)
{
    if (!is_open())
        return;
    // A folder opens as a stream too, but its "length" is a directory-hash offset, not bytes.
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close();
        return;
    }
    seekg(0, std::ios::end);
    std::streamoff end = tellg();
    seekg(0, std::ios::beg);
    size = end >= 0 && end <= INT32_MAX ? (int32_t)end : -1;
}
