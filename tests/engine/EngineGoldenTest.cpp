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

using harness::Harness;
using harness::NoteEvent;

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

// Kit part: a 16-step pattern at 120 BPM over all eight pads, pad 5 routed to Bus 1, a send on pad 2,
// several voices at once on pads 0 and 3.
// Synth part: a short phrase on pad 6 as the synth track.
std::string renderPattern()
{
    harness::reseedGenerators();
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->params[20 * 5 + 6].setVal(1);
    s->params[20 * 2 + 4].setVal(0.5f);
    s->params[20 * 3 + 1].setVal(-40);
    s->params[20 * 4 + 9].setVal(200);
    s->params[20 * 7 + 14].setVal(60);
    s->params[20 * 0 + 17].setVal(4); // overlapping voices on pads 0 and 3
    s->params[20 * 3 + 17].setVal(8);
    s->init(44100.f, 2);

    std::vector<NoteEvent> ev;
    const int step = 5504; // a sixteenth at 120 BPM, on the tick grid
    for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 8; ++p)
            if ((i + p) % 3 == 0)
                ev.push_back({i * step, 36 + p, 0.5f + 0.03f * (float)p});
    Harness h(*s);
    h.render(16 * step, 128, ev);

    s->params[270].setVal(6);
    const int t0 = (int)h.time;
    std::vector<NoteEvent> phrase = {{t0, 45, 0.9f}, {t0 + 8192, 45, 0.f}, {t0 + 8192, 52, 0.7f}, {t0 + 20480, 52, 0.f}};
    h.render(32768, 128, phrase);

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
    const char* src = std::getenv("KELPA_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::string path = std::string(src) + "/tests/engine/golden/pattern.txt";
    const std::string hash = renderPattern();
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
