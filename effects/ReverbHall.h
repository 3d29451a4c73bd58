#pragma once

#include "effects/FxBase.h"
#include "effects/ReverbProcessor.h"

// "Room Reverb": maps Length and Color onto the settings of a ReverbProcessor.
class ReverbHall : public FxBase
{
public:
  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  void reset() override;                      // audio thread

  ReverbProcessor reverb;
  float sampleRate = 0.0f;
};
