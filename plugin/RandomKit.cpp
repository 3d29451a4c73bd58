/*
 * Holds the dice's data and draws: the category words matched against sound paths, the per-track
 * hit weights, and the generator step that poolFor and drawOther build on; a pad's first sound is
 * the next() draw modulo the pool size, and drawOther picks its second.
 */
#include "plugin/RandomKit.h"

#include "foundation/StringUtils.h"

const char* const RandomKit::kSoundCategories[kNumCategories] = {
    "kick", "rim", "snare", "clap", "percussion", "tom", "hihat", "vocal", "cymbal", "fx"};

const int RandomKit::kStepWeights[kNumTracks][kNumSteps] = {
    {9, 1, 4, 6, 2, 2, 5, 3, 5, 3, 6, 4, 1, 3, 5, 3},
    {0, 2, 2, 3, 2, 2, 2, 2, 0, 2, 2, 3, 2, 2, 2, 2},
    {0, 1, 0, 3, 8, 1, 4, 4, 0, 3, 0, 3, 8, 1, 4, 4},
    {0, 1, 1, 1, 2, 2, 2, 2, 0, 1, 1, 2, 3, 3, 3, 3},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2},
    {4, 1, 6, 3, 4, 1, 6, 3, 4, 1, 6, 3, 4, 1, 6, 3},
    {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 0, 2, 2, 2},
};

uint32_t RandomKit::next()
{
    // Left then right shift-xor on the 32-bit state; the result is both the new state and the
    // draw.
    x ^= x << 5;
    x ^= x >> 7;
    return x;
}

std::vector<std::string> RandomKit::poolFor(const std::vector<std::string>& files, const std::string& word)
{
    std::vector<std::string> pool;
    for (const std::string& f : files)
        if (hasSubString(f, word, kAnywhere, true))
            pool.push_back(f);
    // Falls back to every file, so the pool is empty only when files is.
    return pool.empty() ? files : pool;
}

size_t RandomKit::drawOther(const std::vector<std::string>& pool, size_t avoid)
{
    const size_t n = pool.size();
    if (n < 2)
        return avoid;
    for (int i = 0; i < kMaxRedraws; ++i)
    {
        const size_t pick = next() % n;
        // Compares paths, not indices, so a duplicate of the avoided path counts as the same
        // sound.
        if (pool[pick] != pool[avoid])
            return pick;
    }
    // Wraps around from the entry after avoid: with n = 4 and avoid = 3 it checks 0, 1, 2.
    for (size_t k = 1; k < n; ++k)
    {
        const size_t pick = (avoid + k) % n;
        if (pool[pick] != pool[avoid])
            return pick;
    }
    return avoid;
}
