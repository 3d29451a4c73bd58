#pragma once
// Vector maths on 32-bit float arrays, most of it over the platform's vector library, and a few
// small numeric helpers. n is an element count, a stride an element step. Any thread; nothing
// here allocates (the dump functions, for debugging only, open a file). A count of zero or less
// touches no element.

#include <cstdint>
#include <vector>

// Index k when exactly one bit of v is set (1 -> 0, 256 -> 8, the lowest int -> 31), else -1.
int log2exact(int v);
// lo when x < lo, else hi when hi < x, else x (a NaN passes through).
float clamp(float x, float lo, float hi);
int clamp(int x, int lo, int hi);

// out[i] = ring[(start + i) mod ringLen], times window[i] when window is set; start may lie anywhere.
void copyFromRing(const float* ring, long long ringLen, long long start, float* out, long long n, const float* window);

// C = alpha·op(A)·op(B) + beta·C, column-major. A negative lda, ldb or ldc stands for aRows, bRows
// and the result's rows. outRows/outCols (when set) receive the result's size; the product is
// computed only when A, B and C are all set.
void matrixMultiply(const float* A, int aRows, int aCols, bool transA, const float* B, int bRows, int bCols,
                    bool transB, float* C, int unused, float alpha, float beta, int* outRows, int* outCols,
                    int lda, int ldb, int ldc);
// Least-squares coefficients of y (n samples) on k <= 8 basis vectors, by the normal equations.
void matrixLeastSquares(const float* y, int n, const float** basis, int k, float* coeffs);

// Debugging files "/tmp/dump_<name>.dat": raw bytes; or a header of 32-bit integers (1, count for
// one vector; 2, row length, row count for a vector of rows) and then the floats.
void dump(const uint8_t* data, int count, const char* name);
void dump(const float* data, int count, const char* name);
void dump(const std::vector<float>& data, const char* name);
void dump(const std::vector<std::vector<float>>& data, const char* name);
// Prints "=== WARNING! Check failed: <what>" when ok is false.
void _check(bool ok, const char* what);
void _bufCheck(float* buf, int n);
bool isDebugBuild();

void vectorCopy(const float* src, float* dst, int n);
void vectorMove(const float* src, float* dst, int n);  // overlapping arrays
void vectorSwap(float* a, float* b, unsigned n, int strideA, int strideB);
void vectorSet(float* x, int stride, int n, float value);
void vectorScale(const float* in, int inStride, float s, float* out, int outStride, int n);
void vectorScale(const float* in, float s, float* out, int n);
void vectorScale(float* x, float s, int n);  // in place
// out = s·a + b
void vectorScaleAdd(const float* a, int aStride, float s, const float* b, int bStride, float* out, int outStride,
                    unsigned n);
void vectorAdd(const float* a, const float* b, float* out, unsigned n);
void vectorAccum(float* dst, const float* src, int n);                // dst += src
void vectorAccumScale(float* dst, float s, const float* src, int n);  // dst += s·src
void vectorMult(const float* a, int aStride, const float* b, int bStride, float* out, int outStride, unsigned n);
void vectorMult(const float* a, const float* b, float* out, unsigned n);
// out = a·b + c
void vectorMultAdd(const float* a, int aStride, const float* b, int bStride, const float* c, int cStride, float* out,
                   int outStride, unsigned n);
void vectorMultAdd(const float* a, const float* b, const float* c, float* out, unsigned n);
float vectorInnerProduct(const float* a, int aStride, const float* b, int bStride, unsigned n);
float vectorInnerProduct(const float* a, const float* b, unsigned n);
// Sum of conj(a)·b over split complex vectors; result[0] real, result[1] imaginary.
void vectorInnerProductC(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* result,
                         unsigned n);
// out[k] = sum over p < filterLen of a[(k + p)·aStride]·f[p·fStride] (a negative fStride with f
// at the filter's end convolves).
void vectorConvolution(const float* a, int aStride, const float* f, int fStride, float* out, int outStride,
                       unsigned n, unsigned filterLen);
float vectorSum(const float* x, unsigned n, int stride);
float vectorSumSquare(const float* x, long long n, int stride);
// Largest (smallest) value and the index of its first occurrence; for n < 2 x[0] and 0, and
// for n < 1 0 and 0 without reading x.
float vectorMax(const float* x, int n, int* index);
float vectorMin(const float* x, int n, int* index);
// The peak refined by a parabola through the maximum and its neighbours.
float vectorMaxParabolic(const float* x, long long n, float* pos);
// Offset of a parabola's vertex from b; peak (when set) its height.
float parabolicPeakPos(float a, float b, float c, float* peak);
float parabolicPeakPos(const float* p, float* peak);  // a = p[-1], b = p[0], c = p[1]
// out[2k] = re[k], out[2k+1] = im[k] for k < n/2.
void vectorSplit2C(const float* re, const float* im, float* out, int n);
void vectorSplit2C(const float* in, float* out, int n);  // re = in, im = in + n/2
// out[k] = in[2k], out[n/2 + k] = in[2k+1] for k < n/2.
void vectorC2Split(const float* in, float* out, int n);
void complexSplitToPairs(const float* split, int n, float* out);  // re = split, im = split + n
void complexSplitToPairs(const float* re, const float* im, int n, float* out);
void complexPairsToSplit(const float* in, int n, float* re, float* im);  // im null: re + n
// out[k] = |in pair k|² for k < n; packed: out[0] = in[0]² alone (no Nyquist).
void vectorComplexAbs2(const float* in, float* out, int n, bool packed);
// out[k] = re[k]² + im[k]² over the halves of n floats; packed: out[0] = re[0]², out[n/2] = the
// packed Nyquist term squared, and the input's Nyquist cell is left at 0.
void vectorAbs2SplitC(float* split, float* out, unsigned n, bool packed);
// out = a·b per bin (conj(a)·b with conj) over split halves of n floats; packed: DC and Nyquist
// multiply as real numbers. out must not share storage with a or b.
void vectorMultSplitC(const float* a, const float* b, float* out, long long n, bool conj, bool packed);
// Sums of consecutive groups of factor values, ceil(n/factor) outputs, the last group partial.
void vectorDownsample(const float* in, float* out, int n, int unused, int factor);
