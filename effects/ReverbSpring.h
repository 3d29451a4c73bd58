#pragma once

#include "effects/DelayLine.h"
#include "effects/FxBase.h"
#include "effects/SSFilter.h"
#include "effects/SpectralDelay.h"

// "Spring Reverb": a mono feedback loop through a spectral delay (every band
// delayed by its own time, a notch at 6 kHz), two allpasses, a short modulated
// delay and a soft saturation; two loop points give left and right. Fully wet.
class ReverbSpring : public FxBase
{
public:
  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  void reset() override;                      // audio thread

  SpectralDelay dispersion;
  DelayLine allpassA;
  DelayLine allpassB;
  DelayLine loop;
  int tapA = 0;
  int tapB = 0;
  SSFilter band;
  float sampleRate = 0.0f;
  float phase = 0.0f;
  float meanDelay = 0.0f;

private:
  void clearSignal();
};
