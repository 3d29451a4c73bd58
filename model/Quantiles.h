#pragma once

#include <vector>

// Conversions between energy histograms and quantile positions. A line of nq non-decreasing
// positions splits a profile into nq - 1 parts of equal energy.

// Writes nq quantile positions of the n-bin histogram into q and returns the energy per
// quantile step used (step 0 means total / (nq - 1)). q[nq - 1] is always n. A histogram of
// zero total has no defined inner quantiles. Any thread, no allocation.
float histogramToQuantiles(const float* hist, int n, float* q, int nq, float step);

// Writes nbins values into out: bin i receives scale times the number of quantile steps of
// q that fall between x0 + i*binWidth and x0 + (i+1)*binWidth. Returns scale. The last
// argument is not read. With fewer than two positions every bin is 0. Any thread, no allocation.
float quantilesToHistogram(const float* q, int nq, float* out, int nbins, float scale, float x0,
                           float binWidth, float reserved);

// The two-dimensional quantile grid of two R x C energy matrices (rows = time, columns =
// bands in the analysis). Y and X are pre-sized NQ1 x NQ2: Y[k][l] is a position along the
// rows (0..R), X[k][l] one along the columns (0..C). UI thread (allocates).
void getQuantiles2d(const std::vector<std::vector<float>>& A, const std::vector<std::vector<float>>& B,
                    std::vector<std::vector<float>>& Y, std::vector<std::vector<float>>& X);

// A new C x R matrix with result[c][r] = M[r][c]; C is the length of M's first row.
// An empty M gives an empty result. Any thread (allocates).
std::vector<std::vector<float>> matrixTranspose(const std::vector<std::vector<float>>& M);
