// Sound reference: the golden pattern with every pad on its own bus, judged against samples
// stored once from a known-good render. Where the hashed golden render needs identical bits, this
// test allows the rounding differences of equivalent arithmetic (reciprocals, reordered sums)
// and nothing audible:
//   - every hit of every pad (note-on to the pad's next note-on) within 0.1 dB in every
//     third-octave band from 25 Hz to 20 kHz,
//   - its energy envelope within 0.2 dB over 5 ms frames (220 samples),
//   - bands and frames more than 60 dB below the hit's strongest one are too quiet to judge in
//     dB; they must stay below twice that floor.
//
// The reference is fixed: rewrite it only for an intended change of sound, never to absorb the
// drift of an optimisation (differences would pile up unseen):
//     KELPA_WRITE_SOUND_REFERENCE=1 ctest -R EngineSoundReference
// writes tests/engine/golden/pattern_pads.f32 (8 pads x 120832 float samples, little-endian, the
// sum of the pad's left and right channels).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineHarness.h"
#include "engine/GoldenPattern.h"
#include "tests/SourceDir.h"

namespace
{

constexpr int kPads = BandSynth::kNumPads;
constexpr double kRate = 44100;
constexpr int kEnvFrame = 220;          // 5 ms
constexpr double kFloor = 1e-6;         // 60 dB below the strongest band or frame
constexpr double kBandTolDb = 0.1;
constexpr double kEnvTolDb = 0.2;

std::string referencePath()
{
    return kelpaSourceDir() + "/tests/engine/golden/pattern_pads.f32";
}

// Pad p's mono signal, pad after pad.
std::vector<float> renderPads()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    harness::Harness h(*s);
    golden::renderPattern(*s, h, true);
    std::vector<float> pads((size_t)kPads * golden::kLength);
    for (int p = 0; p < kPads; ++p)
        for (int i = 0; i < golden::kLength; ++i)
            pads[(size_t)p * golden::kLength + (size_t)i] = h.out[2 * p + 2][(size_t)i] + h.out[2 * p + 3][(size_t)i];
    return pads;
}

// In-place radix-2 FFT in double precision, independent of the engine's own transform.
void fft(std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / (double)len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// Energy of x in the third-octave bands centred on 10^(k/10) Hz, k = 14 (25 Hz) .. 43 (20 kHz).
std::vector<double> thirdOctaves(const float* x, int n)
{
    size_t size = 1;
    while (size < (size_t)n)
        size <<= 1;
    std::vector<std::complex<double>> X(size);
    for (int i = 0; i < n; ++i)
        X[(size_t)i] = x[i];
    fft(X);
    std::vector<double> bands;
    for (int k = 14; k <= 43; ++k)
    {
        const double fc = std::pow(10.0, k / 10.0);
        const double lo = fc * std::pow(2.0, -1.0 / 6) * (double)size / kRate;
        const double hi = fc * std::pow(2.0, 1.0 / 6) * (double)size / kRate;
        double e = 0;
        for (size_t b = (size_t)std::ceil(lo); b < (size_t)std::ceil(hi) && b <= size / 2; ++b)
            e += std::norm(X[b]);
        bands.push_back(e);
    }
    return bands;
}

std::vector<double> envelope(const float* x, int n)
{
    std::vector<double> frames;
    for (int f = 0; f + kEnvFrame <= n; f += kEnvFrame)
    {
        double e = 0;
        for (int i = f; i < f + kEnvFrame; ++i)
            e += (double)x[i] * x[i];
        frames.push_back(e);
    }
    return frames;
}

// Compares two energy profiles; returns the largest difference in dB among the judged entries
// and counts the failures.
struct Verdict
{
    double worstDb = 0;
    int failures = 0;
};

Verdict judge(const std::vector<double>& ref, const std::vector<double>& got, double tolDb)
{
    Verdict v;
    double top = 0;
    for (double e : ref)
        top = std::max(top, e);
    const double floor = top * kFloor;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        if (ref[i] > floor)
        {
            const double db = std::fabs(10 * std::log10(got[i] / ref[i]));
            v.worstDb = std::max(v.worstDb, std::isfinite(db) ? db : 1e9);
            v.failures += !(db <= tolDb);
        }
        else
        {
            v.failures += !(got[i] <= 2 * floor);
        }
    }
    return v;
}

void checkAgainstReference(const std::vector<float>& got, const char* vectorPath)
{
    const std::string path = referencePath();
    if (const char* w = std::getenv("KELPA_WRITE_SOUND_REFERENCE"); w && std::string(w) == "1")
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(got.data()), (std::streamsize)(got.size() * sizeof(float)));
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        GTEST_SKIP() << "reference written: " << path;
    }
    std::vector<float> ref(got.size());
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(ref.data()), (std::streamsize)(ref.size() * sizeof(float)));
    ASSERT_TRUE(in.good() && in.peek() == EOF) << "no complete reference at " << path;

    double worstBand = 0, worstEnv = 0;
    int hits = 0;
    for (int p = 0; p < kPads; ++p)
    {
        const std::vector<int> t = golden::noteOnTimes(p);
        for (size_t h = 0; h < t.size(); ++h)
        {
            const int from = t[h];
            const int to = h + 1 < t.size() ? t[h + 1] : golden::kLength;
            const float* r = ref.data() + (size_t)p * golden::kLength + (size_t)from;
            const float* g = got.data() + (size_t)p * golden::kLength + (size_t)from;
            const Verdict bands = judge(thirdOctaves(r, to - from), thirdOctaves(g, to - from), kBandTolDb);
            const Verdict env = judge(envelope(r, to - from), envelope(g, to - from), kEnvTolDb);
            EXPECT_EQ(bands.failures, 0) << vectorPath << ": pad " << p << " hit at " << from << ": worst band " << bands.worstDb << " dB";
            EXPECT_EQ(env.failures, 0) << vectorPath << ": pad " << p << " hit at " << from << ": worst frame " << env.worstDb << " dB";
            worstBand = std::max(worstBand, bands.worstDb);
            worstEnv = std::max(worstEnv, env.worstDb);
            ++hits;
        }
    }
    EXPECT_GE(hits, 40);
    std::printf("%s: %d hits; worst third-octave band %.4f dB, worst 5 ms frame %.4f dB\n", vectorPath, hits, worstBand, worstEnv);
}

} // namespace

TEST(EngineSoundReference, EveryHitMatchesTheStoredReference)
{
    harness::forEachVectorPath([](const char* path) { checkAgainstReference(renderPads(), path); });
}
