// Cost of turning an audio file into a blob: decoding, analysis, and both, for a one-second
// and a ten-second recording (a decaying noise hit, 16-bit mono WAV and 24-bit stereo FLAC at
// 44100 Hz, and the WAV at 48000 Hz, which the analysis resamples).

#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "model/AudioFile.h"
#include "model/GridGram.h"

namespace {

std::vector<float> hit(int frames, int channels)
{
    // Samples are interleaved: frame i, channel c sits at i * channels + c.
    std::vector<float> v(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // A fixed seed makes every process write identical audio.
    uint32_t seed = 99u;
    for (int i = 0; i < frames; ++i) {
        // With a time constant of 8000 frames (about 0.18 s at 44100 Hz), the added 0.01 keeps a
        // small floor, so the ten-second file never fades to zero.
        const float env = std::exp(-float(i) / 8000.f) + 0.01f;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the generator, centred by subtracting 2^23, give noise in [-1,
            // 1).
            const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
            v[size_t(i) * size_t(channels) + size_t(c)] = 0.5f * env * noise;
        }
    }
    return v;
}

// The files of this process, removed when it ends.
struct BenchDir {
    // The process id in the name keeps runs that overlap from sharing or deleting each other's
    // files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelpa_analysis_bench_" + std::to_string(getpid()));
    BenchDir() { std::filesystem::create_directories(dir); }
    ~BenchDir()
    {
        std::error_code ec;
        // The error_code overload of remove_all reports failure instead of throwing, and a throw
        // from a destructor would end the program.
        std::filesystem::remove_all(dir, ec);
    }
};

// Writes the file once per process and returns its path.
std::string benchFile(double seconds, int rate, int channels, int format, const char* ext)
{
    // The static directory is created on the first call and destroyed at exit, which removes every
    // file written.
    static BenchDir s_dir;
    const std::filesystem::path& dir = s_dir.dir;
    // The name joins the whole seconds, rate, channel count and extension, e.g.
    // "hit_10s_48000_1.wav"; the format is not in it, but each case has a distinct name.
    const std::string path =
        (dir / ("hit_" + std::to_string(int(seconds)) + "s_" + std::to_string(rate) + "_" + std::to_string(channels) + ext))
            .string();
    // Each path is written once per process, so later registrations of the same case reuse the
    // file.
    if (!std::filesystem::exists(path)) {
        SF_INFO info = {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        // The frame count is seconds times rate, e.g. 10 s at 44100 Hz is 441000 frames.
        const int frames = int(seconds * rate);
        const std::vector<float> data = hit(frames, channels);
        if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
            // sf_writef_float counts frames, not samples, and libsndfile converts the floats to
            // the 16- or 24-bit PCM that info.format names.
            sf_writef_float(f, data.data(), frames);
            sf_close(f);
        }
    }
    return path;
}

struct Case {
    double seconds;
    int rate;
    int channels;
    int format;
    const char* ext;
};

// state.range(0) indexes this table, and DenseRange(0, 5) registers each of the six entries.
const Case kCases[] = {
    {1.0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
    {10.0, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
    {1.0, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac"},
    {10.0, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac"},
    {1.0, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
    {10.0, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav"},
};

void label(benchmark::State& state, const Case& c)
{
    // c.ext + 1 drops the leading dot, giving labels such as "10 s, 44100 Hz, 2 ch flac".
    state.SetLabel(std::to_string(int(c.seconds)) + " s, " + std::to_string(c.rate) + " Hz, " +
                   std::to_string(c.channels) + " ch " + (c.ext + 1));
}

void BM_Decode(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const std::string path = benchFile(c.seconds, c.rate, c.channels, c.format, c.ext);
    for (auto _ : state) {
        float rate = 0.f;
        std::vector<float> pcm = audioFileToVector(path.c_str(), &rate, true);
        benchmark::DoNotOptimize(pcm.data());
    }
    label(state, c);
}

void BM_Analyse(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    float rate = 0.f;
    // Decoding happens once before the loop, so only adaptFromPcm is timed.
    const std::vector<float> pcm =
        audioFileToVector(benchFile(c.seconds, c.rate, c.channels, c.format, c.ext).c_str(), &rate, true);
    for (auto _ : state) {
        // A fresh GridGram each iteration means no run starts from the previous run's analysis.
        GridGram g;
        benchmark::DoNotOptimize(g.adaptFromPcm(pcm, rate, true, false, 0));
    }
    label(state, c);
}

void BM_DecodeAndAnalyse(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const std::string path = benchFile(c.seconds, c.rate, c.channels, c.format, c.ext);
    for (auto _ : state) {
        float rate = 0.f;
        // Here the decode sits inside the loop, so the timing covers reading the file and the
        // analysis together.
        const std::vector<float> pcm = audioFileToVector(path.c_str(), &rate, true);
        GridGram g;
        benchmark::DoNotOptimize(g.adaptFromPcm(pcm, rate, true, false, 0));
    }
    label(state, c);
}

BENCHMARK(BM_Decode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndAnalyse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace
