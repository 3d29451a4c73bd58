#pragma once
// An input file stream opened in binary mode for the object's lifetime, with its length.

#include <cstdint>
#include <fstream>

class ScopedFileStream : public std::ifstream
{
public:
    // UI thread (file access).
    explicit ScopedFileStream(const char* path);

    int32_t size;  // the file's length in bytes, -1 when it cannot be opened
};
