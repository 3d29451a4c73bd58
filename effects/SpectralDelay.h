#pragma once

#include <vector>

#include "effects/FFTFilterBank.h"

// Delays every frequency bin of a mono signal by its own fractional number of
// frames, with amplitude weights (dispersion). Fractional lags blend the two
// neighbouring past spectra with phase terms that keep the phase continuous.
class SpectralDelay : public FFTFilterBank
{
public:
  std::vector<std::vector<float>> frames;  // F past spectra of N/2 complex values
  std::vector<int> lag;
  std::vector<float> weightA;  // complex pairs
  std::vector<float> weightB;  // complex pairs
  int frameIdx = 0;

  // numFrames must be a power of two. UI thread.
  void setup(int N, int numFrames);
  // lags in frames, gains linear, for bins 0..numBins-1. UI thread.
  void setBinLags(const float* lags, const float* gains, int numBins);
  // Zeroes the past spectra; positions and rings are kept. Audio thread.
  void reset();
  // Mono; in and out may be the same buffer. Audio thread.
  void process(const float* in, float* out, int n);
};
