#pragma once

#include "effects/DelayLine.h"
#include "effects/FxBase.h"

// "Tempo Delay": a stereo echo a number of sixteenth notes long. A fractional
// length cross-fades two taps at neighbouring whole sixteenths; the taps wander
// slightly (wow), the echoes are diffused, filtered, saturated in the feedback
// path and fed back per channel. Output is the wet echo signal only.
class FxTempoDelay : public FxBase
{
public:
  struct EchoFilter
  {
    float low = 0.0f;
    float high = 0.0f;
  };

  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  void reset() override;                      // audio thread
  // A tempo that is not positive and finite keeps the last valid one. Audio thread.
  void setBPM(float bpm) override;

  DelayLine echoLines[2];
  // Left even tap, left odd tap, right even tap, right odd tap.
  DelayLine::Reader heads[4];
  DelayLine diffLines[2];
  float wowPhase = 0.0f;
  float sampleRate = 0.0f;
  float bpm = 120.0f;
  float feedback = 0.0f;
  float length = 2.0f;
  EchoFilter echo[2];

private:
  void clearSignal();
};
