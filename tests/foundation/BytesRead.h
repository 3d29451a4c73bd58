#pragma once
// Tests of bounded readers: what this process has read from files so far, by the kernel's count
// (/proc/self/io), whatever the reader used; -1 when it cannot be told. Test code only.

#include <fstream>
#include <string>

inline long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}
