/*
 * Tests SpectralDelay with a 256-sample frame (kN, 128 bins) and 8 as setup's second argument, fed
 * in place in blocks of various sizes. Per-bin lags and gains are set with setBinLags before
 * processing. The tests read state such as lag, weightA, weightB, framePos, frameIdx, frames and
 * ioPos directly; they show a base delay of one frame, a 64-sample hop added per whole lag, and
 * fractional lags split across two weights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/SpectralDelay.h"

namespace {

constexpr int kN = 256;
constexpr int kBins = kN / 2;

std::vector<float> testSignal(int n)
{
  // A few partials well below Nyquist, where the removed Nyquist term carries no energy.
  std::vector<float> x(static_cast<size_t>(n));
  // The three partials, at 0.031, 0.47 and 1.3 radians per sample, all lie below π.
  for (int i = 0; i < n; ++i)
  {
    const double t = i;
    x[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(0.031 * t) + 0.3 * std::sin(0.47 * t + 1.0) +
                                                   0.2 * std::sin(1.3 * t + 2.0));
  }
  return x;
}

std::vector<float> runInBlocks(SpectralDelay& sd, const std::vector<float>& x, int block)
{
  std::vector<float> y(x);
  // The last block is shorter: 6000 samples in blocks of 64 end with one of 48.
  for (size_t off = 0; off < y.size(); off += static_cast<size_t>(block))
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), y.size() - off));
    sd.process(y.data() + off, y.data() + off, n);  // in place
  }
  return y;
}

void setAllLags(SpectralDelay& sd, float lag)
{
  // Unit gain on every bin isolates the effect of the lag.
  std::vector<float> lags(kBins, lag), gains(kBins, 1.0f);
  sd.setBinLags(lags.data(), gains.data(), kBins);
}

} // namespace

TEST(SpectralDelay, ZeroLagsReturnTheInputDelayedByOneFrame)
{
  // Block 37 does not divide the hop and 1000 is longer than a frame; the output must not depend
  // on the block size.
  for (int block : {64, 37, 1000})
  {
    SpectralDelay sd;
    sd.setup(kN, 8);
    setAllLags(sd, 0.0f);
    const std::vector<float> x = testSignal(6000);
    const std::vector<float> y = runInBlocks(sd, x, block);
    // Before the first full frame only the removed Nyquist term of the onset frames sounds.
    float early = 0.0f;
    for (size_t i = 0; i < kN; ++i)
      early = std::max(early, std::fabs(y[i]));
    EXPECT_LT(early, 2e-3f);
    double err = 0.0;
    // Compared from 2 * kN on, after onset effects, the output equals the input delayed by kN
    // within 2e-4.
    for (size_t i = 2 * kN; i < x.size(); ++i)
      err = std::max(err, static_cast<double>(std::fabs(y[i] - x[i - kN])));
    EXPECT_LT(err, 2e-4) << block;
  }
}

TEST(SpectralDelay, WholeFrameLagsAddHopsToTheDelay)
{
  SpectralDelay sd;
  sd.setup(kN, 8);
  setAllLags(sd, 2.0f);
  const std::vector<float> x = testSignal(6000);
  const std::vector<float> y = runInBlocks(sd, x, 64);
  // One frame plus two 64-sample hops: 256 + 128 = 384 samples.
  const size_t delay = kN + 2 * 64;
  double err = 0.0;
  for (size_t i = delay + kN; i < x.size(); ++i)
    err = std::max(err, static_cast<double>(std::fabs(y[i] - x[i - delay])));
  EXPECT_LT(err, 2e-4);
}

TEST(SpectralDelay, LagOfTwoAndAHalfFramesSplitsHalfAndHalf)
{
  SpectralDelay sd;
  sd.setup(kN, 8);
  setAllLags(sd, 2.5f);
  for (int b = 0; b < kBins; ++b)
  {
    // The whole part of 2.5 goes into lag; the half is split between weightA and weightB, stored
    // as two values per bin, so each magnitude is about 0.5.
    EXPECT_EQ(sd.lag[static_cast<size_t>(b)], 2);
    const float a = std::hypot(sd.weightA[2 * static_cast<size_t>(b)], sd.weightA[2 * static_cast<size_t>(b) + 1]);
    const float c = std::hypot(sd.weightB[2 * static_cast<size_t>(b)], sd.weightB[2 * static_cast<size_t>(b) + 1]);
    EXPECT_NEAR(a, 0.5f, 0.003f) << b;
    EXPECT_NEAR(c, 0.5f, 0.003f) << b;
  }
  // Bin 0 has no phase term: exactly half of each.
  EXPECT_FLOAT_EQ(sd.weightA[0], 0.5f);
  EXPECT_FLOAT_EQ(sd.weightB[0], 0.5f);
}

TEST(SpectralDelay, FirstCallTransformsAtOnceAndShortBlocksOnlyCopy)
{
  SpectralDelay sd;
  sd.setup(kN, 8);
  setAllLags(sd, 0.0f);
  float x[64] = {};
  // A single sample in the first call already triggers a transform, moving framePos to 64 and
  // frameIdx to 1.
  sd.process(x, x, 1);
  EXPECT_EQ(sd.framePos, 64);
  EXPECT_EQ(sd.frameIdx, 1);
  sd.process(x, x, 62);
  EXPECT_EQ(sd.frameIdx, 1);
  // 63 samples since that transform leave 1 before the next 64-sample boundary.
  EXPECT_EQ(sd.getRemainingBlockSize(), 1);
  sd.process(x, x, 1);  // reaches the boundary: transforms in this call
  EXPECT_EQ(sd.frameIdx, 2);
  EXPECT_EQ(sd.framePos, 128);
}

TEST(SpectralDelay, ResetClearsPastSpectraOnly)
{
  SpectralDelay sd;
  sd.setup(kN, 8);
  setAllLags(sd, 1.0f);
  std::vector<float> x = testSignal(1000);
  runInBlocks(sd, x, 64);
  // reset zeroes every stored spectrum but must leave the I/O position where it was.
  const int io = sd.ioPos;
  sd.reset();
  for (const auto& f : sd.frames)
    for (float v : f)
      ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(sd.ioPos, io);
}
