/*
 * Computes targets for four allpass coefficients and two gains once per call, then works through
 * 64-sample blocks. beginBlock sets linear steps toward the targets. Each side runs two cascaded
 * allpasses while its gain steps. endBlock repairs non-finite state. On the first call, the
 * coefficients and gains jump straight to the targets, so there is no ramp from the zeroed record.
 */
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

StereoWidener::Targets StereoWidener::start(float gainIn, float pan, float width)
{
    width = width > 0.0f ? std::min(width, 1.0f) : 0.0f; // NaN counts as 0
    // Interpolates between table rows. Width 0.5 gives x = 2.5, so halfway between rows 2 and 3.
    // Width 1 gives r = 4 and f = 1, which is row 5 alone.
    const float x = 5.0f * width;
    const int r = std::min((int)x, 4);
    const float f = x - (float)r;
    Targets t;
    for (int j = 0; j < 4; ++j)
        t.coef[j] = apPairs[r][j] * (1.0f - f) + apPairs[r + 1][j] * f;
    // Pan 0 leaves both sides at gainIn. Pan 0.5 gives left 0.5 and right 1, because the min caps
    // the louder side.
    t.gain[0] = gainIn * std::min(1.0f - pan, 1.0f);
    t.gain[1] = gainIn * std::min(1.0f + pan, 1.0f);

    if (firstCall)
    {
        gain[0] = t.gain[0];
        gain[1] = t.gain[1];
        for (int j = 0; j < 4; ++j)
            ap[j].coef = t.coef[j];
        firstCall = false;
    }
    return t;
}

void StereoWidener::beginBlock(const Targets& t, float inc[2])
{
    // A full block closes a quarter of the remaining distance.
    for (int j = 0; j < 4; ++j)
        ap[j].step = (t.coef[j] - ap[j].coef) / 256.0f;
    inc[0] = (t.gain[0] - gain[0]) / 256.0f;
    inc[1] = (t.gain[1] - gain[1]) / 256.0f;
}

void StereoWidener::endBlock(const Targets& t)
{
    // A non-finite sample must not stay in the sections forever.
    const float sum = ap[0].state + ap[1].state + ap[2].state + ap[3].state + gain[0] + gain[1];
    // False for infinity or NaN, so one test covers all six values.
    if (std::fabs(sum) <= FLT_MAX)
        return;
    for (Section& s : ap)
        s.state = 0.0f;
    // Gains are replaced only when one of them is itself non-finite.
    if (!(std::fabs(gain[0]) <= FLT_MAX && std::fabs(gain[1]) <= FLT_MAX))
    {
        gain[0] = t.gain[0];
        gain[1] = t.gain[1];
    }
    for (int j = 0; j < 4; ++j)
        if (!(std::fabs(ap[j].coef) <= 1.0f))
            ap[j].coef = t.coef[j];
}

void StereoWidener::process(const float* mono, float* const* out, int n, float gainIn, float pan,
                            float width)
{
    const Targets t = start(gainIn, pan, width);
    for (int first = 0; first < n; first += kBlock)
    {
        const int end = std::min(first + kBlock, n);
        float inc[2];
        beginBlock(t, inc);
        // Locals, so the stores to out cannot make the compiler reload the sections.
        Section a0 = ap[0], a1 = ap[1], a2 = ap[2], a3 = ap[3];
        float g0 = gain[0], g1 = gain[1];
        for (int i = first; i < end; ++i)
        {
            const float m = mono[i];
            const float la = allpass(a0, m);
            const float ra = allpass(a2, m);
            out[0][i] = allpass(a1, la) * g0;
            out[1][i] = allpass(a3, ra) * g1;
            // Gains step after each sample, so a block's first sample uses the gain from the block
            // start.
            g0 += inc[0];
            g1 += inc[1];
        }
        ap[0] = a0;
        ap[1] = a1;
        ap[2] = a2;
        ap[3] = a3;
        gain[0] = g0;
        gain[1] = g1;
        endBlock(t);
    }
}
