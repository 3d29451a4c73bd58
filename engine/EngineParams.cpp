/*
 * Defines the engine's Params in place: the shared name texts are built once per process, each
 * group is defined at the first ids EngineCats gives, and the modulation target lists and host
 * numbering are then derived from the finished Params. The texts must exist before the tracks are
 * defined, and the target scan must read hostMark before the host numbering rewrites it.
 */
#include "engine/EngineParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "effects/FxLists.h"
#include "engine/ADSR.h"
#include "engine/LFO.h"
#include "engine/LFOData.h"
#include "engine/Modulators.h"
#include "engine/SynthTables.h"
#include "foundation/Param.h"
#include "model/GridSynth.h"

const char* Velo::names[Velo::kNumNames] = {"None", "Transform", "Timescale", "Contrast"};

namespace
{
using Cats = EngineCats;

// Room for the engine's own velocity modes plus at most 28 sound-model velocity models; any
// further models get no name and no Model value.
constexpr int kMaxVeloNames = 32;

// Texts that Params point into; they outlive every engine. Written once per process, so a second
// engine never rewrites what another instance's editor may be reading.
char padCatStrs[Cats::kNumTracks][8];
char catIdBufs[2][4][16];
char dstIdBuffer[128];
const char* dstIdPtrs[9];
const char* veloNames[kMaxVeloNames];
int numVeloNames = 0;
std::once_flag s_textsOnce;

void buildTexts()
{
    for (int k = 0; k < Cats::kNumTracks; ++k)
        std::snprintf(padCatStrs[k], sizeof padCatStrs[k], "Track %d", k + 1);
    for (int i = 0; i < 4; ++i)
    {
        std::snprintf(catIdBufs[0][i], sizeof catIdBufs[0][i], "Env%d", i + 1);
        std::snprintf(catIdBufs[1][i], sizeof catIdBufs[1][i], "LFO%d", i + 1);
    }
    // pos moves past each name's terminator: Main takes 5 bytes and each Bus name 6, so the nine
    // names fill 53 of the 128 bytes.
    int pos = 0;
    for (int b = 0; b < 9; ++b)
    {
        char* dst = dstIdBuffer + pos;
        const int room = (int)sizeof dstIdBuffer - pos;
        const int len =
            b == 0 ? std::snprintf(dst, (size_t)room, "Main") : std::snprintf(dst, (size_t)room, "Bus %d", b);
        dstIdPtrs[b] = dst;
        pos += len + 1;
    }
    // The Model list starts with Velo::names, so Model values 0 to 3 are the engine's modes and
    // the sound model's follow from 4.
    numVeloNames = 0;
    for (int i = 0; i < Velo::kNumNames; ++i)
        veloNames[numVeloNames++] = Velo::names[i];
    // Clamped so the list never passes kMaxVeloNames; with 30 models only the first 28 are listed.
    const int models = std::min(GridSynth::getNumVelocityModels(), kMaxVeloNames - Velo::kNumNames);
    for (int m = 0; m < models; ++m)
        veloNames[numVeloNames++] = GridSynth::getVelocityModelName(m);
}

void ensureTexts()
{
    std::call_once(s_textsOnce, buildTexts);
}

void setSnaps(Param& p, float a, float b = Param::kNoSnap)
{
    p.setSnapPoints(a, b);
}

void defineFxSlots(std::vector<Param>& params, const Cats& cats)
{
    // Per-slot defaults: slots 0 and 2 start powered, 1 and 3 off; the type defaults index each
    // slot's own name list.
    static const float kPowerDefaults[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    static const int kTypeDefaults[4] = {0, 1, 0, 1};
    for (int s = 0; s < Cats::kNumFxSlots; ++s)
    {
        // Sends and main effects draw from separate maker and name lists, so the same Type value
        // names a different effect in a send slot than in a main slot.
        std::vector<FxBase*>& makers = s < 2 ? getSendFxMakers() : getPostFxMakers();
        std::vector<const char*>& names = s < 2 ? getSendFxNames() : getPostFxNames();
        const int n = (int)names.size();
        Param* p = &params[(size_t)cats[Cats::kFxSlots][(size_t)s]];
        p[Cats::FxSlot::kPower].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Power", kPowerDefaults[s],
                                    false);
        // The default type is clamped into the list: with a single name it falls to 0, and an
        // empty list gives a range and default of 0.
        const int def = std::min(kTypeDefaults[s], std::max(n - 1, 0));
        p[Cats::FxSlot::kType].set(Param::kInteger, 0.0f, (float)std::max(n - 1, 0), 0.0f, "", "Type",
                                   (float)def, false);
        p[Cats::FxSlot::kType].setDescList(names.data(), n);
        // With makers present, the maker at the default type index, clamped to the last one,
        // receives the address of this slot's Param1.
        if (!makers.empty())
        {
            FxBase* proto =
                makers.size() == 1 ? makers[0] : makers[(size_t)std::min(def, (int)makers.size() - 1)];
            proto->setParamPtr(&p[Cats::FxSlot::kParam1]);
        }
    }
}

void defineGlobals(std::vector<Param>& params, const Cats& cats)
{
    Param* g = &params[(size_t)cats[Cats::kGlobal][0]];
    const char* pre = "Global";
    g[0].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f", "Amp", 1.0f, true, pre);
    setSnaps(g[0], 0.0f);
    g[1].set(Param::kExponential, 0.125f, 8.0f, 0.0f, "%.2f", "Timescale", 1.0f, true, pre);
    setSnaps(g[1], 1.0f);
    g[2].set(Param::kLinear, -800.0f, 800.0f, 0.0f, "%+.0f mel", "Frequency", 0.0f, true, pre);
    setSnaps(g[2], 0.0f);
    g[3].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%+.0f", "Contrast", 0.0f, true, pre);
    setSnaps(g[3], 0.0f);
    g[4].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%.1f", "Transform", 0.0f, true, pre);
    setSnaps(g[4], 0.0f, 100.0f);
    g[5].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%+.0f", "Density", 0.0f, true, pre);
    setSnaps(g[5], 0.0f);
}

void defineSynth(std::vector<Param>& params, const Cats& cats)
{
    using S = Cats::Synth;
    Param* p = &params[(size_t)cats[Cats::kSynth][0]];
    const char* pre = "Synth";
    p[S::kSynthTrack].set(Param::kInteger, -1.0f, 7.0f, 0.0f, "", "SynthTrack", -1.0f, false, pre, 3);
    p[S::kOscillator].set(Param::kInteger, 0.0f, 11.0f, 0.0f, "", "Oscillator", 0.0f, true, pre, 3);
    p[S::kStretch].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f%%", "Stretch", 0.0f, true, pre, 3);
    p[S::kUnison].set(Param::kLinear, 0.0f, 50.0f, 0.0f, "%.0f cent", "Unison", 10.0f, true, pre, 3);
    p[S::kKeyTrack].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Key Track", 20.0f, true, pre, 3);
    p[S::kSustainPos].set(Param::kPower, 0.01f, 5.0f, 4.0f, "%.2f s", "Sustain Pos", 0.3f, true, pre, 3);
    p[S::kLegato].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Legato", 0.0f, false, pre, 3);
    p[S::kGlideTime].set(Param::kPower, 0.0f, 500.0f, 3.0f, "%.0f ms", "Glide Time", 0.0f, true, pre, 3);
    p[S::kDetune].set(Param::kLinear, -1200.0f, 1200.0f, 0.0f, "%.0f cent", "Detune", 0.0f, true, pre, 3);
    p[S::kPitchbendDown].set(Param::kInteger, -24.0f, 24.0f, 0.0f, "%.0f", "Pitchbend Down", -2.0f, false,
                             pre, 4);
    p[S::kPitchbendUp].set(Param::kInteger, -24.0f, 24.0f, 0.0f, "%.0f", "Pitchbend Up", 2.0f, false, pre, 4);
    p[S::kOscillator].setDescList(Osc::names, Osc::kNumModels);
}

void defineTrack(Param* p, int k)
{
    using T = Cats::Track;
    p[T::kAmp].set(Param::kPower, 0.0f, 4.0f, 2.0f, nullptr, "Amp", 1.0f, true);
    p[T::kPan].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f%%", "Pan", 0.0f, true);
    p[T::kFilter].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f", "Filter", 0.0f, true);
    p[T::kClip].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Clip", 0.0f, true);
    p[T::kSend1].set(Param::kPower, 0.0f, 4.0f, 2.0f, "%.0f%%", "Send 1", 0.0f, true);
    p[T::kSend2].set(Param::kPower, 0.0f, 4.0f, 2.0f, "%.0f%%", "Send 2", 0.0f, true);
    p[T::kOutput].set(Param::kInteger, 0.0f, 8.0f, 0.0f, nullptr, "Output", 0.0f, false);
    p[T::kWidth].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Width", 25.0f, true);
    p[T::kTimescale].set(Param::kExponential, 0.125f, 8.0f, 0.0f, "%.2f", "Timescale", 1.0f, true);
    p[T::kFrequency].set(Param::kLinear, -800.0f, 800.0f, 0.0f, "%+.0f mel", "Frequency", 0.0f, true);
    p[T::kContrast].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%+.0f", "Contrast", 0.0f, true);
    p[T::kTransform].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Transform", 0.0f, true);
    // The Model range ends at the last listed velocity name, so it depends on buildTexts having
    // run; with no sound-model models it spans 0 to 3.
    p[T::kModel].set(Param::kInteger, 0.0f, (float)(numVeloNames - 1), 0.0f, "%.1f", "Model", 0.0f, false);
    p[T::kDynamics].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Dynamics", 50.0f, false);
    p[T::kDensity].set(Param::kLinear, -100.0f, 100.0f, 0.0f, "%+.0f", "Density", 0.0f, true);
    p[T::kSeedMode].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "Free|Frozen", "Seed Mode", 0.0f, false);
    p[T::kSeed].set(Param::kInteger, 0.0f, 999.0f, 0.0f, "%.0f", "Seed", 555.0f, false);
    p[T::kPolyphony].set(Param::kInteger, 1.0f, 8.0f, 0.0f, "%.0f", "Polyphony", 1.0f, false);
    p[T::kRelease].set(Param::kExponential, 0.01f, 100.0f, 0.0f, "%4.2f s", "Release", 10.0f, false);
    p[T::kDamping].set(Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Damping", 25.0f, false);

    p[T::kOutput].setDescList(dstIdPtrs, 9);
    p[T::kModel].setDescList(veloNames, numVeloNames);
    p[T::kAmp].setPrintPair(decibelPrint, decibelParse);
    p[T::kSend1].setPrintPair(decibelPrint, decibelParse);
    p[T::kSend2].setPrintPair(decibelPrint, decibelParse);
    p[T::kPan].setPrintPair(panPrint, nullptr);
    setSnaps(p[T::kAmp], 1.0f);
    setSnaps(p[T::kPan], 0.0f);
    setSnaps(p[T::kFilter], 0.0f);
    setSnaps(p[T::kTimescale], 1.0f);
    setSnaps(p[T::kFrequency], 0.0f);
    setSnaps(p[T::kContrast], 0.0f);
    setSnaps(p[T::kDensity], 0.0f);
    // Every Param of track k takes "Track k+1" as its prefix, so track 0 reads Track 1.
    for (int i = 0; i < Cats::kParamsPerTrack; ++i)
        p[i].prefix = padCatStrs[k];
}
} // namespace

void decibelPrint(float v, char* text)
{
    // 20 log10(v): a gain of 1 prints +0 dB, 2 prints +6 dB and 0.5 prints -6 dB.
    std::snprintf(text, 10, "%+.0f dB", 20.0f * std::log10(v));
}

float decibelParse(float db)
{
    // Inverse of decibelPrint's formula: -6 dB gives about 0.501 and 0 dB gives exactly 1.
    return std::pow(10.0f, db / 20.0f);
}

void panPrint(float v, char* text)
{
    // The side letter follows the sign and the number is the magnitude: -30 prints "30 L" and 0
    // prints "0 " with a trailing blank.
    const char side = v < 0.0f ? 'L' : (v > 0.0f ? 'R' : ' ');
    std::snprintf(text, 10, "%.0f %c", std::fabs(v), side);
}

const char** getOutputNames()
{
    // Each getter builds the texts first, so it can be called before any engine exists.
    ensureTexts();
    return dstIdPtrs;
}

const char** getVeloNames()
{
    ensureTexts();
    return veloNames;
}

int getNumVeloNames()
{
    ensureTexts();
    return numVeloNames;
}

void defineEngineParams(std::vector<Param>& params, const EngineCats& cats, std::vector<LFOData>& lfoShapes,
                        Modulators& mods, std::vector<int>* trackModTargets,
                        std::vector<int>& sharedModTargets, std::vector<int>& hostParams)
{
    // Texts come first because defineTrack reads numVeloNames and points Output and Model into the
    // shared name lists.
    ensureTexts();
    ensureSynthTables();
    if ((int)params.size() != cats.count())
        params.resize((size_t)cats.count());

    defineFxSlots(params, cats);
    defineGlobals(params, cats);
    defineSynth(params, cats);
    for (int k = 0; k < Cats::kNumTracks; ++k)
        defineTrack(&params[(size_t)cats[Cats::kTracks][(size_t)k]], k);
    for (int i = 0; i < Cats::kNumEnvelopes; ++i)
        ADSR::setupParams(&params[(size_t)cats[Cats::kEnvelopes][(size_t)i]], catIdBufs[0][i], i);
    for (int i = 0; i < Cats::kNumLfos; ++i)
        LFO::setupParams(&params[(size_t)cats[Cats::kLfos][(size_t)i]], catIdBufs[1][i]);

    // Modulation targets: the globals, twelve Params of every track, the host-offered synth Params.
    static const int kTrackTargets[12] = {8, 9, 10, 11, 14, 0, 1, 7, 2, 3, 4, 5};
    // mods.targets ends up as the six globals, then twelve Params for each of the eight tracks,
    // then the marked synth Params; sharedModTargets takes only the globals and synth Params.
    mods.targets.clear();
    sharedModTargets.clear();
    const int global0 = cats[Cats::kGlobal][0];
    for (int g = 0; g < Cats::kNumGlobals; ++g)
    {
        mods.targets.push_back(global0 + g);
        sharedModTargets.push_back(global0 + g);
    }
    for (int k = 0; k < Cats::kNumTracks; ++k)
    {
        trackModTargets[k].clear();
        for (int idx : kTrackTargets)
        {
            const int id = cats[Cats::kTracks][(size_t)k] + idx;
            mods.targets.push_back(id);
            trackModTargets[k].push_back(id);
        }
    }
    const int synth0 = cats[Cats::kSynth][0];
    for (int i = 0; i < Cats::kNumSynthParams; ++i)
        if (params[(size_t)(synth0 + i)].hostMark >= 0)
        {
            mods.targets.push_back(synth0 + i);
            sharedModTargets.push_back(synth0 + i);
        }

    Param* all = params.data();
    // Modulators gets the mod-slot, envelope and LFO groups as base pointers with their instance
    // counts, relying on each group's instances being contiguous in the vector.
    mods.init(all, all + cats[Cats::kModSlots][0], Cats::kNumModSlots, all + cats[Cats::kEnvelopes][0],
              Cats::kNumEnvelopes, all + cats[Cats::kLfos][0], Cats::kNumLfos, lfoShapes.data());

    hostParams.clear();
    // Each Param still marked 0 is renumbered to its position in hostParams, so the first becomes
    // 0, the second 1, and so on; other marks are left as they are.
    for (int id = 0; id < (int)params.size(); ++id)
        if (params[(size_t)id].hostMark == 0)
        {
            params[(size_t)id].hostMark = (int)hostParams.size();
            hostParams.push_back(id);
        }
}
