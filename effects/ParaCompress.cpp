/*
 * Compresses the stereo pair with one shared gain: each sample, the louder channel's log2 level
 * sets a target gain that pulls the level toward a -15 dB pivot by 1 - 1/Ratio. A one-pole
 * follower chases that target, faster when the gain must fall, and env carries the gain between
 * calls.
 */
#include "effects/ParaCompress.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"

const char* ParaCompress::getName() const
{
    return "Compressor";
}

void ParaCompress::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.1f, 10.0f, 0.0f, "%.1f", "Ratio", 3.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f);
    params = p;
}

FxBase* ParaCompress::clone() const
{
    return new ParaCompress();
}

void ParaCompress::init(float sr)
{
    sampleRate = sr;
}

void ParaCompress::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float R = paramValue(0);
    const float u = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    float k = 1.0f - 0.9f * u;
    k = k * k;
    // Speed sets both time constants in samples: at 50, k = 0.55^2 = 0.3025, so release is 0.0605
    // s and attack is 0.05 of that plus 0.5 ms, about 3.5 ms.
    const float tRel = 0.2f * k * sr;
    const float tAtk = 0.05f * tRel + 0.0005f * sr;
    const float cRel = onePoleCoef(tRel);
    const float cAtk = onePoleCoef(tAtk);
    const float thr = -15.0f * k_dB_to_log2Amp;
    const float s = 1.0f - 1.0f / R;

    float e = env;
    for (int i = 0; i < n; ++i)
    {
        const float L = finiteOrZero(in[0][i]);
        const float Rt = finiteOrZero(in[1][i]);
        const float lev = std::max(std::max(std::fabs(L), std::fabs(Rt)), 0.0001f);
        const float lg = fastLog2(lev);
        // At Ratio 3 (s = 2/3) a full-scale peak aims 10 dB down and a peak at -15 dB is left as
        // is; a Ratio below 1 makes s negative and pushes levels away from the pivot.
        const float target = (thr - lg) * s;
        e += (target - e) * (target < e ? cAtk : cRel);
        e = std::min(e, -lg); // never lifts the level above full scale
        const float g = fastExp2(e);
        out[0][i] = saturate(L * g);
        out[1][i] = saturate(Rt * g);
    }
    env = isFinite(e) ? e : 0.0f;
}
