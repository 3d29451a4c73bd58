#include "effects/ReverbPlate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DelayUtils.h"

namespace {

constexpr int kBlock = 64;
constexpr float kRingTime[4] = {0.012f, 0.01990367f, 0.033013005f, 0.05475666f};
constexpr float kStageTime[8] = {0.00145f, 0.0020936972f, 0.0030231504f, 0.004365215f,
                                 0.0063030617f, 0.009101175f, 0.013141451f, 0.018975325f};
// Input share of each line, left and right.
constexpr float kInL[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
constexpr float kInR[4] = {-0.5f, 0.5f, -0.5f, 0.5f};

} // namespace

const char* ReverbPlate::getName() const
{
  return "Plate Reverb";
}

void ReverbPlate::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f);
  defineParam(p[1], Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Brightness", 50.0f);
  params = p;
}

FxBase* ReverbPlate::clone() const
{
  return new ReverbPlate();
}

void ReverbPlate::init(float sr)
{
  sampleRate = sr;
  for (int i = 0; i < 4; ++i)
  {
    // At 48 kHz the rings hold 576, 955, 1585 and 2628 samples.
    const int len = std::max(1, static_cast<int>(kRingTime[i] * sr + 0.5f));
    rings[i].buf.assign(static_cast<size_t>(len), 0.0f);
    rings[i].readPos = 0;
    rings[i].writePos = 0;
  }
  for (int k = 0; k < 8; ++k)
    diffusers[k].setup(static_cast<int>(kStageTime[k] * sr + 0.5f));
  const float h[4][4] = {{0.5f, 0.5f, 0.5f, 0.5f},
                         {0.5f, -0.5f, 0.5f, -0.5f},
                         {0.5f, 0.5f, -0.5f, -0.5f},
                         {0.5f, -0.5f, -0.5f, 0.5f}};
  // Each row has four entries of ±0.5 and the rows are orthogonal, so the matrix keeps the summed
  // energy of the four lines.
  std::memcpy(mix, h, sizeof(mix));
}

void ReverbPlate::reset()
{
  for (auto& r : rings)
    std::fill(r.buf.begin(), r.buf.end(), 0.0f);
  for (auto& d : diffusers)
    d.clear();
}

void ReverbPlate::clearSignal()
{
  reset();
  for (int i = 0; i < 4; ++i)
  {
    lineState[i] = 0.0f;
    if (!isFiniteValue(lineGain[i]) || !isFiniteValue(lineCoef[i]))
      lineGain[i] = lineCoef[i] = 0.0f;
  }
  if (!isFiniteValue(inputGain))
    inputGain = 0.0f;
}

void ReverbPlate::process(const float* const* in, float* const* out, int n)
{
  if (!params || rings[0].buf.empty())
    return;
  const float sr = sampleRate;
  const float u0 = params[0].convertValToUnit(paramValue(0));
  const float u1 = params[1].convertValToUnit(paramValue(1));
  // Length gives a time factor from 0.25 at 0, through 1 at 50, to 4 at 100.
  const float T = std::exp2(4.0f * u0 - 2.0f);
  const float a = u1 < 0.0f ? 32.0f : (1.0f - std::min(u1, 1.0f)) * 32.0f;

  float G[4], C[4];
  float mean = 0.0f;
  for (int i = 0; i < 4; ++i)
  {
    const float N = static_cast<float>(rings[i].buf.size());
    const float x = T * sr * 0.25f / N;
    // A feedback gain of x/(|x|+1) stays below 1 and shrinks for longer rings: at 48 kHz with T =
    // 1, ring 0 gets x ≈ 20.8 and G ≈ 0.954.
    G[i] = x / (std::fabs(x) + 1.0f);
    const float y = a * N / sr;
    // Brightness 100 gives a = 0 and C = 1, so there is no damping; at 50, ring 0 at 48 kHz gets y
    // = 0.192 and C ≈ 0.839.
    C[i] = 1.0f - y / (std::fabs(y) + 1.0f);
    mean += G[i];
  }
  mean *= 0.25f;
  // The input is scaled down as the mean feedback gain nears 1.
  const float inTarget = 2.0f * std::sqrt(1.0f - mean * mean);
  if (n < 1)
    return;

  float w[4][kBlock];
  float xl[kBlock], xr[kBlock];

  for (int off = 0; off < n; off += kBlock)
  {
    const int b = std::min(kBlock, n - off);
    const float fb = static_cast<float>(b);
    for (int j = 0; j < b; ++j)
    {
      xl[j] = finiteOrZero(in[0][off + j]);
      xr[j] = finiteOrZero(in[1][off + j]);
    }
    // Every ramp moves at most 0.01 per sample toward its target.
    const float s = std::clamp((inTarget - inputGain) / fb, -0.01f, 0.01f);

    for (int i = 0; i < 4; ++i)
    {
      Ring& r = rings[i];
      const int N = static_cast<int>(r.buf.size());
      // Read and write heads start equal and advance by the same b, so each sample read was
      // written exactly one ring length earlier.
      for (int j = 0; j < b;)
      {
        const int m = std::min(b - j, N - r.readPos);
        std::memcpy(w[i] + j, r.buf.data() + r.readPos, sizeof(float) * static_cast<size_t>(m));
        r.readPos += m;
        if (r.readPos >= N)
          r.readPos -= N;
        j += m;
      }
      const float sg = std::clamp((G[i] - lineGain[i]) / fb, -0.01f, 0.01f);
      const float sc = std::clamp((C[i] - lineCoef[i]) / fb, -0.01f, 0.01f);
      float g = inputGain;
      float st = lineState[i];
      for (int j = 0; j < b; ++j)
      {
        const float e = xl[j] * kInL[i] + xr[j] * kInR[i];
        // One-pole low-pass, with coefficient lineCoef, applied to the fed-back line plus its
        // input share.
        st += lineCoef[i] * (lineGain[i] * w[i][j] + g * e - st);
        w[i][j] = st;
        lineGain[i] += sg;
        lineCoef[i] += sc;
        g += s;
      }
      lineState[i] = st;
    }
    inputGain += s * fb;

    for (int k = 0; k < 8; ++k)
    {
      // Stage k rotates lines k and k + 1 (mod 4), so each pair is visited twice.
      float* pair[2] = {w[k % 4], w[(k + 1) % 4]};
      diffusers[k].diffuse_inplace(pair, b, diffusers[k].length(), 0.0f);
    }

    bool finite = true;
    for (int i = 0; i < 4; ++i)
      finite = finite && allFinite(w[i], b) && isFiniteValue(lineState[i]);
    if (!finite)
    {
      // Clear the network before a non-finite value is fed back.
      clearSignal();
      for (int i = 0; i < 4; ++i)
        zero(w[i], b);
    }

    std::memcpy(out[0] + off, w[0], sizeof(float) * static_cast<size_t>(b));
    std::memcpy(out[1] + off, w[1], sizeof(float) * static_cast<size_t>(b));

    for (int j = 0; j < b; ++j)
    {
      const float v0 = w[0][j], v1 = w[1][j], v2 = w[2][j], v3 = w[3][j];
      for (int r = 0; r < 4; ++r)
        w[r][j] = mix[r][0] * v0 + mix[r][1] * v1 + mix[r][2] * v2 + mix[r][3] * v3;
    }
    for (int i = 0; i < 4; ++i)
    {
      Ring& r = rings[i];
      const int N = static_cast<int>(r.buf.size());
      for (int j = 0; j < b;)
      {
        const int m = std::min(b - j, N - r.writePos);
        std::memcpy(r.buf.data() + r.writePos, w[i] + j, sizeof(float) * static_cast<size_t>(m));
        r.writePos += m;
        if (r.writePos >= N)
          r.writePos -= N;
        j += m;
      }
    }
  }
}
