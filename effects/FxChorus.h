#pragma once

#include "effects/DelayLine.h"
#include "effects/FxBase.h"

// "Chorus": two voices read from delay lines at slowly swinging delays,
// decorrelated by two allpasses and three diffusion stages, fed back crosswise
// at a low level. Output is the wet signal only (left = voice 1, right = voice 2).
class FxChorus : public FxBase
{
public:
  const char* getName() const override;       // any thread
  void setParamPtr(Param* p) override;        // UI thread
  FxBase* clone() const override;             // UI thread
  void init(float sampleRate) override;       // UI thread
  void process(const float* const* in, float* const* out, int n) override;  // audio thread
  bool takeQuiet(int n) override;                                             // audio thread

  // 0, 1: voice lines; 2, 3, 4: diffusion; 5, 6: allpasses.
  DelayLine lines[7];
  float phase = 0.0f;
  float sampleRate = 0.0f;
  // True while every line holds only +0. A chunk of +0 input then renders +0 and leaves the lines
  // as they are, so only the read and write positions move. Found again after sound has died away.
  bool silent = true;
  int quietSamples = 0; // +0 input since the lines were last looked at

private:
  // How far the two voices' delays swing, from the Params at the start of a call.
  struct Swing
  {
    float base, depth, rate;
  };
  Swing swing() const;
  // The next chunk of m samples: the phase moves on and gives the two voices' delays.
  void nextDelays(const Swing& s, int m, float& d1, float& d2);
  // A chunk of m samples of +0 input while silent: only the positions and gains move.
  void skipChunk(int m, float d1, float d2);
};
