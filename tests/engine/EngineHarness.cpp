#include "engine/EngineHarness.h"

#include <cstdlib>

#include "effects/Rand.h"
#include "engine/EngineRandom.h"
#include "model/GridSynth.h"

namespace harness
{

void reseedGenerators()
{
    EngineRandom::reseed();
    GridSynth::reseedRandUnit();
    Rand::reseed();
    std::srand(1);
}

} // namespace harness
