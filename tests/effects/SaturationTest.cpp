// Tape, transformer and fuzz, and the effects' shared random generator.

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "FxTestUtil.h"
#include "effects/FxLimiter.h"

namespace {

using namespace fxtest;

// Computed in double over [from, end); from must be below v.size().
float rms(const std::vector<float>& v, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double)v[i] * v[i];
    return (float)std::sqrt(sum / (double)(v.size() - from));
}

// The draws are compared bit for bit, so any change to the generator's update or scaling fails
// here; reseed(12345u) gives the same first value as reseed().
TEST(Rand, FirstDrawsFromTheLoadSeed)
{
    Rand::reseed();
    EXPECT_EQ(Rand::unit(), 0.0204026289f); // seed 87628868
    EXPECT_EQ(Rand::unit(), 0.0165478028f); // seed 71072467
    EXPECT_EQ(Rand::unit(), 0.543154299f);
    Rand::reseed(12345u);
    EXPECT_EQ(Rand::unit(), 0.0204026289f);
}

TEST(Rand, ValuesStayBelowOne)
{
    Rand::reseed(0xFFFFFFFFu - 1013904223u); // the next seed is the largest
    EXPECT_LT(Rand::unit(), 1.0f);
    // Puts the shared generator back to its plain seed for the tests that follow.
    Rand::reseed();
}

// First the sequential reference: the draw that follows kThreads * kDraws draws from the reseeded
// start. Then the same number of draws split over four threads; only if no thread's update is
// overwritten by another's does the generator end in the same state and give the same next value.
TEST(Rand, DrawsFromManyThreadsLoseNoUpdate)
{
    constexpr int kThreads = 4, kDraws = 20000;
    Rand::reseed();
    for (int i = 0; i < kThreads * kDraws; ++i)
        Rand::unit();
    const float expected = Rand::unit();

    Rand::reseed();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kDraws; ++i)
                Rand::unit();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Rand::unit(), expected);
}

// A 1e-5 sine keeps the tape in its small-signal range, and the gain is measured over the second
// half, after the filters settle. Drive 50 gives K0 = 0.55 and want ≈ 3.31; drive 100 gives K0 =
// 0.1 and want = 100.
TEST(CompTape, SmallSignalGainAtAgeZeroIsTheSquareOfTheDriveGain)
{
    for (float drive : {0.0f, 50.0f, 100.0f})
    {
        CompTape proto;
        Instance inst(proto, 44100.0f);
        inst.params[0].setVal(drive);
        inst.params[1].setVal(0.0f);
        const size_t n = 44100;
        Stereo in(n);
        for (size_t i = 0; i < n; ++i)
            in.l[i] = in.r[i] = 1e-5f * (float)std::sin(2.0 * M_PI * 100.0 * (double)i / 44100.0);
        const Stereo out = inst.render(in, 64, false);
        const float K0 = 1.0f - 0.9f * drive / 100.0f;
        const float want = 1.0f / (K0 * K0);
        EXPECT_NEAR(rms(out.l, n / 2) / rms(in.l, n / 2), want, want * 0.01f) << drive;
        EXPECT_NEAR(rms(out.r, n / 2) / rms(in.r, n / 2), want, want * 0.01f) << drive;
    }
}

TEST(CompTape, BlockDrawsComeInTheOrderLeftALeftBRightARightB)
{
    // At a very low rate every 64-sample block moves each generator a whole point on.
    CompTape proto;
    Instance inst(proto, 100.0f);
    // Reseeding before the render, and again before redrawing, makes d1 to d4 the exact values the
    // block drew, compared with each generator's p2.
    Rand::reseed();
    inst.render(Stereo(64), 64, false);
    const auto* tape = static_cast<const CompTape*>(inst.fx.get());
    Rand::reseed();
    const float d1 = Rand::unit(), d2 = Rand::unit(), d3 = Rand::unit(), d4 = Rand::unit();
    EXPECT_EQ(tape->ch[0].wowA.p2, d1);
    EXPECT_EQ(tape->ch[0].wowB.p2, d2);
    EXPECT_EQ(tape->ch[1].wowA.p2, d3);
    EXPECT_EQ(tape->ch[1].wowB.p2, d4);
    // A whole point per block leaves the first generator's phase at exactly 0.
    EXPECT_EQ(tape->ch[0].wowA.phase, 0.0f);
}

// One 37-frame first call already lands on the targets: w ≈ 0.1134, so damp = 1 / (1 + 4w) ≈
// 0.688.
TEST(CompTape, FirstBlockRampsTheFilterFromZero)
{
    CompTape proto;
    Instance inst(proto, 44100.0f);
    inst.params[1].setVal(0.0f);
    const auto* tape = static_cast<const CompTape*>(inst.fx.get());
    inst.render(Stereo(37), 37, false);
    const float w = 5000.0f / 44100.0f;
    EXPECT_NEAR(tape->ch[0].cutoff, w, 1e-6f);
    EXPECT_NEAR(tape->ch[0].damp, 1.0f / (1.0f + 4.0f * w), 1e-6f);
    EXPECT_NEAR(tape->ch[1].bandMix, 0.25f, 1e-6f);
}

TEST(CompTape, BaseCutoffIsLimitedToOneAtLowRates)
{
    for (float sr : {2000.0f, 5000.0f, 10000.0f})
    {
        CompTape proto;
        Instance inst(proto, sr);
        inst.params[1].setVal(0.0f);
        inst.render(Stereo(64), 64, false);
        const auto* tape = static_cast<const CompTape*>(inst.fx.get());
        // 5000 / sr is 2.5 at 2 kHz and is held at 1, exactly 1 at 5 kHz, and 0.5 at 10 kHz.
        EXPECT_NEAR(tape->ch[0].cutoff, std::min(5000.0f / sr, 1.0f), 1e-6f) << sr;
    }
}

// Each silent sample halves the distance to A ≈ 3.98: 1, then 2.49, then 3.24 and so on. EXPECT_EQ
// is exact because the test repeats the same float steps.
TEST(Distorter, SilenceMovesBothGainsHalfWayToTheSmallSignalGainEachSample)
{
    Distorter proto;
    Instance inst(proto, 44100.0f);
    const auto* dist = static_cast<const Distorter*>(inst.fx.get());
    const float A = fastDbToAmp(12.0f);
    float want = 1.0f;
    for (int i = 0; i < 5; ++i)
    {
        inst.render(Stereo(1), 1, false);
        want += (A - want) * 0.5f;
        EXPECT_EQ(dist->gain[0], want);
        EXPECT_EQ(dist->gain[1], want);
    }
}

TEST(Distorter, BiasSetsWhichPolarityCompressesHarder)
{
    // Slopes: positive samples kHard = S/(1.05 - |b|), negative kSoft = (1 - 0.6|b|) S for b >= 0
    // (swapped below 0). At Bias 0 that leaves the positive slope S/1.05, just under the negative S.
    struct Row { float bias; bool positiveLouder; };
    // Each row renders +0.5 and -0.5 DC through separate instances at the same bias and compares
    // the settled magnitudes. By the slopes above, bias > 0 puts kHard on positive samples, making
    // them quieter; bias < 0 swaps the roles, making them louder.
    const Row rows[] = {{0.0f, true}, {20.0f, false}, {-20.0f, true}, {100.0f, false}, {-100.0f, true}};
    Distorter proto;
    for (const Row& r : rows)
    {
        Instance pos(proto, 44100.0f), neg(proto, 44100.0f);
        pos.params[1].setVal(r.bias);
        neg.params[1].setVal(r.bias);
        const float up = pos.render(dc(256, 0.5f), 64, false).l.back();
        const float down = -neg.render(dc(256, -0.5f), 64, false).l.back();
        EXPECT_GT(up, 0.0f);
        EXPECT_EQ(up > down, r.positiveLouder) << r.bias << ": " << up << " vs " << down;
    }
}

// Early output must exceed 0.01 while the last sample of one second of constant 0.5 must be under
// 1e-4, so a constant input is blocked.
TEST(ParaDist, DcInputDecaysToZero)
{
    ParaDist proto;
    Instance inst(proto, 44100.0f);
    const Stereo out = inst.render(dc(44100, 0.5f), 64, false);
    EXPECT_GT(peak(out), 0.01f);
    EXPECT_LT(std::fabs(out.l.back()), 1e-4f);
}

TEST(ParaDist, ShortCallsMoveTheCoefficientsPartOfTheWay)
{
    ParaDist proto;
    Instance inst(proto, 44100.0f);
    const auto* fuzz = static_cast<const ParaDist*>(inst.fx.get());
    inst.render(Stereo(441), 441, false); // one call of 10 ms reaches the targets
    const float c0 = fuzz->c0;
    EXPECT_GT(c0, 0.0f);
    inst.params[1].setVal(100.0f);
    inst.render(Stereo(44), 44, false); // a tenth of 10 ms: a tenth of the way
    const float wc = 3000.0f / 44100.0f;
    // wc ≈ 0.0680 gives target ≈ 0.00463 / 0.0273 ≈ 0.169.
    const float target = wc * wc / (0.5f * wc * wc + 0.025f);
    // The coefficient moves linearly, 44 / 441 of the distance from c0 to the target.
    EXPECT_NEAR(fuzz->c0, c0 + (target - c0) * 44.0f / 441.0f, 1e-5f);
}

TEST(ParaDist, PositiveHalfWavesAreFlattenedTwiceAsHard)
{
    // Full drive: ceilings 1/(2P) and 1/P.
    ParaDist proto;
    Instance inst(proto, 44100.0f);
    inst.params[0].setVal(100.0f);
    Stereo in(44100);
    for (size_t i = 0; i < in.size(); ++i)
        in.l[i] = in.r[i] = 2.0f * (float)std::sin(2.0 * M_PI * 824.0 * (double)i / 44100.0);
    const Stereo out = inst.render(in, 64, false);
    float hi = 0.0f, lo = 0.0f;
    for (size_t i = 22050; i < out.size(); ++i)
        hi = std::max(hi, out.l[i]), lo = std::min(lo, out.l[i]);
    // D = 0.0064 and P = 1 / 0.1064 ≈ 9.40, so the ceilings are about 0.0532 for positive and
    // 0.106 for negative half waves; each peak must lie within 10% below its ceiling, measured
    // from sample 22050 on, after settling.
    const float D = (1.0f - 0.92f) * (1.0f - 0.92f);
    const float P = 1.0f / (D + 0.1f);
    EXPECT_LT(hi, 1.0f / (2.0f * P));
    EXPECT_GT(hi, 0.9f / (2.0f * P));
    EXPECT_GT(lo, -1.0f / P);
    EXPECT_LT(lo, -0.9f / P);
}

} // namespace
