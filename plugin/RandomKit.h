#pragma once
// The random source and tables of the dice: which sounds suit which pad, and how likely a hit
// is on each step of each track.

#include <cstdint>
#include <string>
#include <vector>

class RandomKit
{
public:
    static constexpr int kNumCategories = 10;
    static constexpr int kNumTracks = 8;
    static constexpr int kNumSteps = 16;
    // Retries of "draw until it differs" before taking the next different file of the pool.
    static constexpr int kMaxRedraws = 32;

    // Pad p (0..6) uses word p; pad 7 a vocal, cymbal or effect sound.
    static const char* const kSoundCategories[kNumCategories];
    // Weight (tenths of a probability) of a hit on each step of each track.
    static const int kStepWeights[kNumTracks][kNumSteps];

    // A 32-bit xorshift generator seeded as given (the dice seed it from the processor clock).
    explicit RandomKit(uint32_t seed) : x(seed) {}

    // Advances once; the new state. Any thread.
    uint32_t next();
    // Advances once; the new state scaled to 0..1.
    float unit() { return static_cast<float>(next()) * 2.3283e-10f; }

    // The listed paths holding word anywhere, ignoring case; all of them when none does.
    static std::vector<std::string> poolFor(const std::vector<std::string>& files, const std::string& word);
    // Index of a pool entry other than avoid, drawn until it differs; after kMaxRedraws draws
    // (the generator has fixed points and short cycles) the next different entry after avoid,
    // and avoid itself when the pool holds nothing else.
    size_t drawOther(const std::vector<std::string>& pool, size_t avoid);

    uint32_t x;
};
