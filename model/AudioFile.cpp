#include "model/AudioFile.h"

#include "foundation/FileIO.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Closes the decoder and its file on every path out.
struct SndFileCloser {
    int fd;
    SNDFILE* file = nullptr;
    ~SndFileCloser()
    {
        if (file)
            sf_close(file);
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

namespace {

// Decodes into out; false when the file cannot be decoded. Writes neither pointer.
bool decode(const char* path, float* sampleRate, int* channels, std::vector<std::vector<float>>& out, bool mono)
{
    out.clear();
    if (!path)
        return false;
    // Only a regular file: the decoder would wait for ever on a FIFO named like a sound.
    SndFileCloser file{openRegularFile(path)};
    if (file.fd < 0)
        return false;
    SF_INFO info = {};
    file.file = sf_open_fd(file.fd, SFM_READ, &info, SF_FALSE);
    if (!file.file)
        return false;
    const int fileChannels = info.channels;
    if (fileChannels < 1 || info.samplerate < kAudioFileMinRate || info.samplerate > kAudioFileMaxRate)
        return false;

    // The header's length is a hint only: read until the data really ends, at most the cap.
    const long long maxFrames = kAudioFileMaxSamples / fileChannels;
    if (maxFrames < 1)
        return false;
    std::vector<float> buffer;
    if (info.frames > 0)
        buffer.reserve(size_t(std::min<long long>(info.frames, maxFrames)) * size_t(fileChannels));
    const long long chunkFrames = 4096;
    std::vector<float> chunk(size_t(chunkFrames) * size_t(fileChannels));
    long long frames = 0;
    while (frames < maxFrames) {
        const sf_count_t want = std::min<long long>(chunkFrames, maxFrames - frames);
        const sf_count_t got = sf_readf_float(file.file, chunk.data(), want);
        if (got <= 0)
            break;
        const size_t n = size_t(got) * size_t(fileChannels);
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(chunk[i]))
                return false; // a file that claims impossible values is refused whole
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + long(n));
        frames += got;
    }

    if (mono && fileChannels >= 2) {
        const float count = float(fileChannels);
        for (long long i = 0; i < frames; ++i) {
            float acc = 0.f;
            const size_t at = size_t(i) * size_t(fileChannels);
            for (int c = 0; c < fileChannels; ++c)
                acc += buffer[at + size_t(c)];
            buffer[size_t(i)] = acc / count;
        }
        buffer.resize(size_t(frames));
    }

    const int n = mono ? 1 : fileChannels;
    if (n == 1) {
        // One channel is already in order: hand the buffer over instead of copying it.
        buffer.resize(size_t(frames));
        out.resize(1);
        out[0] = std::move(buffer);
    } else {
        out.assign(size_t(n), std::vector<float>(size_t(frames)));
        for (int c = 0; c < n; ++c) {
            std::vector<float>& ch = out[size_t(c)];
            for (long long i = 0; i < frames; ++i)
                ch[size_t(i)] = buffer[size_t(i) * size_t(n) + size_t(c)];
        }
    }
    if (sampleRate)
        *sampleRate = float(info.samplerate);
    if (channels)
        *channels = n;
    return true;
}

} // namespace

void decodeAudioFile(const char* path, float* sampleRate, int* channels, std::vector<std::vector<float>>& out,
                     bool mono)
{
    // A failed decode reports a rate and a channel count of 0, so that no caller goes on with
    // a value it never set.
    if (!decode(path, sampleRate, channels, out, mono)) {
        out.clear();
        if (sampleRate)
            *sampleRate = 0.f;
        if (channels)
            *channels = 0;
    }
}

std::vector<float> audioFileToVector(const char* path, float* sampleRate, bool mono, int* channels)
{
    std::vector<std::vector<float>> out;
    decodeAudioFile(path, sampleRate, channels, out, mono);
    if (out.empty())
        return {};
    return std::move(out[0]);
}
