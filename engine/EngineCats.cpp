/*
 * Lays the group instances end to end: each instance's first id is the running total of all sizes
 * before it, and the final total, stored as kEnd's single entry, is the Param count.
 */
#include "engine/EngineCats.h"

EngineCats::EngineCats()
{
    const int sizes[kEnd] = {kParamsPerTrack,   kNumGlobals,      kParamsPerEnvelope, kParamsPerLfo,
                             kParamsPerModSlot, kParamsPerFxSlot, kNumSynthParams};
    const int counts[kEnd] = {kNumTracks, 1, kNumEnvelopes, kNumLfos, kNumModSlots, kNumFxSlots, 1};
    int id = 0;
    for (int g = 0; g < kEnd; ++g)
        for (int i = 0; i < counts[g]; ++i)
        {
            lists[g].push_back(id);
            id += sizes[g];
        }
    // Tracks 0..159, global 160, envelopes 166.., LFOs 198.., mod slots 222.., fx slots 254..,
    // synth 270; 281 in all.
    lists[kEnd].push_back(id);
}
