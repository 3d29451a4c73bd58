// Golden analysis: the values adaptFromPcm gives for known recordings (drum hits of Debian's
// hydrogen-data and a signal the test writes itself), every line of the blob's grid and what is
// derived from it, on every vector path. It guards the analysis against unintended change: a
// moved frame, band edge or time position, a changed hop or rounding step.
//
// When a change of analysis is intended, regenerate the reference and commit it:
//     KELPA_REGENERATE_GOLDEN=1 ctest -R AnalysisGolden
// which rewrites tests/model/golden/analysis.txt in the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioTestFiles.h"
#include "foundation/VectorPath.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"
#include "tests/SourceDir.h"

namespace {

using namespace audiotest;

// Grid positions run 0..96 and 0..80: rounding differences of the vector paths and of the
// compilers' sums stay far below this, a moved frame or band edge far above it.
constexpr double kPositionTolerance = 2e-4;
// Loudness and decay: relative.
constexpr double kRelativeTolerance = 1e-5;

// A hit the test makes: a 180 Hz tone falling to 60 Hz under decaying noise, 0.35 s at
// 48 kHz, written as a 24-bit WAV and read back, so that decoding and resampling are in the path.
std::vector<float> synthesisedHit(float& rate)
{
    const int fileRate = 48000;
    std::vector<float> x(size_t(0.35 * fileRate));
    uint32_t seed = 4242u;
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = double(i) / fileRate;
        const double noise = double(int32_t(seed >> 8) - (1 << 23)) / double(1 << 23);
        phase += 2.0 * 3.141592653589793 * (60.0 + 120.0 * std::exp(-t * 30.0)) / fileRate;
        x[i] = float(0.7 * std::exp(-t * 9.0) * std::sin(phase) + 0.25 * std::exp(-t * 40.0) * noise);
    }
    const std::string path = scratchPath("golden-hit.wav");
    EXPECT_TRUE(writeFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, fileRate, 1, x));
    return audioFileToVector(path.c_str(), &rate, true);
}

struct Recording {
    std::string name;
    std::vector<float> pcm;
    float rate = 0.f;
};

std::vector<Recording> recordings()
{
    std::vector<Recording> all;
    for (const char* name : {"Kick-Hard.wav", "Snare-Hard.wav", "HatClosed-Hard.wav"}) {
        Recording r;
        r.name = name;
        r.pcm = audioFileToVector(kitFile(name).c_str(), &r.rate, true);
        all.push_back(std::move(r));
    }
    Recording hit;
    hit.name = "synthesised-hit";
    hit.pcm = synthesisedHit(hit.rate);
    all.push_back(std::move(hit));
    return all;
}

// One line a row of values: "<recording> <what> <values...>", in the order written.
using Rows = std::vector<std::pair<std::string, std::vector<double>>>;

Rows analyse(const std::vector<Recording>& all)
{
    Rows rows;
    for (const Recording& r : all) {
        GridGram g;
        EXPECT_FALSE(r.pcm.empty()) << r.name;
        EXPECT_TRUE(g.adaptFromPcm(r.pcm, r.rate, true, false, 0)) << r.name;
        for (size_t k = 0; k < g.timeLines.size(); ++k)
            rows.push_back({r.name + " time" + std::to_string(k), {g.timeLines[k].begin(), g.timeLines[k].end()}});
        for (size_t k = 0; k < g.bandLines.size(); ++k)
            rows.push_back({r.name + " band" + std::to_string(k), {g.bandLines[k].begin(), g.bandLines[k].end()}});
        rows.push_back({r.name + " amp", {g.perceptualAmp}});
        rows.push_back({r.name + " tail", {g.tailPos, double(g.tailIndex)}});
        rows.push_back({r.name + " decay", {std::begin(g.decay), std::end(g.decay)}});
    }
    return rows;
}

std::string referencePath()
{
    return kelpaSourceDir() + "/tests/model/golden/analysis.txt";
}

void write(const Rows& rows, const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path);
    for (const auto& [what, values] : rows) {
        out << what;
        for (double v : values) {
            char text[32];
            std::snprintf(text, sizeof text, " %.9g", v);
            out << text;
        }
        out << "\n";
    }
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

Rows read(const std::string& path)
{
    Rows rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string recording, what;
        fields >> recording >> what;
        std::vector<double> values;
        double v;
        while (fields >> v)
            values.push_back(v);
        rows.push_back({recording + " " + what, values});
    }
    return rows;
}

bool isPosition(const std::string& what)
{
    return what.find(" time") != std::string::npos || what.find(" band") != std::string::npos ||
           what.find(" tail") != std::string::npos;
}

} // namespace

TEST(AnalysisGolden, KnownRecordingsAnalyseAsRecorded)
{
    const std::vector<Recording> all = recordings();
    const std::string path = referencePath();
    if (const char* regen = std::getenv("KELPA_REGENERATE_GOLDEN"); regen && std::string(regen) == "1") {
        write(analyse(all), path);
        GTEST_SKIP() << "reference rewritten: " << path;
    }
    const Rows expected = read(path);
    ASSERT_FALSE(expected.empty()) << "no reference at " << path << "; see the comment at the top of this file";
    forEachVectorPath([&](VectorPath vectorPath) {
        SCOPED_TRACE(vectorPath == VectorPath::kAvx2 ? "AVX2" : "SSE2");
        const Rows got = analyse(all);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const auto& [what, values] = got[i];
            ASSERT_EQ(what, expected[i].first);
            ASSERT_EQ(values.size(), expected[i].second.size()) << what;
            for (size_t j = 0; j < values.size(); ++j) {
                const double want = expected[i].second[j];
                const double tolerance =
                    isPosition(what) ? kPositionTolerance : std::max(kRelativeTolerance * std::fabs(want), 1e-9);
                EXPECT_NEAR(values[j], want, tolerance) << what << " value " << j;
            }
        }
    });
}
