/*
 * Runs each channel through a two-state filter whose band output feeds an asymmetric saturating
 * curve. Color sets the filter frequency and the curve's gain, and Drive sets the curve's gain and
 * ceiling. The two coefficients glide toward their targets across calls, and the filter states are
 * kept between calls.
 */
#include "effects/ParaDist.h"

#include <algorithm>
#include <cmath>

const char* ParaDist::getName() const
{
    return "Stereo Fuzz";
}

void ParaDist::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Drive", 50.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f);
    params = p;
}

FxBase* ParaDist::clone() const
{
    return new ParaDist();
}

void ParaDist::init(float sr)
{
    sampleRate = sr;
}

void ParaDist::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float dr = paramValue(0) / 100.0f;
    const float co = paramValue(1) / 100.0f;
    const float sr = sampleRate;

    const float q = 0.7f * co + 0.3f;
    // Color maps to about 81 Hz at 0, about 824 Hz at 50 (q = 0.65) and 3 kHz at 100.
    const float fc = q * q * q * 3000.0f;
    const float wc = fc / sr;
    const float c0Target = wc * wc / (0.5f * wc * wc + 0.025f);
    const float c1Target = 1.0f - wc / (wc + 0.1f);
    float D = 1.0f - 0.92f * dr;
    D = D * D;
    const float Q = D / (0.5f * co + 0.2f);
    const float P = 1.0f / (D + 0.1f);
    const float P2 = 2.0f * P;

    // A call of at least 10 ms reaches the targets; a shorter one covers its share of the way.
    const float r = 1.0f / std::max(0.01f * sr, (float)n);
    const float inc0 = (c0Target - c0) * r;
    const float inc1 = (c1Target - c1) * r;

    float a0 = c0, a1 = c1;
    float lo[2] = {low[0], low[1]}, bd[2] = {band[0], band[1]};
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float x = finiteOrZero(in[c][i]);
            bd[c] = a1 * bd[c] + x - lo[c];
            lo[c] = lo[c] + a0 * bd[c];
            const float v = bd[c];
            // Small signals get gain 1/Q, large positive ones approach 1/(2P) and negative ones
            // approach -1/P, so the positive half clips at half the level; at full Drive, D =
            // 0.0064 and P ≈ 9.4, giving ceilings near 0.053 and -0.106.
            float y = v > 0.0f ? v / (P2 * v + Q) : v / (P * std::fabs(v) + Q);
            if (!(isFinite(y) && isFinite(lo[c]))) // filter overflow from an input near the float limit
            {
                lo[c] = bd[c] = 0.0f;
                y = 0.0f;
            }
            out[c][i] = y;
        }
        a0 += inc0;
        a1 += inc1;
    }
    if (isFinite(a0) && isFinite(a1))
    {
        c0 = a0;
        c1 = a1;
    }
    else
        c0 = c1 = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        low[c] = lo[c];
        band[c] = bd[c];
    }
}
