#pragma once
// A short, deterministic drum-like hit: a decaying noise burst with a low thump. The editor's
// pictures and benchmarks analyse it so that the sound view shows a real sound.

#include <cmath>
#include <random>
#include <vector>

namespace editortest {

inline std::vector<float> drumHit()
{
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.f, 1.f);
    std::vector<float> pcm(22050);
    for (size_t i = 0; i < pcm.size(); ++i) {
        float t = (float)i / 44100.f;
        pcm[i] = 0.6f * std::exp(-t * 25.f) * std::sin(2.f * 3.14159265f * 80.f * t) +
                 0.3f * std::exp(-t * 60.f) * noise(rng);
    }
    return pcm;
}

} // namespace editortest
