#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "AudioTestFiles.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"

namespace {

using namespace audiotest;

std::vector<float> loadKit(const char* name)
{
    float rate = 0.f;
    std::vector<float> pcm = audioFileToVector(kitFile(name).c_str(), &rate, true);
    EXPECT_EQ(rate, 44100.f) << name;
    EXPECT_FALSE(pcm.empty()) << name;
    return pcm;
}

// A regularized, finite blob of the standard shapes whose lines run 0..96 and 0..80.
void expectWellFormed(const GridGram& g, const std::string& what)
{
    ASSERT_EQ(g.timeLines.size(), 7u) << what;
    ASSERT_EQ(g.bandLines.size(), 6u) << what;
    for (const auto& line : g.timeLines) {
        ASSERT_EQ(line.size(), 41u) << what;
        EXPECT_NEAR(line.front(), 0.f, 1e-3f) << what;
        EXPECT_NEAR(line.back(), 96.f, 1e-3f) << what;
        for (size_t i = 1; i < line.size(); ++i) {
            ASSERT_TRUE(std::isfinite(line[i])) << what;
            EXPECT_GT(line[i], line[i - 1]) << what << " time value " << i;
        }
    }
    for (const auto& line : g.bandLines) {
        ASSERT_EQ(line.size(), 49u) << what;
        EXPECT_NEAR(line.front(), 0.f, 1e-3f) << what;
        EXPECT_NEAR(line.back(), 80.f, 1e-3f) << what;
        for (size_t j = 1; j < line.size(); ++j) {
            ASSERT_TRUE(std::isfinite(line[j])) << what;
            EXPECT_GT(line[j], line[j - 1]) << what << " band value " << j;
        }
    }
    EXPECT_TRUE(std::isfinite(g.perceptualAmp)) << what;
    EXPECT_GT(g.perceptualAmp, 0.f) << what;
    EXPECT_GE(g.tailIndex, 0) << what;
    EXPECT_GE(g.tailPos, 0.f) << what;
    // Already within the spacing limits: regularizing again moves (almost) nothing.
    GridGram again = g;
    EXPECT_LT(again.regularize(), 0.01f) << what;
}

// Median band position of a blob: the middle band-quantile line averaged over its band lines.
float medianBand(const GridGram& g)
{
    float s = 0.f;
    for (const auto& line : g.bandLines)
        s += line[24];
    return s / float(g.bandLines.size());
}

float maxLineDifference(const GridGram& a, const GridGram& b)
{
    float d = 0.f;
    for (size_t k = 0; k < a.timeLines.size(); ++k)
        for (size_t i = 0; i < a.timeLines[k].size(); ++i)
            d = std::max(d, std::fabs(a.timeLines[k][i] - b.timeLines[k][i]));
    for (size_t k = 0; k < a.bandLines.size(); ++k)
        for (size_t j = 0; j < a.bandLines[k].size(); ++j)
            d = std::max(d, std::fabs(a.bandLines[k][j] - b.bandLines[k][j]));
    return d;
}

void expectUnchanged(const GridGram& now, const GridGram& before, const std::string& what)
{
    EXPECT_EQ(now.timeLines, before.timeLines) << what;
    EXPECT_EQ(now.bandLines, before.bandLines) << what;
    EXPECT_EQ(now.changeCount, before.changeCount) << what;
    EXPECT_EQ(now.perceptualAmp, before.perceptualAmp) << what;
    EXPECT_EQ(now.tailPos, before.tailPos) << what;
    EXPECT_EQ(now.name, before.name) << what;
}

// A blob that is not the default grid, so that "unchanged" means something.
GridGram namedSound()
{
    GridGram g;
    g.name = "kept";
    g.editCount = 3;
    EXPECT_TRUE(g.adaptFromPcm(loadKit("Snare-Hard.wav"), 44100.f, true, false, 0));
    return g;
}

TEST(AdaptFromPcm, KitRecordingsMakeWellFormedSounds)
{
    for (const char* name : {"Kick-Hard.wav", "Snare-Hard.wav", "HatClosed-Hard.wav", "Crash-Hard.wav", "Tom1-Hard.wav"}) {
        GridGram g;
        g.name = "named";
        g.enabled = 1;
        g.editCount = 5;
        const int before = g.changeCount;
        ASSERT_TRUE(g.adaptFromPcm(loadKit(name), 44100.f, true, false, 0)) << name;
        expectWellFormed(g, name);
        EXPECT_NE(g.changeCount, before);
        EXPECT_EQ(g.name, "named"); // name, enabled flag and edit counter are the caller's
        EXPECT_EQ(g.enabled, 1);
        EXPECT_EQ(g.editCount, 5);
    }
}

TEST(AdaptFromPcm, KickSitsLowerThanHiHat)
{
    GridGram kick, hat, crash;
    ASSERT_TRUE(kick.adaptFromPcm(loadKit("Kick-Hard.wav"), 44100.f, true, false, 0));
    ASSERT_TRUE(hat.adaptFromPcm(loadKit("HatClosed-Hard.wav"), 44100.f, true, false, 0));
    ASSERT_TRUE(crash.adaptFromPcm(loadKit("Crash-Hard.wav"), 44100.f, true, false, 0));
    EXPECT_LT(medianBand(kick) + 10.f, medianBand(hat));
    EXPECT_LT(medianBand(kick) + 10.f, medianBand(crash));
    // A crash rings longer than a closed hat: its middle time-quantile lies later.
    float hatMid = 0.f, crashMid = 0.f;
    for (size_t k = 0; k < 7; ++k) {
        hatMid += hat.timeLines[k][20];
        crashMid += crash.timeLines[k][20];
    }
    EXPECT_LT(hatMid, crashMid);
}

TEST(AdaptFromPcm, Deterministic)
{
    const std::vector<float> pcm = loadKit("Snare-Hard.wav");
    GridGram a, b;
    ASSERT_TRUE(a.adaptFromPcm(pcm, 44100.f, true, false, 0));
    ASSERT_TRUE(b.adaptFromPcm(pcm, 44100.f, true, false, 0));
    EXPECT_EQ(a.timeLines, b.timeLines);
    EXPECT_EQ(a.bandLines, b.bandLines);
    // measure has no effect.
    GridGram c;
    ASSERT_TRUE(c.adaptFromPcm(pcm, 44100.f, true, true, 0));
    EXPECT_EQ(a.timeLines, c.timeLines);
    EXPECT_EQ(a.bandLines, c.bandLines);
    // Without the low shelf the low bands weigh more: the median band moves down.
    GridGram flat;
    ASSERT_TRUE(flat.adaptFromPcm(pcm, 44100.f, false, false, 0));
    EXPECT_LT(medianBand(flat), medianBand(a));
}

TEST(AdaptFromPcm, StereoFlacAndAiffGiveTheSameSound)
{
    const std::vector<float> kick = loadKit("Kick-Hard.wav");
    GridGram ref;
    ASSERT_TRUE(ref.adaptFromPcm(kick, 44100.f, true, false, 0));
    std::vector<float> half(kick.size());
    for (size_t i = 0; i < kick.size(); ++i)
        half[i] = 0.5f * kick[i];
    struct Row {
        const char* name;
        int format;
    } rows[] = {
        {"kick.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"kick.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"kick.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    for (const Row& r : rows) {
        const std::string path = scratchPath(r.name);
        ASSERT_TRUE(writeFile(path, r.format, 44100, 2, interleave(kick, half))) << r.name;
        float rate = 0.f;
        const std::vector<float> mono = audioFileToVector(path.c_str(), &rate, true);
        ASSERT_EQ(mono.size(), kick.size()) << r.name;
        GridGram g;
        ASSERT_TRUE(g.adaptFromPcm(mono, rate, true, false, 0)) << r.name;
        expectWellFormed(g, r.name);
        // The mix is 0.75 of the kick: the analysis measures the shape of the energy, not its level.
        EXPECT_LT(maxLineDifference(g, ref), 0.05f) << r.name;
    }
}

TEST(AdaptFromPcm, OtherRatesAreResampled)
{
    // The same decaying tone rendered at three rates gives nearly the same sound.
    auto tone = [](float rate) {
        std::vector<float> v(static_cast<size_t>(0.4f * rate));
        for (size_t i = 0; i < v.size(); ++i) {
            const float t = float(i) / rate;
            v[i] = std::exp(-12.f * t) * std::sin(2.f * 3.14159265f * 440.f * t);
        }
        return v;
    };
    GridGram ref;
    ASSERT_TRUE(ref.adaptFromPcm(tone(44100.f), 44100.f, true, false, 0));
    expectWellFormed(ref, "44100");
    for (float rate : {48000.f, 96000.f, 22050.f}) {
        GridGram g;
        ASSERT_TRUE(g.adaptFromPcm(tone(rate), rate, true, false, 0)) << rate;
        expectWellFormed(g, std::to_string(rate));
        EXPECT_LT(std::fabs(medianBand(g) - medianBand(ref)), 1.f) << rate;
        // Catmull-Rom leaves faint images of the tone above the old Nyquist frequency when
        // it raises the rate; they move the outer lines a little.
        EXPECT_LT(maxLineDifference(g, ref), rate < 44100.f ? 4.f : 2.f) << rate;
    }
}

TEST(AdaptFromPcm, ShortHitStillYieldsFullLines)
{
    std::vector<float> pcm = loadKit("Snare-Hard.wav");
    pcm.resize(2000);
    GridGram g;
    ASSERT_TRUE(g.adaptFromPcm(pcm, 44100.f, true, false, 0));
    expectWellFormed(g, "2000 samples");

    // A lone sample survives the trim on its own and is a click.
    std::vector<float> click(5000, 0.f);
    click[1234] = 0.9f;
    GridGram c;
    ASSERT_TRUE(c.adaptFromPcm(click, 44100.f, true, false, 0));
    expectWellFormed(c, "click");
    ASSERT_TRUE(c.adaptFromPcm({0.5f}, 44100.f, true, false, 0));
    expectWellFormed(c, "one sample");
}

TEST(AdaptFromPcm, SilenceAndNonsenseChangeNothing)
{
    const GridGram before = namedSound();
    std::vector<float> nan(1000, 0.1f);
    nan[500] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> inf(1000, 0.1f);
    inf[3] = -std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        std::vector<float> pcm;
        float rate;
    } rows[] = {
        {"empty", {}, 44100.f},
        {"zeros", std::vector<float>(44100, 0.f), 44100.f},
        {"below the silence sum", std::vector<float>(1000, 1e-24f), 44100.f},
        {"underflowing", std::vector<float>(1000, 1e-19f), 44100.f},
        {"underflowing at 48 kHz", std::vector<float>(1000, 1e-19f), 48000.f},
        {"one tiny sample", {0.f, 0.f, 2e-20f, 0.f}, 44100.f},
        {"not a number", nan, 44100.f},
        {"infinite", inf, 44100.f},
        {"rate 0", std::vector<float>(1000, 0.1f), 0.f},
        {"negative rate", std::vector<float>(1000, 0.1f), -44100.f},
        {"rate not a number", std::vector<float>(1000, 0.1f), std::numeric_limits<float>::quiet_NaN()},
        {"rate too high", std::vector<float>(1000, 0.1f), 5e6f},
        {"rate too low", std::vector<float>(1000, 0.1f), 1000.f},
    };
    for (const Row& r : rows) {
        GridGram g = before;
        EXPECT_FALSE(g.adaptFromPcm(r.pcm, r.rate, true, false, 0)) << r.what;
        expectUnchanged(g, before, r.what);
    }

    // Garbage and missing files decode to nothing, and nothing changes.
    const std::string garbage = scratchPath("analysis-garbage.aiff");
    writeBytes(garbage, std::vector<char>(3000, 'x'));
    for (const std::string& path : {garbage, scratchPath("analysis-missing.flac")}) {
        float rate = 44100.f;
        const std::vector<float> pcm = audioFileToVector(path.c_str(), &rate, true);
        GridGram g = before;
        EXPECT_FALSE(g.adaptFromPcm(pcm, rate, true, false, 0)) << path;
        expectUnchanged(g, before, path);
    }
}

TEST(AdaptFromPcm, OffsetBeyondTheRecordingChangesNothing)
{
    const GridGram before = namedSound();
    GridGram g = before;
    EXPECT_FALSE(g.adaptFromPcm(loadKit("Kick-Hard.wav"), 44100.f, true, false, 10000000));
    expectUnchanged(g, before, "offset");
    // A small offset is a valid shift of the frames.
    GridGram s;
    EXPECT_TRUE(s.adaptFromPcm(loadKit("Kick-Hard.wav"), 44100.f, true, false, 32));
    expectWellFormed(s, "offset 32");
}

TEST(AdaptFromPcm, TrailingSamplesBelowTheSilenceScansPeakAreDropped)
{
    // The silence scan stops at the first sample that makes the recording non-silent, and the
    // trim threshold is 1e-4 of the largest magnitude it has seen by then. Leading zeros always
    // go; after them a hit that starts at full level drops a tail below 1e-4 of that level.
    std::vector<float> hit = loadKit("Snare-Hard.wav");
    float peak = 0.f;
    for (float v : hit)
        peak = std::max(peak, std::fabs(v));
    std::vector<float> withoutTail(300, 0.f);
    withoutTail.push_back(peak); // the scan's first, and largest, sample
    withoutTail.insert(withoutTail.end(), hit.begin(), hit.begin() + 20000);
    while (std::fabs(withoutTail.back()) < 1e-4f * peak)
        withoutTail.pop_back();
    std::vector<float> withTail = withoutTail;
    for (int i = 0; i < 30000; ++i)
        withTail.push_back((i % 2 ? 1.f : -1.f) * 5e-5f * peak);
    withTail.resize(withTail.size() + 1000, 0.f);

    GridGram a, b;
    ASSERT_TRUE(a.adaptFromPcm(withTail, 44100.f, true, false, 0));
    ASSERT_TRUE(b.adaptFromPcm(withoutTail, 44100.f, true, false, 0));
    EXPECT_EQ(a.timeLines, b.timeLines);
    EXPECT_EQ(a.bandLines, b.bandLines);

    // The same tail after a quiet first sample stays: the scan's peak is that quiet sample.
    withTail[300] = withoutTail[300] = 1e-3f * peak;
    GridGram c, d;
    ASSERT_TRUE(c.adaptFromPcm(withTail, 44100.f, true, false, 0));
    ASSERT_TRUE(d.adaptFromPcm(withoutTail, 44100.f, true, false, 0));
    EXPECT_NE(c.timeLines, d.timeLines);
}

TEST(AdaptFromPcm, LongRecordingsCostNoMoreThanTheirStart)
{
    // Frames beyond the grid's last time position do not change the result: ten seconds of a
    // slowly decaying noise give the same sound as their first 40000 samples.
    std::vector<float> pcm(441000);
    uint32_t seed = 12345u;
    for (size_t i = 0; i < pcm.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
        pcm[i] = noise * std::exp(-float(i) / 200000.f);
    }
    std::vector<float> start(pcm.begin(), pcm.begin() + 40000);
    GridGram a, b;
    ASSERT_TRUE(a.adaptFromPcm(pcm, 44100.f, true, false, 0));
    ASSERT_TRUE(b.adaptFromPcm(start, 44100.f, true, false, 0));
    expectWellFormed(a, "ten seconds");
    EXPECT_EQ(a.timeLines, b.timeLines);
    EXPECT_EQ(a.bandLines, b.bandLines);
}

} // namespace
