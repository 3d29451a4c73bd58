/*
 * Stereo peak limiter. For each sample, the gain g0 that would put the louder channel at the
 * ceiling sets a target, and two one-pole followers in series smooth it, the second at half the
 * times. softMin then keeps the applied gain at or below g0, so the output stays under the
 * ceiling.
 */
#include "effects/FxLimiter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void FxLimiter::setup(float sr, int ch)
{
    gain1 = gain2 = 1.0f;
    sampleRate = sr;
    channels = ch;
}

void FxLimiter::setParamPtr(Param* p)
{
    params = p;
    p[0].set(Param::kLinear, -12.0f, 0.0f, 0.0f, "%.1f dB", "Ceiling", -3.0f, false, nullptr, 0);
    p[1].set(Param::kLinear, 0.0f, 12.0f, 0.0f, "%.1f dB", "Knee", 3.0f, false, nullptr, 0);
    p[2].set(Param::kLinear, 0.0f, 50.0f, 0.0f, "%.0f ms", "Attack", 5.0f, false, nullptr, 0);
    p[3].set(Param::kLinear, 0.0f, 500.0f, 0.0f, "%.0f ms", "Release", 100.0f, false, nullptr, 0);
}

void FxLimiter::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float kE = k_dB_to_amp_exponent;
    const float sr = sampleRate;
    const float tAtk = effective(params[2]) * 0.001f * sr;
    const float tRel = effective(params[3]) * 0.001f * sr;
    // At 48 kHz, 5 ms is 240 samples, so fall1 = 1/241.
    const float fall1 = 1.0f / (1.0f + tAtk), rise1 = 1.0f / (1.0f + tRel);
    const float fall2 = 1.0f / (1.0f + 0.5f * tAtk), rise2 = 1.0f / (1.0f + 0.5f * tRel);
    // fastExpNeg of minus the exponent gives the amplitude: -3 dB gives about 0.71. With Knee 3 dB
    // the target is also about 0.71 of g0, and w is about 0.29.
    const float ceil = fastExpNeg(-effective(params[0]) * kE);
    const float knee = 0.999f * fastExpNeg(effective(params[1]) * kE);
    const float w = 1.0f - knee;

    float g1 = gain1, g2 = gain2;
    for (int i = 0; i < n; ++i)
    {
        float L = in[0][i], R = in[1][i];
        L = std::fabs(L) <= FLT_MAX ? L : 0.0f; // a non-finite sample counts as silence
        R = std::fabs(R) <= FLT_MAX ? R : 0.0f;
        // The 1e-9 keeps g0 finite on silence, where the target is held at 1.
        const float lev = std::max(std::fabs(L), std::fabs(R)) + 1e-9f;
        const float g0 = ceil / lev;
        const float target = std::min(knee * g0, 1.0f);
        g1 += (target - g1) * (target < g1 ? fall1 : rise1);
        g2 += (g1 - g2) * (g1 < g2 ? fall2 : rise2);
        const float g = softMin(g0, g2, w * g2);
        out[0][i] = L * g;
        out[1][i] = R * g;
    }
    if (std::fabs(g1) <= FLT_MAX && std::fabs(g2) <= FLT_MAX)
    {
        gain1 = g1;
        gain2 = g2;
    }
    else
        gain1 = gain2 = 1.0f;
}
