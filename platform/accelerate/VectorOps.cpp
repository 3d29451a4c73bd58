/*
 * Portable loops behind the accel vector routines. Each routine walks n elements at its strides,
 * and the index is cast to long before it is multiplied, so a negative stride steps backwards from
 * the element the pointer names. Where SSE2 is compiled in, vsmul and vma take a four-wide path
 * when every stride is 1 and finish the remainder one element at a time. ztoc and ctoz move four
 * complex values per step there. The reductions add in index order into one float, and sgemm reads
 * both operands column-major, with optional transposition.
 */
#include "platform/accelerate/VectorOps.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace accel
{
// Swaps element by element through a temporary, so when a and b are the same address with the same
// stride the values stay as they were.
void vswap(float* a, long sa, float* b, long sb, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
    {
        // The cast keeps i·sa signed, so a negative stride gives a negative offset rather than a
        // wrapped unsigned one.
        float t = a[(long)i * sa];
        a[(long)i * sa] = b[(long)i * sb];
        b[(long)i * sb] = t;
    }
}

void vsmul(const float* a, long sa, float s, float* c, long sc, unsigned long n)
{
#ifdef __SSE2__
    // Only unit strides take the vector path; any other stride, negative included, falls to the
    // scalar loop below.
    if (sa == 1 && sc == 1)
    {
        unsigned long i = 0;
        __m128 vs = _mm_set1_ps(s);
        // Four floats per step, with unaligned loads and stores; e.g. n = 10 runs i = 0 and 4 here
        // and leaves 8 and 9 to the tail loop.
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(c + i, _mm_mul_ps(_mm_loadu_ps(a + i), vs));
        for (; i < n; ++i)
            c[i] = a[i] * s;
        return;
    }
#endif
    for (unsigned long i = 0; i < n; ++i)
        c[(long)i * sc] = a[(long)i * sa] * s;
}

void vsma(const float* a, long sa, float s, const float* c, long sc, float* d, long sd, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        d[(long)i * sd] = a[(long)i * sa] * s + c[(long)i * sc];
}

void vmul(const float* a, long sa, const float* b, long sb, float* c, long sc, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        c[(long)i * sc] = a[(long)i * sa] * b[(long)i * sb];
}

void vma(const float* a, long sa, const float* b, long sb, const float* c, long sc, float* d, long sd, unsigned long n)
{
#ifdef __SSE2__
    if (sa == 1 && sb == 1 && sc == 1 && sd == 1)
    {
        // d may be c (an accumulator): each block is read before it is written.
        unsigned long i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(d + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), _mm_loadu_ps(c + i)));
        for (; i < n; ++i)
            d[i] = a[i] * b[i] + c[i];
        return;
    }
#endif
    for (unsigned long i = 0; i < n; ++i)
        d[(long)i * sd] = a[(long)i * sa] * b[(long)i * sb] + c[(long)i * sc];
}

// One float accumulator in index order; n = 0 returns 0.
float dotpr(const float* a, long sa, const float* b, long sb, unsigned long n)
{
    float sum = 0.f;
    for (unsigned long i = 0; i < n; ++i)
        sum += a[(long)i * sa] * b[(long)i * sb];
    return sum;
}

// Per element, conj(a)·b = (ar·br + ai·bi) + i(ar·bi − ai·br); e.g. a = i, b = 1 gives re 0, im
// −1, that is −i.
void zidotpr(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* result, unsigned long n)
{
    float re = 0.f, im = 0.f;
    for (unsigned long i = 0; i < n; ++i)
    {
        re += aRe[i] * bRe[i] + aIm[i] * bIm[i];
        im += aRe[i] * bIm[i] - aIm[i] * bRe[i];
    }
    result[0] = re;
    result[1] = im;
}

// Reads a up to a[(n − 1 + filterLen − 1)·sa], so a must hold n + filterLen − 1 elements at its
// stride.
void conv(const float* a, long sa, const float* f, long sf, float* c, long sc, unsigned long n, unsigned long filterLen)
{
    for (unsigned long k = 0; k < n; ++k)
    {
        float sum = 0.f;
        for (unsigned long p = 0; p < filterLen; ++p)
            sum += a[(long)(k + p) * sa] * f[(long)p * sf];
        c[(long)k * sc] = sum;
    }
}

float sve(const float* a, long sa, unsigned long n)
{
    float sum = 0.f;
    for (unsigned long i = 0; i < n; ++i)
        sum += a[(long)i * sa];
    return sum;
}

float svesq(const float* a, long sa, unsigned long n)
{
    float sum = 0.f;
    for (unsigned long i = 0; i < n; ++i)
        sum += a[(long)i * sa] * a[(long)i * sa];
    return sum;
}

void ztoc(const float* re, const float* im, float* pairs, unsigned long n)
{
    unsigned long i = 0;
#ifdef __SSE2__
    // unpacklo interleaves lanes 0 and 1 of re and im as r0 m0 r1 m1, and unpackhi does lanes 2
    // and 3, which fills eight consecutive floats for four values.
    for (; i + 4 <= n; i += 4)
    {
        __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
        _mm_storeu_ps(pairs + 2 * i, _mm_unpacklo_ps(r, m));
        _mm_storeu_ps(pairs + 2 * i + 4, _mm_unpackhi_ps(r, m));
    }
#endif
    for (; i < n; ++i)
    {
        pairs[2 * i] = re[i];
        pairs[2 * i + 1] = im[i];
    }
}

void ctoz(const float* pairs, float* re, float* im, unsigned long n)
{
    unsigned long i = 0;
#ifdef __SSE2__
    for (; i + 4 <= n; i += 4)
    {
        __m128 a = _mm_loadu_ps(pairs + 2 * i), b = _mm_loadu_ps(pairs + 2 * i + 4);
        // The selector (2,0,2,0) takes floats 0 and 2 of a and then of b, which are the real
        // parts; (3,1,3,1) takes the odd floats, the imaginary parts.
        _mm_storeu_ps(re + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < n; ++i)
    {
        re[i] = pairs[2 * i];
        im[i] = pairs[2 * i + 1];
    }
}

void zvmags(const float* re, const float* im, float* c, unsigned long n)
{
    for (unsigned long i = 0; i < n; ++i)
        c[i] = re[i] * re[i] + im[i] * im[i];
}

void zvmul(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* cRe, float* cIm,
           unsigned long n, bool conjugate)
{
    // Conjugating negates a's imaginary part before the product; e.g. a = i, b = 1 with conjugate
    // gives −i.
    float sign = conjugate ? -1.f : 1.f;
    for (unsigned long i = 0; i < n; ++i)
    {
        float ar = aRe[i], ai = sign * aIm[i], br = bRe[i], bi = bIm[i];
        cRe[i] = ar * br - ai * bi;
        cIm[i] = ar * bi + ai * br;
    }
}

// Each C element gets its whole dot product over p before alpha and beta apply. Element (r, c) of
// a column-major matrix sits at r + c·ld, so transA reads A's stored (p, row) as op(A)'s (row, p).
void sgemm(bool transA, bool transB, int m, int n, int k, float alpha, const float* a, int lda, const float* b,
           int ldb, float beta, float* c, int ldc)
{
    for (int col = 0; col < n; ++col)
        for (int row = 0; row < m; ++row)
        {
            float sum = 0.f;
            for (int p = 0; p < k; ++p)
            {
                float av = transA ? a[p + (long)row * lda] : a[row + (long)p * lda];
                float bv = transB ? b[col + (long)p * ldb] : b[p + (long)col * ldb];
                sum += av * bv;
            }
            float& out = c[row + (long)col * ldc];
            // BLAS leaves C unread when beta is 0, so NaNs in it do not leak into the product.
            out = beta == 0.f ? alpha * sum : alpha * sum + beta * out;
        }
}
} // namespace accel
