#include "effects/FxChorus.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/DelayUtils.h"

namespace {

constexpr int kChunk = 32;

// True when all n samples are +0, bit for bit: the bits of all of them or-ed, four at a time.
bool isPositiveZero(const float* x, int n)
{
  __m128i any4 = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= n; i += 8)
    any4 = _mm_or_si128(any4, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + 4))));
  // cmpeq marks the zero lanes, so a mask of 0xFFFF means every or-ed word is 0. A -0.0 sample
  // keeps its sign bit and counts as sound. Below eight samples the vector loop does nothing and
  // the tail loop reads them all.
  uint32_t any = _mm_movemask_epi8(_mm_cmpeq_epi32(any4, _mm_setzero_si128())) != 0xFFFF;
  for (; i < n; ++i)
    any |= std::bit_cast<uint32_t>(x[i]);
  return any == 0;
}

} // namespace

const char* FxChorus::getName() const
{
  return "Chorus";
}

void FxChorus::setParamPtr(Param* p)
{
  defineParam(p[0], Param::kExponential, 1.0f, 100.0f, 0.0f, "%.1f cent", "Depth", 10.0f);
  defineParam(p[1], Param::kPower, 0.5f, 10.0f, 2.0f, "%.2f Hz", "Rate", 2.0f);
  params = p;
}

FxBase* FxChorus::clone() const
{
  return new FxChorus();
}

void FxChorus::init(float sr)
{
  sampleRate = sr;
  const float c10 = 0.01f * sr;
  const float c12 = 0.012f * sr;
  lines[0].setup(std::max(static_cast<int>(0.25f * sr), 512));
  lines[1].setup(std::max(static_cast<int>(0.25f * sr), 512));
  lines[2].setup(static_cast<int>(c10));
  lines[3].setup(static_cast<int>(0.8122524f * c10));
  lines[4].setup(static_cast<int>(c10 * 0.6597539f));
  lines[5].setup(static_cast<int>(c12));
  lines[6].setup(static_cast<int>(c12 * 0.90572363f));
  silent = true;
  quietSamples = 0;
}

FxChorus::Swing FxChorus::swing() const
{
  // A NaN or negative Param gives 0 here, because the comparison fails.
  const float D = paramValue(0) > 0.0f ? paramValue(0) : 0.0f;
  const float R = paramValue(1) > 0.0f ? paramValue(1) : 0.0f;
  const float sr = sampleRate;
  // Worked at 48 kHz, Depth 10, Rate 2: B = 480 and A = 48000 * 10/1700 * (0.1 + 1/9.43), about 58
  // samples, far under the cap of 12000/3 - 480 = 3520. At Rate 0 the bracket is 100.1, so the cap
  // decides.
  const float B = std::max(0.01f * sr, 36.0f);
  // Deeper or slower gives a larger swing; the limit keeps every read well inside the line.
  const float A = std::min(sr * (D / 1700.0f) * (0.1f + 1.0f / (1.5f * R * 3.14f + 0.01f)),
                           static_cast<float>(lines[0].length() / 3) - B);
  return {B, A, R};
}

void FxChorus::nextDelays(const Swing& s, int m, float& d1, float& d2)
{
  // The phase keeps only its fraction before each step, so it stays small. At 2 Hz and 48 kHz, a
  // 32-sample chunk adds 0.00133.
  phase = (phase - std::floor(phase)) + static_cast<float>(m) * s.rate / sampleRate;
  d1 = s.base + s.depth * (fastSin(phase) + 1.33f);
  d2 = s.base + s.depth * (fastSin(phase + 0.35f) + 1.38f);
}

void FxChorus::skipChunk(int m, float d1, float d2)
{
  // Every gain here is 1 (no decay), so the lines would read, pass and store +0 only.
  lines[0].skipChase(m, d1, nullptr, 0.0f);
  lines[1].skipChase(m, d2, nullptr, 0.0f);
  lines[5].skipAllpass(m, lines[5].length(), 0.0f);
  lines[6].skipAllpass(m, lines[6].length(), 0.0f);
  for (int k = 2; k <= 4; ++k)
    lines[k].skipDiffuse(m, lines[k].length(), 0.0f);
  lines[0].skipWrite(m);
  lines[1].skipWrite(m);
}

bool FxChorus::takeQuiet(int n)
{
  // Only a silent chorus can stand in for process; otherwise the caller renders.
  if (!params || n < 1 || lines[0].length() < 1 || !silent)
    return false;
  const Swing s = swing();
  // The chunks are cut as in process, so the phase advances by the same steps and the swing
  // continues without a jump.
  for (int off = 0; off < n; off += kChunk)
  {
    const int m = std::min(kChunk, n - off);
    float d1, d2;
    nextDelays(s, m, d1, d2);
    skipChunk(m, d1, d2);
  }
  return true;
}

void FxChorus::process(const float* const* in, float* const* out, int n)
{
  if (!params || n < 1 || lines[0].length() < 1)
    return;
  const Swing s = swing();

  float y1[kChunk], y2[kChunk], w1[kChunk], w2[kChunk];
  float* pair[2] = {y1, y2};
  for (int off = 0; off < n; off += kChunk)
  {
    const int m = std::min(kChunk, n - off);
    float d1, d2;
    nextDelays(s, m, d1, d2);
    const bool quiet = isPositiveZero(in[0] + off, m) && isPositiveZero(in[1] + off, m);
    // A quiet chunk is still rendered fully while the lines hold sound, so that the stored sound
    // still comes out.
    if (quiet && silent)
    {
      skipChunk(m, d1, d2);
      std::fill(out[0] + off, out[0] + off + m, 0.0f);
      std::fill(out[1] + off, out[1] + off + m, 0.0f);
      continue;
    }
    silent = false;
    lines[0].read(y1, m, d1, nullptr, 0.0f);
    lines[1].read(y2, m, d2, nullptr, 0.0f);
    lines[5].allpass_inplace(y1, m, lines[5].length(), -0.618f, 0.0f);
    lines[6].allpass_inplace(y2, m, lines[6].length(), -0.618f, 0.0f);
    for (int k = 2; k <= 4; ++k)
      lines[k].diffuse_inplace(pair, m, lines[k].length(), 0.0f);

    for (int i = 0; i < m; ++i)
    {
      // Each voice line takes its own input plus 0.15 of the other voice. The input is read here,
      // before the memcpy below overwrites it when in is out.
      w1[i] = finiteOrZero(in[0][off + i]) + 0.15f * y2[i];
      w2[i] = finiteOrZero(in[1][off + i]) + 0.15f * y1[i];
    }
    if (!allFinite(w1, m) || !allFinite(w2, m))
    {
      // A value that overflowed must not circulate: clear every line.
      for (auto& l : lines)
        l.clear();
      zero(y1, m);
      zero(y2, m);
      zero(w1, m);
      zero(w2, m);
    }
    lines[0].write(w1, m);
    lines[1].write(w2, m);
    std::memcpy(out[0] + off, y1, sizeof(float) * static_cast<size_t>(m));
    std::memcpy(out[1] + off, y2, sizeof(float) * static_cast<size_t>(m));

    // Once the input has been quiet for a line's length, look whether the sound has gone.
    quietSamples = quiet ? quietSamples + m : 0;
    // quietSamples is reset after each look, so lines that still hold sound are checked again one
    // line length later.
    if (quietSamples >= lines[0].length())
    {
      quietSamples = 0;
      silent = true;
      for (const DelayLine& l : lines)
        silent = silent && l.isSilent();
    }
  }
}
