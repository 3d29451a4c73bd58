#pragma once

// State of the two-channel one-pole smoother (stereoLP_inplace).
struct FilterState1
{
  float left = 0.0f;
  float right = 0.0f;
  float coef = 0.0f;
};
