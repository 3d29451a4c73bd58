/*
 * Limits per sample. Inputs are scaled by Gain, and each sample's louder side gives g0, the gain
 * that would land it on the ceiling. Two cascaded one-pole followers smooth a knee-scaled,
 * unity-capped copy of g0, and softMin combines the second follower with g0. Follower state
 * carries across blocks in gain1 and gain2.
 */
#include "effects/CompLimiter.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"

const char* CompLimiter::getName() const
{
    return "Limiter";
}

void CompLimiter::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 0.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f);
    params = p;
}

FxBase* CompLimiter::clone() const
{
    return new CompLimiter();
}

void CompLimiter::init(float sr)
{
    sampleRate = sr;
}

void CompLimiter::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float G = paramValue(0);
    const float u = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    const float pre = fastDbToAmp(G);
    // At Speed 50 and 48 kHz, tAtk = 0.7 * 0.003 * 48000 = 100.8 samples, so fall1 is about
    // 0.0098; tRel = 3456 samples, so rise1 is about 0.00029.
    const float tAtk = (1.2f - u) * 0.003f * sr;
    const float tRel = (1.1f - u) * 0.12f * sr;
    const float fall1 = 1.0f / (1.0f + tAtk), rise1 = 1.0f / (1.0f + tRel);
    const float fall2 = 1.0f / (1.0f + 0.5f * tAtk), rise2 = 1.0f / (1.0f + 0.5f * tRel);
    const float ceil = fastExpNeg(0.2f * k_dB_to_amp_exponent);
    const float knee = fastExpNeg(5.0f * k_dB_to_amp_exponent);
    const float w = 1.0f - knee;

    float g1 = gain1, g2 = gain2;
    for (int i = 0; i < n; ++i)
    {
        const float l = finiteOrZero(in[0][i]) * pre;
        const float r = finiteOrZero(in[1][i]) * pre;
        // The 0.001 floor keeps g0 finite on silence.
        const float lev = std::max(std::fabs(l), std::fabs(r)) + 0.001f;
        const float g0 = ceil / lev; // puts this sample exactly at the ceiling
        // Quiet samples give knee * g0 above 1, so the target stays at unity and nothing is
        // reduced.
        const float target = std::min(knee * g0, 1.0f);
        g1 += (target - g1) * (target < g1 ? fall1 : rise1);
        // The second follower runs at half the first's times, trailing and smoothing it; only this
        // one reaches the output.
        g2 += (g1 - g2) * (g1 < g2 ? fall2 : rise2);
        const float g = softMin(g0, g2, w * g2);
        float oL = l * g, oR = r * g;
        if (!(isFinite(oL) && isFinite(oR))) // only an input near the float limit overflows
        {
            oL = 0.0f;
            oR = 0.0f;
            // The followers are reset only if they themselves went non-finite; a finite state
            // keeps tracking.
            if (!(isFinite(g1) && isFinite(g2)))
                g1 = g2 = 1.0f;
        }
        out[0][i] = oL;
        out[1][i] = oR;
    }
    // Non-finite state is not kept; unity makes the next block start unreduced.
    if (isFinite(g1) && isFinite(g2))
    {
        gain1 = g1;
        gain2 = g2;
    }
    else
        gain1 = gain2 = 1.0f;
}
