#pragma once
// Small numeric helpers that live beside the overlap-add synthesiser. The engine's render path
// does not call them; they serve tools and tests. Any thread; none allocates except
// weightedSmooth, which returns a new vector.

#include <vector>

struct AddSynthHelper
{
    // ring[(start + j) mod length] += source[j] x window[j] (source[j] without a window), j < n.
    static void ringBufAdd(float* ring, int length, int start, const float* source, int n,
                           const float* window);
    // The guard-bin fold of AddSynth::processFrame for a real and an imaginary pointer at bin 0,
    // each with four guard bins below it.
    static void wrapFFT(float* re, float* im);
    // The same fold for one buffer of N floats (real half then imaginary half) whose imaginary guard
    // bins are the real half's last four values; buffer must have four guard floats before it.
    static void wrapFFTbuffer(float* buffer, int N);
};

// destination[i] = source[i] + offset floats, i < n.
void movePointers(float* const* source, float** destination, int offset, int n);
// out[i] = sum over j <= i of ((0.25 x[j] + 0.75) x[j] + 1).
void accumulateOctaves(const float* x, int n, float* out);
// Catmull-Rom interpolation at ascending queries; no bounds checks.
void sortedInterpolateUnsafe(const float* knotX, const float* knotY, const float* queries, float* out, int n);
// The same for the queries first + i x step; returns the query after the last.
float sortedInterpolateUnsafe(const float* knotX, const float* knotY, float first, float step, float* out,
                              int n);
// Copies up to and including a NUL, at most n bytes; returns the bytes before the NUL (n when none).
int safeStringCopyN(char* destination, const char* source, int n);
// Two-pass weighted smoothing of a (n >= 1) with weights b.
std::vector<float> weightedSmooth(const std::vector<float>& a, const std::vector<float>& b);
// x[i] = x[i]^2.
void squareInplace(float* x, int n);
// Keeps 80 band features at least 0.1 apart within 0..79 and the 81st non-negative.
void regularizeFeats(float* f);
