// Golden render: a short scripted pattern on every pad and the synth track, through the default
// effect slots, hashed bit for bit. It guards the sound against unintended change.
//
// When a change of sound is intended, regenerate the reference and commit it:
//     KELPA_REGENERATE_GOLDEN=1 ctest -R EngineGolden
// which rewrites tests/engine/golden/pattern.txt in the source tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/EngineHarness.h"
#include "engine/GoldenPattern.h"
#include "tests/SourceDir.h"

using harness::Harness;

namespace
{

uint64_t hashSamples(const std::vector<float>& x, uint64_t h)
{
    for (float v : x)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// The golden pattern as the plug-in's outputs carry it: Main and Bus 1.
std::string renderPattern()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    Harness h(*s);
    golden::renderPattern(*s, h, false);

    uint64_t hash = 1469598103934665603ull;
    double e = 0;
    for (int c = 0; c < 4; ++c)
    {
        hash = hashSamples(h.out[c], hash);
        e += harness::energy(h.out[c]);
    }
    EXPECT_GT(e, 1e-3);
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

} // namespace

TEST(EngineGolden, PatternRendersAsRecorded)
{
    const std::string path = kelpaSourceDir() + "/tests/engine/golden/pattern.txt";
    std::string hash;
    harness::forEachVectorPath([&](const char* path) {
        const std::string h = renderPattern();
        if (hash.empty())
            hash = h;
        EXPECT_EQ(h, hash) << path << " path differs";
    });
    if (const char* regen = std::getenv("KELPA_REGENERATE_GOLDEN"); regen && std::string(regen) == "1")
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path);
        out << hash << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        GTEST_SKIP() << "reference rewritten: " << hash;
    }
    std::ifstream f(path);
    std::string expected;
    f >> expected;
    ASSERT_FALSE(expected.empty()) << "no reference at " << path << "; see the comment at the top of this file";
    EXPECT_EQ(hash, expected);
}
