#pragma once

#include "model/GridGram.h"

// The two sound layers of one pad. Copied whole for undo, state loading and publication.
struct PadData
{
    GridGram a;
    GridGram b;

    // Copies both layers with their names, enabled flags and edit counts; each destination's
    // change counter advances so the engine publishes the copy at its next idle tick. UI thread.
    void copyFrom(const PadData& other);
};
