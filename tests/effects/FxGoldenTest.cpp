// Every effect's response to a fixed input at three settings, checked against recorded hashes,
// so that a change of any effect's sound (a saturation curve, a damping, an input sign, a
// narrowing) is seen. After an intended change of an effect's sound, regenerate with
//     KELPA_REGENERATE_GOLDEN=1 ctest -R FxGolden
// which rewrites tests/effects/golden/responses.txt in the source tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "FxTestUtil.h"
#include "tests/SourceDir.h"

using namespace fxtest;

namespace
{
constexpr float kRate = 44100.0f;

// Two impulses of different sign and place on the two sides, then a short burst at a level that
// drives the dynamics and the saturation, then the tail.
Stereo probe()
{
    Stereo in(44100);
    in.l[0] = 1.0f;
    in.r[7] = -0.5f;
    const Stereo burst = noise(512, 0.7f, 99);
    for (size_t i = 0; i < burst.size(); ++i)
    {
        in.l[1000 + i] = burst.l[i];
        in.r[1000 + i] = burst.r[i];
    }
    return in;
}

std::string hashOf(const Stereo& s)
{
    uint64_t h = 1469598103934665603ull;
    for (const std::vector<float>* side : {&s.l, &s.r})
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(side->data());
        for (size_t i = 0; i < side->size() * sizeof(float); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// "name at unit position" -> hash of the response, for every effect of both lists.
std::map<std::string, std::string> responses()
{
    setupFx();
    std::map<std::string, std::string> out;
    const Stereo in = probe();
    for (const auto* list : {&getSendFxMakers(), &getPostFxMakers()})
        for (FxBase* proto : *list)
            for (float u : {0.1f, 0.5f, 0.9f})
            {
                Rand::reseed();
                Instance fx(*proto, kRate);
                fx.setUnits(u);
                char key[96];
                std::snprintf(key, sizeof key, "%s @ %.1f", proto->getName(), u);
                out[key] = hashOf(fx.render(in, 64, false));
            }
    return out;
}
} // namespace

TEST(FxGolden, EveryEffectRespondsAsRecorded)
{
    const std::string path = kelpaSourceDir() + "/tests/effects/golden/responses.txt";
    const std::map<std::string, std::string> now = responses();
    ASSERT_GE(now.size(), 3u * 8u);
    if (const char* regen = std::getenv("KELPA_REGENERATE_GOLDEN"); regen && std::string(regen) == "1")
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path);
        for (const auto& [key, hash] : now)
            out << hash << " " << key << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        GTEST_SKIP() << "references rewritten";
    }
    std::ifstream f(path);
    ASSERT_TRUE(f.good()) << "no references at " << path << "; see the comment at the top of this file";
    std::map<std::string, std::string> recorded;
    for (std::string line; std::getline(f, line);)
    {
        std::istringstream row(line);
        std::string hash, key;
        row >> hash;
        std::getline(row >> std::ws, key);
        recorded[key] = hash;
    }
    EXPECT_EQ(recorded.size(), now.size());
    for (const auto& [key, hash] : now)
        EXPECT_EQ(hash, recorded[key]) << key;
}
