#pragma once
// Modulator state: one engine-wide, one per voice. Runs on the audio thread once it exists.

#include <cstdint>

#include "engine/ADSR.h"
#include "engine/LFO.h"

struct ModState
{
    LFO lfo[4];
    ADSR env[4];
    float white = 0.0f;
    uint32_t whiteSeed = 0;
    float pink = 0.0f;
    uint32_t pinkSeed = 0;
    float brown = 0.0f;
    uint32_t brownSeed = 0;
    float hold = 0.0f; // drawn once per note
    uint32_t holdSeed = 0;
};
