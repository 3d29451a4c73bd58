/*
 * These tests check how sound files are decoded into per-channel float vectors and into a mono
 * mix. Scratch files are written in several formats with libsndfile, then each sample is compared
 * within the step size of its stored format, along with the reported rate and channel count.
 * Failure cases cover unreadable bytes, rates outside the limits, non-finite samples, FIFOs and
 * devices, and they must clear every output. Mangled files are decoded and then passed to GridGram
 * analysis, which must either reject them or produce only finite lines. In each call the final
 * bool requests the mono mix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "AudioTestFiles.h"
#include "foundation/FifoRelease.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"

namespace {

using namespace audiotest;

// Builds a sine of slowly rising phase under a linear fade, scaled by scale. For n=3000 and i=1500
// the value is scale*sin(15)*0.5. Each magnitude stays at or below |scale|, so 16-bit files hold
// the samples without clipping.
std::vector<float> ramp(int n, float scale)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = scale * std::sin(0.01f * float(i)) * (1.f - float(i) / float(n));
    return v;
}

TEST(DecodeAudioFile, StereoFilesOfEveryFormat)
{
    const std::vector<float> left = ramp(3000, 0.8f), right = ramp(3000, -0.3f);
    struct Row {
        const char* name;
        int format;
        // One step of a 16-bit sample is 1/32768 and one step of a 24-bit sample is 1/8388608.
        // Float files store the values directly, so they get a tiny margin instead.
        float tolerance; // quantisation of the stored samples
    } rows[] = {
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7f},
        {"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.f / 32768.f},
        {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.f / 32768.f},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.f / 32768.f},
        {"stereo24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.f / 8388608.f},
    };
    for (const Row& r : rows) {
        const std::string path = scratchPath(r.name);
        ASSERT_TRUE(writeFile(path, r.format, 48000, 2, interleave(left, right))) << r.name;

        std::vector<std::vector<float>> out;
        float rate = 0.f;
        int channels = 0;
        decodeAudioFile(path.c_str(), &rate, &channels, out, false);
        ASSERT_EQ(out.size(), 2u) << r.name;
        EXPECT_EQ(rate, 48000.f);
        EXPECT_EQ(channels, 2);
        ASSERT_EQ(out[0].size(), 3000u);
        ASSERT_EQ(out[1].size(), 3000u);
        // Checking every 37th sample spreads the checks over the whole file while keeping the
        // number of assertions small.
        for (size_t i = 0; i < 3000; i += 37) {
            EXPECT_NEAR(out[0][i], left[i], r.tolerance) << r.name << " " << i;
            EXPECT_NEAR(out[1][i], right[i], r.tolerance) << r.name << " " << i;
        }

        // The mono mix is the average of the channels.
        const std::vector<float> mono = audioFileToVector(path.c_str(), &rate, true, &channels);
        EXPECT_EQ(channels, 1);
        ASSERT_EQ(mono.size(), 3000u);
        for (size_t i = 0; i < 3000; i += 37)
            EXPECT_NEAR(mono[i], (out[0][i] + out[1][i]) / 2.f, 1e-7f) << r.name << " " << i;
    }
}

TEST(DecodeAudioFile, MonoFileStaysAsItIs)
{
    const std::vector<float> samples = ramp(1000, 0.5f);
    const std::string path = scratchPath("mono.wav");
    ASSERT_TRUE(writeFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, samples));
    float rate = -1.f;
    EXPECT_EQ(audioFileToVector(path.c_str(), &rate, true), samples);
    EXPECT_EQ(rate, 44100.f);
    // Passing nullptr for the rate must not crash. A file with one channel gives the same samples
    // whether or not a mix is requested.
    EXPECT_EQ(audioFileToVector(path.c_str(), nullptr, false), samples); // null pointers are skipped
}

TEST(DecodeAudioFile, ZeroFramesStillReportTheRate)
{
    const std::string path = scratchPath("empty.wav");
    // An empty sample list writes a header with no frames, so the rate and channel count can come
    // only from that header.
    ASSERT_TRUE(writeFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, {}));
    std::vector<std::vector<float>> out;
    float rate = 0.f;
    int channels = 0;
    decodeAudioFile(path.c_str(), &rate, &channels, out, false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_TRUE(out[1].empty());
    EXPECT_EQ(rate, 22050.f);
    EXPECT_EQ(channels, 2);
}

// Everything that cannot be decoded gives no channels, a rate of 0 and a channel count of 0.
TEST(DecodeAudioFile, FailuresLeaveNothing)
{
    // This deterministic byte pattern has no valid audio header, and the file name ends in .wav
    // only to suggest one.
    const std::string garbage = scratchPath("garbage.wav");
    std::vector<char> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919u + 13u) & 0xff);
    writeBytes(garbage, noise);
    const std::string text = scratchPath("text.flac");
    writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
    // The rates 4000 and 1000000 are ones the loop below expects to be rejected even though
    // libsndfile writes them. Valid sample data does not rescue them.
    const std::string slow = scratchPath("rate4000.wav");
    ASSERT_TRUE(writeFile(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, ramp(500, 0.5f)));
    const std::string fast = scratchPath("rate1M.wav");
    ASSERT_TRUE(writeFile(fast, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000000, 1, ramp(500, 0.5f)));
    std::vector<float> withNan = ramp(500, 0.5f);
    withNan[250] = std::numeric_limits<float>::quiet_NaN();
    const std::string nan = scratchPath("nan.wav");
    ASSERT_TRUE(writeFile(nan, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, withNan));
    std::vector<float> withInf = ramp(500, 0.5f);
    withInf[10] = std::numeric_limits<float>::infinity();
    const std::string inf = scratchPath("inf.wav");
    ASSERT_TRUE(writeFile(inf, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, withInf));

    const std::string missing = scratchPath("does-not-exist.wav");
    // scratchPath("") names the scratch directory itself, so an empty file name is tried as well.
    for (const std::string& path : {missing, garbage, text, slow, fast, nan, inf, scratchPath("")}) {
        // The outputs start out non-empty and non-zero, which proves that a failure overwrites
        // each one instead of leaving the old values.
        std::vector<std::vector<float>> out = {{1.f, 2.f}, {3.f}};
        float rate = 123.f;
        int channels = 7;
        decodeAudioFile(path.c_str(), &rate, &channels, out, false);
        EXPECT_TRUE(out.empty()) << path;
        EXPECT_EQ(rate, 0.f) << path;
        EXPECT_EQ(channels, 0) << path;
        rate = 123.f;
        channels = 7;
        EXPECT_TRUE(audioFileToVector(path.c_str(), &rate, true, &channels).empty()) << path;
        EXPECT_EQ(rate, 0.f) << path;
        EXPECT_EQ(channels, 0) << path;
    }
    std::vector<std::vector<float>> out;
    // A null path together with null rate and channel pointers must still leave the output empty
    // without crashing.
    decodeAudioFile(nullptr, nullptr, nullptr, out, true);
    EXPECT_TRUE(out.empty());
}

// A FIFO or a device named like a sound is no sound: the decoder must not wait on opening it.
TEST(DecodeAudioFile, OnlyRegularFilesAndNeverWaitingOnAFifo)
{
    const std::string fifo = scratchPath("pipe.wav");
    ::unlink(fifo.c_str());
    // Opening a FIFO for reading blocks until a writer shows up, so a decoder that opened it would
    // hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        std::vector<std::vector<float>> out = {{1.f}};
        float rate = 123.f;
        // /dev/zero is a character device that never ends. Like the FIFO, it must be turned away
        // before any reading starts.
        EXPECT_TRUE(fifotest::returnsWithoutWaiting(fifo, [&] { decodeAudioFile(path.c_str(), &rate, nullptr, out, true); }))
            << path;
        EXPECT_TRUE(out.empty()) << path;
        EXPECT_EQ(rate, 0.f) << path;
    }
    ::unlink(fifo.c_str());
}

// Little-endian offset of the "data" chunk's size field in a canonical WAV file.
size_t dataSizeField(const std::vector<char>& bytes)
{
    // The scan starts at byte 12, just past the RIFF and WAVE header. It returns 0 when no data
    // chunk turns up, a value that a found field never has.
    for (size_t i = 12; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "data", 4) == 0)
            return i + 4;
    return 0;
}

TEST(DecodeAudioFile, HeadersThatLie)
{
    const std::vector<float> samples = ramp(4000, 0.7f);
    const std::string path = scratchPath("truth.wav");
    ASSERT_TRUE(writeFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, samples));
    const std::vector<char> bytes = readBytes(path);
    const size_t field = dataSizeField(bytes);
    ASSERT_GT(field, 0u);

    // Cut in half: the header still claims 4000 frames; what is there is read.
    std::vector<char> cut(bytes.begin(), bytes.begin() + long(field + 4 + 2 * 2000));
    const std::string cutPath = scratchPath("cut.wav");
    writeBytes(cutPath, cut);
    const std::vector<float> fromCut = audioFileToVector(cutPath.c_str(), nullptr, true);
    ASSERT_LE(fromCut.size(), 2000u);
    // The lower bound allows a decoder to drop up to 100 frames near the cut end.
    ASSERT_GE(fromCut.size(), 1900u);
    for (size_t i = 0; i < fromCut.size(); i += 97)
        EXPECT_NEAR(fromCut[i], samples[i], 1.f / 32768.f);

    // A data chunk that claims four gigabytes.
    std::vector<char> huge = bytes;
    // The little-endian bytes f0 ff ff ff give 0xFFFFFFF0, far more than the 8000 data bytes in
    // the file. The read must stop at the real end of the file.
    huge[field] = char(0xf0);
    huge[field + 1] = char(0xff);
    huge[field + 2] = char(0xff);
    huge[field + 3] = char(0xff);
    const std::string hugePath = scratchPath("huge.wav");
    writeBytes(hugePath, huge);
    const std::vector<float> fromHuge = audioFileToVector(hugePath.c_str(), nullptr, true);
    EXPECT_LE(fromHuge.size(), 4000u);

    // A data chunk that claims less than the file holds.
    std::vector<char> small = bytes;
    // 200 bytes cover 100 frames. Whatever the decoder makes of the rest of the file, the result
    // may not exceed the true frame count.
    small[field] = char(200);
    small[field + 1] = small[field + 2] = small[field + 3] = 0;
    const std::string smallPath = scratchPath("small.wav");
    writeBytes(smallPath, small);
    const std::vector<float> fromSmall = audioFileToVector(smallPath.c_str(), nullptr, true);
    EXPECT_LE(fromSmall.size(), 4000u);
}

// Mangled bytes of every format: decoding gives either nothing or finite samples, and their
// analysis either fails cleanly or yields finite lines.
TEST(DecodeAudioFile, MangledFilesNeverMisbehave)
{
    const std::vector<float> left = ramp(2000, 0.9f), right = ramp(2000, 0.4f);
    struct Row {
        const char* name;
        int format;
    } rows[] = {
        {"mangle.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"mangle.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"mangle.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"mangle-float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    // A fixed-seed linear congruential generator makes every round repeat exactly. The shift by 8
    // drops the low bits, which cycle with short periods.
    uint32_t seed = 2024u;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Row& r : rows) {
        const std::string path = scratchPath(r.name);
        ASSERT_TRUE(writeFile(path, r.format, 44100, 2, interleave(left, right)));
        const std::vector<char> bytes = readBytes(path);
        const std::string mangled = scratchPath(std::string("mangled-") + r.name);
        for (int round = 0; round < 60; ++round) {
            std::vector<char> m = bytes;
            // Each round flips between 1 and 6 bytes.
            const int flips = 1 + int(next() % 6);
            for (int f = 0; f < flips; ++f) {
                // Mostly the header, where a wrong byte does the most harm.
                const size_t at = next() % 3 ? next() % std::min<size_t>(m.size(), 64) : next() % m.size();
                m[at] = char(next() & 0xff);
            }
            // Every fourth round also cuts the file to a random length shorter than the whole
            // file.
            if (round % 4 == 3)
                m.resize(next() % m.size());
            writeBytes(mangled, m);
            float rate = -1.f;
            int channels = -1;
            std::vector<std::vector<float>> out;
            decodeAudioFile(mangled.c_str(), &rate, &channels, out, true);
            // A failed decode must follow the same contract as in FailuresLeaveNothing.
            if (out.empty()) {
                EXPECT_EQ(rate, 0.f);
                EXPECT_EQ(channels, 0);
                continue;
            }
            // Because a mix was requested, a successful decode always yields exactly one channel,
            // whatever channel count the mangled header claims.
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(channels, 1);
            EXPECT_GE(rate, float(kAudioFileMinRate));
            EXPECT_LE(rate, float(kAudioFileMaxRate));
            EXPECT_LE(out[0].size(), size_t(kAudioFileMaxSamples));
            for (float v : out[0])
                ASSERT_TRUE(std::isfinite(v)) << r.name << " round " << round;
            GridGram g;
            // The analysis may reject these samples. Only lines from a successful analysis are
            // checked.
            if (g.adaptFromPcm(out[0], rate, true, false, 0)) {
                for (const auto& line : g.timeLines)
                    for (float v : line)
                        ASSERT_TRUE(std::isfinite(v)) << r.name << " round " << round;
                for (const auto& line : g.bandLines)
                    for (float v : line)
                        ASSERT_TRUE(std::isfinite(v)) << r.name << " round " << round;
            }
        }
    }
}

TEST(DecodeAudioFile, KitRecordings)
{
    // These recordings are read from a fixed system path, so this test needs that drum kit
    // installed.
    for (const char* name : {"Kick-Hard.wav", "Snare-Hard.wav", "HatClosed-Hard.wav", "Crash-Hard.wav"}) {
        float rate = 0.f;
        int channels = 0;
        const std::vector<float> pcm = audioFileToVector(kitFile(name).c_str(), &rate, true, &channels);
        EXPECT_GT(pcm.size(), 2000u) << name;
        EXPECT_EQ(rate, 44100.f) << name;
        EXPECT_EQ(channels, 1);
        float peak = 0.f;
        for (float v : pcm)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << name;
        // Decoded float samples lie within [-1, 1], and a peak above 0.05 shows the hit was
        // actually read and not silence.
        EXPECT_LE(peak, 1.f) << name;
    }
}

} // namespace
