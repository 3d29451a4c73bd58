#include "effects/CompOptical.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"

const char* CompOptical::getName() const
{
    return "L.A. Optical";
}

void CompOptical::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 12.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f);
    params = p;
}

FxBase* CompOptical::clone() const
{
    return new CompOptical();
}

void CompOptical::init(float sr)
{
    sampleRate = sr;
}

void CompOptical::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float G = paramValue(0);
    const float u = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    const float tAtk = (8.0f - 6.0f * u) * 0.001f * sr;
    const float tRel = (400.0f - 395.0f * u) * 0.001f * sr;
    const float fAtk = 1.0f / (1.0f + tAtk), fRel = 1.0f / (1.0f + tRel);
    const float M = fastDbToAmp(G);
    const float N = fastExp2(-0.25f * G * k_dB_to_log2Amp);
    const float z = N / M;

    // Rectifier slopes by sign, added to 1 and multiplied by the sample: x, or 0.8 |x| below zero.
    constexpr float kRect[2] = {-0.0f, -1.8f};
    // Envelope factors: 0.01 falling, 0.11 rising, per sample whatever the sample rate.
    constexpr float kEnv[2] = {0.01f, 0.11f};

    float lv = level, gn = gain;
    for (int i = 0; i < n; ++i)
    {
        const float L = finiteOrZero(in[0][i]);
        const float R = finiteOrZero(in[1][i]);
        const float rl = L * (1.0f + kRect[L < 0.0f]);
        const float rr = R * (1.0f + kRect[R < 0.0f]);
        const float lvl = std::max(rl, rr) + 0.0001f;
        lv += (lvl - lv) * kEnv[lvl > lv];
        const float t = N / (lv + z);
        const float d = t - gn;
        // Large differences move faster; the factor is bounded at 1 so that the gain never
        // steps past its target (at high Gain and Speed the unbounded factor diverges).
        const float f = std::min((d < 0.0f ? fAtk : fRel) * (std::fabs(d) + 0.1f), 1.0f);
        gn += d * f;
        float oL = L * gn, oR = R * gn;
        if (!(isFinite(oL) && isFinite(oR)))
        {
            oL = 0.0f;
            oR = 0.0f;
            if (!(isFinite(lv) && isFinite(gn)))
                lv = gn = 1.0f;
        }
        out[0][i] = oL;
        out[1][i] = oR;
    }
    if (isFinite(lv) && isFinite(gn))
    {
        level = lv;
        gain = gn;
    }
    else
        level = gain = 1.0f;
}
