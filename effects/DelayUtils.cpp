/*
 * Buffer zeroing and four small stateful stereo or mixing processors for the delay effects. Each
 * processor ramps its stored coefficients towards the block's targets by at most 0.01 per sample,
 * using a value before incrementing it, so a large jump takes several blocks.
 */
#include "effects/DelayUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void zeroBufs(float** bufs, int numBufs, int n)
{
  if (numBufs < 1 || n < 1)
    return;
  for (int b = 0; b < numBufs; ++b)
    std::memset(bufs[b], 0, sizeof(float) * static_cast<size_t>(n));
}

void zero(float* buf, int n)
{
  if (n < 1)
    return;
  std::memset(buf, 0, sizeof(float) * static_cast<size_t>(n));
}

void stereoLP_inplace(FilterState1& s, float** bufs, int n, float c1)
{
  // Coefficient 1 passes the input through and only sets the state to the last input, which a
  // later block's first sample does too, so skipping loses nothing.
  if (c1 == 1.0f && s.coef == 1.0f)
    return;
  if (n < 1)
    return;
  // Example: coef 0.2 towards 1.0 over 32 samples wants 0.025 per sample, is held to 0.01 and ends
  // the block at 0.52.
  const float step = std::clamp((c1 - s.coef) / static_cast<float>(n), -0.01f, 0.01f);
  float* l = bufs[0];
  float* r = bufs[1];
  for (int i = 0; i < n; ++i)
  {
    s.left += (l[i] - s.left) * s.coef;
    s.right += (r[i] - s.right) * s.coef;
    l[i] = s.left;
    r[i] = s.right;
    s.coef += step;
  }
}

void NrgMixer::process(const float* a, float mix, const float* b, float* out, int n)
{
  if (n < 1)
    return;
  const float tA = mix;
  // mix 0.6 gives 0.8 here, keeping tA² + tB² = 1; a |mix| above 1 gives 0.
  const float tB = std::sqrt(std::max(0.0f, 1.0f - mix * mix));
  const float sA = std::clamp((tA - gainA) / static_cast<float>(n), -0.01f, 0.01f);
  const float sB = std::clamp((tB - gainB) / static_cast<float>(n), -0.01f, 0.01f);
  for (int i = 0; i < n; ++i)
  {
    out[i] = gainA * a[i] + gainB * b[i];
    gainA += sA;
    gainB += sB;
  }
}

void SSFilter::processStereoBandPass(const float* const* in, float* const* out, int n, float f, float q)
{
  if (in[0] == out[0] && in[1] == out[1] && q < 0.001f)
    return;
  if (n < 1)
    return;
  const float target = 3.0f * f * f / (f * f + 0.077f);
  const float sc = std::clamp((target - coef) / static_cast<float>(n), -0.01f, 0.01f);
  const float sd = std::clamp((q - damping) / static_cast<float>(n), -0.01f, 0.01f);
  const float* inL = in[0];
  const float* inR = in[1];
  float* outL = out[0];
  float* outR = out[1];
  for (int i = 0; i < n; ++i)
  {
    const float d = damping;
    const float k = 1.0f - d * d;
    bandL = d * bandL + k * inL[i] - lowL;
    lowL += coef * bandL;
    outL[i] = bandL;
    bandR = d * bandR + k * inR[i] - lowR;
    lowR += coef * bandR;
    outR[i] = bandR;
    coef += sc;
    damping += sd;
  }
}

void StereoShrinker::process(float** in, float** out, int n, float c)
{
  if (in[0] == out[0] && in[1] == out[1] && c < 0.00001f)
    return;
  for (int i = 0; i < n; ++i)
  {
    const float xl = in[0][i];
    const float xr = in[1][i];
    lowL += (xl - lowL) * c;
    lowR += (xr - lowR) * c;
    // Each channel keeps its own high part and gets the mean low part scaled by amount: amount 1
    // makes the lows mono, 0 removes them.
    const float m = (lowL + lowR) * amount * 0.5f;
    out[0][i] = xl - lowL + m;
    out[1][i] = xr - lowR + m;
  }
}
