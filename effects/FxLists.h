#pragma once

#include <vector>

#include "effects/FxBase.h"

// The two process-wide effect lists. The position of an effect in its list is the value of a
// slot's Type Param and is stored in saved states, so the order never changes.
// Send list: "Chorus", "Diffuser", "Plate Reverb", "Room Reverb", "Spring Reverb", "Tempo Delay",
// "Compressor", "Stereo Fuzz". Post (main-bus) list: "Sticky Compressor", "L.A. Optical",
// "Upward Compressor", "Limiter", "Tape Simulator", "Transformer Amp".

// Builds both lists and their name lists once per process; later calls return at once.
// UI thread, from the engine's constructor (which runs under the plug-in's construction mutex).
void setupFx();

// The prototypes, in list order. They serve clone and getName and are never initialised or
// processed. Any thread after setupFx (read only).
std::vector<FxBase*>& getSendFxMakers();
std::vector<FxBase*>& getPostFxMakers();

// The display names, one per prototype in the same order (the prototypes' own getName strings):
// the value names of the slots' Type Params. Any thread after setupFx (read only).
std::vector<const char*>& getSendFxNames();
std::vector<const char*>& getPostFxNames();
