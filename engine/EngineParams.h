#pragma once
// The engine's 281 Params: their definition in groups and id order, the value-name lists and
// display callables, the list of Params offered to the host and the modulation target lists.
// The engine constructor calls defineEngineParams once, after setupFx has built the effect lists.

#include <vector>

#include "engine/EngineCats.h"

class LFOData;
class Modulators;
class Param;

// The engine's own velocity modes, listed before the sound model's velocity models.
namespace Velo
{
constexpr int kNumNames = 4;
extern const char* names[kNumNames];
} // namespace Velo

// Defines every engine Param (params is resized to cats.count() when needed), fills
// mods.targets, the 8 entries of trackModTargets and sharedModTargets, calls Modulators::init
// and numbers the host-offered Params into hostParams. UI thread (engine construction); allocates.
void defineEngineParams(std::vector<Param>& params, const EngineCats& cats, std::vector<LFOData>& lfoShapes,
                        Modulators& mods, std::vector<int>* trackModTargets,
                        std::vector<int>& sharedModTargets, std::vector<int>& hostParams);

// Display callables of Amp and the sends: "%+.0f dB" of 20 log10(v) (at most 10 characters with
// the terminator) and its inverse for typed decibels. Any thread.
void decibelPrint(float v, char* text);
float decibelParse(float db);
// Pan display: "%.0f %c" of |v| and 'L', 'R' or a blank at 0. Any thread.
void panPrint(float v, char* text);

// Value names of the tracks' Output Param ("Main", "Bus 1" .. "Bus 8"). Any thread.
const char** getOutputNames();
// Value names of the tracks' Model Param: Velo::names, then the sound model's velocity models.
const char** getVeloNames();
int getNumVeloNames();
