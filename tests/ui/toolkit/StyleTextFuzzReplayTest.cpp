// Replays the theme parser's fuzz seed corpus (and cheap deterministic mutations of every seed)
// through the fuzz entry point, so the ordinary test run keeps the parser's robustness checked.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "foundation/FileIO.h"
#include "tests/SourceDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(StyleTextFuzz, SeedCorpusAndMutations)
{
    const std::filesystem::path corpus = std::filesystem::path(kelpaSourceDir()) / "tests/ui/toolkit/fuzz/corpus";
    std::mt19937 rng(14);
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
    {
        const std::vector<uint8_t> seed = fileToBuffer(entry.path().c_str());
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++seeds;
        // Byte flips, cuts and insertions of the special bytes of the format.
        static const uint8_t kSpecial[] = {'\0', '\n', '\r', ':', '#', ' ', '\t', '-', '.', '_', 0xff};
        for (int round = 0; round < 300; ++round)
        {
            std::vector<uint8_t> bytes = seed;
            const int edits = 1 + (int)(rng() % 8);
            for (int e = 0; e < edits && !bytes.empty(); ++e)
            {
                const size_t at = rng() % bytes.size();
                switch (rng() % 4)
                {
                case 0: bytes[at] = kSpecial[rng() % sizeof(kSpecial)]; break;
                case 1: bytes[at] = (uint8_t)rng(); break;
                case 2: bytes.resize(at); break;
                default: bytes.insert(bytes.begin() + (long)at, kSpecial[rng() % sizeof(kSpecial)]); break;
                }
            }
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
    }
    EXPECT_GE(seeds, 5);
}
