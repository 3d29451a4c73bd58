#include "effects/CompGlue.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"

const char* CompGlue::getName() const
{
    return "Sticky Compressor";
}

void CompGlue::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 6.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f);
    params = p;
}

FxBase* CompGlue::clone() const
{
    return new CompGlue();
}

void CompGlue::init(float sr)
{
    sampleRate = sr;
}

void CompGlue::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float G = paramValue(0);
    const float u = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    float k = 1.0f - 0.98f * u;
    k = k * k;
    const float tRel = sr * (0.2f * k + 0.0005f);
    const float tAtk = sr * (0.02f * k + 0.0005f);
    const float cRel = onePoleCoef(tRel);
    const float cAtk = onePoleCoef(tAtk);
    const float thr = (-1.333f * G - 10.0f) * k_dB_to_log2Amp;
    const float makeup = G * k_dB_to_log2Amp;

    float e = env;
    for (int i = 0; i < n; ++i)
    {
        const float L = finiteOrZero(in[0][i]);
        const float R = finiteOrZero(in[1][i]);
        const float lev = std::max(std::max(std::fabs(L), std::fabs(R)), 0.0001f);
        const float lg = fastLog2(lev);
        const float target = std::min(thr - lg, 0.0f) * 0.6666666f + makeup;
        e += (target - e) * (target < e ? cAtk : cRel);
        const float g = fastExp2(e);
        out[0][i] = saturate(L * g);
        out[1][i] = saturate(R * g);
    }
    // The target is bounded for finite input; a non-finite gain can only come from outside.
    env = isFinite(e) ? e : 0.0f;
}
