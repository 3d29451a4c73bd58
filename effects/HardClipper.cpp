#include "effects/HardClipper.h"

#include <cfloat>
#include <cmath>

void HardClipper::process_inplace(float* buf, int n, float amount)
{
    if (amount < 0.00001f && std::fabs(gain - 1.0f) < 0.00001f)
        return;
    if (n <= 0)
        return;
    const float f = (1.0f - 0.95f * amount) * 0.1f / (amount + 1e-9f); // level floor
    const float N = 0.3f + f;
    const float sr = sampleRate;
    const float cUp = 1.0f / (1.0f + 0.00002f * sr);
    const float cDown = 1.0f / (1.0f + 0.00001f * sr);
    // Level slopes by sign, added to 1.5 and multiplied by the sample: positive half-waves count
    // one and a half times.
    constexpr float kSlope[2] = {-0.0f, -2.5f};

    float g = std::fabs(gain) <= FLT_MAX ? gain : 1.0f;
    for (int i = 0; i < n; ++i)
    {
        float x = buf[i];
        if (!(std::fabs(x) <= FLT_MAX)) // a non-finite sample counts as silence
            x = 0.0f;
        float level = x * (1.5f + kSlope[x < 0.0f]);
        level = level > f ? level : f;
        const float t = N / level;
        g += (t - g) * (t < g ? cDown : cUp);
        buf[i] = x * g;
    }
    gain = std::fabs(g) <= FLT_MAX ? g : 1.0f;
}
