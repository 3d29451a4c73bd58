/*
 * Streams channel-0 samples through input and output rings in hop-sized steps and overlap-adds
 * inverse-transformed frames into the output ring. putInGetOut moves samples until
 * getRemainingBlockSize reaches 0, then getFT and putFT handle one frame, and putFT's advance of
 * framePos opens the next block. Right after setup both positions are 0, so no samples move until
 * a putFT.
 */
#include "effects/FFTFilterBank.h"

#include <algorithm>
#include <cmath>

#include "foundation/FFTObject.h"

FFTFilterBank::FFTFilterBank() = default;
FFTFilterBank::~FFTFilterBank() = default;

void FFTFilterBank::setup(int N, int channels, bool shift)
{
  // Example: N = 1000 rounds up to 1024 (log2n 10) with a hop of 256; anything below 4 becomes 4.
  int log2n = 2;
  while ((1 << log2n) < N && log2n < 24)
    ++log2n;
  N = 1 << log2n;
  halfShift = shift;
  frameSize = N;
  hopSize = N / 4;
  fft = std::make_unique<FFTObject>(log2n, FFTObject::kInterleaved);
  numChannels = std::clamp(channels, 0, kChannels);
  for (int c = 0; c < numChannels; ++c)
  {
    inRing[c].assign(static_cast<size_t>(N), 0.0f);
    outRing[c].assign(static_cast<size_t>(N), 0.0f);
    spectrum[c].assign(static_cast<size_t>(N), 0.0f);
    frame[c].assign(static_cast<size_t>(N), 0.0f);
  }
  anaWindow.assign(static_cast<size_t>(N), 0.0f);
  synWindow.assign(static_cast<size_t>(N), 0.0f);
  // Square root of a centred Blackman-type window times a Hann window.
  const float fN = static_cast<float>(N);
  float sum = 0.0f;
  for (int i = 0; i < N; ++i)
  {
    // x runs symmetrically about the frame centre at half-sample offsets, so the window is
    // symmetric.
    const float x = 2.0f * 3.14159265f * (static_cast<float>(i) - fN / 2.0f + 0.5f) / fN;
    const float w = std::sqrt((0.428f + 0.5f * std::cos(x) + 0.072f * std::cos(2.0f * x)) *
                              (0.5f + 0.5f * std::cos(x)));
    anaWindow[static_cast<size_t>(i)] = w;
    sum += w * w;
  }
  // Four overlapping frames and the unscaled inverse transform add up to unit gain.
  const float s = static_cast<float>(hopSize) / (fN * sum);
  for (int i = 0; i < N; ++i)
    synWindow[static_cast<size_t>(i)] = anaWindow[static_cast<size_t>(i)] * s;
  ioPos = 0;
  framePos = 0;
}

int FFTFilterBank::getRemainingBlockSize() const
{
  if (frameSize < 1)
    return 0;
  // C++ % keeps the sign of framePos - ioPos, hence the correction below.
  int r = (framePos - ioPos) % frameSize;
  if (r < 0)
    r += frameSize;
  return r;
}

int FFTFilterBank::putInGetOut(const float* in, float* out, int n)
{
  if (numChannels < 1)
    return 0;
  const int m = std::min(n, getRemainingBlockSize());
  const int mask = frameSize - 1;
  float* ir = inRing[0].data();
  float* orr = outRing[0].data();
  for (int i = 0; i < m; ++i)
  {
    const int p = (ioPos + i) & mask;
    const float x = in[i];
    out[i] = orr[p];
    ir[p] = x;
  }
  ioPos = (ioPos + std::max(m, 0)) & mask;
  return m;
}

void FFTFilterBank::getFT(float** out, int channels)
{
  const int N = frameSize;
  const int mask = N - 1;
  // halfShift rotates the frame by N/2 so the window's centre sample lands at index 0.
  const int o = halfShift ? N / 2 : 0;
  const int nc = std::min(channels, numChannels);
  for (int c = 0; c < nc; ++c)
  {
    float* f = frame[c].data();
    const float* ir = inRing[c].data();
    // ioPos is the next write slot, so i = 0 is the oldest of the last N inputs.
    for (int i = 0; i < N; ++i)
      f[(o + i) & mask] = ir[(ioPos + i) & mask] * anaWindow[static_cast<size_t>(i)];
    float* dst = (out && out[c]) ? out[c] : spectrum[c].data();
    fft->realft(f, dst, -1);
  }
}

float* FFTFilterBank::getFT(float* out)
{
  if (numChannels < 1)
    return out;
  float* dst = out ? out : spectrum[0].data();
  float* outs[1] = {dst};
  getFT(outs, 1);
  return dst;
}

void FFTFilterBank::putFT(const float* const* spectra, int channels)
{
  const int N = frameSize;
  const int mask = N - 1;
  const int o = halfShift ? N / 2 : 0;
  const int nc = std::min(channels, numChannels);
  for (int c = 0; c < nc; ++c)
  {
    const float* src = (spectra && spectra[c]) ? spectra[c] : spectrum[c].data();
    float* f = frame[c].data();
    fft->realift(src, f);
    float* orr = outRing[c].data();
    const float* sw = synWindow.data();
    // The first N - hop samples add onto slots earlier frames began; the last hop lands on the
    // slots putInGetOut has just output, which is why it assigns.
    for (int i = 0; i < N - hopSize; ++i)
      orr[(framePos + i) & mask] += f[(o + i) & mask] * sw[i];
    // The last hop starts a new accumulation.
    for (int i = N - hopSize; i < N; ++i)
      orr[(framePos + i) & mask] = f[(o + i) & mask] * sw[i];
  }
  if (N > 0)
    framePos = (framePos + hopSize) & mask;
}

void FFTFilterBank::putFT(const float* spec)
{
  const float* specs[1] = {spec};
  putFT(specs, std::min(1, numChannels));
}

// framePos stays, so the boundary moves: framePos 256 and ioPos 100 give 156 remaining before and
// 256 after.
void FFTFilterBank::reset()
{
  ioPos = 0;
}

// Positions are kept, so block boundaries stay where they were.
void FFTFilterBank::clearSignal()
{
  for (int c = 0; c < numChannels; ++c)
  {
    std::fill(inRing[c].begin(), inRing[c].end(), 0.0f);
    std::fill(outRing[c].begin(), outRing[c].end(), 0.0f);
    std::fill(spectrum[c].begin(), spectrum[c].end(), 0.0f);
    std::fill(frame[c].begin(), frame[c].end(), 0.0f);
  }
}
