/*
 * Works in blocks of up to 16 samples: the input goes through the pre-delay, then eight rotation
 * stages in series whose delays follow Length, then low-band narrowing into the output. A block
 * with a non-finite output clears all signal state and is written as silence.
 */
#include "effects/ReverbDiffuser.h"

#include <algorithm>
#include <cmath>

#include "effects/DelayUtils.h"

namespace {

constexpr int kBlock = 16;
constexpr float kStageRatio[8] = {1.0f, 0.6671116f, 0.44503787f, 0.29688993f,
                                  0.19805871f, 0.13212726f, 0.088143624f, 0.05880164f};

} // namespace

const char* ReverbDiffuser::getName() const
{
  return "Diffuser";
}

void ReverbDiffuser::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f);
  defineParam(p[1], Param::kPower, 0.0f, 300.0f, 2.0f, "%.0f ms", "Pre-delay", 10.0f);
  params = p;
}

FxBase* ReverbDiffuser::clone() const
{
  return new ReverbDiffuser();
}

void ReverbDiffuser::init(float sr)
{
  sampleRate = sr;
  // Stage lengths shrink by about 0.667 each: at 48 kHz the first stage holds 9600 samples and the
  // last 564.
  for (int k = 0; k < 8; ++k)
    diffusers[k].setup(static_cast<int>(0.2f * sr * kStageRatio[k]));
  // The longest pre-delay (300 ms), rounded down to 16 samples, plus headroom.
  int ring = static_cast<int>(300.0f * (sr * 0.001f));
  ring -= ring % 16;
  preDelay.setup(ring + 256, 2, 1.0f / 64.0f);
}

void ReverbDiffuser::reset()
{
  preDelay.clear();
  for (auto& d : diffusers)
    d.clear();
}

void ReverbDiffuser::clearSignal()
{
  reset();
  narrow.clear();
}

void ReverbDiffuser::process(const float* const* in, float* const* out, int n)
{
  // Without params, or with a pre-delay shorter than 64, nothing is written to out.
  if (!params || preDelay.len < 64)
    return;
  const float sr = sampleRate;
  const float u = params[0].convertValToUnit(paramValue(0));
  const float l = u > 0.0f ? std::min(u, 1.0f) : 0.0f;
  const float cN = std::min(343.0f / (sr * 0.17f), 1.0f);
  const float p = sr * 0.001f * paramValue(1);
  // At 48 kHz a 10 ms pre-delay is 480 samples; longer values are held at least 33 samples inside
  // the ring.
  const float limit = static_cast<float>(preDelay.len - 32) - 1.0f;
  // Negative (or NaN) pre-delay means none.
  const int pre = p >= 0.0f ? static_cast<int>(std::min(p, limit) + 0.5f) : 0;
  if (n < 1)
    return;

  float left[kBlock], right[kBlock], xl[kBlock], xr[kBlock];
  float* work[2] = {left, right};

  for (int off = 0; off < n; off += kBlock)
  {
    const int b = std::min(kBlock, n - off);
    for (int i = 0; i < b; ++i)
    {
      xl[i] = finiteOrZero(in[0][off + i]);
      xr[i] = finiteOrZero(in[1][off + i]);
    }
    const float* src[2] = {xl, xr};
    preDelay.write(src, b);
    preDelay.read(work, b, pre);

    for (int k = 0; k < 8; ++k)
    {
      const int target = static_cast<int>(static_cast<float>(diffusers[k].length()) * (0.1f + 0.9f * l));
      // Each stage delay moves at most one sample per block toward Length's target, so at 48 kHz
      // with Length 50, stage 0 needs 5280 blocks to go from 0 to 0.55 × 9600.
      stageDelay[k] = std::clamp(target, stageDelay[k] - 1, stageDelay[k] + 1);
      diffusers[k].diffuse_inplace(work, b, stageDelay[k], 0.0f);
    }

    float* o[2] = {out[0] + off, out[1] + off};
    narrow.process(work, o, b, cN);

    if (!allFinite(o[0], b) || !allFinite(o[1], b))
    {
      clearSignal();
      zero(o[0], b);
      zero(o[1], b);
    }
  }
}
