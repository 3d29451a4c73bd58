/*
 * Fills the synth's constant tables once: smoothed band noise, each oscillator model's partial
 * steps and amplitudes, band frequencies and inverse spacings padded by four entries each side,
 * and per-band step widths and sharpness scales. fillAll runs under one call_once, at module load
 * or earlier through ensureSynthTables; Osc::setup keeps its own flag as well. Readers reach the
 * arrays only through const references bound here.
 */
#include "engine/SynthTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace
{
float s_stepTabs[Osc::kNumModels][Osc::kNumPartials];
float s_ampTabs[Osc::kNumModels][Osc::kNumPartials];
std::complex<float> s_bandNoiseTab[kBandNoiseLength];
float s_bandHzPad[kNumPaddedBands];
float s_invStepHzPad[kNumPaddedBands];
float s_stepHz[PulGarConstants::k_numBands];
float s_tSharpScale[PulGarConstants::k_numBands];

constexpr float kPi = 3.14159265358979f;
// Ratio of successive band spacings (1.057044 rounded): the exact ratio of the band-centre curve
// through 24 Hz and 20000 Hz with a first spacing of 14.415264 Hz.
constexpr double kBandSpacingRatio = 1.0570441310758256;

// Complex Gaussian noise from two 32-bit linear congruential generators with constant seeds.
struct RandnC
{
    // Constant seeds give the same noise table on every run; sI is derived from sR on the first
    // call.
    uint32_t sR = 12345;
    uint32_t sI = 0;
    bool started = false;

    static float gauss(uint32_t s)
    {
        // Rational approximation of the normal quantile of (u + 1) / 2.
        const float u = (float)(int32_t)s * 4.656612873077393e-10f; // 2^-31
        // Odd in u, and 1 - 0.92 u² stays at least 0.08 for u in [-1, 1); u = 0.5 gives 1.014 x
        // 0.5 / 0.77, about 0.658, before kHalfRoot.
        return (1.264f - u * u) * u / (1.0f - 0.92f * u * u) * kHalfRoot;
    }

    std::complex<float> next()
    {
        if (!started)
        {
            sI = sR * 123u - 456u;
            started = true;
        }
        sR = sR * 1664525u + 1013904223u;
        sI = sI * 214013u + 2531011u;
        return {gauss(sR), gauss(sI)};
    }
};

void fillBandNoise()
{
    RandnC gen;
    // Four extra draws, so every output can take five consecutive inputs.
    std::complex<float> g[kBandNoiseLength + 4];
    for (auto& v : g)
        v = gen.next();
    for (int n = 0; n < kBandNoiseLength; ++n)
    {
        float r = 0.0f, i = 0.0f;
        // Output n runs the five taps of k_winFT over g[n .. n + 4], tap j on g[n + 4 - j].
        for (int j = 0; j < 5; ++j)
        {
            r += PulGarConstants::k_winFT[j] * g[n + 4 - j].real();
            i += PulGarConstants::k_winFT[j] * g[n + 4 - j].imag();
        }
        s_bandNoiseTab[n] = {r, i};
    }
}

// Merges three harmonic series that thin out by about 8.3 % per member, in rising order.
void chordMerge(float* steps, float r1, float r2)
{
    const float R[3] = {1.0f, r1, r2};
    float N[3] = {0.0f, 0.0f, 0.0f};
    float v = 0.0f;
    // Each pass takes the smallest next member of the three series; steps holds its gap from the
    // previous merged value.
    for (int e = 0; e < Osc::kNumPartials; ++e)
    {
        int best = 0;
        float bestC = 0.0f, bestVal = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            // Series k's next multiplier grows from its last one N: 0 gives 1, then 2, 3, ... up
            // to 9, then ceil(10.0797) = 11, skipping 10.
            const float c = std::ceil(1.0833f * N[k] + 0.33f);
            const float cand = c * R[k];
            // Series 0 seeds the choice and only a strictly smaller value replaces it, so ties go
            // to the lower series; the first pass picks 1 from series 0, giving steps[0] = 1.
            if (k == 0 || cand < bestVal)
            {
                best = k;
                bestC = c;
                bestVal = cand;
            }
        }
        N[best] = bestC;
        steps[e] = bestVal - v;
        v = bestVal;
        // Past a million the loop stops; the remaining steps keep the 1 that Osc::setup wrote.
        if (bestVal > 1000000.0f)
            break;
    }
}

void fillPadded()
{
    const float* hz = PulGarConstants::k_bandHz;
    // Band k goes to padded index 4 + k, leaving four entries below and four above.
    for (int k = 0; k < 80; ++k)
        s_bandHzPad[4 + k] = hz[k];
    for (int k = 0; k < 79; ++k)
        s_invStepHzPad[4 + k] = 1.0f / (hz[k + 1] - hz[k]);
    // The last band has no band above it, so it reuses the spacing below.
    s_invStepHzPad[4 + 79] = 1.0f / (hz[79] - hz[78]);
    for (int j = 0; j < 4; ++j)
    {
        // Continues down from 24 Hz at the first spacing: j = 0 lands four spacings under 24 Hz.
        s_bandHzPad[j] = 24.0f + (float)(j - 4) / s_invStepHzPad[4];
        s_invStepHzPad[j] = s_invStepHzPad[4];
    }
    const float lastStep = hz[79] - hz[78];
    for (int m = 1; m <= 4; ++m)
    {
        // Indices 84 .. 87 continue up from 20000 Hz at the last spacing.
        s_bandHzPad[83 + m] = 20000.0f + (float)m * lastStep;
        s_invStepHzPad[83 + m] = s_invStepHzPad[83];
    }
}

void fillBandShapes()
{
    const double d = 14.415264;
    const double q = kBandSpacingRatio;
    for (int k = 0; k < 80; ++k)
        s_stepHz[k] = (float)(d * std::pow(q, k) * std::log(q) / (q - 1.0));
    for (int k = 0; k < 79; ++k)
        s_tSharpScale[k] = (float)std::max(1.0, 158.23584 * std::pow(q, -2.0 * k));
    s_tSharpScale[79] = 0.0f;
}

void fillAll()
{
    fillBandNoise();
    Osc::setup();
    fillPadded();
    fillBandShapes();
}

std::once_flag s_tablesOnce;

// Module-load initialisation; readers during static initialisation call ensureSynthTables.
const bool s_tablesAtLoad = (ensureSynthTables(), true);
} // namespace

// Read-only views of the filled arrays; read before the tables are filled, they hold zeros.
const std::complex<float> (&kBandNoiseTab)[kBandNoiseLength] = s_bandNoiseTab;
const float (&kBandHzPad)[kNumPaddedBands] = s_bandHzPad;
const float (&kInvStepHzPad)[kNumPaddedBands] = s_invStepHzPad;
const int s_globalToTrackMap[6] = {0, 8, 9, 10, 11, 14};

void ensureSynthTables()
{
    // Concurrent callers wait until fillAll returns; if it throws, the next call runs it again.
    std::call_once(s_tablesOnce, fillAll);
}

namespace Osc
{
const char* names[kNumModels] = {"Saw",      "Square",     "Pulse1",  "Pulse2",   "Octaves",    "Fibonacci",
                                 "Metallic", "RoundRobin", "DrawBar", "Sevenths", "MajorChord", "MinorChord"};
const float (&stepTabs)[kNumModels][kNumPartials] = s_stepTabs;
const float (&ampTabs)[kNumModels][kNumPartials] = s_ampTabs;

void setup()
{
    // Its own flag, so fillAll and direct callers together fill the oscillator tables once.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // Entry p of a step table is the gap from partial p - 1 to partial p, with
                       // partial 0 at the first step: all ones gives partials at 1, 2, 3, ... each
                       // at amplitude 1.
                       for (int m = 0; m < kNumModels; ++m)
                           for (int p = 0; p < kNumPartials; ++p)
                           {
                               s_stepTabs[m][p] = 1.0f;
                               s_ampTabs[m][p] = 1.0f;
                           }

                       // 1 Square: odd harmonics.
                       for (int p = 1; p < kNumPartials; ++p)
                           s_stepTabs[1][p] = 2.0f;
                       // 2 Pulse1 and 3 Pulse2: harmonic series under a sine-shaped spectrum.
                       for (int p = 0; p < kNumPartials; ++p)
                       {
                           // Pulse1's first amplitude is 1.4 sin(0.27 π), about 1.05; where the
                           // sine turns negative, as at p = 3, so does the amplitude.
                           s_ampTabs[2][p] = 1.4f * std::sin(0.27f * kPi * (float)(p + 1));
                           s_ampTabs[3][p] = 1.4f * std::sin(0.12f * kPi * (float)(p + 1));
                       }
                       // 4 Octaves: doubling up to 8192, then 4096 apart.
                       for (int p = 1; p < kNumPartials; ++p)
                           s_stepTabs[4][p] = std::ldexp(1.0f, std::min(p - 1, 12));
                       // 5 Fibonacci: 1, 2, 3, 5, 8, ... 987, then 1000 for every further partial.
                       {
                           static int fib0 = 1, fib1 = 1, fibP = 0;
                           int prev = fib0, cur = fib1, next = 2;
                           // Steps are gaps between successive Fibonacci numbers, so p = 3 gives 5
                           // - 3 = 2; next is capped at 1000, so after 987 comes a step of 13,
                           // then steps of 0.
                           for (int p = 1; p < kNumPartials; ++p)
                           {
                               prev = cur;
                               cur = next;
                               s_stepTabs[5][p] = (float)(cur - prev);
                               next = std::min(prev + cur, 1000);
                           }
                           fib0 = prev;
                           fib1 = cur;
                           fibP = next;
                           (void)fibP;
                       }
                       // 6 Metallic: inharmonic steps about 1 apart; the amplitude follows the step.
                       for (int p = 1; p < kNumPartials; ++p)
                       {
                           const float fp = (float)p;
                           // fp / (fp + 20) stays under 1, so steps stay between 0.5 and 1.5; p =
                           // 1 gives 1 + 0.5 sin(1) / 21, about 1.020.
                           s_stepTabs[6][p] = 1.0f + 0.5f * std::sin(fp) * fp / (fp + 20.0f);
                           s_ampTabs[6][p] = s_stepTabs[6][p];
                       }
                       // 7 RoundRobin: steps 2, 0.5, 1 repeating.
                       for (int p = 1; p < kNumPartials; ++p)
                           s_stepTabs[7][p] = std::ldexp(1.0f, p - 3 * ((p + 1) / 3));
                       // 8 DrawBar: nine drawbar partials, the rest far above any audible limit.
                       {
                           static const float kBars[9] = {1.0f,       1.99966f,   2.9979f,
                                                          3.9994099f, 5.9962502f, 8.0006199f,
                                                          10.0812f,   11.9921f,   16.0182f};
                           // Gaps between successive bars, so partial p lands on kBars[p],
                           // starting from kBars[0] = 1.
                           for (int p = 1; p < 9; ++p)
                               s_stepTabs[8][p] = kBars[p] - kBars[p - 1];
                           for (int p = 9; p < kNumPartials; ++p)
                               s_stepTabs[8][p] = 1000000.0f;
                       }
                       // 9 Sevenths: stacked fifths of 7 semitones.
                       for (int p = 1; p < kNumPartials; ++p)
                           s_stepTabs[9][p] = std::exp2(std::min(7.0f * (float)p / 12.0f, 50.0f)) -
                                              std::exp2(std::min(7.0f * (float)(p - 1) / 12.0f, 50.0f));
                       // 10 MajorChord and 11 MinorChord.
                       chordMerge(s_stepTabs[10], 1.2599211f, 1.4983071f);
                       chordMerge(s_stepTabs[11], 1.1892071f, 1.4983071f);

                       // Taper the top 16 partials of every model with a smoothstep.
                       for (int m = 0; m < kNumModels; ++m)
                           for (int p = 496; p < kNumPartials; ++p)
                           {
                               // p = 496 gives x = 1/32 and a gain of about 0.997; each later
                               // partial gets less.
                               const float x = ((float)(p - 496) + 0.5f) / 16.0f;
                               s_ampTabs[m][p] *= 1.0f - x * x * (3.0f - 2.0f * x);
                           }
                   });
}
} // namespace Osc

namespace PulGarConstants
{
const float (&k_stepHz)[k_numBands] = s_stepHz;
const float (&k_tSharpScale)[k_numBands] = s_tSharpScale;

// Five taps, symmetric about the middle one, that fillBandNoise runs over the raw noise; being
// constant-initialised, they hold these values even while fillAll runs at module load.
const float k_winFT[5] = {0.032048643f, 0.42987856f, 0.79268819f, 0.42987856f, 0.032048643f};

// One value per band, exactly 1 from band 44 on and 0 at the last band.
const float k_lagScale[k_numBands] = {
    4.87602f, 4.77611f, 4.67275f, 4.56596f, 4.45580f, 4.34234f, 4.22566f, 4.10589f, 3.98319f, 3.85773f,
    3.72974f, 3.59948f, 3.46725f, 3.33338f, 3.19825f, 3.06230f, 2.92600f, 2.78985f, 2.65442f, 2.52031f,
    2.38815f, 2.25861f, 2.13239f, 2.01019f, 1.89273f, 1.78072f, 1.67484f, 1.57574f, 1.48401f, 1.40016f,
    1.32459f, 1.25760f, 1.19930f, 1.14967f, 1.10851f, 1.07539f, 1.04973f, 1.03074f, 1.01748f, 1.00890f,
    1.00388f, 1.00135f, 1.00032f, 1.00004f, 1.00000f, 1.0f,     1.0f,     1.0f,     1.0f,     1.0f,
    1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,
    1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,
    1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     1.0f,     0.0f};

// Only 48 values are listed; the bands after them are zero.
const float k_fSharpBias[k_numBands] = {
    0.687103f, 0.680922f, 0.674418f, 0.667578f, 0.660385f, 0.652824f, 0.644879f, 0.636534f,
    0.627772f, 0.618576f, 0.608929f, 0.598814f, 0.588215f, 0.577114f, 0.565494f, 0.553340f,
    0.540637f, 0.527369f, 0.513523f, 0.499088f, 0.484053f, 0.468411f, 0.452155f, 0.435284f,
    0.417800f, 0.399708f, 0.381019f, 0.361751f, 0.341926f, 0.321579f, 0.300749f, 0.279489f,
    0.257864f, 0.235951f, 0.213847f, 0.191663f, 0.169534f, 0.147618f, 0.126100f, 0.105197f,
    0.085159f, 0.066278f, 0.048889f, 0.033379f, 0.020193f, 0.009838f, 0.002897f, 0.000034f};
} // namespace PulGarConstants
