#pragma once
// Running state of one envelope over eight consecutive Params (Initial, Attack, Decay, Sustain,
// Release and the three stage shapes). A zeroed record is an envelope at its start.

class Param;

struct ADSR
{
    enum ParamIndex
    {
        kInitial = 0,
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kAttackShape,
        kDecayShape,
        kReleaseShape,
        kNumParams
    };

    // Defines the eight consecutive Params env[0..7] of envelope n (0..3). UI thread (construction).
    static void setupParams(Param* env, const char* group, int n);

    // Advances by dt seconds, crossing as many stages as fall within dt; returns blockAvg. Audio thread.
    float step(float dt, const Param* env);
    // The same from the eight Params' effective values v[kInitial] .. v[kReleaseShape].
    float step(float dt, const float* v);

    // Moves to the release stage, falling from the average level of the last step. Audio thread.
    void release();

    // Level at a phase, for drawing. Any thread.
    static float get(float phase, const Param* env);

    // The phase is shown by the editor: written with relaxedStore, read there with relaxedLoad.
    float phase = 0.0f;             // 0..1 attack, 1..2 decay, 2 sustain, 3..4 release, 4+ finished
    float level = 0.0f;             // level at the end of the last step
    float blockAvg = 0.0f;          // average level over the last step: the modulation value
    float releaseStartLevel = 0.0f; // level from which the release falls
};

// Editor time axis conversions (the sustain takes no time). Any thread.
float envPhaseToSeconds(const Param* env, float phase);
float envSecondsToPhase(const Param* env, float seconds);
