#pragma once
// The event record passed through the id-keyed messenger; the messenger never looks inside it.

#include <cstdint>

struct SynthEvent
{
    int32_t type = 0;
    int32_t id = 0;
    float value = 0.f;
};
