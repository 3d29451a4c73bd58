/*
 * Steps an envelope through phase ranges: 0..1 attack, 1..2 decay, 2 sustain, 3..4 release, and 4
 * onward finished. step can cross several stages within one dt and integrates the level by
 * trapezoids into blockAvg. release jumps to phase 3, starting the fall from blockAvg. get and the
 * two time conversions read effective Param values to map a phase to a level or to seconds for the
 * editor.
 */
#include "engine/ADSR.h"

#include <algorithm>
#include <cmath>

#include "engine/LFOData.h"
#include "foundation/Param.h"
#include "foundation/Relaxed.h"

namespace
{
float eff(const Param& p)
{
    return p.getEffective(); // relaxed: the editor draws envelopes while the audio thread modulates
}
} // namespace

void ADSR::setupParams(Param* env, const char* group, int n)
{
    env[kInitial].set(Param::kLinear, 0.0f, 1.0f, 0.0f, "%.3f", "Initial", 0.2f, false, group, 0);
    env[kAttack].set(Param::kPower, 0.0f, 5000.0f, 4.0f, "%.0f ms", "Attack", 10.0f, false, group, 0);
    // The default decay grows with n: 0.3 s for n = 0 and 1.2 s for n = 3.
    env[kDecay].set(Param::kPower, 0.01f, 10.0f, 3.0f, "%.2f s", "Decay", 0.3f * (float)(n + 1), false, group,
                    0);
    env[kSustain].set(Param::kLinear, 0.0f, 1.0f, 0.0f, "%.3f", "Sustain", 0.5f, false, group, 0);
    env[kRelease].set(Param::kPower, 0.01f, 10.0f, 3.0f, "%.2f s", "Release", 0.2f, false, group, 0);
    env[kAttackShape].set(Param::kLinear, -1.0f, 1.0f, 0.0f, "%.2f", "Attack Shape", -0.5f, false, group, 0);
    env[kDecayShape].set(Param::kLinear, -1.0f, 1.0f, 0.0f, "%.2f", "Decay Shape", 0.3f, false, group, 0);
    env[kReleaseShape].set(Param::kLinear, -1.0f, 1.0f, 0.0f, "%.2f", "Release Shape", 0.5f, false, group, 0);
}

float ADSR::step(float dt, const Param* env)
{
    float v[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
        v[i] = eff(env[i]);
    return step(dt, v);
}

float ADSR::step(float dt, const float* env)
{
    // Each stage reads only its own Params: a voice's envelopes step every control tick.
    // The phase is shown by the editor: it runs in a local and is published once.
    float ph = phase;
    // A record at phase 0 restarts from Initial.
    if (ph == 0.0f)
        level = env[kInitial];
    float remaining = dt;
    float sum = 0.0f;
    // A step crosses at most the four stages; the bound only guards against non-finite Params.
    for (int pass = 0; pass < 16; ++pass)
    {
        float before = level;
        float d;
        // The 1e-5 bias moves a phase just short of an integer, such as 0.999995, into the next
        // stage. Phases outside [0, 8), or NaN, count as finished.
        int stage = ph >= 0.0f && ph < 8.0f ? (int)(ph + 1e-5f) : 4;
        switch (stage)
        {
            case 0:
            {
                const float I = env[kInitial];
                // The 1e-30 keeps an attack of 0 from dividing by zero: d becomes tiny and ph
                // reaches 1 at once.
                float T = env[kAttack] * 0.001f + 1e-30f;
                // Time left in this stage, or the rest of dt if that is shorter.
                d = std::min(remaining, (1.0f - ph) * T);
                ph += d / T;
                level = I + (1.0f - I) * shapeEnv(ph, env[kAttackShape]);
                break;
            }
            case 1:
            {
                float T = env[kDecay] + 1e-30f;
                d = std::min(remaining, (2.0f - ph) * T);
                ph += d / T;
                level = 1.0f + (env[kSustain] - 1.0f) * shapeEnv(ph - 1.0f, env[kDecayShape]);
                break;
            }
            case 2:
                level = env[kSustain];
                d = remaining;
                break;
            case 3:
            {
                float T = env[kRelease] + 1e-30f;
                d = std::min(remaining, (4.0f - ph) * T);
                ph += d / T;
                level = (1.0f - shapeEnv(ph - 3.0f, env[kReleaseShape])) * releaseStartLevel;
                break;
            }
            default:
                level = 0.0f;
                d = remaining;
                break;
        }
        remaining -= d;
        // Trapezoid area: a rise from 0 to 1 over 0.01 s adds 0.005.
        sum += (before + level) * d / 2.0f;
        // Also written to continue on NaN, up to the pass bound.
        if (!(remaining != 0.0f))
            break;
    }
    relaxedStore(phase, ph);
    // With dt 0 there is nothing to average, so the current level is returned.
    blockAvg = dt == 0.0f ? level : sum / dt;
    return blockAvg;
}

void ADSR::release()
{
    relaxedStore(phase, 3.0f);
    // The release starts from the last average rather than from level.
    releaseStartLevel = blockAvg;
}

float ADSR::get(float phase, const Param* env)
{
    // Rejects negative and NaN phases as well as finished ones.
    if (!(phase >= 0.0f) || phase >= 4.0f)
        return 0.0f;
    const float I = eff(env[kInitial]);
    const float S = eff(env[kSustain]);
    switch ((int)phase)
    {
        case 0:
            return I + (1.0f - I) * shapeEnv(phase, eff(env[kAttackShape]));
        case 1:
            return 1.0f + (S - 1.0f) * shapeEnv(phase - 1.0f, eff(env[kDecayShape]));
        case 2:
            return S;
        case 3:
            // The drawing scales the release from Sustain, while step uses releaseStartLevel.
            return S * (1.0f - shapeEnv(phase - 3.0f, eff(env[kReleaseShape])));
        default:
            return 0.0f;
    }
}

float envPhaseToSeconds(const Param* env, float p)
{
    const float A = eff(env[ADSR::kAttack]);
    const float D = eff(env[ADSR::kDecay]);
    const float R = eff(env[ADSR::kRelease]);
    // Attack is in ms and sustain adds no time. With A = 10 ms, D = 0.3 s and p = 1.5, the result
    // is 0.01 + 0.15 = 0.16 s.
    float s = std::min(p, 1.0f) * A * 0.001f;
    if (p >= 1.0f)
        s += std::min(p - 1.0f, 1.0f) * D;
    if (p >= 3.0f)
        s += (p - 3.0f) * R;
    return s;
}

float envSecondsToPhase(const Param* env, float s)
{
    const float A = eff(env[ADSR::kAttack]);
    const float D = eff(env[ADSR::kDecay]);
    // Covers only attack and decay, so the result never exceeds phase 2.
    float p = std::min(s / (0.001f * A + 1e-20f), 1.0f);
    if (p == 1.0f)
        p = 1.0f + std::min((s - 0.001f * A) / (D + 1e-20f), 1.0f);
    return p;
}
