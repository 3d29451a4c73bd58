#include "foundation/FirstOrderFilter.h"

#include <cmath>

namespace
{
// Rational approximation of e^t near 0: P(0) = 1, tending to -0.25 for large negative t.
float approxExp(float t)
{
    return 1.25f * (1.f / (0.375f * t * t + (1.f - 0.75f * t)) - 1.f) + 1.f;
}
} // namespace

void FirstOrderFilter::setLowShelf(float fc, float gain)
{
    const float pi = 3.14159265358979f;
    // Pole and zero sit symmetrically about the corner on a log-frequency scale.
    float x = (fc * (-pi)) / sqrtf(gain);
    float y = x * gain;
    float p = approxExp(x);
    float z = approxExp(y);
    float k = (1.f - p) * gain / (1.f - z);
    a1 = -p;
    b0 = k;
    b1 = -z * k;
}

void FirstOrderFilter::process(const float* in, float* out, int n)
{
    float s = state[0];
    for (int i = 0; i < n; ++i)
    {
        float w = in[i] - a1 * s;
        out[i] = b0 * w + b1 * s;
        s = w;
    }
    state[0] = s;
}

void FirstOrderFilter::process2(float** in, int inOffset, float** out, int outOffset, int n)
{
    for (int c = 0; c < 2; ++c)
    {
        const float* src = in[c] + inOffset;
        float* dst = out[c] + outOffset;
        float s = state[c];
        for (int i = 0; i < n; ++i)
        {
            float w = src[i] - a1 * s;
            dst[i] = b0 * w + b1 * s;
            s = w;
        }
        state[c] = s;
    }
}
