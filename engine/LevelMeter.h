#pragma once

// Peak levels of the engine's nine stereo output buses, written by the audio thread and drawn
// by the level-meter control without locking. Bus b has its left level at 2b and its right at 2b+1.
struct LevelMeter
{
    static constexpr int kNumLevels = 18;

    float levels[kNumLevels] = {};
    // Set by the editor while it is open (UI thread); the render loop meters only while it is set.
    bool enabled = false;
};
