#pragma once

#include <vector>

#include "effects/DelayLine.h"
#include "effects/FaDelay.h"
#include "effects/SSFilter.h"
#include "effects/StereoShrinker.h"

// Stereo reverberator of the room reverb: pre-delay, two slowly modulated long
// lines closing a feedback loop, a damping filter, rotation stages and
// allpasses, and an optional output band-pass and low-band narrowing.
class ReverbProcessor
{
public:
  // Pre-delay ms, decay time s, damping amount, low stereo amount, modulation
  // depth, band frequency kHz, band narrowness.
  float settings[7] = {5.0f, 1.0f, 30.0f, 100.0f, 5.0f, 2.0f, 50.0f};
  float sampleRate = 0.0f;
  int numChannels = 0;
  std::vector<DelayLine> diffusers;  // rotation stages
  std::vector<DelayLine> allpasses;
  DelayLine loopL;
  DelayLine loopR;
  FaDelay preDelay;
  float phase = 0.0f;
  SSFilter band;
  float dampTarget[3] = {0.0f, 0.0f, 0.0f};   // b0, b1, a1
  float dampCoef[3] = {0.0f, 0.0f, 0.0f};     // current b0, b1, a1
  float dampState[2] = {0.0f, 0.0f};
  float totalLength = 0.0f;
  float lineLength = 0.0f;
  StereoShrinker narrow;

  enum Setting
  {
    kPreDelay = 0,
    kDecayTime,
    kDamping,
    kLowStereo,
    kModDepth,
    kBandFreq,
    kBandNarrow
  };

  // Allocates every ring for the rate. UI thread.
  void setup(float sampleRate, int channels, float baseDelay, float ratio);
  // Zeroes every ring and the modulation phase; filters, gains and heads keep their state. Audio thread.
  void reset();
  // Fully wet stereo reverb of n frames; in and out may be the same buffers. Audio thread.
  void process(const float* const* in, float* const* out, int n);

private:
  // Zeroes the delay rings of every stage.
  void clearLines();
  // Clears the whole signal state after a non-finite value reached it.
  void clearSignal();
};
