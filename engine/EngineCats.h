#pragma once
// The engine's parameter-group table: for every group, the id of the first Param of each
// instance. A Param's id is the first id of its group instance plus its index within the group;
// ids and in-group order are part of the saved state and never change.

#include <cstddef>
#include <vector>

struct EngineCats
{
    enum Group
    {
        kTracks = 0,
        kGlobal,
        kEnvelopes,
        kLfos,
        kModSlots,
        kFxSlots,
        kSynth,
        kEnd, // its single entry is the Param count
        kNumGroups
    };

    static constexpr int kNumTracks = 8;
    static constexpr int kParamsPerTrack = 20;
    static constexpr int kNumGlobals = 6;
    static constexpr int kNumEnvelopes = 4;
    static constexpr int kParamsPerEnvelope = 8;
    static constexpr int kNumLfos = 4;
    static constexpr int kParamsPerLfo = 6;
    static constexpr int kNumModSlots = 8;
    static constexpr int kParamsPerModSlot = 4;
    static constexpr int kNumFxSlots = 4;
    static constexpr int kParamsPerFxSlot = 4;
    static constexpr int kNumSynthParams = 11;
    static constexpr int kNumParams = 281;

    // Index within a track group.
    struct Track
    {
        enum Index
        {
            kAmp = 0,
            kPan,
            kFilter,
            kClip,
            kSend1,
            kSend2,
            kOutput,
            kWidth,
            kTimescale,
            kFrequency,
            kContrast,
            kTransform,
            kModel,
            kDynamics,
            kDensity,
            kSeedMode,
            kSeed,
            kPolyphony,
            kRelease,
            kDamping
        };
    };

    // Index within the global group (macros over all tracks).
    struct Global
    {
        enum Index
        {
            kAmp = 0,
            kTimescale,
            kFrequency,
            kContrast,
            kTransform,
            kDensity
        };
    };

    // Index within an effect-slot group; slots 0 and 1 are the sends, 2 and 3 the main effects.
    struct FxSlot
    {
        enum Index
        {
            kPower = 0,
            kType,
            kParam1,
            kParam2
        };
    };

    // Index within the synth group.
    struct Synth
    {
        enum Index
        {
            kSynthTrack = 0,
            kOscillator,
            kStretch,
            kUnison,
            kKeyTrack,
            kSustainPos,
            kLegato,
            kGlideTime,
            kDetune,
            kPitchbendDown,
            kPitchbendUp
        };
    };

    EngineCats();

    // First ids of group g's instances. Any thread.
    const std::vector<int>& operator[](int g) const { return lists[g]; }
    // Id of Param index within instance of group g. Any thread.
    int id(int g, int instance, int index) const { return lists[g][(size_t)instance] + index; }
    // The Param count (the single entry of kEnd). Any thread.
    int count() const { return lists[kEnd][0]; }

    std::vector<int> lists[kNumGroups];
};
