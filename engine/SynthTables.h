#pragma once
// Constant tables of the engine module: the partial tables of the twelve oscillator models, the
// smoothed complex noise that voices take their band noise from, the band centres and reciprocal
// band spacings padded with guard bands, the global-to-track Param map, and the engine's own
// per-band sound-model tables.
//
// The tables are computed once per process (at module load, and at the latest by the first
// ensureSynthTables call) and are read-only afterwards, so every engine on every thread reads
// them without locking. Code that may run during static initialisation calls ensureSynthTables
// before reading them.

#include <complex>

#include "model/PulGarConstants.h"

namespace Osc
{
constexpr int kNumModels = 12;
constexpr int kNumPartials = 512;

// Value names of the Oscillator Param; index = model.
extern const char* names[kNumModels];
// Per model and partial p: the step from the frequency ratio of partial p-1 to that of partial p
// (step 0 is the ratio of partial 0); the ratio of partial p is the sum of steps 0..p.
extern const float (&stepTabs)[kNumModels][kNumPartials];
// Per model and partial: relative amplitude.
extern const float (&ampTabs)[kNumModels][kNumPartials];

// Fills stepTabs and ampTabs. Runs once; later calls do nothing. Any thread.
void setup();
} // namespace Osc

constexpr int kBandNoiseLength = 2048;
constexpr int kNumPaddedBands = 88; // 4 guard bands, the 80 bands, 4 guard bands

// Smoothed complex Gaussian noise of unit variance; the same in every run and on every machine.
extern const std::complex<float> (&kBandNoiseTab)[kBandNoiseLength];
// Band centres in Hz with 4 guard bands on either side.
extern const float (&kBandHzPad)[kNumPaddedBands];
// 1 / (spacing in Hz from a band to the next), padded the same way.
extern const float (&kInvStepHzPad)[kNumPaddedBands];

constexpr float kHalfRoot = 0.70710677f; // sqrt(0.5)

// For global Param 160 + g, the index within a track group of the Param it offsets
// (Amp, Timescale, Frequency, Contrast, Transform, Density).
extern const int s_globalToTrackMap[6];

// The engine's per-band tables beside the sound model's band centres.
namespace PulGarConstants
{
// Band width in Hz: the slope of the band-centre curve at each band.
extern const float (&k_stepHz)[k_numBands];
// Smoothing kernel of the band-noise table.
extern const float k_winFT[5];
extern const float k_lagScale[k_numBands];
extern const float (&k_tSharpScale)[k_numBands];
extern const float k_fSharpBias[k_numBands];
} // namespace PulGarConstants

// Computes every table above once per process; cheap after the first call. Any thread.
void ensureSynthTables();
