#pragma once

// Building blocks of the time-based effects (delay lines, block delay, small
// filters and the shared approximations) and the effects built from them.

#include <cmath>

#include "effects/DelayLine.h"
#include "effects/FaDelay.h"
#include "effects/FilterState1.h"
#include "effects/NrgMixer.h"
#include "effects/SSFilter.h"
#include "effects/StereoShrinker.h"

// Zeroes n samples of each of numBufs buffers. Any thread.
void zeroBufs(float** bufs, int numBufs, int n);
// Zeroes n samples. Any thread.
void zero(float* buf, int n);

// x / (|x| + 1). Any thread.
inline float sigmoid(float x)
{
  return x / (std::fabs(x) + 1.0f);
}

// Phase accumulator kept in [0, 1). Any thread.
inline void unitWrapAdd(float& phase, float step)
{
  const float p = phase + step;
  phase = p - std::floor(p);
}

// Third-order approximation of e^-x used for all decay gains; the cubic
// coefficient is 0.1666, not 1/6, and the reverbs' decay depends on it.
inline float decayGain(float x)
{
  return 1.0f / (1.0f + x + 0.5f * x * x + 0.1666f * x * x * x);
}

// Polynomial sine of a phase in cycles, within 0.0005 of sin(2 pi t); the
// chorus and tempo-delay LFOs are defined by it.
inline float fastSin(float t)
{
  const float f = t - std::floor(t);
  const float a = f * (1.0f - f);
  const float b = (0.5f - f) * a;
  return ((56.164032f * a + 35.870132f) * a + 12.638167f) * b;
}

// The same sine approximation in the form the reverbs' modulation uses, for x in [0, 1).
inline float sineApprox(float x)
{
  const float u = (1.0f - x) * x;
  return (0.5f - x) * u * (12.638167f + 35.870132f * u + 56.164032f * u * u);
}

// True when all n samples are finite (x * 0 is 0 for finite x, NaN otherwise).
inline bool allFinite(const float* x, int n)
{
  float s = 0.0f;
  for (int i = 0; i < n; ++i)
    s += x[i] * 0.0f;
  return s == 0.0f;
}

inline bool isFiniteValue(float x)
{
  return x * 0.0f == 0.0f;
}

// Two-channel one-pole low-pass in place with a ramped coefficient. Audio thread.
void stereoLP_inplace(FilterState1& s, float** bufs, int n, float coef);
