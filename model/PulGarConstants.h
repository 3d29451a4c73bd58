#pragma once

// Read-only tables of the sound model. The analysis tables live in their own header
// beside this one; this one holds the band layout that every part of the model shares.
namespace PulGarConstants {

constexpr int k_numBands = 80;

// Centre frequencies of the 80 synthesis bands in Hz, 24 Hz to 20 kHz on a warped scale
// (consecutive differences grow by the factor 1.057044).
extern const float k_bandHz[k_numBands];

} // namespace PulGarConstants
