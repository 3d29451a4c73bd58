#pragma once

#include <vector>

#include "effects/DelayLine.h"
#include "effects/FxBase.h"

// "Plate Reverb": four-line feedback delay network with damped one-poles,
// eight rotation stages and a Hadamard feedback matrix. Fully wet.
class ReverbPlate : public FxBase
{
public:
  // A plain ring that delays by exactly its length.
  struct Ring
  {
    std::vector<float> buf;
    int readPos = 0;
    int writePos = 0;
  };

  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  void reset() override;                      // audio thread

  float sampleRate = 0.0f;
  float inputGain = 0.0f;
  float lineState[4] = {};
  float lineGain[4] = {};
  float lineCoef[4] = {};
  float mix[4][4] = {};
  Ring rings[4];
  DelayLine diffusers[8];

private:
  void clearSignal();
};
