/*
 * Delays each spectral bin by its own fractional number of frames on top of FFTFilterBank. setup
 * sizes a power-of-two ring of past spectra and must come before setBinLags, which reads frameSize
 * and hopSize. setBinLags splits each bin's lag into an integer lag and two complex weights.
 * Whenever ioPos reaches framePos, process stores the new spectrum and builds each bin from the
 * frames lag and lag + 1 back, then passes the result to putFT. Between frames, samples move
 * through the filter bank's rings.
 */
#include "effects/SpectralDelay.h"

#include <algorithm>
#include <cmath>

namespace {

inline float frac(float x)
{
  return x - std::floor(x);
}

// Polynomial cos(2 pi p) and sin(2 pi p) for p in [0, 1).
inline float cosApprox(float p)
{
  // u = 4p(1 - p) is 0 at p = 0 and 1 at p = 0.5, so cosApprox gives 1 and -1 there.
  const float u = 4.0f * p * (1.0f - p);
  return 1.0f - (1.4731053f + 0.5268947f * u * u) * u * u;
}

inline float sinApprox(float p)
{
  const float u = 4.0f * p * (1.0f - p);
  return (0.5f - p) * u * (3.320247f + 1.7851804f * u + 1.2080399f * u * u);
}

inline float smooth(float m, float gain)
{
  // Smoothstep weight; zero, negative or NaN m gives 0.
  if (!(m > 0.0f))
    return 0.0f;
  return (3.0f - 2.0f * m) * m * m * gain;
}

} // namespace

void SpectralDelay::setup(int N, int numFrames)
{
  FFTFilterBank::setup(N, 1, false);
  int F = 1;
  // Rounds up to a power of two (100 becomes 128), capped at 2^20, so fmask can wrap indices.
  while (F < numFrames && F < (1 << 20))
    F <<= 1;
  frames.assign(static_cast<size_t>(F), std::vector<float>(static_cast<size_t>(frameSize), 0.0f));
  frameIdx = 0;
}

void SpectralDelay::setBinLags(const float* lags, const float* gains, int B)
{
  B = std::clamp(B, 0, frameSize / 2);
  lag.assign(static_cast<size_t>(B), 0);
  weightA.assign(2 * static_cast<size_t>(B), 0.0f);
  weightB.assign(2 * static_cast<size_t>(B), 0.0f);
  const float r = static_cast<float>(hopSize) / static_cast<float>(frameSize);
  float acc = 0.0f;
  for (int b = 0; b < B; ++b)
  {
    // Lag 3.25 gives l = 3 and f = 0.25. Then mA = smooth(0.75) = 0.84375 and mB = smooth(0.25) =
    // 0.15625, and the two sum to the gain.
    const int l = static_cast<int>(lags[b]);
    const float f = lags[b] - static_cast<float>(l);
    lag[static_cast<size_t>(b)] = l;
    const float mA = smooth(1.0f - f, gains[b]);
    const float mB = smooth(f, gains[b]);
    const float fb = static_cast<float>(b);
    const float pA = frac(-f * fb * r + acc);
    const float pB = frac((1.0f - f) * fb * r + acc);
    weightA[2 * static_cast<size_t>(b)] = mA * cosApprox(pA);
    weightA[2 * static_cast<size_t>(b) + 1] = mA * sinApprox(pA);
    weightB[2 * static_cast<size_t>(b)] = mB * cosApprox(pB);
    weightB[2 * static_cast<size_t>(b) + 1] = mB * sinApprox(pB);
    // Keep the phase continuous from bin to bin where the delay changes.
    if (b + 1 < B)
      acc = (acc - std::floor(acc)) + (lags[b + 1] - lags[b]) * (fb + 0.5f) * r;
  }
}

void SpectralDelay::reset()
{
  for (auto& f : frames)
    std::fill(f.begin(), f.end(), 0.0f);
}

void SpectralDelay::process(const float* in, float* out, int n)
{
  if (n < 1 || numChannels < 1 || frames.empty())
    return;
  const int mask = frameSize - 1;
  const int fmask = static_cast<int>(frames.size()) - 1;
  const int B = static_cast<int>(lag.size());
  float* ir = inRing[0].data();
  float* orr = outRing[0].data();
  int done = 0;
  for (;;)
  {
    // Checked before and after moving samples, so a frame boundary reached at the end of the input
    // is processed in the same call.
    if (ioPos == framePos)
    {
      getFT(frames[static_cast<size_t>(frameIdx)].data());
      float* y = spectrum[0].data();
      for (int b = 0; b < B; ++b)
      {
        const int l = lag[static_cast<size_t>(b)];
        // Frames lag and lag + 1 back; the & fmask wraps negative indices into the ring.
        const float* a = frames[static_cast<size_t>((frameIdx - l) & fmask)].data() + 2 * b;
        const float* c = frames[static_cast<size_t>((frameIdx - l - 1) & fmask)].data() + 2 * b;
        const float* wa = weightA.data() + 2 * b;
        const float* wb = weightB.data() + 2 * b;
        // Complex products of each past bin with its weight, summed.
        y[2 * b] = (a[0] * wa[0] - a[1] * wa[1]) + (c[0] * wb[0] - c[1] * wb[1]);
        y[2 * b + 1] = (a[0] * wa[1] + a[1] * wa[0]) + (c[0] * wb[1] + c[1] * wb[0]);
      }
      y[1] = 0.0f;  // the packed Nyquist term
      putFT(y);
      frameIdx = (frameIdx + 1) & fmask;
    }
    if (done >= n)
      break;
    // Limited so that no sample run crosses a frame boundary.
    const int m = std::min(n - done, getRemainingBlockSize());
    for (int i = 0; i < m; ++i)
    {
      const int p = (ioPos + i) & mask;
      const float x = in[done + i];
      // The output is read before the input is stored, which is what allows in and out to alias.
      out[done + i] = orr[p];
      ir[p] = x;
    }
    ioPos = (ioPos + m) & mask;
    done += m;
  }
}
