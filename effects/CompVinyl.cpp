/*
 * Upward or downward compression in log2 gain units. A decaying peak sets the level, and the
 * target gain grows by s per unit below the threshold. Here s = 1 - 1/Ratio, negative under Ratio
 * 1, where a fixed offset off is added. A one-pole follower smooths the target, and the result is
 * capped so the peak stays near full scale.
 */
#include "effects/CompVinyl.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"

const char* CompVinyl::getName() const
{
    return "Upward Compressor";
}

void CompVinyl::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.1f, 10.0f, 0.0f, "%.1f", "Ratio", 2.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f);
    params = p;
}

FxBase* CompVinyl::clone() const
{
    return new CompVinyl();
}

void CompVinyl::init(float sr)
{
    sampleRate = sr;
    env = 0.0f;
}

void CompVinyl::reset()
{
    env = 0.0f;
    peak = 0.0f;
}

void CompVinyl::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float R = paramValue(0);
    const float u = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    const float s = 1.0f - 1.0f / R;
    const float T = (1.0f - u) * 0.2f * sr;
    // Speed 100 makes T zero; the added 3 samples keep both times positive.
    const float tFall = (s < 0.0f ? 1.0f : 0.1f) * T + 3.0f;
    const float tRise = (s >= 0.0f ? 1.0f : 0.1f) * T + 3.0f;
    const float cFall = onePoleCoef(tFall);
    const float cRise = onePoleCoef(tRise);
    const float off = std::max(1.0f - R, 0.0f);
    // With Ratio 2, s = 0.5, off = 0 and the threshold is -17 dB, so a peak at -37 dB targets a 10
    // dB boost.
    const float thr = (-12.0f + std::min(-10.0f * s, 0.0f)) * k_dB_to_log2Amp - off;

    float e = env, pk = peak;
    for (int i = 0; i < n; ++i)
    {
        const float L = finiteOrZero(in[0][i]);
        const float Rt = finiteOrZero(in[1][i]);
        const float lev = std::max(std::max(std::fabs(L), std::fabs(Rt)), 0.0001f);
        // The peak decays by 0.99 each sample, whatever the sample rate.
        pk = std::max(0.99f * pk, lev);
        const float lp = fastLog2(pk);
        const float target = std::max(thr - lp, 0.0f) * s + off;
        e += (target - e) * (target < e ? cFall : cRise);
        // Since lev never exceeds pk, pk * 2^e at most about 1 keeps outputs near full scale or
        // below.
        e = std::min(-lp, e); // output capped at full scale
        const float g = fastExp2(e);
        out[0][i] = L * g;
        out[1][i] = Rt * g;
    }
    // Non-finite state is dropped through reset().
    if (isFinite(e) && isFinite(pk))
    {
        env = e;
        peak = pk;
    }
    else
        reset();
}
