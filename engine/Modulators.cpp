/*
 * Runs the modulation matrix. The sources are the empty source, four envelopes, four LFOs, a
 * constant, a tempo octave and four noises. Up to eight slots each route one source, optionally
 * multiplied by a per-voice scaler, into a target Param. init defines the slot Params and their
 * shared name lists. process advances a ModState's LFOs, envelopes and noises for the engine-wide
 * state or for one voice, and getValForModSource reads the results. getModChainsForChan and
 * createModChains turn the slot Params into ModChain lists. A voice's LFOs without Per Voice copy
 * the engine-wide state as it stands when the voice's process runs.
 */
#include "engine/Modulators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/LFOData.h"
#include "foundation/Param.h"
#include "foundation/Relaxed.h"

namespace
{
// Every Param read in this file uses the effective value.
float eff(const Param& p)
{
    return p.getEffective();
}

// Targets past the first 256 get no name text, and the Target Param lists only the first 256
// names.
constexpr int kMaxTargetNames = 256;

// Static name texts: Param value names point into them for the life of the process.
char s_sourceBufs[Modulators::kNumSources][16];
const char* s_sourceNames[Modulators::kNumSources];
char s_slotGroupBufs[8][8];
char s_targetBufs[kMaxTargetNames][32];
const char* s_targetNames[kMaxTargetNames];
// Guards the shared target-name buffers, which init rewrites in each engine.
std::mutex s_nameMutex;

const char* kScalerNames[ModScaler::kNumScalers] = {"-",         "Velocity",   "Mod Wheel",
                                                    "Pitchbend", "Aftertouch", "Note Octave"};

void buildSourceNames()
{
    for (int i = 0; i < Modulators::kNumSources; ++i)
    {
        char* b = s_sourceBufs[i];
        // Index 0 is "-", 1..4 are the envelopes, 5..8 the LFOs and 9 onward the other sources;
        // for example, index 6 gives "LFO 2".
        if (i == 0)
            std::snprintf(b, 16, "-");
        else if (i <= 4)
            std::snprintf(b, 16, "Env %d", i);
        else if (i <= 8)
            std::snprintf(b, 16, "LFO %d", i - 4);
        else
        {
            static const char* const kOthers[] = {"Constant",   "BPM Octave",  "Noise White",
                                                  "Noise Pink", "Noise Brown", "Noise Hold"};
            std::snprintf(b, 16, "%s", kOthers[i - 9]);
        }
        s_sourceNames[i] = b;
    }
    // These are the group prefixes Mod1..Mod8 that init gives each slot's Params.
    for (int k = 0; k < 8; ++k)
        std::snprintf(s_slotGroupBufs[k], sizeof s_slotGroupBufs[k], "Mod%d", k + 1);
}

// Writes only when the text differs, so a second engine built while another instance's editor
// reads the names leaves the shared bytes untouched.
void writeName(char* dst, int size, const char* text)
{
    if (std::strncmp(dst, text, (size_t)size) != 0)
        std::snprintf(dst, (size_t)size, "%s", text);
}

// Next state of the noise generators, read as a signed 32-bit value scaled into -0.5..0.5.
float lcgNoise(uint32_t& seed)
{
    // A 32-bit linear congruential step that wraps on overflow. 2.328e-10 is close to 2^-32, so
    // the signed state maps into about -0.5..0.5.
    seed = seed * 1664525u + 1013904223u;
    return (float)(int32_t)seed * 2.328e-10f;
}

// The noises' smoothing gains for the control rate (500 x the tick length) and the shares of
// their values they keep.
void noiseGains(float rate, float gain[3], float keep[3])
{
    // White follows the rate, pink a rate 11 times slower and brown one 41 times slower, each
    // capped at 1. Example: dt = 0.001 gives rate 0.5, gains 0.5, 0.045 and 0.012, and a white
    // keep of 0.75.
    gain[0] = std::min(rate, 1.0f);
    gain[1] = std::min(rate / 11.0f, 1.0f);
    gain[2] = std::min(rate / 41.0f, 1.0f);
    for (int n = 0; n < 3; ++n)
        keep[n] = 1.0f - gain[n] * gain[n];
}

// The white, pink and brown noises one tick on.
void stepNoises(ModState& state, const float gain[3], const float keep[3])
{
    // This is one-pole smoothing of a fresh draw. A gain of 1 makes keep 0, so that noise is the
    // raw draw.
    state.white = keep[0] * state.white + gain[0] * lcgNoise(state.whiteSeed);
    state.pink = keep[1] * state.pink + gain[1] * lcgNoise(state.pinkSeed);
    state.brown = keep[2] * state.brown + gain[2] * lcgNoise(state.brownSeed);
}
} // namespace

const char** ModScaler::getStrings()
{
    return kScalerNames;
}

const char** Modulators::getSourceNames()
{
    static std::once_flag once;
    std::call_once(once, buildSourceNames);
    return s_sourceNames;
}

void Modulators::setup(int slots, int envs, int lfos)
{
    numSlots = slots;
    numEnvs = envs;
    numLfos = lfos;
}

void Modulators::init(Param* all, Param* slots, int nSlots, Param* envs, int nEnvs, Param* lfos, int nLfos,
                      LFOData* lfoCurves)
{
    allParams = all;
    slotParams = slots;
    envParams = envs;
    lfoParams = lfos;
    curves = lfoCurves;
    // The counts are capped at 8 slots, 4 envelopes and 4 LFOs, matching ModState's four LFOs and
    // envelopes and the eight slot group names.
    setup(std::min(nSlots, 8), std::min(nEnvs, 4), std::min(nLfos, 4));
    // These are the strides into each Param block: 8 per envelope, 6 per LFO (its kNumParams) and
    // 4 per slot.
    paramsPerEnv = 8;
    paramsPerLfo = 6;
    paramsPerSlot = 4;

    const char** sources = getSourceNames();
    // targets maps each Target value to a Param index, so its order is the order of the Target
    // Param's values.
    const int T = (int)targets.size();
    const int numNames = std::min(T, kMaxTargetNames);
    {
        std::lock_guard<std::mutex> lock(s_nameMutex);
        for (int i = 0; i < numNames; ++i)
        {
            char text[32] = "";
            // Each name is "prefix|name" taken from the target Param, or the bare name when there
            // is no prefix. Without a Param array, every name is empty.
            if (all)
            {
                const Param& p = all[targets[(size_t)i]];
                const char* prefix = p.prefix ? p.prefix : "";
                std::snprintf(text, sizeof text, "%s%s%s", prefix, p.prefix ? "|" : "", p.name ? p.name : "");
            }
            writeName(s_targetBufs[i], 32, text);
            s_targetNames[i] = s_targetBufs[i];
        }
    }

    // The names are built even when there are no slots; defining the slot Params needs both
    // arrays.
    if (numSlots < 1 || !all || !slots)
        return;
    for (int k = 0; k < numSlots; ++k)
    {
        Param* p = slots + k * paramsPerSlot;
        const char* group = s_slotGroupBufs[k];
        p[kSource].set(Param::kInteger, 0.0f, 14.0f, 0.0f, "", "Source", 0.0f, false, group, 0);
        p[kSource].setDescList(sources, kNumSources);
        p[kAmount].set(Param::kLinear, -1.0f, 1.0f, 2.0f, "%+.3f", "Amount", 0.0f, true, group, 0);
        p[kAmount].setSnapPoints(0.0f, 1e35f, 1e35f, 1e35f);
        p[kScaler].set(Param::kInteger, 0.0f, 5.0f, 0.0f, "", "Scaler", 0.0f, false, group, 0);
        p[kScaler].setDescList(ModScaler::getStrings(), ModScaler::kNumScalers);
        // Slot k defaults to target k modulo the target count, so fresh slots aim at different
        // targets: with 3 targets, slot 4 defaults to target 1.
        const float def = T > 0 ? (float)(k % T) : 0.0f;
        p[kTarget].set(Param::kInteger, 0.0f, (float)std::max(T - 1, 0), 0.0f, "", "Target", def, false,
                       group, 0);
        p[kTarget].setDescList(s_targetNames, numNames);
    }
}

void Modulators::reset(ModState& state, bool global)
{
    for (int i = 0; i < 4 && lfoParams; ++i)
    {
        const Param* p = lfoParams + i * paramsPerLfo;
        // Only LFOs with Retrigger on restart. The engine-wide state skips LFOs marked Per Voice,
        // which restart only in voice states. prevPhase takes the same 10 that stepLfo uses for a
        // retriggered start.
        if (eff(p[LFO::kRetrigger]) > 0.5f && (!global || eff(p[LFO::kPerVoice]) < 0.5f))
        {
            relaxedStore(state.lfo[i].phase, 0.0f);
            state.lfo[i].prevPhase = 10.0f;
        }
    }
    // Every envelope goes back to phase 0, whatever its Params are.
    for (ADSR& e : state.env)
        relaxedStore(e.phase, 0.0f);
}

namespace
{
// How an LFO's phase moves in one tick, from its Params' values v (LFO order, up to Per Voice).
struct LfoRule
{
    bool loop = false;
    bool retrig = false;
    bool fromSong = false; // the phase is songNext, whatever it was
    float inc = 0.0f;
    float songNext = 0.0f;
};

LfoRule lfoRule(const float* v, double dt, double beatsPerTick, const double* songPos)
{
    LfoRule r;
    r.loop = v[LFO::kLoop] > 0.5f;
    r.retrig = v[LFO::kRetrigger] >= 0.5f;
    if (v[LFO::kBeatsync] > 0.5f)
    {
        // The + 0.1 before truncation makes a stored 6.9999 read as step 7. c counts cycles per
        // quarter note: 1/4 gives 1, and 4/1 gives 1/16.
        int j = (int)std::clamp(v[LFO::kBeatRate] + 0.1f, 0.0f, 14.0f);
        const float c = (float)kSyncDen[j] * 0.25f / (float)kSyncNum[j];
        // With a song position and without Retrigger, the phase is c times the song position,
        // whatever it was before. Otherwise it advances by c times beatsPerTick on each tick.
        if (songPos && !r.retrig)
        {
            // The product is formed in double: song positions grow for as long as the host plays.
            double q = (double)c * *songPos;
            r.fromSong = true;
            // Without Loop the phase stops at 0.99: q = 2.5 gives 0.99, while looping gives 0.5.
            r.songNext = r.loop ? (float)(q - std::floor(q)) : (float)std::min(q, 0.99);
        }
        else
            r.inc = c * (float)beatsPerTick;
    }
    else
        r.inc = v[LFO::kRate] * (float)dt;
    return r;
}

float lfoAdvance(float ph, const LfoRule& r)
{
    // A non-finite phase restarts at 0. Loop wraps with floor, so -0.25 becomes 0.75; without Loop
    // the phase holds at 0.99.
    float next = r.fromSong ? r.songNext : ph + r.inc;
    if (!std::isfinite(next))
        next = 0.0f;
    if (r.loop)
        next = next - std::floor(next);
    else
        next = std::min(next, 0.99f);
    // For a tiny negative value, the floor wrap can round up to 1.0f; trunc turns that into 0, so
    // a looped phase stays below 1.
    return next - std::trunc(next);
}

void setLfoValue(LFO& lfo, const LFOData* curve)
{
    // Without a curve the value is 0, which is y = 0.5 mapped into -1..1.
    float y = 0.5f;
    if (curve)
        curve->interpolateX(lfo.phase, &y);
    relaxedStore(lfo.value, 2.0f * y - 1.0f);
}
} // namespace

void Modulators::stepLfo(ModState& state, int i, double dt, double beatsPerTick, const double* songPos,
                         bool fresh) const
{
    LFO& lfo = state.lfo[i];
    const Param* p = lfoParams + i * paramsPerLfo;
    // v holds the Params before Per Voice, which are all that lfoRule reads.
    float v[LFO::kPerVoice];
    for (int k = 0; k < LFO::kPerVoice; ++k)
        v[k] = eff(p[k]);
    const LfoRule r = lfoRule(v, dt, beatsPerTick, songPos);

    float ph = lfo.phase;
    float prev = ph;
    // On a fresh call with Retrigger, the phase starts from 0 before this tick's advance, so the
    // first value lies one increment in.
    if (fresh && r.retrig)
    {
        prev = 10.0f;
        ph = 0.0f;
    }
    lfo.prevPhase = prev;
    relaxedStore(lfo.phase, lfoAdvance(ph, r));
    setLfoValue(lfo, curves ? curves + i : nullptr);
}

void Modulators::updateCurveModes() const
{
    for (int i = 0; i < 4 && lfoParams && curves; ++i)
        curves[i].setMode(eff(lfoParams[i * paramsPerLfo + LFO::kLoop]) > 0.5f ? 1 : 0);
}

unsigned Modulators::followingLfos() const
{
    unsigned mask = 0;
    for (int i = 0; i < 4 && lfoParams; ++i)
        mask |= eff(lfoParams[i * paramsPerLfo + LFO::kPerVoice]) < 0.5f ? 1u << i : 0u;
    return mask;
}

void Modulators::process(ModState& state, double dt, double beatsPerTick, const double* songPos,
                         const ModState* global, bool fresh, int steps, int following)
{
    // Only the engine-wide call, which has no global state, counts ticks.
    if (!global)
        ++ticks;
    // A negative following makes this call compute the mask; otherwise the caller's precomputed
    // mask is used. The engine-wide state follows nothing.
    const unsigned follows = global ? (following < 0 ? followingLfos() : (unsigned)following) : 0u;
    for (int i = 0; i < 4 && lfoParams && (steps & kStepLfos); ++i)
    {
        // A voice's LFO that is not per voice follows the engine-wide one.
        if ((follows >> i & 1u) != 0)
            state.lfo[i].follow(global->lfo[i]);
        else
            stepLfo(state, i, dt, beatsPerTick, songPos, fresh);
    }

    if (steps & kStepEnvelopes)
    {
        // A fresh call restarts every envelope before its first step.
        if (fresh)
            for (ADSR& e : state.env)
                relaxedStore(e.phase, 0.0f);
        for (int i = 0; i < 4 && envParams; ++i)
            state.env[i].step((float)dt, envParams + i * paramsPerEnv);
    }

    if (steps & kStepNoises)
    {
        const float rate = 500.0f * (float)dt;
        // Gains are recomputed only when the rate's bits change, so a steady dt costs one compare
        // per tick.
        if (std::bit_cast<uint32_t>(rate) != std::bit_cast<uint32_t>(noiseRate))
        {
            noiseRate = rate;
            noiseGains(rate, noiseGain, noiseKeep);
        }
        stepNoises(state, noiseGain, noiseKeep);
        // The hold noise draws a new value only on fresh calls and keeps it between them.
        if (fresh)
            state.hold = lcgNoise(state.holdSeed);
    }
}

void Modulators::readEnvValues(EnvValues& out) const
{
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < ADSR::kNumParams; ++k)
            out[i][k] = envParams ? eff(envParams[i * paramsPerEnv + k]) : 0.0f;
}

bool Modulators::envValuesAre(const EnvValues& v) const
{
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < ADSR::kNumParams; ++k)
        {
            const float now = envParams ? eff(envParams[i * paramsPerEnv + k]) : 0.0f;
            // The comparison is by bits: -0 differs from +0, and a NaN equals an identical NaN.
            // Any difference reports the snapshot as stale.
            if (std::bit_cast<uint32_t>(now) != std::bit_cast<uint32_t>(v[i][k]))
                return false;
        }
    return true;
}

void Modulators::stepEnvelopes(ADSR* env, double dt, const EnvValues& v, int ticks) const
{
    for (int i = 0; i < 4 && envParams; ++i)
    {
        ADSR& e = env[i];
        // Each envelope takes up to ticks steps with the snapshot values and stops at the first
        // step that leaves its bytes unchanged.
        for (int t = 0; t < ticks; ++t)
        {
            const ADSR before = e;
            e.step((float)dt, v[i]);
            if (std::memcmp(&before, &e, sizeof e) == 0)
                break;
        }
    }
}

float Modulators::getValForModSource(const ModState& state, ModSourceId id) const
{
    const int s = (int)id;
    // Envelopes report their block average and LFOs their value in -1..1.
    if (s >= kEnv1 && s < kEnv1 + 4)
        return state.env[s - kEnv1].blockAvg;
    if (s >= kLfo1 && s < kLfo1 + 4)
        return state.lfo[s - kLfo1].value;
    switch (s)
    {
        case kConstant:
            return 1.0f;
        case kBpmOctave:
            // A host may report tempo 0 before its transport is set up; that must not become -inf.
            return bpm > 0.0f && std::isfinite(bpm) ? std::log2(bpm / 120.0f) : 0.0f;
        case kNoiseWhite:
            return state.white;
        case kNoisePink:
            return state.pink;
        case kNoiseBrown:
            return state.brown;
        case kNoiseHold:
            return state.hold;
        default:
            return 0.0f;
    }
}

Modulators::Chains* Modulators::getModChainsForChan(int channel)
{
    // The chains are rebuilt into the member on every call, so the returned pointer sees the next
    // call's result.
    chains.count = 0;
    if (!slotParams)
        return &chains;
    const int T = (int)targets.size();
    for (int k = 0; k < numSlots && k < 8; ++k)
    {
        const Param* p = slotParams + k * paramsPerSlot;
        // Most slots have no source: the rest of the slot is read only for those that do.
        const float src = eff(p[kSource]);
        if (!(src > 0.5f))
            continue;
        const float amount = eff(p[kAmount]);
        const float tgt = eff(p[kTarget]);
        // Amounts whose size is below 0.001 count as off; the fabs test also drops NaN.
        if (src >= (float)kNumSources || amount == 0.0f || !(std::fabs(amount) >= 0.001f))
            continue;
        const int source = (int)src;
        // The Target value must truncate into 0..T-1; NaN fails both tests.
        if (source < 1 || !(tgt > -1.0f) || !(tgt < (float)T))
            continue;
        const int target = (int)tgt;
        const int scaler = (int)std::clamp(eff(p[kScaler]), 0.0f, (float)(ModScaler::kNumScalers - 1));
        // A chain is per voice when it has a scaler, comes from an envelope or a noise, or comes
        // from an LFO marked Per Voice. channel >= 0 collects per-voice chains and a negative
        // channel the engine-wide ones. Example: LFO 1 without Per Voice and without a scaler
        // lands only in the negative-channel list.
        bool perVoice = scaler > 0 || (source >= kEnv1 && source < kEnv1 + 4) || source >= kNoiseWhite;
        if (source >= kLfo1 && source < kLfo1 + 4 && lfoParams)
            perVoice = perVoice || eff(lfoParams[(source - kLfo1) * paramsPerLfo + LFO::kPerVoice]) > 0.5f;
        if ((channel >= 0) != perVoice)
            continue;
        // The chain carries the target's Param index, not its position in the Target list.
        chains.chains[chains.count++] = ModChain{source, scaler, targets[(size_t)target], amount};
    }
    return &chains;
}

void Modulators::setModChain(int slot, int source, ModScaler::Id scaler, int target, float amount)
{
    if (!slotParams || slot < 0 || slot >= numSlots)
        return;
    Param* p = slotParams + slot * paramsPerSlot;
    p[kSource].setVal((float)source);
    p[kAmount].setVal(amount);
    p[kScaler].setVal((float)scaler);
    p[kTarget].setVal((float)target);
}

Param* Modulators::getParam(int group, int instance, int index) const
{
    switch (group)
    {
        case 0:
            // Group 0 is the envelopes, 1 the LFOs and 2 the slots; instance and index must lie
            // inside that group's block.
            return envParams ? envParams + instance * paramsPerEnv + index : nullptr;
        case 1:
            return lfoParams ? lfoParams + instance * paramsPerLfo + index : nullptr;
        case 2:
            return slotParams ? slotParams + instance * paramsPerSlot + index : nullptr;
        default:
            return nullptr;
    }
}

int Modulators::getNumActiveSlots() const
{
    int n = 0;
    // The result is one past the last slot whose Target is above 0, so inactive slots before it
    // count too. Example: only slots 0 and 3 aimed above target 0 give 4.
    for (int k = 0; k < numSlots && slotParams; ++k)
        if (eff(slotParams[k * paramsPerSlot + kTarget]) > 0.0f)
            n = k + 1;
    return n;
}

void Modulators::createModChains(Chains& out, const int* targetIds, int count, const float* scales) const
{
    out.count = 0;
    // This works like getModChainsForChan but over the caller's target list. Target indexes
    // targetIds, and chains are not split by voice.
    for (int k = 0; k < numSlots && k < 8 && slotParams; ++k)
    {
        const Param* p = slotParams + k * paramsPerSlot;
        const float src = eff(p[kSource]);
        const float amount = eff(p[kAmount]);
        const float tgt = eff(p[kTarget]);
        if (!(src > 0.5f) || src >= (float)kNumSources || amount == 0.0f || !(std::fabs(amount) >= 0.001f))
            continue;
        if (!(tgt > -1.0f) || !(tgt < (float)count))
            continue;
        const int target = (int)tgt;
        const int scaler = (int)std::clamp(eff(p[kScaler]), 0.0f, (float)(ModScaler::kNumScalers - 1));
        // Example: amount 0.5 with a target scale of 2 gives a chain amount of 1.
        const float a = scales ? amount * scales[target] : amount;
        out.chains[out.count++] = ModChain{(int)src, scaler, targetIds[target], a};
    }
}

void Modulators::retrigger(ModState& state, float t) const
{
    for (int i = 0; i < 4 && envParams; ++i)
    {
        ADSR& e = state.env[i];
        const Param* env = envParams + i * paramsPerEnv;
        const float I = eff(env[ADSR::kInitial]);
        const float sA = eff(env[ADSR::kAttackShape]);
        const float ph = e.phase;
        // The whole part of the phase is the stage; a negative phase counts as no stage, and its
        // envelope gets phase 0.
        const int stage = ph >= 0.0f ? (int)ph : -1;
        // a is the attack position whose shaped level matches the current block average, measured
        // above Initial. With Initial 0, attack shape 0 and an average of 0.4, a is about 0.4.
        const float a = shapeEnvInv((std::max(e.blockAvg, I) - I) / (1.0001f - I), sA);
        // w is 1 up to t = 0.5 and then falls to 0 at t = 1; t = 0.75 gives 0.5.
        const float w = std::min(2.0f - 2.0f * t, 1.0f);
        float next = 0.0f;
        switch (stage)
        {
            case 0:
                next = ph * w;
                break;
            case 1:
            case 2:
                // Below t = 0.5 the phase moves from its old value toward a; above 0.5, a itself
                // fades out. Example: ph = 1.5, a = 0.4 and t = 0.25 give 0.95.
                next = t < 0.5f ? a * 2.0f * t + ph * (1.0f - 2.0f * t) : a * (2.0f - 2.0f * t);
                break;
            case 3:
                next = a * w;
                break;
            default:
                break;
        }
        relaxedStore(e.phase, next);
    }
}
