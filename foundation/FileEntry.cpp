#include "foundation/FileEntry.h"

bool FileEntry::operator<(const FileEntry& other) const
{
    if (isDir != other.isDir)
        return isDir;
    size_t n = name.size() < other.name.size() ? name.size() : other.name.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Upper-case ASCII letters only: bytes of multi-byte characters are negative as signed
        // chars and must not reach toupper.
        int a = (signed char)name[i];
        int b = (signed char)other.name[i];
        if (a >= 'a' && a <= 'z')
            a -= 'a' - 'A';
        if (b >= 'a' && b <= 'z')
            b -= 'a' - 'A';
        if (a != b)
            return a < b;
    }
    return name.size() < other.name.size();
}
