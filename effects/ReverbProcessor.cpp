/*
 * setup sizes the pre-delay, two fixed loop lines and twelve geometric stages, and sums their
 * lengths for the decay maths. process works in blocks of up to 64 samples: taps of the two
 * modulated loop lines pass a ramped damping filter and have the pre-delayed input added. The
 * result then passes three rotation stages, six allpasses and three more rotation stages, and is
 * written back into the loop lines. The optional band-pass and narrowing then shape the output,
 * and any non-finite value clears the signal state and silences the block.
 */
#include "effects/ReverbProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DelayUtils.h"

namespace {

constexpr int kBlock = 64;
constexpr int kLoopRing = 8260;  // loop lines hold 8256 samples whatever the rate

inline float finiteOrZero(float x)
{
  return isFiniteValue(x) ? x : 0.0f;
}

} // namespace

void ReverbProcessor::setup(float sr, int channels, float baseDelay, float ratio)
{
  reset();
  sampleRate = sr;
  numChannels = channels;

  preDelay.setup(static_cast<int>(0.001f * sr * 300.0f + 16.0f), channels, 1.0f / 64.0f);

  totalLength = 0.0f;
  loopL.setup(kLoopRing - 4);
  // Each loop line counts as 0.05 s of samples in totalLength, whatever its ring size.
  totalLength += 0.05f * sr;
  loopR.setup(kLoopRing - 4);
  totalLength += 0.05f * sr;

  diffusers.resize(6);
  allpasses.resize(6);
  lineLength = 0.0f;
  for (int k = 0; k < 12; ++k)
  {
    // Stage k is baseDelay × ratio^k seconds: with 0.0016 and 1.49 at 48 kHz, the first six
    // (diffusers) run from about 77 to 564 samples and the last six (allpasses) up to about 6172,
    // making lineLength about 18610.
    const float len = baseDelay * std::pow(ratio, static_cast<float>(k)) * sr;
    DelayLine& line = k < 6 ? diffusers[static_cast<size_t>(k)] : allpasses[static_cast<size_t>(k - 6)];
    line.setup(static_cast<int>(len));
    lineLength += len;
  }
  totalLength += lineLength;
}

void ReverbProcessor::reset()
{
  phase = 0.0f;
  clearLines();
}

void ReverbProcessor::clearLines()
{
  preDelay.clear();
  loopL.clear();
  loopR.clear();
  for (auto& d : diffusers)
    d.clear();
  for (auto& a : allpasses)
    a.clear();
}

void ReverbProcessor::clearSignal()
{
  clearLines();
  band.clear();
  narrow.clear();
  dampState[0] = dampState[1] = 0.0f;
  // Ramps that went non-finite would never recover.
  for (float& c : dampCoef)
    if (!isFiniteValue(c))
      c = 0.0f;
  if (!isFiniteValue(band.coef) || !isFiniteValue(band.damping))
    band.coef = band.damping = 0.0f;
  for (DelayLine* l : {&loopL, &loopR})
    if (!isFiniteValue(l->gain))
      l->gain = 1.0f;
  for (auto& d : diffusers)
    if (!isFiniteValue(d.gain))
      d.gain = 1.0f;
  for (auto& a : allpasses)
    if (!isFiniteValue(a.gain))
      a.gain = 1.0f;
}

void ReverbProcessor::process(const float* const* in, float* const* out, int n)
{
  const float sr = sampleRate;
  // k grows as decay time shrinks: a 1 s decay at 48 kHz gives about 7.2e-5.
  const float k = 3.45f / (settings[kDecayTime] * sr);
  const float h = 0.5f * totalLength;

  // Damping filter: gain 1 at DC, about g^2 at Nyquist.
  {
    const float c = settings[kDamping] / 100.0f;
    const float g = decayGain(c * c * 2.0f * (k + 0.0001f) * h);
    const float p = 1.0f - 4.0f * std::clamp(g / 2.0f, 0.0001f, 0.495f);
    const float A = (p + 1.0f) * g * g;
    const float B = 1.0f - p;
    const float r = (A - B) / (A + B);
    dampTarget[0] = B / (1.0f - r);
    dampTarget[1] = -dampTarget[0] * r;
    dampTarget[2] = -p;
  }
  // The damping targets above are refreshed before this check, so an empty call still updates
  // them.
  if (n < 1 || diffusers.size() < 6 || allpasses.size() < 6 || loopL.length() < 1)
    return;

  const float depth = 1.28f * settings[kModDepth];
  // Pre-delay is capped at 300 ms, the ring's size; below half a sample, P is 0 and the pre-delay
  // is bypassed.
  const int P = static_cast<int>(std::min(settings[kPreDelay], 300.0f) * sr * 0.001f + 0.5f);
  const float eh = decayGain(h * k);
  const float v = 1.0f / (0.5f * lineLength * k);
  const float G = (v + 0.3f) * std::sqrt(1.0f - eh * eh) * 1.3f / (v + 0.0001f);
  const float cN = std::min((1.0f - settings[kLowStereo] / 100.0f) * 25000.0f / sr, 1.0f);
  const float f = std::min(settings[kBandFreq] * 1000.0f / sr, 0.45f);
  const float q = (1.0f - settings[kBandNarrow] * 0.01f) * 0.995f;

  float inL[kBlock], inR[kBlock], dl[kBlock], dr[kBlock], wl[kBlock], wr[kBlock];
  float* work[2] = {wl, wr};

  for (int off = 0; off < n; off += kBlock)
  {
    const int m = std::min(kBlock, n - off);
    // The modulation phase advances 0.5 per second of audio and wraps into [0, 1); the right
    // line's phase runs 0.33 ahead.
    phase += 0.5f * static_cast<float>(m) / sr;
    phase -= std::floor(phase);

    // Input, with non-finite samples taken as silence.
    for (int i = 0; i < m; ++i)
    {
      inL[i] = finiteOrZero(in[0][off + i]);
      inR[i] = finiteOrZero(in[1][off + i]);
    }
    const float* x0 = inL;
    const float* x1 = inR;
    if (P >= 1)
    {
      const float* src[2] = {inL, inR};
      float* dst[2] = {dl, dr};
      preDelay.write(src, m);
      preDelay.read(dst, m, P);
      x0 = dl;
      x1 = dr;
    }

    // Taps of the two modulated loop lines.
    float ph2 = phase + 0.33f;
    ph2 -= std::floor(ph2);
    // Loop taps sit near 700 and 5700 samples, offset by depth × sineApprox of the phase, with
    // depth 6.4 samples at the default 5.
    loopL.read(wl, m, 700.0f + depth * sineApprox(phase), nullptr, k);
    loopR.read(wr, m, 5700.0f + depth * sineApprox(ph2), nullptr, k);

    // Damping filter, coefficients ramping at most 0.001 per sample.
    {
      float s[3];
      for (int c = 0; c < 3; ++c)
        s[c] = std::clamp((dampTarget[c] - dampCoef[c]) / static_cast<float>(m), -0.001f, 0.001f);
      float sl = dampState[0], sr2 = dampState[1];
      for (int i = 0; i < m; ++i)
      {
        const float b0 = dampCoef[0], b1 = dampCoef[1], a1 = dampCoef[2];
        const float yl = b0 * wl[i] + sl;
        sl = b1 * wl[i] - a1 * yl;
        wl[i] = yl;
        const float yr = b0 * wr[i] + sr2;
        sr2 = b1 * wr[i] - a1 * yr;
        wr[i] = yr;
        dampCoef[0] += s[0];
        dampCoef[1] += s[1];
        dampCoef[2] += s[2];
      }
      dampState[0] = sl;
      dampState[1] = sr2;
    }

    for (int i = 0; i < m; ++i)
    {
      wl[i] += x0[i] * G;
      wr[i] += x1[i] * G;
    }

    for (int j = 0; j < 3; ++j)
      diffusers[static_cast<size_t>(j)].diffuse_inplace(work, m, diffusers[static_cast<size_t>(j)].length(), k);
    for (int j = 0; j < 6; ++j)
    {
      DelayLine& a = allpasses[static_cast<size_t>(j)];
      // Allpasses alternate channels: even ones run on the left, odd ones on the right.
      a.allpass_inplace((j & 1) ? wr : wl, m, a.length(), -0.618f, k);
    }
    for (int j = 3; j < 6; ++j)
      diffusers[static_cast<size_t>(j)].diffuse_inplace(work, m, diffusers[static_cast<size_t>(j)].length(), k);

    // A value that overflowed must not circulate: clear the loop before it is fed back.
    if (!allFinite(wl, m) || !allFinite(wr, m) || !isFiniteValue(dampState[0] + dampState[1]))
    {
      clearSignal();
      zero(wl, m);
      zero(wr, m);
    }

    loopL.write(wl, m);
    loopR.write(wr, m);

    // A band narrowness of 100 or more makes q zero or negative, which skips the band-pass; the
    // default 50 gives q ≈ 0.4975.
    if (q >= 0.001f)
      band.processStereoBandPass(work, work, m, f, q);
    // Low stereo at its default of 100 gives cN = 0, which skips the narrowing.
    if (cN >= 0.00001f)
      narrow.process(work, work, m, cN);

    // The filters' own states are checked too, since they run after the loop write.
    if (!isFiniteValue(band.lowL + band.lowR + band.bandL + band.bandR + narrow.lowL + narrow.lowR))
    {
      clearSignal();
      zero(wl, m);
      zero(wr, m);
    }

    std::memcpy(out[0] + off, wl, sizeof(float) * static_cast<size_t>(m));
    std::memcpy(out[1] + off, wr, sizeof(float) * static_cast<size_t>(m));
  }
}
