#pragma once

#include <complex>
#include <vector>

#include "model/V2.h"

// Matrix and spectrum maths of the audio analysis. A matrix is a vector of rows, each row a
// vector of floats; R = number of rows, C = length of the first row, every row C long. In the
// analysis rows are time and columns are bands. Axis 0 runs along the row index (down a
// column), axis 1 along the column index (across a row).
//
// All arithmetic is single precision. Nothing here keeps state, locks or touches a file; the
// functions that take or return vectors may allocate, so they belong to the UI thread.

// Random-walk smoothing of weighted observations along one axis: X holds weight x value, W
// the weights; out must already have X's shape. The larger the weights, the less smoothing.
// UI thread.
void matrixWeightedSmoother(const std::vector<std::vector<float>>& X, const std::vector<std::vector<float>>& W,
                            std::vector<std::vector<float>>& out, int axis);

// Fills A and B (R x C each) so that their element-wise product approximates M, A smooth
// across columns, B smooth across rows. Returns the final cost. M is rescaled during the call
// and restored (to float precision) before it returns. M needs a positive total. UI thread.
float matrixSmoothFactorize(std::vector<std::vector<float>>& M, std::vector<std::vector<float>>& A,
                            std::vector<std::vector<float>>& B, float lambda);

// Axis 0: the C column sums; any other axis: the R row sums. UI thread.
std::vector<float> sum(const std::vector<std::vector<float>>& M, int axis);

// Suppresses the low-level floor of the power spectrum P in place and applies the matching
// amplitude gain to S when given (same length as P). Any thread; no allocation.
void spectrumAA(std::vector<float>& P, std::vector<std::complex<float>>* S);

// Knot values of a weighted piecewise-linear fit of y with a knot every step samples:
// (n + step - 1) / step knots for n samples. Needs n >= 1 and step >= 1. UI thread.
std::vector<float> weightedLinearSegments(const std::vector<float>& y, const std::vector<float>& w, int step,
                                          float lambda);

// Makes v rise by at least minStep per entry, in place; the last entry never moves. UI thread.
void monotonize(std::vector<float>& v, float minStep);

// ---- small lookup and reduction utilities ----

// out_k = re_k^2 + im_k^2, out resized to c's size. UI thread.
void vcSquare(const std::vector<std::complex<float>>& c, std::vector<float>& out);
// Unpacks a split spectrum of N floats (real parts, then imaginary parts, the highest real
// value in the first imaginary slot) into N/2 + 1 complex bins. Returns N/2. UI thread.
int splitCToC(const std::vector<float>& s, std::vector<std::complex<float>>& out);
// Every entry multiplied by f. Any thread.
void scale(std::vector<std::vector<float>>& M, float f);
// Sum of the entries, 0 when empty. Any thread.
float sum(const std::vector<float>& v);
// Sum / size. Any thread.
float mean(const std::vector<float>& v);
// Sum of all entries; 0 when M or its first row is empty. Any thread.
float sum(const std::vector<std::vector<float>>& M);
// Sum / (R x C). Any thread.
float mean(const std::vector<std::vector<float>>& M);
// Linear interpolation at x, extrapolating beyond both ends. Needs two entries. Any thread.
float linLookup(const std::vector<float>& v, float x);
// The same without clamping the segment; x must lie in 0..n-1. Any thread.
float linLookupUnsafe(const std::vector<float>& v, float x);
// Row coordinate x, column coordinate y, both interpolated as linLookup. Any thread.
float lookup2D(const std::vector<std::vector<float>>& M, float x, float y);
// lookup2D(M, p.y, p.x). Any thread.
float lookup2D(const std::vector<std::vector<float>>& M, V2 p);
// Bilinear interpolation without clamping. Any thread.
float lookup2dUnsafe(const std::vector<std::vector<float>>& M, float x, float y);
// x limited to lo..hi with a quadratic knee of width 2k around each limit, k = min((hi-lo)/2, knee).
// Any thread.
float softClip(float x, float lo, float hi, float knee);
// Fractional index of v in the ascending table a of n >= 2 entries. Any thread.
float reverseLookup(const float* a, int n, float v);
// Writes v into p[0..n-1]; nothing for n <= 0. Any thread.
void set(float* p, int n, float v);
// n evenly spaced values from a to b; empty for n <= 0, {a} for n = 1. UI thread.
std::vector<float> linspace(float a, float b, int n);
