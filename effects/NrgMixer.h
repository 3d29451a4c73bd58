#pragma once

// Equal-energy mix of two signals with ramped gains.
struct NrgMixer
{
  float gainA = 0.0f;
  float gainB = 0.0f;

  // out = gainA*a + gainB*b, gains ramping to (mix, sqrt(1 - mix^2)). Audio thread.
  void process(const float* a, float mix, const float* b, float* out, int n);
};
