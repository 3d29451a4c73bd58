/*
 * Tempo delay whose echo taps sit at whole sixteenths. The echo length glides toward the Length
 * Param by at most 0.05 per chunk, while two heads per channel at the neighbouring integers
 * crossfade. The taps get a slow wow, pass the shared diffusion and each channel's echo filter.
 * The filtered echo is the output, and, scaled by a ramped feedback and saturated, it is added to
 * the input that is written back.
 */
#include "effects/FxTempoDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DelayUtils.h"
#include "effects/FastMath.h"

namespace {

constexpr int kChunk = 32;

} // namespace

const char* FxTempoDelay::getName() const
{
  return "Tempo Delay";
}

void FxTempoDelay::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kLinear, 1.0f, 8.0f, 0.0f, "%.1f", "Length", 2.7f);
  defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Feedback", 50.0f);
  params = p;
}

FxBase* FxTempoDelay::clone() const
{
  return new FxTempoDelay();
}

void FxTempoDelay::init(float sr)
{
  sampleRate = sr;
  // Double-precision product, truncated: one sample short of 4.1 s at 48 kHz.
  const int len = static_cast<int>(4.1 * static_cast<double>(sr));
  echoLines[0].setup(len);
  echoLines[1].setup(len);
  for (auto& h : heads)
    h = DelayLine::Reader();
  const float c20 = 0.02f * sr;
  diffLines[0].setup(static_cast<int>(c20));
  diffLines[1].setup(static_cast<int>(c20 * 0.8122524f));
}

// This clears only the lines; the echo filters keep their state, and clearSignal clears both.
void FxTempoDelay::reset()
{
  for (auto& l : echoLines)
    l.clear();
  for (auto& l : diffLines)
    l.clear();
}

void FxTempoDelay::clearSignal()
{
  reset();
  echo[0] = EchoFilter();
  echo[1] = EchoFilter();
}

void FxTempoDelay::setBPM(float b)
{
  // Hosts send 0, negative or NaN tempi; the formulas divide by the tempo.
  if (b > 0.0f && b <= 3.0e38f)
    bpm = b;
}

void FxTempoDelay::process(const float* const* in, float* const* out, int n)
{
  if (!params || n < 1 || echoLines[0].length() < 1)
    return;
  const float sr = sampleRate;
  // Samples per sixteenth: 120 BPM at 48 kHz gives 6000.
  const float S = sr * 60.0f / (bpm * 4.0f);
  // At least one sixteenth, at most one second's worth; below 15 BPM this is 0.
  const float len = paramValue(0);
  // At 120 BPM this is floor(8) = 8 sixteenths, 48000 samples, inside the 4.1 s line.
  const float T = std::min(len > 1.0f ? len : 1.0f, std::floor(bpm * 4.0f / 60.0f));
  const float fb = paramValue(1) / 100.0f;
  const float F = fb > 0.0f ? std::min(fb, 1.0f) : 0.0f;

  float acc[2][kChunk], tap[kChunk], wr[kChunk];
  float* pair[2] = {acc[0], acc[1]};
  for (int off = 0; off < n; off += kChunk)
  {
    const int m = std::min(kChunk, n - off);
    const float fm = static_cast<float>(m);
    std::memset(acc, 0, sizeof(acc));
    wowPhase = (wowPhase - std::floor(wowPhase)) + 0.66f * fm / sr;

    const float old = length;
    const float next = old + std::clamp(T - old, -0.05f, 0.05f);
    const int k0 = static_cast<int>(old);
    for (int k = k0; k <= k0 + 1; ++k)
    {
      // A head's slot goes by parity, so when the length crosses an integer, the head at k0 + 1
      // keeps its slot and its position.
      const int p = k & 1;
      const float fk = static_cast<float>(k);
      float wOld = 1.0f - 1.2f * std::fabs(old - fk);
      float wNew = 1.0f - 1.2f * std::fabs(next - fk);
      wOld = wOld > 0.0f ? wOld : 0.0f;
      wNew = wNew > 0.0f ? wNew : 0.0f;
      // Worked: at length 2.5, both k = 2 and k = 3 have w = 0.4 and s = 0.599. At exactly 2, k =
      // 2 has s = 1 and k = 3 has s = 0.
      const float sOld = ((1.0f - wOld) * 0.83f + 1.0f) * wOld;
      const float sNew = ((1.0f - wNew) * 0.83f + 1.0f) * wNew;
      // A head with no weight at either end of the chunk is reset and its tap is skipped.
      // Otherwise its gain ramps linearly from sOld to sNew across the chunk.
      if (sOld == 0.0f && sNew == 0.0f)
      {
        heads[p] = DelayLine::Reader();
        heads[2 + p] = DelayLine::Reader();
        continue;
      }
      const float ws = (sNew - sOld) / fm;
      for (int c = 0; c < 2; ++c)
      {
        // The wow is 0.003 s (144 samples at 48 kHz) scaled by fastSin, offset a quarter cycle
        // between channels and half a cycle between parities.
        float d = fk * S + 0.003f * sr * fastSin(wowPhase + 0.25f * static_cast<float>(c) + 0.5f * static_cast<float>(p));
        // The wow must not swing a tap below one sample (below 15 BPM the length is 0):
        // a head ahead of the write position would glide through the whole ring.
        if (!(d >= 1.0f))
          d = 1.0f;
        echoLines[c].read(tap, m, d, &heads[2 * c + p], 0.0f);
        float* a = acc[c];
        for (int i = 0; i < m; ++i)
          a[i] += tap[i] * (sOld + static_cast<float>(i) * ws);
      }
    }
    length = next;

    diffLines[0].diffuse_inplace(pair, m, diffLines[0].length(), 0.0f);
    diffLines[1].diffuse_inplace(pair, m, diffLines[1].length(), 0.0f);

    // Feedback moves toward F by at most 0.01 per sample, which is 0.32 per full chunk.
    const float step = std::clamp((F - feedback) / fm, -0.01f, 0.01f);
    bool finite = true;
    for (int c = 0; c < 2; ++c)
    {
      float* a = acc[c];
      EchoFilter& e = echo[c];
      const float* x0 = in[c] + off;
      for (int i = 0; i < m; ++i)
      {
        const float x = a[i];
        e.low += 0.01f * (x - e.low);
        e.high = 0.2f * x - 0.8f * e.high;
        // y is x minus both filter states; it is the echo output, and, once saturated, it is the
        // feedback.
        const float y = x - e.low - e.high;
        a[i] = y;
        // The input is read here, before the memcpy at the end of the chunk overwrites it when in
        // is out.
        wr[i] = finiteOrZero(x0[i]) + saturate(y * (feedback + static_cast<float>(i) * step));
      }
      if (!allFinite(wr, m) || !allFinite(a, m))
      {
        finite = false;
        zero(wr, m);
      }
      echoLines[c].write(wr, m);
    }
    feedback += fm * step;
    // The lines were already written in this chunk; clearSignal erases them together with the
    // filters.
    if (!finite)
    {
      // A value that overflowed must not circulate: clear lines and filters.
      clearSignal();
      zero(acc[0], m);
      zero(acc[1], m);
    }
    std::memcpy(out[0] + off, acc[0], sizeof(float) * static_cast<size_t>(m));
    std::memcpy(out[1] + off, acc[1], sizeof(float) * static_cast<size_t>(m));
  }
}
