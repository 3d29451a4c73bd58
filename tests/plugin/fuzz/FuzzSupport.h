#pragma once
// Shared by the fuzz targets: a private data folder for plug-in objects (set before the first
// one is made) and a scratch file for loaders that read from a path.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzsupport
{
// A folder of this process, also the plug-in's XDG data folder.
inline const std::string& scratchFolder()
{
    // Never destroyed: the exit handler that removes the folder still needs its name.
    static const std::string* s_dir = [] {
        auto* dir = new std::string(
            (std::filesystem::temp_directory_path() / ("kelpa-fuzz-" + std::to_string(getpid()))).string());
        std::filesystem::create_directories(*dir);
        setenv("XDG_DATA_HOME", dir->c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return dir;
    }();
    return *s_dir;
}

// Writes the bytes to a scratch file named name and returns its path.
inline std::string writeScratch(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchFolder() + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// A failed property: say which and stop here, so the fuzzer keeps the input.
inline void requireAt(bool ok, const char* what, int line)
{
    if (!ok)
    {
        std::fprintf(stderr, "property failed at line %d: %s\n", line, what);
        __builtin_trap();
    }
}
} // namespace fuzzsupport

#define require(ok) fuzzsupport::requireAt((ok), #ok, __LINE__)
