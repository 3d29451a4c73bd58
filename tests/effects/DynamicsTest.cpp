// The compressors and the limiter: golden values and the behaviours their design promises.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "FxTestUtil.h"
#include "effects/FxLimiter.h"
#include "foundation/VectorPath.h"

namespace {

using namespace fxtest;

// Both channels get amp·sin(2π·hz·i/sr), computed in double and then rounded to float.
Stereo sine(size_t n, float amp, float hz, float sr)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
        s.l[i] = s.r[i] = amp * (float)std::sin(2.0 * M_PI * hz * (double)i / sr);
    return s;
}

// Half a period at +amp, then half at -amp. Period 100 gives 50 samples of each, starting
// positive.
Stereo square(size_t n, float amp, int period)
{
    Stereo s(n);
    for (size_t i = 0; i < n; ++i)
        s.l[i] = s.r[i] = ((int)i / (period / 2)) % 2 ? -amp : amp;
    return s;
}

TEST(CompLimiter, NeverAboveTheCeilingEvenAtFullGain)
{
    // 27 combinations of rate, gain and speed. Each input is 20000 samples of noise followed by
    // 20000 of full-scale square, with three left samples of 40 from index 5000.
    CompLimiter proto;
    for (float sr : {22050.0f, 44100.0f, 96000.0f})
        for (float gain : {0.0f, 12.0f, 48.0f})
            for (float speed : {0.0f, 50.0f, 100.0f})
            {
                Instance inst(proto, sr);
                inst.params[0].setVal(gain);
                inst.params[1].setVal(speed);
                Stereo in = noise(20000, 1.0f, 1);
                const Stereo sq = square(20000, 1.0f, 100);
                in.l.insert(in.l.end(), sq.l.begin(), sq.l.end());
                in.r.insert(in.r.end(), sq.r.begin(), sq.r.end());
                for (size_t i = 5000; i < 5003; ++i) // a sudden spike far above full scale
                    in.l[i] = 40.0f;
                const Stereo out = inst.render(in, 64, false);
                // The bound applies to the whole output, so the spike, the square's edges and the
                // noise must all stay under it.
                EXPECT_LE(peak(out), 0.97724f) << sr << " Hz, Gain " << gain << ", Speed " << speed;
            }
}

TEST(CompLimiter, FullScaleSquareAtGainZeroPeaksAtTheCeiling)
{
    CompLimiter proto;
    Instance inst(proto, 44100.0f);
    // A square holds full scale on every sample, so the output reaches a steady level, which the
    // last sample measures.
    const Stereo out = inst.render(square(44100, 1.0f, 200), 64, false);
    EXPECT_LE(peak(out), 0.9772f);
    // The 5 dB knee settles a steady full-scale level 5 dB under the ceiling.
    EXPECT_NEAR(std::fabs(out.l.back()), 0.977239f * 0.568183f / 1.001f, 0.001f);
}

TEST(CompGlue, SilenceGivesExactZerosAndTheGainSettlesAtTheMakeUp)
{
    CompGlue proto;
    Instance inst(proto, 44100.0f);
    // The default gain is 6. Silence must come out as exact zeros, not merely tiny values.
    ASSERT_EQ(inst.params[0].value, 6.0f);
    const Stereo out = inst.render(Stereo(44100), 64, false);
    EXPECT_EQ(peak(out), 0.0f);
    const auto* glue = static_cast<const CompGlue*>(inst.fx.get());
    EXPECT_NEAR(glue->env, 6.0f * k_dB_to_log2Amp, 2e-4f); // the follower stalls within float steps
}

TEST(CompGlue, LoudSignalIsCompressedThreeToOne)
{
    // Gain 0: threshold -10 dB, ratio 3:1, no make-up. A DC 12 dB above the threshold comes out
    // 8 dB down (then saturated).
    CompGlue proto;
    Instance inst(proto, 44100.0f);
    inst.params[0].setVal(0.0f);
    // x = 10^(2/20) is +2 dB, 12 dB over the -10 dB threshold. At 3:1 it stays 4 dB over, so the
    // gain is -8 dB and the expected output is saturate(x·10^(-8/20)).
    const float x = std::pow(10.0f, 2.0f / 20.0f);
    const Stereo out = inst.render(dc(44100, x), 64, false);
    const float g = std::pow(10.0f, -8.0f / 20.0f);
    EXPECT_NEAR(out.l.back(), saturate(x * g), 0.002f);
}

TEST(CompGlue, EveryVectorPathGivesTheSameBits)
{
    // Loud and quiet noise with the values the curves treat apart: non-finite, huge, -0 and
    // subnormal inputs, gains that over- and underflow; calls that leave lane remainders.
    Stereo in = noise(6000, 0.8f, 7);
    // Left samples 2000..2999 are made 200 times louder. The odd values go to left 100 + 37k and
    // right 3500 + 29k, and 4000..4499 are zeroed on both sides.
    for (size_t i = 2000; i < 3000; ++i)
        in.l[i] *= 200.0f;
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f, -3e38f, -0.0f, 1e-40f, -1e-42f, 1e-30f};
    for (size_t k = 0; k < sizeof odd / sizeof odd[0]; ++k)
    {
        in.l[100 + 37 * k] = odd[k];
        in.r[3500 + 29 * k] = odd[k];
    }
    for (size_t i = 4000; i < 4500; ++i)
        in.l[i] = in.r[i] = 0.0f;
    for (int callSize : {64, 61, 7})
        for (float units : {0.0f, 0.5f, 1.0f})
        {
            std::vector<Stereo> outs;
            std::vector<float> envs;
            // Each call of the lambda builds a fresh instance. Every run therefore starts from the
            // same state, and its output and env are compared byte for byte with the first call's.
            forEachVectorPath([&](VectorPath) {
                CompGlue proto;
                Instance inst(proto, 44100.0f);
                inst.setUnits(units);
                outs.push_back(inst.render(in, callSize, callSize == 61));
                envs.push_back(static_cast<const CompGlue*>(inst.fx.get())->env);
            });
            for (size_t p = 1; p < outs.size(); ++p)
            {
                EXPECT_EQ(std::memcmp(outs[p].l.data(), outs[0].l.data(), in.size() * sizeof(float)), 0) << callSize << " " << units;
                EXPECT_EQ(std::memcmp(outs[p].r.data(), outs[0].r.data(), in.size() * sizeof(float)), 0) << callSize << " " << units;
                EXPECT_EQ(std::memcmp(&envs[p], &envs[0], sizeof(float)), 0) << callSize << " " << units;
            }
        }
}

TEST(ParaCompress, NeverAboveFullScale)
{
    ParaCompress proto;
    for (float ratio : {0.1f, 1.0f, 3.0f, 10.0f})
    {
        Instance inst(proto, 44100.0f);
        // Quiet noise at 0.001 has a 1000-times louder burst on the left at 10000..19999. For
        // every ratio the peak must stay strictly under 1.
        inst.params[0].setVal(ratio);
        Stereo in = noise(30000, 0.001f, 2);
        for (size_t i = 10000; i < 20000; ++i)
            in.l[i] *= 1000.0f;
        const Stereo out = inst.render(in, 64, false);
        EXPECT_LT(peak(out), 1.0f) << ratio;
    }
}

TEST(ParaCompress, RatioOneKeepsUnityGainAndOnlySaturates)
{
    ParaCompress proto;
    Instance inst(proto, 44100.0f);
    inst.params[0].setVal(1.0f);
    const Stereo in = noise(8192, 0.9f, 3);
    const Stereo out = inst.render(in, 64, false);
    // Every 97th sample must equal saturate(input) bit for bit, so at ratio 1 no gain may be
    // applied at all.
    for (size_t i = 0; i < in.size(); i += 97)
    {
        EXPECT_EQ(out.l[i], saturate(in.l[i])) << i;
        EXPECT_EQ(out.r[i], saturate(in.r[i])) << i;
    }
}

TEST(ParaCompress, QuietSignalIsLiftedTowardsThePivot)
{
    // Ratio 3 (default): a steady level 15 dB below the -15 dB pivot is lifted by 10 dB.
    ParaCompress proto;
    Instance inst(proto, 44100.0f);
    // x = -30 dB, 15 dB under the pivot. Ratio 3 lifts it by 15 × (1 - 1/3) = 10 dB once two
    // seconds of DC have settled the gain.
    const float x = std::pow(10.0f, -30.0f / 20.0f);
    const Stereo out = inst.render(dc(88200, x), 64, false);
    EXPECT_NEAR(20.0f * std::log10(out.l.back() / x), 10.0f, 0.1f);
}

TEST(CompVinyl, SteadyLoudSignalKeepsUnityGain)
{
    CompVinyl proto;
    for (float ratio : {1.0f, 2.0f, 10.0f})
    {
        Instance inst(proto, 44100.0f);
        inst.params[0].setVal(ratio);
        const Stereo in = sine(44100, 0.5f, 441.0f, 44100.0f);
        const Stereo out = inst.render(in, 64, false);
        // From the second half on, the output must equal the input bit for bit at each ratio.
        for (size_t i = 22050; i < in.size(); ++i)
            ASSERT_EQ(out.l[i], in.l[i]) << ratio << " at " << i;
    }
}

TEST(CompVinyl, QuietSignalIsLiftedAndResetClears)
{
    // Default ratio 2: threshold -17 dB; a level 20 dB below it is lifted by 10 dB.
    CompVinyl proto;
    Instance inst(proto, 44100.0f);
    // x = -37 dB, 20 dB under the -17 dB threshold. Ratio 2 lifts it by 20 × (1 - 1/2) = 10 dB.
    const float x = std::pow(10.0f, -37.0f / 20.0f);
    const Stereo out = inst.render(dc(88200, x), 64, false);
    EXPECT_NEAR(20.0f * std::log10(out.l.back() / x), 10.0f, 0.1f);

    auto* vinyl = static_cast<CompVinyl*>(inst.fx.get());
    EXPECT_GT(vinyl->env, 0.0f);
    EXPECT_GT(vinyl->peak, 0.0f);
    // reset must clear both followers, env and peak.
    vinyl->reset();
    EXPECT_EQ(vinyl->env, 0.0f);
    EXPECT_EQ(vinyl->peak, 0.0f);
    vinyl->env = 1.0f;
    vinyl->peak = 0.5f;
    vinyl->init(48000.0f); // init clears the gain, not the held peak
    EXPECT_EQ(vinyl->env, 0.0f);
    EXPECT_EQ(vinyl->peak, 0.5f);
}

TEST(CompOptical, SilenceLetsTheLevelDecayAndTheGainRiseToTheMakeUp)
{
    CompOptical proto;
    Instance inst(proto, 44100.0f);
    auto* opt = static_cast<CompOptical*>(inst.fx.get());
    // One zero sample moves level from 1 a hundredth of the way to 0.0001, giving 1 - 0.9999 ×
    // 0.01 = 0.990001, and outputs 0.
    const Stereo one = inst.render(Stereo(1), 1, false);
    EXPECT_FLOAT_EQ(opt->level, 1.0f + (0.0001f - 1.0f) * 0.01f);
    float last = opt->gain;
    // Over twelve seconds of silence the gain may only rise. It must end near 10^(12/20) ≈ 3.98,
    // the 12 dB make-up.
    for (int second = 0; second < 12; ++second)
    {
        inst.render(Stereo(44100), 64, false);
        EXPECT_GE(opt->gain, last);
        last = opt->gain;
    }
    // Within float steps of the make-up: the slow release stalls about 0.01 short of it.
    EXPECT_NEAR(opt->gain, std::pow(10.0f, 12.0f / 20.0f), 0.015f);
    EXPECT_EQ(peak(one), 0.0f);
}

TEST(CompOptical, GainNeverOvershootsItsTarget)
{
    // High Gain and Speed at a low sample rate: the unbounded update factor exceeds 1 there and
    // the gain swings past its target, through zero, to inverted polarity and on to infinity.
    CompOptical proto;
    for (float sr : {8000.0f, 22050.0f, 44100.0f})
    {
        Instance inst(proto, sr);
        inst.params[0].setVal(48.0f);
        inst.params[1].setVal(100.0f);
        Stereo in = noise(40000, 1.0f, 4);
        for (size_t i = 0; i < in.size(); ++i)
            if ((i / 3000) % 2) // bursts and silences
                in.l[i] = in.r[i] = 0.0f;
        auto* opt = static_cast<CompOptical*>(inst.fx.get());
        const float M = fastDbToAmp(48.0f);
        float lowest = 1e9f, highest = 0.0f;
        // One sample per call lets the gain be read after every sample. It must stay above 0 and
        // at most M, the amplitude of 48 dB, and each left output must share its input's sign.
        for (size_t pos = 0; pos < in.size(); ++pos)
        {
            const float* src[2] = {&in.l[pos], &in.r[pos]};
            float l, r;
            float* dst[2] = {&l, &r};
            inst.fx->process(src, dst, 1);
            lowest = std::min(lowest, opt->gain);
            highest = std::max(highest, opt->gain);
            ASSERT_GE(l * in.l[pos], 0.0f) << "polarity inverted at " << pos << ", " << sr << " Hz";
        }
        EXPECT_GT(lowest, 0.0f) << sr;
        EXPECT_LE(highest, M * 1.0001f) << sr;
    }
}

TEST(CompOptical, StableSettingsAreUnchangedByTheBound)
{
    // At default settings the factor stays below 1: the gain follows the plain formula.
    CompOptical proto;
    Instance inst(proto, 44100.0f);
    const Stereo in = sine(4410, 0.5f, 100.0f, 44100.0f);
    auto* opt = static_cast<CompOptical*>(inst.fx.get());
    // With speed at 0.5 the attack is 8 - 3 = 5 ms, or 220.5 samples at 44100 Hz. The release is
    // 400 - 197.5 = 202.5 ms, or 8930.25 samples.
    const float tAtk = (8.0f - 6.0f * 0.5f) * 0.001f * 44100.0f;
    const float tRel = (400.0f - 395.0f * 0.5f) * 0.001f * 44100.0f;
    const float fAtk = 1.0f / (1.0f + tAtk), fRel = 1.0f / (1.0f + tRel);
    const float M = fastDbToAmp(12.0f);
    const float N = fastExp2(-0.25f * 12.0f * k_dB_to_log2Amp);
    const float z = N / M;
    float level = 1.0f, gain = 1.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const float x = in.l[i];
        // Negative samples are scaled by 1 - 1.8 = -0.8, so they count at 0.8 of their size.
        // Positive ones count in full.
        const float rect = x * (1.0f + (x < 0.0f ? -1.8f : -0.0f));
        const float lvl = rect + 0.0001f;
        // The level rises with factor 0.11 and falls with 0.01. The gain steps towards N / (level
        // + z), using the attack factor when the target is below it, with each step scaled by |d|
        // + 0.1.
        level += (lvl - level) * (lvl > level ? 0.11f : 0.01f);
        const float t = N / (level + z);
        const float d = t - gain;
        gain += d * ((d < 0.0f ? fAtk : fRel) * (std::fabs(d) + 0.1f));
        const float* src[2] = {&in.l[i], &in.r[i]};
        float l, r;
        float* dst[2] = {&l, &r};
        inst.fx->process(src, dst, 1);
        // An exact match, not a tolerance: the effect must perform the same float operations in
        // the same order as this loop.
        ASSERT_EQ(opt->gain, gain) << i;
        ASSERT_EQ(l, x * gain) << i;
    }
}

TEST(Dynamics, NonFiniteSampleDoesNotPoisonTheState)
{
    // After one NaN the effects return to the output of an instance that never saw it, once
    // their followers have forgotten the (silent) sample.
    const char* names[] = {"Sticky Compressor", "Upward Compressor", "Limiter", "Compressor",
                           "L.A. Optical", "Transformer Amp"};
    for (const char* name : names)
    {
        // Each effect is looked up by its name and must exist. NaN goes at left sample 100 and
        // infinity at right sample 200, and after one second the last left sample must be within
        // 1e-4 of a clean run.
        FxBase* proto = findPrototype(name);
        ASSERT_NE(proto, nullptr) << name;
        Stereo in = sine(44100, 0.3f, 220.0f, 44100.0f);
        Stereo bad = in;
        bad.l[100] = std::numeric_limits<float>::quiet_NaN();
        bad.r[200] = std::numeric_limits<float>::infinity();
        Instance a(*proto, 44100.0f), b(*proto, 44100.0f);
        const Stereo clean = a.render(in, 64, false);
        const Stereo hit = b.render(bad, 64, false);
        EXPECT_TRUE(allFinite(hit)) << name;
        EXPECT_NEAR(hit.l.back(), clean.l.back(), 1e-4f) << name;
    }
}

} // namespace

namespace {

using namespace fxtest;

// Poisons the state fields an effect keeps: the very next block is finite, and the effect works
// normally afterwards.
template <class Fx>
void expectRecovery(const char* what, void (*poison)(Fx&, float))
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad)
    {
        // Each poison value gets a fresh instance that has already run 256 samples, so the effect
        // is mid-signal when its fields are overwritten.
        Fx proto;
        Instance inst(proto, 44100.0f);
        Fx& fx = *static_cast<Fx*>(inst.fx.get());
        inst.render(noise(256, 0.5f, 1), 64, false);
        poison(fx, v);
        // The very next 64 samples must be finite. The 4096 after them must also be finite and not
        // all zero, so an effect that merely goes silent fails.
        const Stereo out = inst.render(noise(64, 0.5f, 2), 64, false);
        EXPECT_TRUE(allFinite(out)) << what << " poisoned with " << v;
        const Stereo later = inst.render(noise(4096, 0.5f, 3), 64, false);
        EXPECT_TRUE(allFinite(later)) << what << " poisoned with " << v;
        EXPECT_GT(peak(later), 0.0f) << what << " poisoned with " << v;
    }
}

TEST(Dynamics, NonFiniteStateIsClearedWithinTheBlock)
{
    // Each lambda overwrites the listed state fields with the poison value. The quoted names serve
    // only in the failure messages.
    expectRecovery<CompGlue>("Sticky Compressor", [](CompGlue& f, float v) { f.env = v; });
    expectRecovery<ParaCompress>("Compressor", [](ParaCompress& f, float v) { f.env = v; });
    expectRecovery<CompVinyl>("Upward Compressor", [](CompVinyl& f, float v) { f.env = v, f.peak = v; });
    expectRecovery<CompLimiter>("Limiter", [](CompLimiter& f, float v) { f.gain1 = v, f.gain2 = v; });
    expectRecovery<CompOptical>("L.A. Optical", [](CompOptical& f, float v) { f.level = v, f.gain = v; });
    expectRecovery<Distorter>("Transformer Amp", [](Distorter& f, float v) { f.gain[0] = v, f.gain[1] = v; });
    expectRecovery<ParaDist>("Stereo Fuzz", [](ParaDist& f, float v) {
        f.low[0] = v, f.band[1] = v, f.c0 = v, f.c1 = v;
    });
    expectRecovery<CompTape>("Tape Simulator", [](CompTape& f, float v) {
        for (CompTape::Channel& c : f.ch)
            c.low = v, c.band = v, c.emph = v, c.emphDiff = v, c.gain = v, c.damp = v, c.cutoff = v, c.bandMix = v;
    });
}

TEST(Dynamics, RecoveredStateIsFiniteAfterTheBlock)
{
    CompVinyl proto;
    Instance inst(proto, 44100.0f);
    auto& fx = *static_cast<CompVinyl*>(inst.fx.get());
    // Here the state itself is checked after one block, not only the output. env alone is
    // poisoned, and peak must come out finite too.
    fx.env = std::numeric_limits<float>::quiet_NaN();
    inst.render(noise(64, 0.5f, 1), 64, false);
    EXPECT_TRUE(std::isfinite(fx.env));
    EXPECT_TRUE(std::isfinite(fx.peak));

    CompOptical optProto;
    Instance opt(optProto, 44100.0f);
    auto& o = *static_cast<CompOptical*>(opt.fx.get());
    // An infinite gain must leave both gain and level finite after one block.
    o.gain = std::numeric_limits<float>::infinity();
    opt.render(noise(64, 0.5f, 1), 64, false);
    EXPECT_TRUE(std::isfinite(o.gain));
    EXPECT_TRUE(std::isfinite(o.level));
}

} // namespace
