#include "effects/CompGlue.h"

#include <algorithm>
#include <cmath>

#include "effects/FastMath.h"
#include "effects/CompGlueLanes.h"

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

    // The level and gain curves are per sample, only the follower is a recurrence: targets a
    // vector at a time, the follower sample by sample, then gains and outputs a vector at a time.
    const glue::Kernels& lanes = glue::kernels();
    constexpr int kChunk = 64;
    alignas(32) float target[kChunk];
    float e = env;
    for (int first = 0; first < n; first += kChunk)
    {
        const int m = std::min(kChunk, n - first);
        const float* inL = in[0] + first;
        const float* inR = in[1] + first;
        lanes.targets(inL, inR, m, thr, makeup, target);
        // The follower's values replace the targets.
        for (int i = 0; i < m; ++i)
        {
            e += (target[i] - e) * (target[i] < e ? cAtk : cRel);
            target[i] = e;
        }
        lanes.gains(inL, inR, target, m, out[0] + first, out[1] + first);
    }
    // The target is bounded for finite input; a non-finite gain can only come from outside.
    env = isFinite(e) ? e : 0.0f;
}
