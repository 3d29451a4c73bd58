// The dice: a random kit from the sound library by category, and a pattern drawn from the
// step weights, with tempo, swing and looseness.

#include "plugin/PulseGarden.h"

#include "engine/EngineCats.h"
#include "engine/Modulators.h"
#include "foundation/FileIO.h"
#include "plugin/RandomKit.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
constexpr float kTimescaleAmount = -1.f / 6.f;
} // namespace

void PulseGarden::makeRandomPreset(int mode) { makeRandomPreset(mode, static_cast<uint32_t>(clock())); }

void PulseGarden::makeRandomPreset(int mode, uint32_t seed)
{
    RandomKit rnd(seed);
    const bool sounds = mode == kGenSounds || mode == kGenAll;
    const bool pattern = mode == kGenPattern || mode == kGenAll;

    if (sounds)
    {
        ListOptions options;
        options.filter = ".blob";
        // The listing does not apply the filter itself: only sound files are candidates, with the
        // lower-case ending the sound loader takes.
        std::vector<std::string> files;
        for (const std::string& rel : getFilesInDir(getSoundPath(), options))
            if (hasSubString(rel, options.filter, kAtEnd, false))
                files.push_back(rel);
        // Without sounds the dice change nothing at all.
        if (files.empty())
            return;
        // A sound still waiting for its name was dropped on the kit being replaced.
        leaveWaitingSoundsUnloaded();

        for (int pad = 0; pad < BandSynth::kNumPads; ++pad)
        {
            const int word = pad < 7 ? pad : 7 + static_cast<int>(rnd.next() % 3);
            const std::vector<std::string> pool = RandomKit::poolFor(files, RandomKit::kSoundCategories[word]);
            const size_t a = rnd.next() % pool.size();
            engine.loadSoundFromPath(pad, 0, pool[a]);
            const size_t b = rnd.drawOther(pool, a);
            engine.loadSoundFromPath(pad, 1, pool[b]);
            engine.params[static_cast<size_t>(engine.cats.id(EngineCats::kTracks, pad, EngineCats::Track::kSeed))]
                .setFromUnit(rnd.unit());
        }
    }

    if (mode == kGenAll)
    {
        // The kit's overall time scale follows the tempo.
        const int slot = engine.cats[EngineCats::kModSlots][0];
        const int timescale = engine.cats.id(EngineCats::kGlobal, 0, EngineCats::Global::kTimescale);
        const std::vector<int>& targets = engine.mods.targets;
        const auto it = std::find(targets.begin(), targets.end(), timescale);
        const int target = it == targets.end() ? -1 : static_cast<int>(it - targets.begin());
        engine.params[static_cast<size_t>(slot + Modulators::kSource)].setVal(static_cast<float>(Modulators::kBpmOctave));
        engine.params[static_cast<size_t>(slot + Modulators::kAmount)].setVal(kTimescaleAmount);
        engine.params[static_cast<size_t>(slot + Modulators::kTarget)].setVal(static_cast<float>(target));
    }

    if (pattern)
    {
        sequencer.clearTrack(DrumSequencer::kAllTracks);
        const int tracks = std::min(static_cast<int>(sequencer.tracks.size()), RandomKit::kNumTracks);
        for (int t = 0; t < tracks; ++t)
        {
            // A hit makes the next steps less likely; the likelihood recovers step by step.
            float k = 1.f;
            for (int s = 0; s < RandomKit::kNumSteps; ++s)
            {
                const float u = rnd.unit();
                if (u < (static_cast<float>(RandomKit::kStepWeights[t][s]) / 10.f) * k)
                {
                    const float v = rnd.unit();
                    const int velocity = static_cast<int>(std::trunc(100.f - 7.f * static_cast<float>(t) * v));
                    sequencer.addNote(t, s * DrumSequencer::kTicksPerStep, DrumSequencer::kTicksPerStep, velocity);
                    k *= 0.333f;
                }
                else
                    k = std::min(k * 1.66f, 1.f);
            }
        }
        sequencer.params[DrumSequencer::kBPM].setVal(std::round(105.f + 15.f * rnd.unit()));
        sequencer.params[DrumSequencer::kSwing].setVal(20.f * rnd.unit());
        sequencer.params[DrumSequencer::kLooseTime].setVal(20.f * rnd.unit());
        sequencer.params[DrumSequencer::kLooseVelo].setVal(20.f * rnd.unit());
    }

    // Pad seeds and the modulation slot are host-linked: the host reads them again.
    if (sounds)
    {
        syncHostParams();
        InformHostOfParamValuesChange();
    }
    refreshGui();
}
