#include "effects/StereoWidener.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

const float apPairs[6][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},
    {-0.8885279f, 0.07820248f, -0.8096296f, 0.3336511f},
    {-0.9212414f, 0.00259719f, -0.7592989f, 0.5219392f},
    {-0.9485972f, 0.000243298f, -0.6520696f, 0.7281777f},
    {-0.984422f, 0.000169718f, -0.4657766f, 0.8672298f},
    {-0.9907599f, 0.1096179f, -0.0003648215f, 0.505633f},
};

namespace {

// First-order allpass (a + z^-1)/(1 + a z^-1); the coefficient steps after each sample.
inline float allpass(StereoWidener::Section& s, float m)
{
    const float w = m - s.coef * s.state;
    const float y = s.coef * w + s.state;
    s.state = w;
    s.coef += s.step;
    return y;
}

} // namespace

void StereoWidener::process(const float* mono, float* const* out, int n, float gainIn, float pan,
                            float width)
{
    width = width > 0.0f ? std::min(width, 1.0f) : 0.0f; // NaN counts as 0
    const float x = 5.0f * width;
    const int r = std::min((int)x, 4);
    const float f = x - (float)r;
    float target[4];
    for (int j = 0; j < 4; ++j)
        target[j] = apPairs[r][j] * (1.0f - f) + apPairs[r + 1][j] * f;
    const float gL = gainIn * std::min(1.0f - pan, 1.0f);
    const float gR = gainIn * std::min(1.0f + pan, 1.0f);

    if (firstCall)
    {
        gain[0] = gL;
        gain[1] = gR;
        for (int j = 0; j < 4; ++j)
            ap[j].coef = target[j];
        firstCall = false;
    }
    if (n < 1)
        return;

    for (int start = 0; start < n; start += 64)
    {
        const int end = std::min(start + 64, n);
        // A full block closes a quarter of the remaining distance.
        for (int j = 0; j < 4; ++j)
            ap[j].step = (target[j] - ap[j].coef) / 256.0f;
        const float incL = (gL - gain[0]) / 256.0f;
        const float incR = (gR - gain[1]) / 256.0f;
        for (int i = start; i < end; ++i)
        {
            const float m = mono[i];
            const float la = allpass(ap[0], m);
            const float ra = allpass(ap[2], m);
            out[0][i] = allpass(ap[1], la) * gain[0];
            out[1][i] = allpass(ap[3], ra) * gain[1];
            gain[0] += incL;
            gain[1] += incR;
        }
        // A non-finite sample must not stay in the sections forever.
        const float sum = ap[0].state + ap[1].state + ap[2].state + ap[3].state + gain[0] + gain[1];
        if (!(std::fabs(sum) <= FLT_MAX))
        {
            for (Section& s : ap)
                s.state = 0.0f;
            if (!(std::fabs(gain[0]) <= FLT_MAX && std::fabs(gain[1]) <= FLT_MAX))
            {
                gain[0] = gL;
                gain[1] = gR;
            }
            for (int j = 0; j < 4; ++j)
                if (!(std::fabs(ap[j].coef) <= 1.0f))
                    ap[j].coef = target[j];
        }
    }
}
