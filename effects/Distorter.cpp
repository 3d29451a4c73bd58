/*
 * Waveshapes both channels with a per-sample gain that moves halfway each sample towards 1/(k|x| +
 * 1/A). Quiet samples get gain A and loud ones are pulled towards magnitude 1/k before saturate;
 * the bias gives one polarity the larger k.
 */
#include "effects/Distorter.h"

#include <cmath>

#include "effects/FastMath.h"

const char* Distorter::getName() const
{
    return "Transformer Amp";
}

void Distorter::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 12.0f);
    defineParam(p[1], Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f", "Bias", 20.0f);
    params = p;
}

FxBase* Distorter::clone() const
{
    return new Distorter();
}

void Distorter::init(float sr)
{
    sampleRate = sr;
}

void Distorter::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float A = fastDbToAmp(paramValue(0));
    const float b = paramValue(1) / 100.0f;

    const float inv = 1.0f / A;
    // A = 1 (0 dB) gives S = 0.9.
    const float S = 0.5f + 0.5f * A / (1.0f + 0.25f * A);
    // Bias ±1 makes this 20 S, bias 0 about 0.95 S.
    const float kHard = S / (1.05f - std::fabs(b));
    const float kSoft = (1.0f - 0.6f * std::fabs(b)) * S;
    // Slope by polarity: index 1 for positive samples. Bias decides which side compresses harder.
    const float kPol[2] = {b >= 0.0f ? kSoft : kHard, b >= 0.0f ? kHard : kSoft};

    for (int c = 0; c < 2; ++c)
    {
        float g = gain[c];
        const float* x = in[c];
        float* y = out[c];
        for (int i = 0; i < n; ++i)
        {
            const float v = finiteOrZero(x[i]);
            const float t = 1.0f / (kPol[v > 0.0f] * std::fabs(v) + inv);
            g += (t - g) * 0.5f;
            y[i] = saturate(v * g);
        }
        // A non-finite follower restarts at unity for the next block.
        gain[c] = isFinite(g) ? g : 1.0f;
    }
}
