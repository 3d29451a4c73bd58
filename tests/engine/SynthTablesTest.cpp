// The engine's constant tables: oscillator partials, band noise, padded band tables and the
// engine's per-band tables. Where the construction leaves room for interpretation, the tables
// are frozen by checksums over their bit patterns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/SynthTables.h"

namespace
{
// FNV-1a over the float bit patterns.
uint64_t checksum(const float* v, size_t n)
{
    // The 64-bit FNV-1a offset basis; each float then feeds its four bytes, lowest first, each
    // XORed in and multiplied by the 64-bit FNV prime.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
    {
        // Copying the bytes keeps the exact bit pattern, so +0 and -0 or two NaN payloads hash
        // differently and any one-bit change moves the sum.
        uint32_t bits;
        std::memcpy(&bits, &v[i], 4);
        for (int b = 0; b < 4; ++b)
        {
            // Shifting the value rather than reading memory gives the same byte order on any host
            // endianness.
            h ^= (bits >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Frequency ratio of partial p of model m: the sum of steps 0..p.
double ratio(int m, int p)
{
    // Steps are summed in double; for Saw, whose steps are all 1, partial p gives p + 1, as
    // SawRatiosAndTaper expects.
    double r = 0.0;
    for (int i = 0; i <= p; ++i)
        r += Osc::stepTabs[m][i];
    return r;
}

struct TablesReady : ::testing::Test
{
    // Tables are globals built by ensureSynthTables, so every test here reads them only after this
    // runs.
    void SetUp() override { ensureSynthTables(); }
};
} // namespace

TEST_F(TablesReady, OscillatorNames)
{
    // Other tests index models by this order: 4 Octaves, 5 Fibonacci, 8 DrawBar, 10 and 11 the
    // chords.
    const char* expected[12] = {"Saw",      "Square",     "Pulse1",  "Pulse2",   "Octaves",    "Fibonacci",
                                "Metallic", "RoundRobin", "DrawBar", "Sevenths", "MajorChord", "MinorChord"};
    for (int m = 0; m < 12; ++m)
        EXPECT_STREQ(Osc::names[m], expected[m]);
}

TEST_F(TablesReady, SawRatiosAndTaper)
{
    for (int p = 0; p < 512; ++p)
        EXPECT_DOUBLE_EQ(ratio(0, p), p + 1.0) << p;
    // Only the first 496 amplitudes are flat; the last 16 hold the taper below.
    for (int p = 0; p < 496; ++p)
        EXPECT_EQ(Osc::ampTabs[0][p], 1.0f);
    // The taper falls from just under 1 to just above 0; models 2, 3 and 6 are skipped because
    // their amplitudes follow their own rule.
    const float taper[16] = {0.99713135f, 0.97528076f, 0.93438721f, 0.87738037f, 0.80718994f, 0.72674561f,
                             0.63897705f, 0.54681396f, 0.45318604f, 0.36102295f, 0.27325439f, 0.19281006f,
                             0.12261963f, 0.06561279f, 0.02471924f, 0.00286865f};
    for (int m = 0; m < 12; ++m)
        for (int i = 0; i < 16; ++i)
        {
            if (m != 2 && m != 3 && m != 6)
            {
                EXPECT_NEAR(Osc::ampTabs[m][496 + i], taper[i], 1e-7f) << m << " " << i;
            }
        }
}

TEST_F(TablesReady, PartialRatioGoldens)
{
    // A tolerance of 0 makes EXPECT_NEAR demand exact equality.
    struct Case
    {
        int model, partial;
        double ratio;
        double tol;
    } cases[] = {
        {1, 0, 1, 0},
        {1, 1, 3, 0},
        {1, 2, 5, 0},
        {1, 511, 1023, 0},
        {4, 0, 1, 0},
        {4, 1, 2, 0},
        {4, 12, 4096, 0},
        {4, 13, 8192, 0},
        {4, 14, 12288, 0},
        {5, 0, 1, 0},
        {5, 3, 5, 0},
        {5, 13, 610, 0},
        {5, 14, 987, 0},
        {5, 15, 1000, 0},
        {5, 16, 1000, 0},
        {5, 511, 1000, 0},
        {7, 0, 1, 0},
        {7, 1, 3, 0},
        {7, 2, 3.5, 0},
        {7, 3, 4.5, 0},
        {7, 4, 6.5, 0},
        {7, 5, 7, 0},
        {7, 6, 8, 0},
        {7, 7, 10, 0},
        {7, 8, 10.5, 0},
        {8, 1, 1.99966, 1e-5},
        {8, 8, 16.0182, 1e-4},
        {8, 9, 1000016.0182, 0.1},
        {9, 1, 1.4983071, 1e-5},
        {9, 12, 128, 1e-3},
        {10, 3, 2, 1e-6},
        {10, 4, 2.5198422, 1e-5},
        {10, 5, 2.9966142, 1e-5},
        {10, 6, 3, 1e-5},
        {11, 1, 1.1892071, 1e-6},
        {11, 4, 2.3784142, 1e-5},
        {11, 10, 4.7568283, 1e-5},
        {11, 11, 5, 1e-5},
        {2, 100, 101, 0},
        {3, 7, 8, 0},
    };
    // Fibonacci: partial 14 is 987, step 15 is 13, so partial 15 reaches 1000 and zero steps keep
    // it there up to 511. Octaves: 4096, 8192, then 12288, a step of 4096 rather than a doubling.
    for (const Case& c : cases)
        EXPECT_NEAR(ratio(c.model, c.partial), c.ratio, c.tol)
            << "model " << c.model << " partial " << c.partial;
    EXPECT_EQ(Osc::stepTabs[5][15], 13.0f);
    EXPECT_EQ(Osc::stepTabs[5][16], 0.0f);
    // This step puts DrawBar's partial 9 about a million times higher than partial 8.
    EXPECT_EQ(Osc::stepTabs[8][9], 1000000.0f);
}

TEST_F(TablesReady, ChordSteps)
{
    // Steps 0 to 3 sum to 1 + 0.2599211 + 0.238386 + 0.5016929 = 2.0, the ratio expected for
    // partial 3 of model 10.
    EXPECT_FLOAT_EQ(Osc::stepTabs[10][0], 1.0f);
    EXPECT_NEAR(Osc::stepTabs[10][1], 0.2599211f, 1e-6f);
    EXPECT_NEAR(Osc::stepTabs[10][2], 0.238386f, 1e-6f);
    EXPECT_NEAR(Osc::stepTabs[10][3], 0.5016929f, 1e-6f);
    // The merge stops just after the first value above 1000000; later steps stay 1.
    for (int m : {10, 11})
    {
        // stop is the first partial whose running ratio passes 1000000; every step before it must
        // be positive.
        int stop = -1;
        double r = 0.0;
        for (int p = 0; p < 512; ++p)
        {
            r += Osc::stepTabs[m][p];
            if (r > 1000000.0 && stop < 0)
                stop = p;
            if (stop < 0)
            {
                EXPECT_GT(Osc::stepTabs[m][p], 0.0f) << m << " " << p;
            }
        }
        // The merge must end somewhere between partials 400 and 450.
        ASSERT_GT(stop, 400);
        ASSERT_LT(stop, 450);
        for (int p = stop + 1; p < 512; ++p)
            EXPECT_EQ(Osc::stepTabs[m][p], 1.0f);
    }
}

TEST_F(TablesReady, AmplitudeGoldens)
{
    EXPECT_NEAR(Osc::ampTabs[2][0], 1.0501555f, 2e-7f);
    EXPECT_NEAR(Osc::ampTabs[3][0], 0.51537436f, 2e-7f);
    EXPECT_EQ(Osc::ampTabs[6][0], 1.0f);
    // From partial 1 on, Metallic's amplitude equals its step.
    for (int p = 1; p < 496; ++p)
        EXPECT_EQ(Osc::ampTabs[6][p], Osc::stepTabs[6][p]);
    EXPECT_NEAR(Osc::stepTabs[6][1], 1.0f + 0.5f * std::sin(1.0f) / 21.0f, 1e-7f);
    // Saw's last amplitude is the last taper value.
    EXPECT_NEAR(Osc::ampTabs[0][511], 0.00286865f, 1e-8f);
}

TEST_F(TablesReady, PaddedBandTables)
{
    // Four padding entries sit before the 80 bands (index 4 is 24 Hz) and four after (index 83 is
    // 20000 Hz), 88 in all.
    EXPECT_EQ(kBandHzPad[4], 24.0f);
    EXPECT_EQ(kBandHzPad[83], 20000.0f);
    // Lower pads step down by 14.415264 Hz each: 24 - 14.415264 = 9.584736, lower[3], and the next
    // ones go negative.
    const float lower[4] = {-33.661057f, -19.245792f, -4.8305283f, 9.5847359f};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(kBandHzPad[j], lower[j], 2e-5f);
        EXPECT_EQ(kInvStepHzPad[j], kInvStepHzPad[4]);
    }
    // Upper pads continue with the spacing of the last two bands.
    const float last = PulGarConstants::k_bandHz[79] - PulGarConstants::k_bandHz[78];
    for (int m = 1; m <= 4; ++m)
    {
        EXPECT_FLOAT_EQ(kBandHzPad[83 + m], 20000.0f + (float)m * last);
        EXPECT_EQ(kInvStepHzPad[83 + m], kInvStepHzPad[83]);
    }
    EXPECT_FLOAT_EQ(kInvStepHzPad[4], 1.0f / 14.415264f);
    EXPECT_FLOAT_EQ(kInvStepHzPad[83], 1.0f / last);
    // The padded frequencies must rise strictly across all 88 entries.
    for (int j = 0; j + 1 < 88; ++j)
        EXPECT_LT(kBandHzPad[j], kBandHzPad[j + 1]);
}

TEST_F(TablesReady, BandShapeTables)
{
    using namespace PulGarConstants;
    EXPECT_NEAR(k_stepHz[0], 14.019107f, 1e-4f);
    EXPECT_NEAR(k_stepHz[79], 1122.2168f, 1e-2f);
    EXPECT_NEAR(k_tSharpScale[0], 158.23584f, 1e-4f);
    EXPECT_NEAR(k_tSharpScale[1], 141.61806f, 1e-3f);
    EXPECT_NEAR(k_tSharpScale[2], 126.74545f, 1e-3f);
    EXPECT_NEAR(k_tSharpScale[45], 1.0738017f, 1e-4f);
    // Sharpness scale is 1 from band 46 through 78 and 0 on the last band; the lag scale below
    // follows the same pattern from band 44.
    EXPECT_EQ(k_tSharpScale[46], 1.0f);
    EXPECT_EQ(k_tSharpScale[78], 1.0f);
    EXPECT_EQ(k_tSharpScale[79], 0.0f);
    EXPECT_EQ(k_lagScale[0], 4.87602f);
    EXPECT_EQ(k_lagScale[44], 1.0f);
    EXPECT_EQ(k_lagScale[78], 1.0f);
    EXPECT_EQ(k_lagScale[79], 0.0f);
    // The sharpness bias is nonzero up to band 47 and zero from 48.
    EXPECT_EQ(k_fSharpBias[47], 0.000034f);
    EXPECT_EQ(k_fSharpBias[48], 0.0f);
    float sum = 0.0f;
    for (float w : k_winFT)
        sum += w;
    EXPECT_NEAR(sum, 1.7165426f, 1e-6f);
    EXPECT_EQ(s_globalToTrackMap[0], 0);
    EXPECT_EQ(s_globalToTrackMap[5], 14);
    EXPECT_EQ(kHalfRoot, 0.70710677f);
}

TEST_F(TablesReady, BandNoiseHasUnitPowerAndNoBias)
{
    // Sums are kept in double over the 2048 entries; mean real and imaginary parts must lie within
    // 0.1 of zero and mean power within 0.15 of 1.
    double re = 0, im = 0, pow = 0;
    for (const auto& v : kBandNoiseTab)
    {
        re += v.real();
        im += v.imag();
        pow += std::norm(v);
    }
    EXPECT_NEAR(re / 2048, 0.0, 0.1);
    EXPECT_NEAR(im / 2048, 0.0, 0.1);
    EXPECT_NEAR(pow / 2048, 1.0, 0.15);
}

// The generator is seeded with constants: the table is the same in every run and on every
// machine. These sums freeze the tables as built (noise: first draw seeds the imaginary state
// from the real one before either advances; Fibonacci: running pair 1, 1 with next value 2).
TEST_F(TablesReady, FrozenChecksums)
{
    // The noise table is hashed as 4096 floats, two per entry.
    EXPECT_EQ(checksum(reinterpret_cast<const float*>(kBandNoiseTab), 4096), 14717289770869826381ull);
    // All twelve models' 512 steps are hashed as one block, so a change in any model or partial
    // alters the sum.
    EXPECT_EQ(checksum(&Osc::stepTabs[0][0], 12 * 512), 17157705722606756707ull);
    EXPECT_EQ(checksum(&Osc::ampTabs[0][0], 12 * 512), 5151971775558443015ull);
    EXPECT_EQ(checksum(kBandHzPad, 88), 15971523523708195328ull);
    EXPECT_EQ(checksum(kInvStepHzPad, 88), 5642106909114514037ull);
    EXPECT_EQ(checksum(PulGarConstants::k_stepHz, 80), 1541642963871928639ull);
    EXPECT_EQ(checksum(PulGarConstants::k_tSharpScale, 80), 3307435285517177254ull);
}
