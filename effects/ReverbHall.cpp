/*
 * Recomputes the processor's decay, damping and band settings from Length and Color on each call
 * that has params, then hands all the audio to the processor. Without params the previous settings
 * stay.
 */
#include "effects/ReverbHall.h"

#include <algorithm>
#include <cmath>

#include "effects/Rand.h"

const char* ReverbHall::getName() const
{
  return "Room Reverb";
}

void ReverbHall::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f);
  defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f);
  params = p;
}

FxBase* ReverbHall::clone() const
{
  return new ReverbHall();
}

void ReverbHall::init(float sr)
{
  sampleRate = sr;
  reverb.setup(sr, 2, 0.0016f, 1.49f);
}

void ReverbHall::reset()
{
  reverb.reset();
  // A fresh modulation phase per fade-in, from the effects' own race-free generator
  // (the C library's rand locks and is not repeatable).
  reverb.phase = Rand::unit();
}

void ReverbHall::process(const float* const* in, float* const* out, int n)
{
  if (params)
  {
    const float l = paramValue(0) / 100.0f;
    const float cc = std::clamp(paramValue(1) / 100.0f, 0.0f, 1.0f);
    const float b = 0.5f + std::max(l, 0.0f);
    float* s = reverb.settings;
    // Decay is 0.6 s × (0.5 + Length)^4: 0.0375 s at 0, 0.6 s at 50 and about 3 s at 100.
    s[ReverbProcessor::kDecayTime] = 0.6f * (b * b * b * b);
    // Damping falls from 100 at Color 37.5 to 0 at 62.5; the band frequency drops below Color 25
    // and rises above 75.
    s[ReverbProcessor::kDamping] = 100.0f * std::clamp(2.5f - 4.0f * cc, 0.0f, 1.0f);
    const float hi = std::max(0.0f, 4.0f * cc - 3.0f);
    const float lo = std::max(0.0f, 1.0f - 4.0f * cc);
    s[ReverbProcessor::kBandFreq] = 0.3f + 4.0f * hi * hi - 0.25f * lo;
    s[ReverbProcessor::kBandNarrow] = 80.0f + 120.0f * std::fabs(cc - 0.5f);
  }
  reverb.process(in, out, n);
}
