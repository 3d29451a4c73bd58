#pragma once
// Running state of one LFO and the definition of its six Params (Beatsync, Rate, Beat Rate,
// Loop, Retrigger, Per Voice). The engine's LFO step runs inside Modulators::process.

#include "foundation/Relaxed.h"

class LFOData;
class Param;

struct LFO
{
    enum ParamIndex
    {
        kBeatsync = 0,
        kRate,
        kBeatRate,
        kLoop,
        kRetrigger,
        kPerVoice,
        kNumParams
    };

    // Fresh state with two random values from the C library's rand. Not on the audio thread.
    LFO();

    // Defines the six consecutive Params p[0..5] under the group prefix. UI thread (construction).
    static void setupParams(Param* p, const char* group);
    static int getNumSyncSteps();
    // Beat-sync ratio i (0..14) as a note length num/den in whole notes. Any thread.
    static void getSyncStepRatio(int i, int& num, int& den);
    // Value names of the Beat Rate Param ("4/1" .. "1/32"). Any thread.
    static const char** getSyncStepNames();

    // Moves to phase (its fractional part) and reads the curve there. Audio thread.
    void getVal(float newPhase, const LFOData* curve);

    // Copies the leader's state: a voice's LFO that follows the engine-wide one. Audio thread.
    void follow(const LFO& leader)
    {
        prevPhase = leader.prevPhase;
        rand1 = leader.rand1;
        rand2 = leader.rand2;
        relaxedStore(phase, leader.phase);
        relaxedStore(value, leader.value);
    }

    // phase and value are shown by the editor: written with relaxedStore, read with relaxedLoad.
    float phase = 0.0f;
    float prevPhase = 0.99f;
    float value = 0.0f;
    float rand1 = 0.0f;
    float rand2 = 0.0f;
};

extern const int kSyncNum[15];
extern const int kSyncDen[15];
