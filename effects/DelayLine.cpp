#include "effects/DelayLine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/DelayUtils.h"

namespace {

inline float catmullRom(const float* y, float t)
{
  const float a = -0.5f * y[0] + 1.5f * y[1] - 1.5f * y[2] + 0.5f * y[3];
  const float b = y[0] - 2.5f * y[1] + 2.0f * y[2] - 0.5f * y[3];
  const float c = 0.5f * (y[2] - y[0]);
  return ((a * t + b) * t + c) * t + y[1];
}

// Clamp that sends NaN to lo, so a bad request can never leave the range.
inline float clampNanLo(float x, float lo, float hi)
{
  return x > hi ? hi : (x >= lo ? x : lo);
}

} // namespace

void DelayLine::setup(int len)
{
  if (len < 1)
    len = 1;
  buf.assign(static_cast<size_t>(len) + 4, 0.0f);
  // A fresh ring: positions of an earlier size mean nothing in it.
  writePos = 0;
  reader = Reader();
  gain = 1.0f;
}

void DelayLine::clear()
{
  std::fill(buf.begin(), buf.end(), 0.0f);
}

template <bool kSilent>
void DelayLine::writeSteps(const float* x, int n)
{
  const int L = length();
  if (L < 1)
    return;
  [[maybe_unused]] float* b = buf.data();
  while (n > 0)
  {
    const int m = std::min(n, L - writePos);
    if constexpr (!kSilent)
    {
      std::memcpy(b + writePos, x, sizeof(float) * static_cast<size_t>(m));
      // Mirror the ring start into the guard samples.
      for (int i = writePos; i < 4 && i < writePos + m; ++i)
        b[L + i] = b[i];
      x += m;
    }
    writePos += m;
    if (writePos >= L)
      writePos -= L;
    n -= m;
  }
}

void DelayLine::write(const float* x, int n)
{
  writeSteps<false>(x, n);
}

void DelayLine::read(float* out, int n, int delay) const
{
  const int L = length();
  if (L < 1)
    return;
  delay = std::clamp(delay, 0, L);
  int r = writePos - delay;
  if (r < 0)
    r += L;
  const float* b = buf.data();
  while (n > 0)
  {
    const int m = std::min(n, L - r);
    std::memcpy(out, b + r, sizeof(float) * static_cast<size_t>(m));
    r += m;
    if (r >= L)
      r -= L;
    out += m;
    n -= m;
  }
}

void DelayLine::read(float* out, int n, Reader* r)
{
  if (!r)
    r = &reader;
  const int L = length();
  if (L < 1 || n < 1)
    return;
  if (!(r->pos >= 0.0f))
    r->pos = 0.0f;
  const float* b = buf.data();
  float pos = r->pos;
  for (int j = 0; j < n; ++j)
  {
    if (pos >= static_cast<float>(L))
      pos -= static_cast<float>(L);
    const int i = static_cast<int>(pos);
    out[j] = catmullRom(b + i, pos - static_cast<float>(i));
    pos += r->speed;
  }
  r->pos = pos;
  r->writeIdx += n;
  if (r->writeIdx >= L)
    r->writeIdx %= L;
}

template <bool kSilent>
int DelayLine::chase(float* out, int n, float delay, Reader* r, float decayRate)
{
  if (!r)
    r = &reader;
  const int L = length();
  if (L < 1)
    return L;
  const float fL = static_cast<float>(L);

  if (r->pos < 0.0f || !(r->pos < fL + 2.0f))
  {
    if (r->writeIdx < 0 || r->writeIdx >= L)
      r->writeIdx = writePos;
    // Never start closer than 32 samples to the ring end; a negative or NaN
    // request starts at the write position.
    const float d = clampNanLo(delay, 0.0f, static_cast<float>(L - 32));
    float p = static_cast<float>(r->writeIdx) - d;
    // Wrapping only when writeIdx + 1 < d would leave p in [-1, 0) for delays in
    // (writeIdx, writeIdx + 1], a start before the ring; every negative start wraps.
    if (p < 0.0f)
      p += fL;
    r->pos = p;
  }

  const float p0 = r->pos;
  const int w0 = r->writeIdx;
  const float s0 = r->speed;

  if (n > 0)
  {
    // A zero rate means no decay whatever the delay (keeps an infinite request from giving NaN).
    const float g1 = decayRate == 0.0f ? 1.0f : decayGain(decayRate * delay);
    const float step = (g1 - gain) / static_cast<float>(n);
    [[maybe_unused]] const float* b = buf.data();
    float pos = r->pos;
    const float speed = r->speed;
    float g = gain;
    int j = 0;
    if constexpr (kSilent)
    {
      // Only the head and the gain move. A zero step leaves every gain but -0 and NaN as it is,
      // and the steps that cannot reach the ring end need no wrap test: each adds speed with a
      // rounding error below half an ulp of 2L, counted here as a whole one, with two to spare.
      const bool gainHolds = step == 0.0f && g == g && std::bit_cast<uint32_t>(g) != 0x80000000u;
      if (gainHolds && speed > 0.0f && pos >= 0.0f && pos < fL)
      {
        const double reach = ((double)fL - (double)pos) / ((double)speed + (double)fL * 0x1p-22);
        const int free = (int)std::min(reach - 2.0, (double)n);
        for (; j + 4 <= free; j += 4)
        {
          pos += speed;
          pos += speed;
          pos += speed;
          pos += speed;
        }
        for (; j < free; ++j)
          pos += speed;
      }
    }
    for (; j < n; ++j)
    {
      if (pos >= fL)
        pos -= fL;
      if constexpr (!kSilent)
      {
        const int i = static_cast<int>(pos);
        out[j] = catmullRom(b + i, pos - static_cast<float>(i)) * g;
      }
      pos += speed;
      g += step;
    }
    r->pos = pos;
    gain = g;

    // Speed correction: two thirds of the way to the wanted speed per block,
    // at most 0.001 per sample.
    float D = static_cast<float>(w0) - p0;
    if (static_cast<float>(w0) < p0)
      D += fL;
    const float s = clampNanLo(1.0f - 0.001f * (delay - D), 0.5f, 2.0f);
    const float c = clampNanLo((s - s0) / (1.5f * static_cast<float>(n)), -0.001f, 0.001f);
    r->speed = s0 + c * static_cast<float>(n);
  }

  r->writeIdx += n;
  if (r->writeIdx >= L)
    r->writeIdx %= L;
  return L;
}

int DelayLine::read(float* out, int n, float delay, Reader* r, float decayRate)
{
  return chase<false>(out, n, delay, r, decayRate);
}

template <bool kSilent>
void DelayLine::allpassSteps(float* x, int n, int delay, float coef, float decayRate)
{
  const int L = length();
  if (n < 1 || L < 1)
    return;
  delay = std::clamp(delay, 0, L);
  float g = gain;
  const float target = decayGain(static_cast<float>(delay) * decayRate);
  const float step = (target - g) / static_cast<float>(n);
  if constexpr (kSilent)
  {
    // Adding a zero step leaves every gain but -0 and NaN as it is.
    if (step == 0.0f && g == g && std::bit_cast<uint32_t>(g) != 0x80000000u)
    {
      writePos = (writePos + n % L) % L;
      return;
    }
  }
  int w = writePos;
  int r = w - delay;
  if (w < delay)
    r += L;
  [[maybe_unused]] float* b = buf.data();
  int i = 0;
  while (i < n)
  {
    const int m = std::min(L - std::max(r, w), n - i);
    for (int j = 0; j < m; ++j, ++i)
    {
      if constexpr (!kSilent)
      {
        const float d = g * b[r + j];
        const float v = coef * d + x[i];
        x[i] = d - coef * v;
        b[w + j] = v;
      }
      g += step;
    }
    r += m;
    w += m;
    if (r >= L)
      r -= L;
    if (w >= L)
      w -= L;
  }
  writePos = w;
  gain = g;
}

void DelayLine::allpass_inplace(float* x, int n, int delay, float coef, float decayRate)
{
  allpassSteps<false>(x, n, delay, coef, decayRate);
}

template <bool kSilent>
void DelayLine::diffuseSteps(float** x, int n, int delay, float decayRate)
{
  const int L = length();
  const float target = decayGain(static_cast<float>(delay) * decayRate);
  if (n < 1 || L < 1)
  {
    gain = target;
    return;
  }
  delay = std::clamp(delay, 0, L);
  float g = gain;
  const float step = (target - g) / static_cast<float>(n);
  if constexpr (kSilent)
  {
    // Only the position moves: the gain ends at its target whatever the steps.
    writePos = (writePos + n % L) % L;
    gain = target;
    return;
  }
  int w = writePos;
  int r = w - delay;
  if (w < delay)
    r += L;
  [[maybe_unused]] float* b = buf.data();
  [[maybe_unused]] float* x0 = kSilent ? nullptr : x[0];
  [[maybe_unused]] float* x1 = kSilent ? nullptr : x[1];
  int i = 0;
  while (i < n)
  {
    const int m = std::min(L - std::max(r, w), n - i);
    for (int j = 0; j < m; ++j, ++i)
    {
      if constexpr (!kSilent)
      {
        const float d = g * b[r + j];
        b[w + j] = x1[i];
        x1[i] = (x0[i] - d) * 0.70710677f;
        x0[i] = (x0[i] + d) * 0.70710677f;
      }
      g += step;
    }
    r += m;
    w += m;
    if (r >= L)
      r -= L;
    if (w >= L)
      w -= L;
  }
  writePos = w;
  gain = target;
}

void DelayLine::diffuse_inplace(float** x, int n, int delay, float decayRate)
{
  diffuseSteps<false>(x, n, delay, decayRate);
}

bool DelayLine::isSilent() const
{
  // Bit patterns, so that -0 (which a flushed negative value leaves) counts as sound.
  uint32_t any = 0;
  for (float v : buf)
    any |= std::bit_cast<uint32_t>(v);
  return any == 0;
}

void DelayLine::skipChase(int n, float delay, Reader* r, float decayRate)
{
  chase<true>(nullptr, n, delay, r, decayRate);
}

void DelayLine::skipAllpass(int n, int delay, float decayRate)
{
  allpassSteps<true>(nullptr, n, delay, 0.0f, decayRate);
}

void DelayLine::skipDiffuse(int n, int delay, float decayRate)
{
  diffuseSteps<true>(nullptr, n, delay, decayRate);
}

void DelayLine::skipWrite(int n)
{
  writeSteps<true>(nullptr, n);
}
