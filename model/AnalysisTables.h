#pragma once

#include <complex>
#include <vector>

#include "model/PulGarConstants.h"

// Read-only tables of the audio analysis: the analysis window and, per band, the FFT-bin
// weights, the band-pass over the frame sequence and the power-spectrum weights. Each of the
// three per-band tables is the bands' entries back to back in band order; the matching
// _sizes table gives each band's share. The window and the sizes are fixed data; the
// per-band filters are computed once when the module loads (any thread may read them after).
namespace PulGarConstants {

// Analysis window of the 256-sample frames: symmetric about 128, w[0] = 0, sum 2.
extern const float k_winAna[256];

// Per band: the first FFT bin (stored as a float, used truncated), then 3 (bands 0..8) or
// 4 weights of consecutive bins from it. 391 floats.
extern const int k_binFilts_sizes[k_numBands];
extern const std::vector<float> k_binFilts;

// Per band: taps h_0..h_{s-1} of half of a complex band-pass over the frame sequence (h_0
// real, magnitudes falling); the whole filter is h_{s-1}..h_1, conj(h_0), conj(h_1)..conj(h_{s-1}).
// 601 taps.
extern const int k_subFilts_sizes[k_numBands];
extern const std::vector<std::complex<float>> k_subFilts;

// Per band 50..79 (none below): the first power-spectrum bin (as a float, used truncated),
// the coefficient of the band-pass energy, then weights of consecutive power bins. 563 floats.
extern const int k_nrgFilts_sizes[k_numBands];
extern const std::vector<float> k_nrgFilts;

} // namespace PulGarConstants
