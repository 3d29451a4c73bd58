/*
 * Implements the vector helpers partly as plain loops and partly by passing arguments through to
 * accel:: routines, whose argument order (pointer, then stride, count last) differs from these
 * wrappers'. Where an int or long long count is converted to an unsigned count, it is first
 * checked to be positive. Complex data comes in two layouts, interleaved pairs and split halves.
 * In the packed split form, the imaginary slot of bin 0 carries the Nyquist value. The dump
 * functions write host-byte-order files for offline inspection.
 */
#include "foundation/VectorMath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/accelerate/VectorOps.h"

int log2exact(int v)
{
    // The cast turns the lowest int into 0x80000000, a single bit, so it maps to 31. u & (u - 1)
    // clears the lowest set bit, leaving zero only for a power of two.
    uint32_t u = (uint32_t)v;
    if (u == 0 || (u & (u - 1)) != 0)
        return -1;
    return __builtin_ctz(u);
}

float clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (hi < x ? hi : x);
}

int clamp(int x, int lo, int hi)
{
    return x < lo ? lo : (hi < x ? hi : x);
}

void copyFromRing(const float* ring, long long ringLen, long long start, float* out, long long n, const float* window)
{
    if (n < 1 || ringLen < 1)
        return;
    // % keeps the sign of start, so a negative remainder is moved up: ringLen 8, start -3 gives s
    // = 5.
    long long s = start % ringLen;
    if (s < 0)
        s += ringLen;
    long long done = 0;
    while (done < n)
    {
        // Each run goes to the ring's end or to n, then wraps to 0; n may exceed ringLen and wrap
        // several times. window is indexed by output position, not by ring position.
        long long run = std::min(n - done, ringLen - s);
        for (long long i = 0; i < run; ++i)
            out[done + i] = window ? ring[s + i] * window[done + i] : ring[s + i];
        done += run;
        s = 0;
    }
}

void matrixMultiply(const float* A, int aRows, int aCols, bool transA, const float* B, int bRows, int bCols,
                    bool transB, float* C, int, float alpha, float beta, int* outRows, int* outCols, int lda,
                    int ldb, int ldc)
{
    // op(A) is m×k and op(B) is k×n. For example, A stored 3×2 with transA gives m = 2 and k = 3,
    // and B stored 3×4 gives n = 4, for a 2×4 result.
    int m = transA ? aCols : aRows;
    int k = transA ? aRows : aCols;
    int n = transB ? bRows : bCols;
    if (lda < 0)
        lda = aRows;
    if (ldb < 0)
        ldb = bRows;
    if (ldc < 0)
        ldc = m;
    if (outRows)
        *outRows = m;
    if (outCols)
        *outCols = n;
    if (A && B && C)
        accel::sgemm(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void matrixLeastSquares(const float* y, int n, const float** basis, int k, float* coeffs)
{
    constexpr int kMaxBasis = 8;
    // Only min(k, 8) coefficients are written; a k below 1 leaves coeffs untouched.
    k = std::min(k, kMaxBasis);
    if (k < 1)
        return;
    float g[kMaxBasis][kMaxBasis];
    float inv[kMaxBasis][kMaxBasis] = {};
    float b[kMaxBasis];
    unsigned count = n > 0 ? (unsigned)n : 0u;
    for (int i = 0; i < k; ++i)
    {
        for (int j = 0; j <= i; ++j)
            g[i][j] = g[j][i] = vectorInnerProduct(basis[i], basis[j], count);
        b[i] = vectorInnerProduct(basis[i], y, count);
        inv[i][i] = 1.f;
    }
    // Gauss-Jordan without pivoting: the Gram matrix of independent vectors is positive definite.
    for (int p = 0; p < k; ++p)
    {
        // Each pivot row is divided by its pivot, and that column is cleared from every other row.
        // The same row operations applied to inv turn it into the inverse of g.
        float piv = g[p][p];
        for (int c = 0; c < k; ++c)
        {
            g[p][c] /= piv;
            inv[p][c] /= piv;
        }
        for (int r = 0; r < k; ++r)
        {
            if (r == p)
                continue;
            float f = g[r][p];
            for (int c = 0; c < k; ++c)
            {
                g[r][c] -= f * g[p][c];
                inv[r][c] -= f * inv[p][c];
            }
        }
    }
    for (int i = 0; i < k; ++i)
    {
        float sum = 0.f;
        // Reading inv[j][i] uses the transpose, which equals the inverse because the inverse of a
        // symmetric matrix is symmetric.
        for (int j = 0; j < k; ++j)
            sum += inv[j][i] * b[j];
        coeffs[i] = sum;
    }
}

namespace
{
FILE* openDump(const char* name)
{
    char path[512];
    // A null name yields "/tmp/dump_.dat", and a long name is cut to fit 512 bytes. "wb" replaces
    // an earlier dump of the same name.
    std::snprintf(path, sizeof(path), "/tmp/dump_%s.dat", name ? name : "");
    return std::fopen(path, "wb");
}

void writeInts(FILE* f, std::initializer_list<int32_t> values)
{
    // Each value is written as 4 raw bytes in the machine's byte order.
    for (int32_t v : values)
        std::fwrite(&v, 4, 1, f);
}
} // namespace

void dump(const uint8_t* data, int count, const char* name)
{
    FILE* f = openDump(name);
    if (!f)
        return;
    // Raw bytes with no header; null data or a count of zero or less leaves an empty file.
    if (data && count > 0)
        std::fwrite(data, 1, (size_t)count, f);
    std::fclose(f);
}

void dump(const float* data, int count, const char* name)
{
    FILE* f = openDump(name);
    if (!f)
        return;
    // Null data becomes a zero count, so the header reads 1, 0 and no floats follow.
    count = data ? std::max(count, 0) : 0;
    writeInts(f, {1, count});
    std::fwrite(data, 4, (size_t)count, f);
    std::fclose(f);
}

void dump(const std::vector<float>& data, const char* name)
{
    dump(data.data(), (int)data.size(), name);
}

void dump(const std::vector<std::vector<float>>& data, const char* name)
{
    FILE* f = openDump(name);
    if (!f)
        return;
    int len = data.empty() ? 0 : (int)data[0].size();
    writeInts(f, {2, len, (int32_t)data.size()});
    // Every row is written with the first row's length; shorter rows are padded with zeros
    // rather than read past their end.
    const float zero = 0.f;
    for (const std::vector<float>& row : data)
    {
        // Rows longer than the first are cut to its length.
        int have = std::min(len, (int)row.size());
        std::fwrite(row.data(), 4, (size_t)have, f);
        for (int i = have; i < len; ++i)
            std::fwrite(&zero, 4, 1, f);
    }
    std::fclose(f);
}

void _check(bool ok, const char* what)
{
    if (!ok)
        std::printf("=== WARNING! Check failed: %s\n", what ? what : "");
}

void _bufCheck(float*, int)
{
}

bool isDebugBuild()
{
    return false;
}

void vectorCopy(const float* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}

void vectorMove(const float* src, float* dst, int n)
{
    if (n > 0)
        std::memmove(dst, src, (size_t)n * sizeof(float));
}

void vectorSwap(float* a, float* b, unsigned n, int strideA, int strideB)
{
    accel::vswap(a, strideA, b, strideB, n);
}

void vectorSet(float* x, int stride, int n, float value)
{
    // The index is formed in long, and a negative stride walks backwards from x.
    for (int i = 0; i < n; ++i)
        x[(long)i * stride] = value;
}

void vectorScale(const float* in, int inStride, float s, float* out, int outStride, int n)
{
    if (n > 0)
        accel::vsmul(in, inStride, s, out, outStride, (unsigned long)n);
}

void vectorScale(const float* in, float s, float* out, int n)
{
    if (n > 0)
        accel::vsmul(in, 1, s, out, 1, (unsigned long)n);
}

void vectorScale(float* x, float s, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] *= s;
}

void vectorScaleAdd(const float* a, int aStride, float s, const float* b, int bStride, float* out, int outStride,
                    unsigned n)
{
    // Follows accel::vsma's order, out = a·s + b; vectorAdd below is the case s = 1.
    accel::vsma(a, aStride, s, b, bStride, out, outStride, n);
}

void vectorAdd(const float* a, const float* b, float* out, unsigned n)
{
    accel::vsma(a, 1, 1.f, b, 1, out, 1, n);
}

void vectorAccum(float* dst, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

void vectorAccumScale(float* dst, float s, const float* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += s * src[i];
}

void vectorMult(const float* a, int aStride, const float* b, int bStride, float* out, int outStride, unsigned n)
{
    accel::vmul(a, aStride, b, bStride, out, outStride, n);
}

void vectorMult(const float* a, const float* b, float* out, unsigned n)
{
    accel::vmul(a, 1, b, 1, out, 1, n);
}

void vectorMultAdd(const float* a, int aStride, const float* b, int bStride, const float* c, int cStride, float* out,
                   int outStride, unsigned n)
{
    accel::vma(a, aStride, b, bStride, c, cStride, out, outStride, n);
}

void vectorMultAdd(const float* a, const float* b, const float* c, float* out, unsigned n)
{
    accel::vma(a, 1, b, 1, c, 1, out, 1, n);
}

float vectorInnerProduct(const float* a, int aStride, const float* b, int bStride, unsigned n)
{
    return accel::dotpr(a, aStride, b, bStride, n);
}

float vectorInnerProduct(const float* a, const float* b, unsigned n)
{
    return accel::dotpr(a, 1, b, 1, n);
}

void vectorInnerProductC(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* result,
                         unsigned n)
{
    accel::zidotpr(aRe, aIm, bRe, bIm, result, n);
}

void vectorConvolution(const float* a, int aStride, const float* f, int fStride, float* out, int outStride,
                       unsigned n, unsigned filterLen)
{
    accel::conv(a, aStride, f, fStride, out, outStride, n, filterLen);
}

float vectorSum(const float* x, unsigned n, int stride)
{
    return accel::sve(x, stride, n);
}

float vectorSumSquare(const float* x, long long n, int stride)
{
    return n > 0 ? accel::svesq(x, stride, (unsigned long)n) : 0.f;
}

float vectorMax(const float* x, int n, int* index)
{
    int best = 0;
    float value = n > 0 ? x[0] : 0.f;
    for (int i = 1; i < n; ++i)
        if (x[i] > value)
        {
            value = x[i];
            best = i;
        }
    if (index)
        *index = best;
    return value;
}

float vectorMin(const float* x, int n, int* index)
{
    int best = 0;
    float value = n > 0 ? x[0] : 0.f;
    for (int i = 1; i < n; ++i)
        if (x[i] < value)
        {
            value = x[i];
            best = i;
        }
    if (index)
        *index = best;
    return value;
}

float parabolicPeakPos(float a, float b, float c, float* peak)
{
    // d = (a − c) / (2(a − 2b + c)). The tiny term keeps a flat triple from dividing by zero,
    // giving d = 0. Example: a = 0, b = 2, c = 1 gives d = −0.5 / −3 ≈ 0.167, toward the larger
    // neighbour, and peak ≈ 2.042.
    float d = 0.5f * (a - c) / (a - 2.f * b + c + 1e-20f);
    if (peak)
        *peak = b - 0.25f * (a - c) * d;
    return d;
}

float parabolicPeakPos(const float* p, float* peak)
{
    return parabolicPeakPos(p[-1], p[0], p[1], peak);
}

float vectorMaxParabolic(const float* x, long long n, float* pos)
{
    if (n < 2)
    {
        if (pos)
            *pos = 0.f;
        return n > 0 ? x[0] : 0.f;
    }
    long long best = 0;
    // Strict > keeps the first of equal maxima.
    for (long long i = 1; i < n; ++i)
        if (x[i] > x[best])
            best = i;
    float value = x[best];
    float position = (float)best;
    // A maximum at either end lacks a neighbour and keeps its integer position and sample value.
    // An interior maximum is shifted by the vertex offset.
    if (best > 0 && best < n - 1)
    {
        float d = parabolicPeakPos(x[best - 1], x[best], x[best + 1], nullptr);
        value = x[best] - 0.25f * (x[best - 1] - x[best + 1]) * d;
        position = (float)best + d;
    }
    if (pos)
        *pos = position;
    return value;
}

void vectorSplit2C(const float* re, const float* im, float* out, int n)
{
    // n counts floats, so n/2 pairs are written and an odd last float is ignored.
    for (int k = 0; k < n / 2; ++k)
    {
        out[2 * k] = re[k];
        out[2 * k + 1] = im[k];
    }
}

void vectorSplit2C(const float* in, float* out, int n)
{
    vectorSplit2C(in, in + n / 2, out, n);
}

void vectorC2Split(const float* in, float* out, int n)
{
    for (int k = 0; k < n / 2; ++k)
    {
        out[k] = in[2 * k];
        out[n / 2 + k] = in[2 * k + 1];
    }
}

void complexSplitToPairs(const float* split, int n, float* out)
{
    // Here n counts complex values, so the imaginary half starts at split + n, unlike
    // vectorSplit2C.
    if (n > 0)
        accel::ztoc(split, split + n, out, (unsigned long)n);
}

void complexSplitToPairs(const float* re, const float* im, int n, float* out)
{
    if (n > 0)
        accel::ztoc(re, im, out, (unsigned long)n);
}

void complexPairsToSplit(const float* in, int n, float* re, float* im)
{
    // With im null, re must hold 2n floats: the real parts first, then the imaginary parts from re
    // + n.
    if (n > 0)
        accel::ctoz(in, re, im ? im : re + n, (unsigned long)n);
}

void vectorComplexAbs2(const float* in, float* out, int n, bool packed)
{
    for (int k = 0; k < n; ++k)
        out[k] = in[2 * k] * in[2 * k] + in[2 * k + 1] * in[2 * k + 1];
    // In the packed layout in[1] does not belong to bin 0, so bin 0 is recomputed from its real
    // part alone.
    if (packed && n > 0)
        out[0] = in[0] * in[0];
}

void vectorAbs2SplitC(float* split, float* out, unsigned n, bool packed)
{
    unsigned half = n / 2;
    if (half == 0)
        return;
    float* re = split;
    float* im = split + half;
    // The Nyquist value is read before im[0] is cleared, so that zvmags yields re[0]² for DC. With
    // packed, out needs n/2 + 1 cells.
    float nyquist = im[0];
    if (packed)
        im[0] = 0.f;
    accel::zvmags(re, im, out, half);
    if (packed)
        out[half] = nyquist * nyquist;
}

void vectorMultSplitC(const float* a, const float* b, float* out, long long n, bool conj, bool packed)
{
    long long half = n / 2;
    if (half < 1)
        return;
    accel::zvmul(a, a + half, b, b + half, out, out + half, (unsigned long)half, conj);
    // zvmul treated DC and Nyquist as one complex number; they are recomputed as two real
    // products. These reads of a and b come after out is written, which is why out may not share
    // their storage.
    if (packed)
    {
        out[0] = a[0] * b[0];
        out[half] = a[half] * b[half];
    }
}

void vectorDownsample(const float* in, float* out, int n, int, int factor)
{
    if (n < 1)
        return;
    // A factor below 1 is taken as 1, which copies in to out.
    if (factor < 1)
        factor = 1;
    // Using n - 1 keeps the final group between 1 and factor values, never empty. With n = 10 and
    // factor 4, full = 2 and out[2] = in[8] + in[9]. With n = 8, full = 1 and out[1] sums in[4] to
    // in[7].
    int full = (n - 1) / factor;
    for (int g = 0; g < full; ++g)
    {
        float sum = 0.f;
        for (int i = 0; i < factor; ++i)
            sum += in[g * factor + i];
        out[g] = sum;
    }
    float sum = 0.f;
    for (int i = full * factor; i < n; ++i)
        sum += in[i];
    out[full] = sum;
}
