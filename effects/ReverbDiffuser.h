#pragma once

#include "effects/DelayLine.h"
#include "effects/FaDelay.h"
#include "effects/FxBase.h"
#include "effects/StereoShrinker.h"

// "Diffuser": pre-delay, then eight rotation stages with geometrically
// shrinking delays that smear the input into a dense cloud of echoes, and a
// low-band narrowing. No feedback tail. Fully wet.
class ReverbDiffuser : public FxBase
{
public:
  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  void reset() override;                      // audio thread

  DelayLine diffusers[8];
  FaDelay preDelay;
  int stageDelay[8] = {};
  StereoShrinker narrow;
  float sampleRate = 0.0f;

private:
  void clearSignal();
};
