/*
 * Feed-forward compressor in the log2 domain. Each sample takes the largest finite magnitude over
 * all channels, turns its excess over the threshold into a gain reduction, smooths that with a
 * one-pole follower and applies the one gain to every channel.
 */
#include "effects/FxCompressor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effects/FastMath.h"

void FxCompressor::setup(float sr, int ch)
{
    sampleRate = sr;
    channels = ch;
}

void FxCompressor::setParamPtr(Param* p)
{
    params = p;
    p[0].set(Param::kLinear, 1.5f, 10.0f, 0.0f, "%.1f", "Ratio", 3.0f, false, nullptr, 0);
    p[1].set(Param::kLinear, -30.0f, 0.0f, 0.0f, "%.0f dB", "Threshold", -10.0f, false, nullptr, 0);
    p[2].set(Param::kLinear, 0.0f, 50.0f, 0.0f, "%.1f", "Attack", 5.0f, false, nullptr, 0);
    p[3].set(Param::kLinear, 0.0f, 300.0f, 0.0f, "%.0f", "Release", 50.0f, false, nullptr, 0);
}

void FxCompressor::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    // The times come from the Attack and Release Params (in milliseconds).
    attackMs = effective(params[2]);
    releaseMs = effective(params[3]);
    const float sr = sampleRate;
    const float cRel = onePoleCoef(releaseMs * 0.001f * sr);
    const float cAtk = onePoleCoef(attackMs * 0.001f * sr);
    // Worked: a Threshold of -10 dB is -1.66 in log2 and Ratio 3 gives s = 0.667, so a 0 dB peak
    // asks for -1.107, a gain of 0.464 (-6.7 dB).
    const float thr = effective(params[1]) * k_dB_to_log2Amp;
    const float s = 1.0f - 1.0f / effective(params[0]);

    float e = env;
    for (int i = 0; i < n; ++i)
    {
        // The floor keeps fastLog2 finite on silence.
        float lev = 1e-10f;
        for (int c = 0; c < channels; ++c)
        {
            const float a = std::fabs(in[c][i]);
            if (a <= FLT_MAX) // a non-finite sample counts as silence
                lev = std::max(lev, a);
        }
        const float lg = fastLog2(lev);
        const float target = std::min(thr - lg, 0.0f) * s;
        // A target below the envelope means more reduction, so the attack coefficient applies;
        // otherwise the release coefficient does.
        e += (target - e) * (target < e ? cAtk : cRel);
        const float g = fastExp2(e);
        for (int c = 0; c < channels; ++c)
        {
            const float x = in[c][i];
            out[c][i] = std::fabs(x) <= FLT_MAX ? x * g : 0.0f;
        }
    }
    env = std::fabs(e) <= FLT_MAX ? e : 0.0f;
}
