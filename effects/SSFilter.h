#pragma once

// Two-channel resonant state-variable band-pass with ramped coefficient and damping.
struct SSFilter
{
  float lowL = 0.0f;
  float lowR = 0.0f;
  float bandL = 0.0f;
  float bandR = 0.0f;
  float coef = 0.0f;
  float damping = 0.0f;

  // freq is the normalised frequency (Hz / sample rate), damping the resonance 0..1. Audio thread.
  void processStereoBandPass(const float* const* in, float* const* out, int n, float freq, float damping);
  void clear() { lowL = lowR = bandL = bandR = 0.0f; }
};
