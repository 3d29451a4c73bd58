/*
 * Runs one effect slot between its input and output while following input and output peaks for the
 * meters. current moves toward target at a capped speed: with both at 1 the effect alone writes
 * the output, in between dry and wet are crossfaded chunk by chunk, and with both at 0 the input
 * passes through uncalled.
 */
#include "engine/FxWrapper.h"

#include <algorithm>
#include <cmath>

#include "effects/FxBase.h"
#include "engine/LevelMeter.h"
#include "foundation/LaneMath.h"

namespace
{

// The largest magnitude, NaNs passed over. Sixteen running maxima: a maximum does not depend on
// the order it is taken in, and NaN never enters one, so the result is the plain loop's.
inline float peakOf(const float* x, int n)
{
    using lanes::F4, lanes::load, lanes::vabs, lanes::vmax;
    F4 a, b, c, d;
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        a = vmax(a, vabs(load<F4>(x + i)));
        b = vmax(b, vabs(load<F4>(x + i + 4)));
        c = vmax(c, vabs(load<F4>(x + i + 8)));
        d = vmax(d, vabs(load<F4>(x + i + 12)));
    }
    // Groups of four left after the blocks of sixteen go into a; the last n mod 4 samples are
    // taken one by one below.
    for (; i + 4 <= n; i += 4)
        a = vmax(a, vabs(load<F4>(x + i)));
    alignas(16) float p[4];
    lanes::store(p, vmax(vmax(a, b), vmax(c, d)));
    float peak = std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
    for (; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace

FxWrapper::~FxWrapper()
{
    delete fx;
}

void FxWrapper::followPeaks(float* peaks, const float* const* x, int n)
{
    const float t = (float)n / sampleRate;
    // Coefficient from the block's duration: 64 samples at 48000 Hz give t of about 0.00133 s and
    // fall of about 0.013.
    const float fall = t / (t + 0.1f);
    for (int c = 0; c < 2; ++c)
        followPeak(peaks[c], x ? peakOf(x[c], n) : 0.f, fall);
}

bool FxWrapper::processQuiet(int n)
{
    // Only a slot fully on and not fading may skip the effect, and only if the effect agrees to
    // advance over n silent samples; both meters then follow a peak of zero.
    if (!fx || current.load(std::memory_order_relaxed) != 1 || target.load(std::memory_order_relaxed) != 1 ||
        !fx->takeQuiet(n))
        return false;
    followPeaks(inPeak, nullptr, n);
    followPeaks(outPeak, nullptr, n);
    return true;
}

void FxWrapper::process(const float* const* in, float* const* out, int n)
{
    followPeaks(inPeak, in, n);

    float cur = current.load(std::memory_order_relaxed);
    const float tgt = target.load(std::memory_order_relaxed);

    if (fx && cur == 0 && tgt > 0)
        fx->reset(); // a slot that fades in starts from a clean effect

    if (fx && (cur > 0 || tgt > 0))
    {
        if (cur == 1 && tgt == 1)
        {
            fx->process(in, out, n);
        }
        else
        {
            // Caps the level change per sample: at 48000 Hz the step is about 0.00625, so a full
            // fade takes at least 160 samples.
            const float step = 300.0f / (sampleRate + 1);
            const float dry = keepDry ? 1.0f : 0.0f;
            for (int o = 0; o < n; o += kChunk)
            {
                const int m = std::min(kChunk, n - o);
                const float* chunkIn[2] = {in[0] + o, in[1] + o};
                float* wet[2] = {wetL, wetR};
                fx->process(chunkIn, wet, m);
                const float inc = std::clamp((tgt - cur) / (float)m, -step, step);
                for (int i = 0; i < m; ++i)
                {
                    const float x = cur;
                    out[0][o + i] = in[0][o + i] * (1 - x) * dry + wetL[i] * x;
                    out[1][o + i] = in[1][o + i] * (1 - x) * dry + wetR[i] * x;
                    cur += inc;
                }
            }
            // Snaps accumulated float error so the next block can take the exact cur == 1 path.
            if (std::fabs(cur - tgt) < 0.0001f)
                cur = tgt;
        }
        followPeaks(outPeak, out, n);
    }
    else
    {
        if (keepDry)
        {
            relaxedStore(outPeak[0], inPeak[0]);
            relaxedStore(outPeak[1], inPeak[1]);
        }
        else
        {
            relaxedStore(outPeak[0], 0.f);
            relaxedStore(outPeak[1], 0.f);
        }
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c])
                std::copy(in[c], in[c] + n, out[c]);
        cur = 0;
    }
    current.store(cur, std::memory_order_relaxed);
}
