#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Scratch audio files for the decoding and analysis tests, written with libsndfile.
namespace audiotest {

// One folder per test process (test runs of several builds share the machine), removed when
// the process ends.
struct ScratchDir {
    std::filesystem::path dir;
    ScratchDir()
        : dir(std::filesystem::temp_directory_path() / ("kelpa_audio_tests_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(dir);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline std::string scratchPath(const std::string& name)
{
    static ScratchDir s_scratch;
    return (s_scratch.dir / name).string();
}

// Writes interleaved frames; returns false when libsndfile refuses the format.
inline bool writeFile(const std::string& path, int format, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t frames = sf_count_t(interleaved.size()) / channels;
    const bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
    sf_close(f);
    return ok;
}

inline std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> out;
    out.reserve(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

inline std::vector<char> readBytes(const std::string& path)
{
    std::vector<char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Drum-kit recordings of Debian's hydrogen-data package.
inline std::string kitFile(const char* name)
{
    return std::string("/usr/share/hydrogen/data/drumkits/GMRockKit/") + name;
}

} // namespace audiotest
