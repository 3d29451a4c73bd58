/*
 * Per-channel rings for a two-channel delay. process writes a block, then reads one with readPos
 * at that block's start, so delay 0 returns the block just written. A request differing from the
 * current delay starts a linear cross-fade to it; other requests are ignored until it ends, and
 * clear keeps the delays and fade.
 */
#include "effects/FaDelay.h"

#include <algorithm>
#include <cstring>

void FaDelay::setup(int length, int channels, float step)
{
  len = std::max(length, 1);
  numChannels = std::clamp(channels, 0, 2);
  fadeStep = step;
  for (auto& b : bufs)
    b.assign(static_cast<size_t>(len), 0.0f);
  writePos = 0;
  readPos = 0;
  // A delay of the old size may not fit the new rings.
  delay = -1;
  nextDelay = -1;
  fade = 0.0f;
}

void FaDelay::clear()
{
  for (auto& b : bufs)
    std::fill(b.begin(), b.end(), 0.0f);
  writePos = 0;
  readPos = 0;
}

void FaDelay::write(const float* const* in, int n)
{
  if (len < 1 || static_cast<int>(bufs[0].size()) < len)
    return;
  int pos = writePos;
  int i = 0;
  while (i < n)
  {
    // Chunks stop at the ring end; with numChannels 0 only the position moves.
    const int m = std::min(n - i, len - pos);
    for (int ch = 0; ch < numChannels; ++ch)
      std::memcpy(bufs[ch].data() + pos, in[ch] + i, sizeof(float) * static_cast<size_t>(m));
    pos += m;
    if (pos >= len)
      pos -= len;
    i += m;
  }
  writePos = pos;
}

// Plain copy of n samples at delay d into out[ch][offset..], advancing readPos.
void FaDelay::copyAt(float** out, int offset, int n, int d)
{
  int r = readPos - d;
  if (r < 0)
    r += len;
  int i = 0;
  while (i < n)
  {
    const int m = std::min(n - i, len - r);
    for (int ch = 0; ch < numChannels; ++ch)
      std::memcpy(out[ch] + offset + i, bufs[ch].data() + r, sizeof(float) * static_cast<size_t>(m));
    r += m;
    if (r >= len)
      r -= len;
    i += m;
  }
  readPos += n;
  readPos %= len;
}

void FaDelay::read(float** out, int n, int d)
{
  if (n < 1 || len < 1 || static_cast<int>(bufs[0].size()) < len)
    return;
  // Keep every read inside the ring whatever the caller asks.
  d = std::clamp(d, 0, len - 1);
  if (delay < 0)
    delay = d;
  else if (delay != d && nextDelay < 0)
  {
    nextDelay = d;
    fade = 0.0f;
  }

  if (nextDelay < 0)
  {
    copyAt(out, 0, n, delay);
    return;
  }

  // A zero, negative or NaN step switches at once.
  if (!(fadeStep > 0.0f))
  {
    delay = nextDelay;
    nextDelay = -1;
    copyAt(out, 0, n, delay);
    return;
  }
  // Example: fadeStep 0.25 and n = 8 give m = 4 with new-delay weights 0, 0.25, 0.5 and 0.75; fade
  // reaches 1, the change ends and copyAt fills the last 4 samples at the new delay.
  int m = static_cast<int>(std::min((1.0f - fade) / fadeStep, static_cast<float>(n)));
  // Guard against a rounding stall: a running fade always makes progress.
  if (m < 1)
    m = 1;
  for (int ch = 0; ch < numChannels; ++ch)
  {
    float* o = out[ch];
    const float* b = bufs[ch].data();
    for (int k = 0; k < m; ++k)
      o[k] = 0.0f;
    float f = fade;
    for (int k = 0; k < m; ++k)
    {
      // Modulo per sample because readPos + k - delay can fall on either side of the ring.
      int p = (readPos + k - delay) % len;
      if (p < 0)
        p += len;
      o[k] += b[p] * (1.0f - f);
      f += fadeStep;
    }
    f = fade;
    for (int k = 0; k < m; ++k)
    {
      int p = (readPos + k - nextDelay) % len;
      if (p < 0)
        p += len;
      o[k] += b[p] * f;
      f += fadeStep;
    }
  }
  fade += static_cast<float>(m) * fadeStep;
  if (fade + fadeStep >= 1.0f)
  {
    delay = nextDelay;
    nextDelay = -1;
  }
  // readPos moves by m here and copyAt moves it by n - m, n in all.
  readPos = (readPos + m) % len;
  if (m < n)
    copyAt(out, m, n - m, delay);
}

void FaDelay::process(const float* const* in, float** out, int n, int d)
{
  write(in, n);
  read(out, n, d);
}
