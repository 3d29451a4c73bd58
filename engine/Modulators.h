#pragma once
// The modulation matrix: 15 sources (four envelopes, four LFOs, a constant, the tempo and four
// noises), 6 scalers and 8 slots, each routing one source times an amount (and optionally a
// scaler) onto one target Param. Owns the slot Params' definition and the source and target name
// lists; advances a ModState once per control tick; tells the render loop which slots act
// engine-wide and which per voice.

#include <cstdint>
#include <vector>

#include "engine/ModScaler.h"
#include "engine/ModState.h"

class LFOData;
class Param;

class Modulators
{
  public:
    enum ModSourceId
    {
        kSourceNone = 0,
        kEnv1 = 1, // .. kEnv1 + 3
        kLfo1 = 5, // .. kLfo1 + 3
        kConstant = 9,
        kBpmOctave = 10,
        kNoiseWhite = 11,
        kNoisePink = 12,
        kNoiseBrown = 13,
        kNoiseHold = 14,
        kNumSources = 15
    };

    // Index within a slot's four Params.
    enum SlotParam
    {
        kSource = 0,
        kAmount,
        kScaler,
        kTarget,
        kParamsPerSlot
    };

    struct ModChain
    {
        int32_t source = 0;
        int32_t scaler = 0;
        int32_t targetParam = 0;
        float amount = 0.0f;
    };

    struct Chains
    {
        ModChain chains[8];
        int32_t count = 0;
    };

    // Stores the Param blocks and curves, builds the source and target names and, when numSlots >= 1
    // and all is given, defines the slot Params. Fill `targets` first. UI thread (engine construction).
    void init(Param* all, Param* slots, int numSlots, Param* envs, int numEnvs, Param* lfos, int numLfos,
              LFOData* curves);

    // Restarts sources at a note-on: retriggered LFOs (per-voice ones only in a voice state, or all
    // when global is false) and every envelope. Audio thread.
    void reset(ModState& state, bool global);

    // UI thread (idle tick): each LFO curve takes the mode of its Loop Param, which rewrites its
    // end marker; the UI thread is then the only writer of the curves.
    void updateCurveModes() const;
    // Advances the sources of state named in steps by one control tick of dt seconds. songPos
    // (beats) only while the transport plays; global is the engine-wide state when state belongs
    // to a voice, and null for the engine-wide step, which counts the tick in ticks. Audio thread.
    // The engine's own steps leave out what nothing reads: the engine-wide state's envelopes and
    // noises (they act per voice only), and a voice's envelopes while they wait (stepEnvelopes
    // catches them up).
    enum Steps
    {
        kStepLfos = 1,
        kStepEnvelopes = 2,
        kStepNoises = 4, // the noises and, on a fresh note, the held noise
        kStepAll = 7
    };
    // following: the voice's LFOs that follow the engine-wide ones (followingLfos), which the
    // engine reads once per tick for all its voices; -1 reads them here.
    void process(ModState& state, double dt, double beatsPerTick, const double* songPos,
                 const ModState* global, bool fresh, int steps = kStepAll, int following = -1);
    // The LFOs that are not per voice, as bits: a voice's LFO i follows the engine-wide one.
    unsigned followingLfos() const;

    // The envelopes' Params as values, for steps taken later. Audio thread.
    using EnvValues = float[4][ADSR::kNumParams];
    void readEnvValues(EnvValues& out) const;
    // Whether the envelopes' Params hold the values v, bit for bit. Audio thread.
    bool envValuesAre(const EnvValues& v) const;
    // ticks steps of dt seconds of the four envelopes env as process takes them (not fresh) with
    // the Params at values v. An envelope that one step leaves as it was stays so: it stops there.
    void stepEnvelopes(ADSR* env, double dt, const EnvValues& v, int ticks) const;

    // Active slots acting engine-wide (channel < 0) or per voice (channel >= 0). The buffer is
    // overwritten by the next call. Audio thread.
    Chains* getModChainsForChan(int channel);

    // Value of source id in state. Audio thread.
    float getValForModSource(const ModState& state, ModSourceId id) const;

    // Not used by the engine; kept for tools and tests.
    void setup(int slots, int envs, int lfos);
    void setModChain(int slot, int source, ModScaler::Id scaler, int target, float amount);
    Param* getParam(int group, int instance, int index) const;
    int getNumActiveSlots() const;
    void createModChains(Chains& out, const int* targetIds, int count, const float* scales) const;
    void retrigger(ModState& state, float t) const;

    // Display names of the sources, indexed by ModSourceId. Any thread.
    static const char** getSourceNames();

    int32_t numSlots = 8;
    int32_t numEnvs = 4;
    int32_t numLfos = 4;
    float bpm = 120.0f;
    Param* allParams = nullptr;
    Param* envParams = nullptr;
    Param* lfoParams = nullptr;
    Param* slotParams = nullptr;
    std::vector<int> targets;
    int32_t paramsPerEnv = 8;
    int32_t paramsPerLfo = 6;
    int32_t paramsPerSlot = 4;
    Chains chains;
    LFOData* curves = nullptr;
    // Engine-wide steps taken: what voice frames of one control tick share can be kept per tick.
    uint64_t ticks = 0;

  private:
    // The noises' smoothing gains and the shares they keep, for the control rate noiseRate: the
    // rate is the same every tick. The values of rate 0 to begin with.
    float noiseRate = 0.0f;
    float noiseGain[3] = {0.0f, 0.0f, 0.0f};
    float noiseKeep[3] = {1.0f, 1.0f, 1.0f};

    // Advances LFO i of state by its own rate or the song position.
    void stepLfo(ModState& state, int i, double dt, double beatsPerTick, const double* songPos, bool fresh) const;

};

using ModChain = Modulators::ModChain;
