#include "foundation/ScopedFileStream.h"

ScopedFileStream::ScopedFileStream(const char* path)
    : std::ifstream(path, std::ios::in | std::ios::binary), size(-1)
{
    if (!is_open())
        return;
    seekg(0, std::ios::end);
    std::streamoff end = tellg();
    seekg(0, std::ios::beg);
    size = end >= 0 && end <= INT32_MAX ? (int32_t)end : -1;
}
