/*
 * Builds a mono feedback reverb. init turns a frequency curve into per-bin lags and gains for the
 * SpectralDelay, and sizes the frame history and the delay lines from the sample rate. process
 * runs in 64-sample blocks. Each block reads the loop at a modulated delay, soft-saturates it,
 * adds both inputs, and passes the sum through the dispersion and two allpasses. The left output
 * is taken after the dispersion and the right after the first allpass, and the result feeds the
 * loop again. init must run before process, which returns early while the loop has no length.
 */
#include "effects/ReverbSpring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DelayUtils.h"

namespace {

constexpr int kBlock = 64;
constexpr int kFrame = 256;
constexpr int kBins = kFrame / 2;

} // namespace

const char* ReverbSpring::getName() const
{
  return "Spring Reverb";
}

void ReverbSpring::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f);
  defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f);
  params = p;
}

FxBase* ReverbSpring::clone() const
{
  return new ReverbSpring();
}

void ReverbSpring::init(float sr)
{
  sampleRate = sr;
  float lags[kBins], gains[kBins];
  float sumLagGain = 0.0f, sumGain = 0.0f, maxLag = 0.0f, maxGain = 0.0f;
  for (int b = 0; b < kBins; ++b)
  {
    // Centre frequency of bin b at sr / kFrame spacing; at 48 kHz, bin 32 is 6000 Hz.
    const float f = static_cast<float>(b) * sr / static_cast<float>(kFrame);
    // Longest delay just below 6 kHz, a notch at 6 kHz, a roll-off above 8 kHz.
    const float ms = f >= 6000.0f ? 50.0f / ((f - 4000.0f) / 2000.0f + 1.0f) + 4.0f
                                  : 60.0f * std::exp(-std::fabs(6000.0f - f) / 1200.0f) + 20.0f;
    // Converts ms to samples, then divides by 64, so the lag counts 64-sample steps; 20 ms at 48
    // kHz is 960 samples, or 15 steps.
    const float lagFrames = ms * sr * 0.015625f * 0.001f;
    const float r = f / 8000.0f;
    // The first factor is 0 at 6 kHz and reaches 1 at 400 Hz away, which makes the notch. 1 + r^3
    // halves the gain at 8 kHz. (f + 6) / (f + 8) gives 0.75 at DC.
    const float g = std::min(std::fabs(f - 6000.0f) / 400.0f, 1.0f) * (f + 6.0f) /
                    ((1.0f + r * r * r) * (f + 8.0f));
    lags[b] = lagFrames;
    gains[b] = g;
    sumLagGain += lagFrames * g;
    sumGain += g;
    maxLag = std::max(maxLag, lagFrames);
    maxGain = std::max(maxGain, g);
  }
  // Normalises the largest gain to 1; if every gain is zero they are left as they are.
  if (maxGain > 0.0f)
  {
    const float s = 1.0f / maxGain;
    for (float& g : gains)
      g *= s;
  }
  // A power of two above maxLag + 4, so the SpectralDelay has room for lag and lag + 1. For maxLag
  // 60: log2(64) = 6, giving F = 128.
  const int F = 1 << (static_cast<int>(std::log2(maxLag + 4.0f)) + 1);
  dispersion.setup(kFrame, F);
  dispersion.setBinLags(lags, gains, kBins);
  // Gain-weighted mean lag, scaled back from 64-sample steps to samples.
  meanDelay = sumGain > 0.0f ? 64.0f * sumLagGain / sumGain : 0.0f;

  const int tenth = static_cast<int>(0.1f * sr);
  // About 0.1 s, rounded down to a multiple of 8, with a minimum of 256; at 48 kHz this is 4800.
  loop.setup(std::max(tenth - tenth % 8, 256));
  allpassA.setup(std::max(tenth, 1));
  allpassB.setup(std::max(tenth, 1));
  tapA = static_cast<int>(0.017f * sr);
  tapB = static_cast<int>(0.017f * 1.6406708f * sr);
}

void ReverbSpring::reset()
{
  dispersion.reset();
  loop.clear();
  allpassA.clear();
  allpassB.clear();
}

void ReverbSpring::clearSignal()
{
  reset();
  dispersion.clearSignal();
  band.clear();
  // Ramps that went non-finite would never recover.
  if (!isFiniteValue(band.coef) || !isFiniteValue(band.damping))
    band.coef = band.damping = 0.0f;
  for (DelayLine* l : {&loop, &allpassA, &allpassB})
    if (!isFiniteValue(l->gain))
      l->gain = 1.0f;
}

void ReverbSpring::process(const float* const* in, float* const* out, int n)
{
  if (!params || loop.length() < 1)
    return;
  const float sr = sampleRate;
  // Length and Color as unit values; only Length is clamped at zero.
  const float l = std::max(params[0].convertValToUnit(paramValue(0)), 0.0f);
  const float c = params[1].convertValToUnit(paramValue(1));
  // exp2 spans 8 at l = 0 down to 1/8 at l = 1, so a longer Length lowers the per-sample factor k.
  // The input gain gi falls from 1 to 0.25.
  const float k = std::exp2(-6.0f * (l - 0.5f)) * 1.5f / sr;
  const float gi = 1.0f - 0.75f * l;
  // Damping is lowest (0.2) at c = 0.66 and rises to 0.95 at c = 0.
  const float cq = (c - 0.66f) / 0.66f;
  float q = 0.2f + 0.75f * (cq * cq);
  q = q < 0.0f ? 0.0f : std::min(q, 0.99f);
  // Normalised band centre: 100 / sr at c = 0 and 8100 / sr at c = 1, which is 0.16875 at 48 kHz.
  float fb = (8000.0f * c * c * c + 100.0f) / sr;
  fb = fb < 0.001f ? 0.001f : std::min(fb, 0.45f);
  if (n < 1)
    return;

  float w[kBlock];
  for (int off = 0; off < n; off += kBlock)
  {
    const int m = std::min(kBlock, n - off);
    // A 2.5 Hz modulation phase, kept in [0, 1).
    phase += 2.5f * static_cast<float>(m) / sr;
    phase -= std::floor(phase);
    const float D = std::max(2.0f, (5.0f + 0.25f * sineApprox(phase)) * sr * 0.001f);

    // Loop gain E((meanDelay + D) k) over the whole loop.
    loop.read(w, m, D, nullptr, (meanDelay + D) * k / D);
    for (int i = 0; i < m; ++i)
      w[i] = w[i] / (0.2f * std::fabs(w[i]) + 1.0f);
    for (int i = 0; i < m; ++i)
      w[i] += finiteOrZero(in[0][off + i]) * gi;
    for (int i = 0; i < m; ++i)
      w[i] += finiteOrZero(in[1][off + i]) * gi;

    dispersion.process(w, w, m);
    float* o0 = out[0] + off;
    float* o1 = out[1] + off;
    // The left output is copied before the allpasses change w in place.
    std::memcpy(o0, w, sizeof(float) * static_cast<size_t>(m));
    allpassA.allpass_inplace(w, m, tapA, -0.61f, k);
    std::memcpy(o1, w, sizeof(float) * static_cast<size_t>(m));
    allpassB.allpass_inplace(w, m, tapB, -0.61f, k);

    if (q >= 0.001f)
    {
      float* o[2] = {o0, o1};
      band.processStereoBandPass(o, o, m, fb, q);
    }

    if (!allFinite(w, m) || !allFinite(o0, m) || !allFinite(o1, m))
    {
      // Clear the loop before a non-finite value is fed back.
      clearSignal();
      zero(w, m);
      zero(o0, m);
      zero(o1, m);
    }
    // Written after both outputs, so the next block reads back this block's result.
    loop.write(w, m);
  }
}
