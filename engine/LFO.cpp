/*
 * Provides the LFO's static pieces: the beat-sync ratio tables with their display names, and the
 * definition of its Params. It also provides getVal, which moves an LFO to a phase and reads its
 * value from a breakpoint curve. Modulators reads the same ratio tables to turn Beat Rate into a
 * phase increment. The names are formatted once, under call_once, into static buffers, so every
 * engine's Beat Rate Param points at the same texts.
 */
#include "engine/LFO.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/LFOData.h"
#include "foundation/Param.h"
#include "foundation/Relaxed.h"

// Note lengths num/den in whole notes, longest first: index 0 is 4/1, index 5 is 6/8 and index 14
// is 1/32.
const int kSyncNum[15] = {4, 3, 2, 3, 1, 6, 1, 1, 3, 1, 1, 1, 1, 1, 1};
const int kSyncDen[15] = {1, 1, 1, 2, 1, 8, 2, 4, 16, 6, 8, 12, 16, 24, 32};

namespace
{
char s_syncNameBufs[15][8];
const char* s_syncNames[15];

void buildSyncNames()
{
    for (int i = 0; i < 15; ++i)
    {
        std::snprintf(s_syncNameBufs[i], sizeof s_syncNameBufs[i], "%d/%d", kSyncNum[i], kSyncDen[i]);
        s_syncNames[i] = s_syncNameBufs[i];
    }
}
} // namespace

LFO::LFO()
{
    // rand1 comes from the first of the two calls.
    int a = std::rand();
    int b = std::rand();
    // A rand result of 0 gives -1, and one of 1073741824 gives 0.
    rand1 = (float)a / 1073741824.0f - 1.0f;
    rand2 = (float)b / 1073741824.0f - 1.0f;
}

const char** LFO::getSyncStepNames()
{
    // Formatted once; later engines read the same texts.
    static std::once_flag once;
    std::call_once(once, buildSyncNames);
    return s_syncNames;
}

void LFO::setupParams(Param* p, const char* group)
{
    p[kBeatsync].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Beatsync", 0.0f, false, group, 0);
    p[kRate].set(Param::kPower, 0.01f, 20.0f, 2.0f, "%3.2f Hz", "Rate", 0.25f, false, group, 0);
    p[kBeatRate].set(Param::kInteger, 0.0f, 14.0f, 0.0f, "", "Beat Rate", 7.0f, false, group, 0);
    p[kBeatRate].setDescList(getSyncStepNames(), getNumSyncSteps());
    p[kLoop].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Loop", 1.0f, false, group, 0);
    p[kRetrigger].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Retrigger", 0.0f, false, group, 0);
    p[kPerVoice].set(Param::kInteger, 0.0f, 1.0f, 0.0f, "off|on", "Per Voice", 0.0f, false, group, 0);
}

int LFO::getNumSyncSteps()
{
    return 15;
}

void LFO::getSyncStepRatio(int i, int& num, int& den)
{
    // Indices out of range take the nearest end ratio instead of failing.
    if (i < 0)
        i = 0;
    if (i > 14)
        i = 14;
    num = kSyncNum[i];
    den = kSyncDen[i];
}

void LFO::getVal(float newPhase, const LFOData* curve)
{
    prevPhase = phase;
    if (!std::isfinite(newPhase))
        newPhase = 0.0f;
    // A non-finite phase restarts at 0, and only the fractional part is kept: 2.3 becomes 0.3.
    const float ph = newPhase - std::trunc(newPhase);
    relaxedStore(phase, ph);
    float y = 0.0f;
    curve->interpolateX(ph, &y);
    // Curve values 0..1 become -1..1: y = 0.75 gives 0.5.
    relaxedStore(value, 2.0f * y - 1.0f);
}
