#pragma once

#include "foundation/Relaxed.h"

// Peak levels of the engine's nine stereo output buses, written by the audio thread and drawn
// by the level-meter control without locking (relaxed stores and loads). Bus b has its left level
// at 2b and its right at 2b+1.
struct LevelMeter
{
    static constexpr int kNumLevels = 18;

    float levels[kNumLevels] = {};
    // Set by the editor while it is open (UI thread); the render loop meters only while it is set.
    bool enabled = false;
};

// One peak follower step, shared by the bus meters and the effect-slot meters: instant rise,
// exponential fall by `fall` of the difference; values at or below 1e-9 are stored as 0.
inline void followPeak(float& level, float peak, float fall)
{
    const float d = peak - level;
    const float l = level + (d > 0 ? 1.0f : fall) * d;
    relaxedStore(level, l > 1e-9f ? l : 0.0f);
}
