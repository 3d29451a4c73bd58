/*
 * Tape-style saturation per channel. A ramped two-state input filter feeds a rational saturator
 * set by Drive, then an emphasis filter, then a follower that divides the level back down. Both
 * parameters are read as 0..1. Every 64 samples each channel's two wander generators advance once,
 * and damping, cutoff and band share ramp linearly to their new targets across that block.
 */
#include "effects/CompTape.h"

#include <algorithm>
#include <cmath>

#include "effects/Rand.h"

namespace {

// Advances a wander generator by one block of m samples and returns its curve value in 0..1.
float advanceWow(CompTape::Wow& w, int m, float sr)
{
    // The step is capped at 1 so no control point is skipped; at 48 kHz a 64-sample block steps
    // 0.004, giving three points a second.
    w.phase += std::min(3.0f * (float)m / sr, 1.0f);
    if (w.phase >= 1.0f)
    {
        w.p0 = w.p1;
        w.p1 = w.p2;
        w.p2 = Rand::unit();
        // The capped step leaves phase below 2, so this brings it back into 0..1.
        w.phase -= (float)(int)w.phase;
    }
    const float t = w.phase;
    const float it = 1.0f - t;
    // The three weights sum to 2, so halving gives a weighted average of the points.
    return 0.5f * (it * it * w.p0 + (1.0f + 2.0f * t - 2.0f * t * t) * w.p1 + t * t * w.p2);
}

} // namespace

const char* CompTape::getName() const
{
    return "Tape Simulator";
}

void CompTape::setParamPtr(Param* p)
{
    defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Drive", 50.0f);
    defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Age", 50.0f);
    params = p;
}

FxBase* CompTape::clone() const
{
    return new CompTape();
}

void CompTape::init(float sr)
{
    sampleRate = sr;
}

void CompTape::process(const float* const* in, float* const* out, int n)
{
    if (n <= 0)
        return;
    const float d = std::clamp(params[0].convertValToUnit(paramValue(0)), 0.0f, 1.0f);
    const float a = std::clamp(params[1].convertValToUnit(paramValue(1)), 0.0f, 1.0f);
    const float sr = sampleRate;

    // At Drive 0 the saturator is y / (0.5|y| + 1); at Drive 1 the small-signal gain 1/K0 is 10
    // and Age adds a squared term.
    const float K0 = 1.0f - 0.9f * d;
    const float K1 = 2.0f * d + 0.5f;
    const float K2 = d * (a * a);
    // Capped at 1 for sample rates under 5 kHz.
    const float w = std::min(5000.0f / sr, 1.0f); // base cutoff, 5000 Hz normalised
    const float pe = 1.0f / (w + 0.25f);
    const float qe = -1.0f / (4.0f * w + 1.0f);
    // Gain follower factor: 0.7 falling, 0.1 rising.
    constexpr float kFollow[2] = {0.1f, 0.7f};

    for (int start = 0; start < n; start += 64)
    {
        const int m = std::min(64, n - start);
        // Draw order across the block: left A, left B, right A, right B.
        float incDamp[2], incCut[2], incMix[2];
        for (int c = 0; c < 2; ++c)
        {
            Channel& s = ch[c];
            if (!(isFinite(s.damp) && isFinite(s.cutoff) && isFinite(s.bandMix)))
                s.damp = s.cutoff = s.bandMix = 0.0f; // ramp again from the start values
            const float sa = advanceWow(s.wowA, m, sr);
            const float sb = advanceWow(s.wowB, m, sr);
            // At Age 1 the cutoff wanders up to half of w either way.
            const float wc = w + a * w * (sa - 0.5f);
            const float dampTarget = 1.0f / (1.0f + 4.0f * wc);
            const float mixTarget = 0.25f + 0.25f * a * (sb - 0.8f);
            // Increments are added after each sample, so the first sample uses the value the last
            // block left and the target is reached exactly at the block's end.
            incDamp[c] = (dampTarget - s.damp) / (float)m;
            incCut[c] = (wc - s.cutoff) / (float)m;
            incMix[c] = (mixTarget - s.bandMix) / (float)m;
        }

        for (int i = start; i < start + m; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                Channel& s = ch[c];
                const float x = finiteOrZero(in[c][i]);
                s.band = s.damp * s.band + x - s.low;
                s.low = s.low + s.cutoff * s.band;
                float y = s.low + s.bandMix * s.band;
                y = y / (K2 * (y * y) + K1 * std::fabs(y) + K0);
                const float h = (y - s.emph) * pe;
                const float z = s.emph + h + qe * s.emphDiff;
                s.emph = y - 0.25f * h;
                s.emphDiff = h;
                const float g = 1.0f / (K1 * std::fabs(z) + K0);
                // A gain above its target falls with factor 0.7; a gain below it rises with 0.1.
                s.gain += (g - s.gain) * kFollow[s.gain > g];
                float o = s.gain * z;
                if (!isFinite(o)) // filter overflow from an input near the float limit
                {
                    // Only the filter and gain states clear; ramped values and wander generators
                    // carry on.
                    s.low = s.band = s.emph = s.emphDiff = 0.0f;
                    s.gain = 1.0f;
                    o = 0.0f;
                }
                out[c][i] = o;
            }
            for (int c = 0; c < 2; ++c)
            {
                ch[c].damp += incDamp[c];
                ch[c].cutoff += incCut[c];
                ch[c].bandMix += incMix[c];
            }
        }
    }
}
