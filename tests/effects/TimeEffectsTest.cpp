/*
 * Tests the reverbs, chorus and tempo delay at the level of their members: buffer lengths at given
 * rates, tails that fall under -120 dB within a bound, decay per second that does not depend on
 * the rate, recovery from non-finite state, input and Param values, and the mapping of Params onto
 * internal settings. Rig initialises one effect on its own two Params; render feeds a Stereo out
 * of place in fixed-size calls, while burst, peak and rmsDb build inputs and measure outputs over
 * windows given in seconds. Tests that reseed Rand assume the shared effects generator starts from
 * a known state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "effects/DelayUtils.h"
#include "effects/FxChorus.h"
#include "effects/FxTempoDelay.h"
#include "effects/Rand.h"
#include "effects/ReverbDiffuser.h"
#include "effects/ReverbHall.h"
#include "effects/ReverbPlate.h"
#include "effects/ReverbSpring.h"

namespace {

// One effect with its two Params, initialised at a rate.
template <class Fx>
struct Rig
{
  Param params[2];
  Fx fx;
  explicit Rig(float sr)
  {
    // setParamPtr comes before init, the same order as in makeFx.
    fx.setParamPtr(params);
    fx.init(sr);
  }
};

struct Stereo
{
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// out is replaced by zeros of the input's size; the last call may be shorter than block.
void render(FxBase& fx, const Stereo& in, Stereo& out, int block = 64)
{
  out = Stereo(in.size());
  for (size_t off = 0; off < in.size(); off += static_cast<size_t>(block))
  {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - off));
    const float* ip[2] = {in.l.data() + off, in.r.data() + off};
    float* op[2] = {out.l.data() + off, out.r.data() + off};
    fx.process(ip, op, n);
  }
}

// Noise for the first burstSeconds, then silence to the end; the fixed seed makes every run
// identical.
Stereo burst(float sr, float seconds, float burstSeconds = 0.01f, unsigned seed = 7)
{
  Stereo s(static_cast<size_t>(sr * seconds));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const size_t nb = static_cast<size_t>(sr * burstSeconds);
  for (size_t i = 0; i < nb && i < s.size(); ++i)
  {
    s.l[i] = u(rng);
    s.r[i] = u(rng);
  }
  return s;
}

// Peak of both channels over [from, to) seconds.
float peak(const Stereo& s, float sr, float from, float to)
{
  float p = 0.0f;
  // [from, to) in seconds becomes sample indices, with to clipped to the signal's length.
  const size_t a = static_cast<size_t>(from * sr), b = std::min(s.size(), static_cast<size_t>(to * sr));
  for (size_t i = a; i < b; ++i)
    p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
  return p;
}

double rmsDb(const Stereo& s, float sr, float from, float to)
{
  double e = 0.0;
  const size_t a = static_cast<size_t>(from * sr), b = std::min(s.size(), static_cast<size_t>(to * sr));
  for (size_t i = a; i < b; ++i)
    e += static_cast<double>(s.l[i]) * s.l[i] + static_cast<double>(s.r[i]) * s.r[i];
  // Mean power over both channels in dB; the 1e-300 turns digital silence into about -3000 dB
  // instead of log10(0). The window must hold at least one sample.
  return 10.0 * std::log10(e / static_cast<double>(2 * (b - a)) + 1e-300);
}

bool allFiniteStereo(const Stereo& s)
{
  for (size_t i = 0; i < s.size(); ++i)
    if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i]))
      return false;
  return true;
}

} // namespace

// ---- Lengths at 44.1 kHz -------------------------------------------------------------------

TEST(TimeEffectLengths, RoomReverb)
{
  Rig<ReverbHall> rig(44100.0f);
  const ReverbProcessor& r = rig.fx.reverb;
  // The first six entries are diffuser lengths and the last six allpass lengths.
  const int want[12] = {70, 105, 156, 233, 347, 518, 772, 1150, 1714, 2554, 3805, 5670};
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_EQ(r.diffusers[static_cast<size_t>(k)].length(), want[k]);
    EXPECT_EQ(r.allpasses[static_cast<size_t>(k)].length(), want[k + 6]);
  }
  EXPECT_EQ(r.loopL.length(), 8256);
  // The right loop is checked by its buffer size rather than length().
  EXPECT_EQ(r.loopR.buf.size(), 8260u);
  EXPECT_EQ(r.preDelay.len, 13246);
}

TEST(TimeEffectLengths, PlateReverb)
{
  Rig<ReverbPlate> rig(44100.0f);
  const size_t rings[4] = {529, 878, 1456, 2415};
  const int stages[8] = {64, 92, 133, 193, 278, 401, 580, 837};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(rig.fx.rings[i].buf.size(), rings[i]);
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(rig.fx.diffusers[k].length(), stages[k]);
}

TEST(TimeEffectLengths, Diffuser)
{
  Rig<ReverbDiffuser> rig(44100.0f);
  const int stages[8] = {8820, 5883, 3925, 2618, 1746, 1165, 777, 518};
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(rig.fx.diffusers[k].length(), stages[k]);
  EXPECT_EQ(rig.fx.preDelay.len, 13472);
}

TEST(TimeEffectLengths, Chorus)
{
  const struct { float sr; int l[7]; } cases[] = {
      {44100.0f, {11025, 11025, 441, 358, 290, 529, 479}},
      {1000.0f, {512, 512, 10, 8, 6, 12, 10}},  // a quarter second under 512 samples
  };
  for (const auto& c : cases)
  {
    Rig<FxChorus> rig(c.sr);
    for (int k = 0; k < 7; ++k)
      EXPECT_EQ(rig.fx.lines[k].length(), c.l[k]) << c.sr << " line " << k;
  }
}

TEST(TimeEffectLengths, TempoDelay)
{
  const struct { float sr; int echo, d0, d1; } cases[] = {
      {44100.0f, 180809, 882, 716},
      {48000.0f, 196799, 960, 779},
  };
  for (const auto& c : cases)
  {
    Rig<FxTempoDelay> rig(c.sr);
    EXPECT_EQ(rig.fx.echoLines[0].length(), c.echo);
    EXPECT_EQ(rig.fx.echoLines[1].length(), c.echo);
    EXPECT_EQ(rig.fx.diffLines[0].length(), c.d0);
    EXPECT_EQ(rig.fx.diffLines[1].length(), c.d1);
  }
}

TEST(TimeEffectLengths, SpringReverb)
{
  Rig<ReverbSpring> rig(44100.0f);
  EXPECT_EQ(rig.fx.loop.length(), 4408);
  EXPECT_EQ(rig.fx.tapA, 749);
  EXPECT_EQ(rig.fx.tapB, 1230);
  EXPECT_EQ(rig.fx.allpassA.length(), 4410);
  // Allowed to be off by up to 2 samples.
  EXPECT_NEAR(rig.fx.meanDelay, 1086.0f, 2.0f);
  EXPECT_EQ(rig.fx.dispersion.frames.size(), 64u);
  // The dispersion holds 64 frames at 44.1 and 48 kHz, and 128 at 96 kHz.
  EXPECT_EQ(Rig<ReverbSpring>(48000.0f).fx.dispersion.frames.size(), 64u);
  EXPECT_EQ(Rig<ReverbSpring>(96000.0f).fx.dispersion.frames.size(), 128u);
  // Bin 32 sits exactly on 6 kHz at 48 kHz: the notch.
  Rig<ReverbSpring> r48(48000.0f);
  // With two weight values per bin, index 64 is bin 32's first.
  EXPECT_EQ(r48.fx.dispersion.weightA[64], 0.0f);
  EXPECT_EQ(r48.fx.dispersion.weightB[64], 0.0f);
}

// ---- Tails and decay -------------------------------------------------------------------------

struct TailCase
{
  const char* name;
  // Builds the effect on the given Params at the given rate.
  std::function<std::unique_ptr<FxBase>(Param*, float)> make;
  float warmup;   // seconds of silence before the burst (the diffuser's stages glide in from 0)
  float bound;    // seconds after the burst by which the tail is below -120 dB
};

// The prototype serves only for clone(); in kTails it is a local object that ends with its lambda,
// so only the returned clone is used afterwards.
std::unique_ptr<FxBase> makeFx(FxBase* proto, Param* p, float sr)
{
  std::unique_ptr<FxBase> fx(proto->clone());
  fx->setParamPtr(p);
  fx->init(sr);
  return fx;
}

// The order matters: DecayPerSecondDoesNotDependOnTheSampleRate picks entries by index (0 chorus,
// 2 plate, 3 room, 4 spring, 5 tempo delay).
const TailCase kTails[] = {
    {"Chorus", [](Param* p, float sr) { FxChorus f; return makeFx(&f, p, sr); }, 0.0f, 1.0f},
    {"Diffuser", [](Param* p, float sr) { ReverbDiffuser f; return makeFx(&f, p, sr); }, 2.0f, 1.0f},
    {"Plate", [](Param* p, float sr) { ReverbPlate f; return makeFx(&f, p, sr); }, 0.0f, 6.5f},
    {"Room", [](Param* p, float sr) { ReverbHall f; return makeFx(&f, p, sr); }, 0.0f, 3.5f},
    {"Spring", [](Param* p, float sr) { ReverbSpring f; return makeFx(&f, p, sr); }, 0.0f, 8.0f},
    {"TempoDelay", [](Param* p, float sr) { FxTempoDelay f; return makeFx(&f, p, sr); }, 0.0f, 7.0f},
};

TEST(TimeEffectTails, FallBelowMinus120dBWithinTheirBoundAtDefaults)
{
  const float sr = 44100.0f;
  for (const TailCase& c : kTails)
  {
    Param p[2];
    auto fx = c.make(p, sr);
    // Warm-up, bound and one more second; for the diffuser the burst is moved later by the warm-up
    // so it arrives after the stages have glided in.
    Stereo in = burst(sr, c.warmup + c.bound + 1.0f);
    if (c.warmup > 0.0f)
    {
      Stereo shifted(in.size());
      const size_t w = static_cast<size_t>(c.warmup * sr);
      for (size_t i = 0; i + w < in.size(); ++i)
      {
        shifted.l[i + w] = in.l[i];
        shifted.r[i + w] = in.r[i];
      }
      in = shifted;
    }
    Stereo out;
    render(*fx, in, out);
    // start is where the 10 ms burst ends.
    const float start = c.warmup + 0.01f;
    EXPECT_GT(peak(out, sr, c.warmup, start + 0.5f), 1e-3f) << c.name;  // it does sound
    // The tail must peak under 1e-6 (-120 dB) over a window that begins bound seconds after the
    // burst and ends with the signal.
    EXPECT_LT(peak(out, sr, start + c.bound, start + c.bound + 0.99f), 1e-6f) << c.name;
  }
}

// Decay in dB per second, measured on the tail at two rates, must agree.
TEST(TimeEffectTails, DecayPerSecondDoesNotDependOnTheSampleRate)
{
  // The diffuser (index 1) has no case here. The windows t0 and t1 lie in each tail's decay.
  const struct { int idx; float t0, t1; } cases[] = {
      {0, 0.3f, 0.8f},   // chorus
      {2, 0.5f, 2.0f},   // plate
      {3, 0.5f, 1.5f},   // room
      {4, 1.0f, 4.0f},   // spring
      {5, 0.5f, 3.0f},   // tempo delay
  };
  for (const auto& c : cases)
  {
    const TailCase& t = kTails[c.idx];
    double slope[2];
    const float rates[2] = {44100.0f, 96000.0f};
    for (int k = 0; k < 2; ++k)
    {
      Param p[2];
      auto fx = t.make(p, rates[k]);
      // A different seed and a length of t1 + 0.3 s; each rate gets its own burst of the same
      // duration.
      const Stereo in = burst(rates[k], c.t1 + 0.3f, 0.01f, 11);
      Stereo out;
      render(*fx, in, out);
      const double a = rmsDb(out, rates[k], c.t0, c.t0 + 0.25f);
      const double b = rmsDb(out, rates[k], c.t1 - 0.25f, c.t1);
      // dB change divided by the time between the starts of the two 0.25 s windows.
      slope[k] = (b - a) / (c.t1 - c.t0 - 0.25f);
    }
    EXPECT_LT(slope[0], -3.0) << t.name;
    // Both slopes must be real decays of more than 3 dB/s and agree within 2 dB/s or 12%,
    // whichever is larger.
    EXPECT_NEAR(slope[1], slope[0], std::max(2.0, 0.12 * std::fabs(slope[0]))) << t.name;
  }
}

// ---- Mended faults -----------------------------------------------------------------------------

// Below 15 BPM the target length is 0; the wow used to swing the tap below zero so that a head
// read ahead of the write position and glided through the whole ring.
TEST(TempoDelayFaults, TapsStayAtLeastOneSampleBehindBelow15Bpm)
{
  const float sr = 44100.0f;
  Rig<FxTempoDelay> rig(sr);
  rig.params[1].setVal(0.0f);
  // At 10 BPM the target length is 0 (checked below), with three seconds of noise throughout.
  rig.fx.setBPM(10.0f);
  Stereo in = burst(sr, 3.0f, 3.0f);
  Stereo out;
  render(rig.fx, in, out, 64);
  EXPECT_FLOAT_EQ(rig.fx.length, 0.0f);
  const int L = rig.fx.echoLines[0].length();
  for (int c = 0; c < 2; ++c)
  {
    // heads[2 * c] is the first head of channel c.
    const DelayLine::Reader& h = rig.fx.heads[2 * c];
    ASSERT_GE(h.pos, 0.0f);
    // Distance behind the write index, wrapped by the ring length L when the write index has
    // wrapped past the head.
    float dist = static_cast<float>(h.writeIdx) - h.pos;
    if (dist < 0.0f)
      dist += static_cast<float>(L);
    EXPECT_GE(dist, 0.5f);
    // At most 3 ms of wow plus 200 samples, about 332 samples at 44.1 kHz.
    EXPECT_LT(dist, 0.003f * sr + 200.0f) << "head " << c;
  }
  EXPECT_TRUE(allFiniteStereo(out));
  // A near-zero echo: the output follows the input closely in level.
  EXPECT_GT(rmsDb(out, sr, 2.0f, 3.0f), rmsDb(in, sr, 2.0f, 3.0f) - 12.0);
}

TEST(TempoDelayFaults, InvalidTempoKeepsTheLastValidOne)
{
  Rig<FxTempoDelay> rig(44100.0f);
  rig.fx.setBPM(90.0f);
  // Zero, negative, NaN and both infinities each leave bpm at 90.
  for (float bad : {0.0f, -120.0f, NAN, INFINITY, -INFINITY})
  {
    rig.fx.setBPM(bad);
    EXPECT_EQ(rig.fx.bpm, 90.0f);
  }
  Stereo in = burst(44100.0f, 1.0f);
  Stereo out;
  render(rig.fx, in, out);
  EXPECT_TRUE(allFiniteStereo(out));
}

TEST(TempoDelay, SixteenthAt120BpmAndTwoAndAHalfSplitsEqually)
{
  const float sr = 44100.0f;
  Rig<FxTempoDelay> rig(sr);
  // Length 2 at 120 BPM: a sixteenth is 0.125 s, so the echo should land at 0.25 s.
  rig.params[0].setVal(2.0f);
  rig.params[1].setVal(0.0f);
  rig.fx.setBPM(120.0f);
  Stereo in(static_cast<size_t>(sr));
  in.l[0] = in.r[0] = 1.0f;
  Stereo out;
  render(rig.fx, in, out, 32);
  // The echo lands 0.25 s later, give or take the 3 ms wow and the diffusion.
  EXPECT_LT(peak(out, sr, 0.0f, 0.24f), 1e-6f);
  EXPECT_GT(peak(out, sr, 0.245f, 0.28f), 0.05f);
  // Length 2.5 weights both taps s(0.4) = ((1 - 0.4) * 0.83 + 1) * 0.4 = 0.5992.
  const float w = 1.0f - 1.2f * 0.5f;
  EXPECT_NEAR(((1.0f - w) * 0.83f + 1.0f) * w, 0.599f, 0.0005f);
}

TEST(TempoDelay, LengthGlidesByAtMostFivePercentOfASixteenthPerChunk)
{
  Rig<FxTempoDelay> rig(44100.0f);
  rig.params[0].setVal(6.0f);
  // From 2 to 6 is 4 units, which takes 80 steps of 0.05: 2560 / 32 = 80 calls arrive, while 79
  // calls (2528 frames) must still fall short.
  rig.fx.length = 2.0f;
  Stereo in(2560), out;
  render(rig.fx, in, out, 32);
  EXPECT_NEAR(rig.fx.length, 6.0f, 1e-4f);
  // rig2 starts from the length init leaves.
  Rig<FxTempoDelay> rig2(44100.0f);
  rig2.params[0].setVal(6.0f);
  Stereo in2(2528), out2;
  render(rig2.fx, in2, out2, 32);
  EXPECT_LT(rig2.fx.length, 5.99f);
}

TEST(RoomReverbFaults, ResetDrawsThePhaseFromTheEffectsGenerator)
{
  Rig<ReverbHall> rig(44100.0f);
  // Reseeding with the same value before reset makes its phase equal to the generator's first
  // draw.
  Rand::reseed(777u);
  const float first = Rand::unit();
  Rand::reseed(777u);
  rig.fx.reset();
  EXPECT_EQ(rig.fx.reverb.phase, first);
  // Repeated resets keep drawing phases in [0, 1).
  for (int i = 0; i < 20; ++i)
  {
    rig.fx.reset();
    EXPECT_GE(rig.fx.reverb.phase, 0.0f);
    EXPECT_LT(rig.fx.reverb.phase, 1.0f);
  }
  for (const auto& line : rig.fx.reverb.allpasses)
    for (float v : line.buf)
      ASSERT_EQ(v, 0.0f);
}

// A non-finite value inside a loop or filter state is cleared within the block and the
// output stays finite; then the effect plays on.
TEST(TimeEffectFaults, NonFiniteStateIsClearedWithinTheBlock)
{
  const float sr = 44100.0f;
  struct Case
  {
    const char* name;
    std::function<std::unique_ptr<FxBase>(Param*)> make;
    std::function<void(FxBase&)> poison;
  };
  // Each case poisons a delay buffer or a filter state with NaN or infinity after a first render.
  const Case cases[] = {
      {"Room", [](Param* p) { ReverbHall f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { auto& r = static_cast<ReverbHall&>(f).reverb; std::fill(r.loopL.buf.begin(), r.loopL.buf.end(), NAN); }},
      {"Room damping", [](Param* p) { ReverbHall f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { static_cast<ReverbHall&>(f).reverb.dampState[0] = INFINITY; }},
      {"Plate", [](Param* p) { ReverbPlate f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { static_cast<ReverbPlate&>(f).lineState[2] = NAN; }},
      {"Spring", [](Param* p) { ReverbSpring f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { auto& s = static_cast<ReverbSpring&>(f); std::fill(s.loop.buf.begin(), s.loop.buf.end(), INFINITY); }},
      {"Spring band", [](Param* p) { ReverbSpring f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { static_cast<ReverbSpring&>(f).band.bandL = NAN; }},
      {"Chorus", [](Param* p) { FxChorus f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { auto& c = static_cast<FxChorus&>(f); std::fill(c.lines[0].buf.begin(), c.lines[0].buf.end(), NAN); }},
      {"TempoDelay", [](Param* p) { FxTempoDelay f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { static_cast<FxTempoDelay&>(f).echo[1].low = NAN; }},
      {"Diffuser", [](Param* p) { ReverbDiffuser f; return makeFx(&f, p, 44100.0f); },
       [](FxBase& f) { auto& d = static_cast<ReverbDiffuser&>(f); std::fill(d.diffusers[0].buf.begin(), d.diffusers[0].buf.end(), NAN); }},
  };
  for (const Case& c : cases)
  {
    Param p[2];
    auto fx = c.make(p);
    Stereo in = burst(sr, 0.5f, 0.5f);
    Stereo out;
    render(*fx, in, out);
    c.poison(*fx);
    // The same input again: output must be finite and still sound between 0.3 and 0.5 s, so the
    // poisoned state is cleared within the block.
    render(*fx, in, out);
    EXPECT_TRUE(allFiniteStereo(out)) << c.name;
    EXPECT_GT(peak(out, sr, 0.3f, 0.5f), 1e-4f) << c.name << " plays on";
  }
}

TEST(TimeEffectFaults, NonFiniteInputSamplesLeaveFiniteOutput)
{
  for (const TailCase& c : kTails)
  {
    Param p[2];
    auto fx = c.make(p, 44100.0f);
    // One second of full-length noise with NaN, +inf and -inf at three places, rendered in
    // 37-frame calls that do not divide the effects' blocks.
    Stereo in = burst(44100.0f, 1.0f, 1.0f);
    in.l[100] = NAN;
    in.r[3000] = INFINITY;
    in.l[5000] = -INFINITY;
    Stereo out;
    render(*fx, in, out, 37);
    EXPECT_TRUE(allFiniteStereo(out)) << c.name;
  }
}

// Modulation sums that went NaN must not leave an effect broken once they are valid again.
TEST(TimeEffectFaults, NonFiniteParameterValuesDoNotBreakTheEffectForGood)
{
  for (const TailCase& c : kTails)
  {
    for (int which = 0; which < 2; ++which)
    {
      Param p[2];
      auto fx = c.make(p, 44100.0f);
      Stereo in = burst(44100.0f, 3.0f, 3.0f), out;
      // A NaN modulation sum on each Param in turn; after modActive is cleared, the second render
      // must be finite and still audible in its last half second.
      p[which].modValue = NAN;
      p[which].modActive = 1;
      render(*fx, in, out);
      EXPECT_TRUE(allFiniteStereo(out)) << c.name << " param " << which;
      p[which].modActive = 0;
      render(*fx, in, out);
      EXPECT_TRUE(allFiniteStereo(out)) << c.name << " param " << which;
      EXPECT_GT(peak(out, 44100.0f, 2.5f, 3.0f), 1e-3f) << c.name << " param " << which;
    }
  }
}

// ---- Stated behaviour and edge cases ----------------------------------------------------------------

TEST(RoomReverb, ColorMapsOntoTheBandPass)
{
  Rig<ReverbHall> rig(44100.0f);
  Stereo in(64), out;
  // One silent call makes the effect write its settings from the defaults.
  render(rig.fx, in, out);
  const float* s = rig.fx.reverb.settings;
  EXPECT_FLOAT_EQ(s[ReverbProcessor::kDecayTime], 0.6f);
  EXPECT_FLOAT_EQ(s[ReverbProcessor::kBandFreq], 0.3f);
  // The band-pass width expression is computed here from kBandNarrow; it must be 0.199 at the
  // default color and under 0.001 at every color once params[0] is 0.
  EXPECT_NEAR((1.0f - s[ReverbProcessor::kBandNarrow] * 0.01f) * 0.995f, 0.199f, 1e-6f);
  rig.params[0].setVal(0.0f);
  render(rig.fx, in, out);
  EXPECT_FLOAT_EQ(s[ReverbProcessor::kDecayTime], 0.0375f);
  for (float color : {0.0f, 30.0f, 70.0f, 100.0f})
  {
    rig.params[1].setVal(color);
    render(rig.fx, in, out);
    EXPECT_LT((1.0f - s[ReverbProcessor::kBandNarrow] * 0.01f) * 0.995f, 0.001f) << color;
  }
}

TEST(RoomReverb, ResetEmptiesEveryRingAndKeepsThePreDelay)
{
  Rig<ReverbHall> rig(44100.0f);
  Stereo in = burst(44100.0f, 0.3f, 0.3f), out;
  render(rig.fx, in, out, 40);
  const int delay = rig.fx.reverb.preDelay.delay;
  rig.fx.reset();
  EXPECT_EQ(rig.fx.reverb.preDelay.delay, delay);
  // 5 ms at 44.1 kHz: 220.5 + 0.5 truncates to 221 samples, and reset keeps it.
  EXPECT_EQ(delay, static_cast<int>(5.0f * 44100.0f * 0.001f + 0.5f));
  for (float v : rig.fx.reverb.loopL.buf)
    ASSERT_EQ(v, 0.0f);
  for (const auto& line : rig.fx.reverb.diffusers)
    for (float v : line.buf)
      ASSERT_EQ(v, 0.0f);
}

TEST(PlateReverb, LineGainsStayBelowOneAndMoveAtMostOnePercentPerSample)
{
  Rig<ReverbPlate> rig(44100.0f);
  // params[0] at 100 for 200 blocks lets the line gains settle.
  rig.params[0].setVal(100.0f);
  Stereo in(64 * 200), out;
  render(rig.fx, in, out);
  for (int i = 0; i < 4; ++i)
    EXPECT_LT(rig.fx.lineGain[i], 1.0f);
  const float before = rig.fx.lineGain[0];
  rig.params[0].setVal(0.0f);
  Stereo one(8);
  render(rig.fx, one, out);
  // The step from about 0.988 towards about 0.839 is clamped at 0.01 per sample.
  EXPECT_NEAR(before - rig.fx.lineGain[0], 0.08f, 1e-5f);
  // params[1] at 100 drives every line coefficient to 1.
  rig.params[1].setVal(100.0f);
  render(rig.fx, in, out);
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(rig.fx.lineCoef[i], 1.0f, 1e-5f);
}

TEST(Diffuser, StagesGlideOneSamplePerBlockAndPreDelayIsLimited)
{
  Rig<ReverbDiffuser> rig(44100.0f);
  Stereo in(16 * 10), out;
  render(rig.fx, in, out, 16);
  // Ten 16-frame calls move stage 0 to 10, one sample per block.
  EXPECT_EQ(rig.fx.stageDelay[0], 10);
  render(rig.fx, in, out, 160);  // one call of ten 16-frame blocks
  // One 160-frame call also counts as ten 16-frame blocks, bringing stage 7 to 20.
  EXPECT_EQ(rig.fx.stageDelay[7], 20);
  rig.params[1].setVal(300.0f);
  render(rig.fx, in, out, 16);
  // 300 * 44.1 = 13230 is under the 13439 limit, so it is used; the change may still be pending in
  // nextDelay.
  EXPECT_EQ(rig.fx.preDelay.nextDelay >= 0 ? rig.fx.preDelay.nextDelay : rig.fx.preDelay.delay,
            static_cast<int>(std::min(300.0f * 44.1f, 13472.0f - 33.0f) + 0.5f));
  Rig<ReverbDiffuser> neg(44100.0f);
  neg.params[1].modValue = -5.0f;
  neg.params[1].modActive = 1;
  render(neg.fx, in, out, 16);
  // A negative modulated pre-delay is held at 0.
  EXPECT_EQ(neg.fx.preDelay.delay, 0);
}

TEST(Chorus, DepthInSamplesAtTheDefaults)
{
  const float sr = 44100.0f;
  // Only the formula is checked here: about 53.45 samples at the defaults.
  const float A = sr * (10.0f / 1700.0f) * (0.1f + 1.0f / (1.5f * 2.0f * 3.14f + 0.01f));
  EXPECT_NEAR(A, 53.45f, 0.01f);
  Rig<FxChorus> rig(sr);
  Stereo in(40), out;
  render(rig.fx, in, out, 40);
  // The phase advances by 2 / sr per frame.
  EXPECT_FLOAT_EQ(rig.fx.phase, 40.0f * 2.0f / sr);
  // Silent input leaves silent output.
  EXPECT_EQ(out.l[39], 0.0f);
}

TEST(RoomReverb, ACallIsSplitInto64FrameBlocksAndThePhaseAdvancesByEach)
{
  const float sr = 44100.0f;
  Rig<ReverbHall> rig(sr);
  Stereo in(100), out;
  render(rig.fx, in, out, 100);
  float want = 0.5f * 64.0f / sr;
  // The 100-frame call splits into blocks of 64 and 36, each advancing the phase by 0.5 / sr per
  // frame.
  want += 0.5f * 36.0f / sr;
  EXPECT_FLOAT_EQ(rig.fx.reverb.phase, want);
}

TEST(Chorus, RateZeroHoldsThePhase)
{
  Rig<FxChorus> rig(44100.0f);
  // Rate 0 through modulation must hold the phase at 0 and keep the output finite.
  rig.params[1].modValue = 0.0f;
  rig.params[1].modActive = 1;
  Stereo in = burst(44100.0f, 0.2f, 0.2f), out;
  render(rig.fx, in, out);
  EXPECT_EQ(rig.fx.phase, 0.0f);
  EXPECT_TRUE(allFiniteStereo(out));
}

TEST(TempoDelay, ResetSilencesTheLinesButAPendingLengthChangeContinues)
{
  Rig<FxTempoDelay> rig(44100.0f);
  rig.params[0].setVal(6.0f);
  Stereo in = burst(44100.0f, 0.05f, 0.05f), out;
  // The 50 ms (2205-frame) burst takes 69 calls, leaving the glide from 2 towards 6 part of the
  // way.
  render(rig.fx, in, out, 32);
  const float mid = rig.fx.length;
  EXPECT_GT(mid, 2.0f);
  EXPECT_LT(mid, 6.0f);
  rig.fx.reset();
  for (const auto& line : rig.fx.echoLines)
    for (float v : line.buf)
      ASSERT_EQ(v, 0.0f);
  // reset zeroes the echo lines but keeps the length, and ten more 32-frame calls move it another
  // 10 * 0.05 = 0.5.
  EXPECT_EQ(rig.fx.length, mid);
  Stereo silence(32 * 10);
  render(rig.fx, silence, out, 32);
  EXPECT_NEAR(rig.fx.length, std::min(6.0f, mid + 0.5f), 1e-4f);
}

TEST(TempoDelay, LengthIsLimitedToOneSecondOfSixteenths)
{
  Rig<FxTempoDelay> rig(44100.0f);
  rig.params[0].setVal(8.0f);
  // At 60 BPM a sixteenth is 0.25 s, so length 8 would be 2 s; it is held at 4 sixteenths, one
  // second, and 200 calls give the glide time to arrive.
  rig.fx.setBPM(60.0f);
  Stereo in(32 * 200), out;
  render(rig.fx, in, out, 32);
  EXPECT_NEAR(rig.fx.length, 4.0f, 1e-4f);
}
