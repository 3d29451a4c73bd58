#pragma once

// Folds the low band of a stereo pair towards mono.
struct StereoShrinker
{
  float lowL = 0.0f;
  float lowR = 0.0f;
  float amount = 1.0f;

  // Audio thread.
  void process(float** in, float** out, int n, float coef);
  void clear() { lowL = lowR = 0.0f; }
};
