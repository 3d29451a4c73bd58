/*
 * Unit tests for the delay helpers: the DelayLine ring with its guard samples and its plain,
 * interpolating and chasing reads, the allpass and diffusion passes, the small math helpers, the
 * cross-fading FaDelay, the stereo low pass and the equal-energy mixer. Most tests fill the ring
 * with ramp values, so the value a read returns tells which ring index it came from. Positions,
 * speeds and outputs are then checked against numbers worked out by hand. Several tests feed data
 * in blocks of uneven size, so that state must carry correctly across calls and across the ring's
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/DelayUtils.h"

namespace {

// Returns start, start+1, and so on: ramp(3, 5) is {5, 6, 7}.
std::vector<float> ramp(int n, float start = 1.0f)
{
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = start + static_cast<float>(i);
  return v;
}

} // namespace

TEST(DelayLine, GuardSamplesMirrorTheRingStartAcrossWrites)
{
  DelayLine line;
  line.setup(10);
  ASSERT_EQ(line.length(), 10);
  // Length 10 with 4 extra samples beyond it. The loop below expects buf[10..13] to copy buf[0..3]
  // after every write.
  ASSERT_EQ(line.buf.size(), 14u);
  // Writes of assorted sizes that cross the ring end several times.
  const int sizes[] = {3, 7, 9, 1, 12, 5};
  float next = 1.0f;
  for (int n : sizes)
  {
    std::vector<float> x = ramp(n, next);
    next += static_cast<float>(n);
    line.write(x.data(), n);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(line.buf[10 + static_cast<size_t>(i)], line.buf[static_cast<size_t>(i)]);
  }
  // 37 samples are written in all, and 37 % 10 = 7.
  EXPECT_EQ(line.writePos, (3 + 7 + 9 + 1 + 12 + 5) % 10);
}

TEST(DelayLine, PlainReadReturnsTheSampleWrittenDelayAgo)
{
  DelayLine line;
  line.setup(16);
  std::vector<float> x = ramp(40);
  line.write(x.data(), 40);  // last written: 40
  // The ring ends holding 25..40, so delay d returns 41 - d: 1 gives 40, 5 gives 36 and 16 gives
  // 25.
  const struct { int delay; float first; } cases[] = {{1, 40.0f}, {5, 36.0f}, {16, 25.0f}};
  for (const auto& c : cases)
  {
    float out[3];
    line.read(out, 3, c.delay);
    EXPECT_EQ(out[0], c.first) << c.delay;
  }
}

TEST(DelayLine, InterpolatingReadAtIntegerPositionReadsOneIndexLater)
{
  DelayLine line;
  line.setup(32);
  std::vector<float> x = ramp(32);
  line.write(x.data(), 32);
  DelayLine::Reader r;
  // At pos 3.0 the read returns buf[4], buf[5] and so on, one index later than pos, and pos then
  // advances by one per sample, to 7 after four.
  r.pos = 3.0f;
  r.writeIdx = 0;
  float out[4];
  line.read(out, 4, &r);
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(out[i], line.buf[static_cast<size_t>(4 + i)]);
  EXPECT_FLOAT_EQ(r.pos, 7.0f);
  // Half-way between two samples of a straight line.
  r.pos = 10.5f;
  line.read(out, 1, &r);
  // pos 10.5 lies half-way between indices 11 and 12, again one past its integer part, so the
  // result is their mean.
  EXPECT_FLOAT_EQ(out[0], 0.5f * (line.buf[11] + line.buf[12]));
}

TEST(DelayLine, ChasingReadAtTheCurrentDistanceKeepsSpeedOneExactly)
{
  DelayLine line;
  line.setup(2048);
  std::vector<float> x(64, 0.5f);
  for (int block = 0; block < 200; ++block)
  {
    float out[64];
    // Reading 64 and then writing 64 keeps the gap at 300 every block, so the speed must equal 1
    // exactly, not merely nearly.
    line.read(out, 64, 300.0f, nullptr, 0.0f);
    line.write(x.data(), 64);
    ASSERT_EQ(line.reader.speed, 1.0f) << block;
  }
}

TEST(DelayLine, HeadStartsAtMostLMinus32BehindAndGlidesAtBoundedSpeedChange)
{
  DelayLine line;
  line.setup(1000);
  float out[64];
  line.read(out, 64, 5000.0f, nullptr, 0.0f);
  // Started at L - 32 behind write position 0, so at 32, then advanced one block.
  EXPECT_FLOAT_EQ(line.reader.pos, 32.0f + 64.0f);
  // Wants half speed; may change by at most 0.001 per sample of the block.
  EXPECT_NEAR(line.reader.speed, 1.0f - 0.064f, 1e-6f);
  // Each later 16-sample block may change the speed by at most 16 × 0.001 = 0.016, and the speed
  // must never drop under 0.5.
  float last = line.reader.speed;
  for (int block = 0; block < 20; ++block)
  {
    line.read(out, 16, 5000.0f, nullptr, 0.0f);
    EXPECT_LE(std::fabs(line.reader.speed - last), 0.016f + 1e-6f);
    EXPECT_GE(line.reader.speed, 0.5f);
    last = line.reader.speed;
  }
}

// A delay in (writeIdx, writeIdx + 1] used to start the head at a position in
// [-1, 0) and read buf[-1]; every negative start now wraps by the ring length.
TEST(DelayLine, StartJustBeyondTheWritePositionWrapsInsteadOfReadingBeforeTheRing)
{
  const float delays[] = {5.5f, 5.01f, 6.0f};
  for (float delay : delays)
  {
    DelayLine line;
    line.setup(100);
    std::vector<float> x = ramp(100);
    line.write(x.data(), 100);
    line.write(x.data(), 5);  // writePos 5
    float out[1];
    line.read(out, 1, delay, nullptr, 0.0f);
    // With writePos 5, delay 5.5 starts at 5 - 5.5 + 100 = 99.5 and is at 100.5 after one sample.
    // Delay 6.0 starts at 99.
    const float start = 5.0f - delay + 100.0f;
    EXPECT_FLOAT_EQ(line.reader.pos, start + 1.0f) << delay;
    EXPECT_TRUE(std::isfinite(out[0]));
    EXPECT_LT(std::fabs(out[0]), 200.0f);
  }
}

TEST(DelayLine, NonFiniteOrNegativeDelaysNeverLeaveTheRing)
{
  // Each value is held for 50 read-write cycles. The head must stay within [0, 258) and the last
  // sample of each block must be finite.
  const float delays[] = {NAN, INFINITY, -INFINITY, -50.0f, 1e30f};
  for (float delay : delays)
  {
    DelayLine line;
    line.setup(256);
    std::vector<float> x(64, 1.0f);
    for (int block = 0; block < 50; ++block)
    {
      float out[64];
      line.read(out, 64, delay, nullptr, 0.0f);
      line.write(x.data(), 64);
      ASSERT_GE(line.reader.pos, 0.0f);
      ASSERT_LT(line.reader.pos, 258.0f);
      ASSERT_TRUE(std::isfinite(out[63])) << delay;
    }
  }
}

TEST(DelayLine, AllpassKeepsEnergyAndHasTheSchroederTaps)
{
  DelayLine line;
  line.setup(7);
  // For an impulse with delay 7 and c = -0.618, the taps at 0, 7 and 14 are 0.618, then 1 -
  // 0.381924 = 0.618076, then -0.618 × 0.618076. The squares must sum to 1 within 1e-5 over the
  // 1400 samples, fed in blocks of 50.
  const float c = -0.618f;
  std::vector<float> x(7 * 200, 0.0f);
  x[0] = 1.0f;
  for (size_t off = 0; off < x.size(); off += 50)
    line.allpass_inplace(x.data() + off, static_cast<int>(std::min<size_t>(50, x.size() - off)), 7, c, 0.0f);
  EXPECT_FLOAT_EQ(x[0], -c);
  EXPECT_FLOAT_EQ(x[7], 1.0f - c * c);
  EXPECT_FLOAT_EQ(x[14], c * (1.0f - c * c));
  double e = 0.0;
  for (float v : x)
    e += static_cast<double>(v) * v;
  EXPECT_NEAR(e, 1.0, 1e-5);
}

TEST(DelayLine, DiffuseRotatesThePairAndKeepsEnergy)
{
  DelayLine line;
  line.setup(5);
  std::vector<float> a(200, 0.0f), b(200, 0.0f);
  a[0] = 1.0f;
  b[1] = 0.5f;
  for (int off = 0; off < 200; off += 16)
  {
    float* pair[2] = {a.data() + off, b.data() + off};
    // Blocks of 16 carry the 5-sample delay across calls. a[0] = 1 splits into 1/√2 on both sides,
    // and b[1] = 0.5 returns at index 6 as ±0.5/√2, keeping the energy at 1 + 0.25 = 1.25.
    line.diffuse_inplace(pair, std::min(16, 200 - off), 5, 0.0f);
  }
  EXPECT_FLOAT_EQ(a[0], 0.70710677f);
  EXPECT_FLOAT_EQ(b[0], 0.70710677f);
  // The right input reappears 5 samples later, rotated.
  EXPECT_FLOAT_EQ(a[6], 0.5f * 0.70710677f);
  EXPECT_FLOAT_EQ(b[6], -0.5f * 0.70710677f);
  double e = 0.0;
  for (int i = 0; i < 200; ++i)
    e += static_cast<double>(a[i]) * a[i] + static_cast<double>(b[i]) * b[i];
  EXPECT_NEAR(e, 1.25, 1e-5);
}

TEST(DelayLine, DiffuseWithAnEmptyBlockOnlySetsTheGain)
{
  DelayLine line;
  line.setup(100);
  line.gain = 0.3f;
  float* pair[2] = {nullptr, nullptr};
  // With no samples only the gain changes, to decayGain(0.1), where 0.1 = 100 × 0.001 is the delay
  // times the last argument. writePos stays 0.
  line.diffuse_inplace(pair, 0, 100, 0.001f);
  EXPECT_FLOAT_EQ(line.gain, decayGain(0.1f));
  EXPECT_EQ(line.writePos, 0);
}

TEST(DelayUtils, DecayGainAndSines)
{
  EXPECT_EQ(decayGain(0.0f), 1.0f);
  // decayGain(1) must be 1 / (1 + 1 + 0.5 + 0.1666). fastSin and sineApprox take phase in turns,
  // so t maps to sin(2πt) within 0.0005.
  EXPECT_FLOAT_EQ(decayGain(1.0f), 1.0f / (1.0f + 1.0f + 0.5f + 0.1666f));
  EXPECT_NEAR(fastSin(0.25f), 1.0002f, 1e-4f);
  for (int i = 0; i < 100; ++i)
  {
    const float t = static_cast<float>(i) / 100.0f;
    EXPECT_NEAR(fastSin(t), std::sin(6.2831853f * t), 0.0005f);
    EXPECT_NEAR(sineApprox(t), std::sin(6.2831853f * t), 0.0005f);
  }
  EXPECT_FLOAT_EQ(sigmoid(1.0f), 0.5f);
  float ph = 0.75f;
  // 0.75 + 0.5 = 1.25 wraps to 0.25.
  unitWrapAdd(ph, 0.5f);
  EXPECT_FLOAT_EQ(ph, 0.25f);
}

TEST(FaDelay, DelayChangeCrossFadesOver64SamplesAcrossShortBlocks)
{
  FaDelay d;
  // The fade is 64 samples long. A change to delay 20 fades over four 16-sample calls, a request
  // for 30 made during it waits, and only the call after the fade starts the fade to 30.
  d.setup(1024, 2, 1.0f / 64.0f);
  // Ring content: sample t holds t, so a read at delay D returns t - D.
  float t = 0.0f;
  std::vector<float> got;
  auto run = [&](int n, int delay) {
    float a[16], b[16], oa[16], ob[16];
    for (int i = 0; i < n; ++i)
      a[i] = b[i] = t++;
    const float* in[2] = {a, b};
    float* out[2] = {oa, ob};
    d.process(in, out, n, delay);
    for (int i = 0; i < n; ++i)
      got.push_back(oa[i]);
  };
  for (int i = 0; i < 8; ++i)
    run(16, 10);
  EXPECT_EQ(got.back(), t - 1.0f - 10.0f);
  got.clear();
  const float t0 = t;
  run(16, 20);
  run(16, 30);  // waits for the running change
  run(16, 30);
  run(16, 30);
  ASSERT_EQ(got.size(), 64u);
  for (int k = 0; k < 64; ++k)
  {
    const float f = static_cast<float>(k) / 64.0f;
    const float x = t0 + static_cast<float>(k);
    // Sample k of the fade weights the new read by k/64: at k = 32 it is the mean of x - 10 and x
    // - 20.
    EXPECT_NEAR(got[static_cast<size_t>(k)], (x - 10.0f) * (1.0f - f) + (x - 20.0f) * f, 1e-3f) << k;
  }
  EXPECT_EQ(d.delay, 20);
  got.clear();
  run(16, 30);  // the third delay starts its own fade now
  EXPECT_EQ(d.nextDelay, 30);
}

TEST(DelayUtils, StereoLowPassWithUnitCoefficientLeavesBuffersUntouched)
{
  FilterState1 s;
  s.coef = 1.0f;
  float l[4] = {1, 2, 3, 4}, r[4] = {4, 3, 2, 1};
  float* bufs[2] = {l, r};
  // Coefficient 1 passes the input through unchanged and leaves the state's left value at 0.
  stereoLP_inplace(s, bufs, 4, 1.0f);
  EXPECT_EQ(l[2], 3.0f);
  EXPECT_EQ(r[2], 2.0f);
  EXPECT_EQ(s.left, 0.0f);
}

TEST(DelayUtils, EqualEnergyMixerSettlesOnItsTargets)
{
  NrgMixer mixer;
  std::vector<float> a(256, 1.0f), b(256, 1.0f), out(256);
  for (int k = 0; k < 4; ++k)
    mixer.process(a.data(), 0.6f, b.data(), out.data(), 256);
  EXPECT_NEAR(mixer.gainA, 0.6f, 1e-5f);
  EXPECT_NEAR(mixer.gainB, 0.8f, 1e-5f);
}
