#pragma once
// The platform vector-library operations the foundation's vector maths is built on, with the
// same arguments and results as the platform library's single-precision routines. Portable
// loops here; a build with the platform library maps each one to its routine and changes only
// this file. Strides are element steps and may be negative (the pointer then names the element
// used first). Any thread; nothing allocates.

namespace accel
{
// Exchanges a[i·sa] and b[i·sb].
void vswap(float* a, long sa, float* b, long sb, unsigned long n);
// c = a·s
void vsmul(const float* a, long sa, float s, float* c, long sc, unsigned long n);
// d = a·s + c
void vsma(const float* a, long sa, float s, const float* c, long sc, float* d, long sd, unsigned long n);
// c = a·b
void vmul(const float* a, long sa, const float* b, long sb, float* c, long sc, unsigned long n);
// d = a·b + c
void vma(const float* a, long sa, const float* b, long sb, const float* c, long sc, float* d, long sd, unsigned long n);
// Sum of a·b.
float dotpr(const float* a, long sa, const float* b, long sb, unsigned long n);
// Sum of conj(a)·b over split complex vectors; result[0] real, result[1] imaginary.
void zidotpr(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* result, unsigned long n);
// c[k·sc] = sum over p < filterLen of a[(k + p)·sa]·f[p·sf]: correlation, or convolution when
// f points at the filter's last element with a negative stride.
void conv(const float* a, long sa, const float* f, long sf, float* c, long sc, unsigned long n, unsigned long filterLen);
// Sum of a[i·sa].
float sve(const float* a, long sa, unsigned long n);
// Sum of a[i·sa]².
float svesq(const float* a, long sa, unsigned long n);
// Interleaves n complex values from split form into pairs (the platform's ztoc with an output
// stride of 2 and unit input stride).
void ztoc(const float* re, const float* im, float* pairs, unsigned long n);
// De-interleaves n pairs into split form.
void ctoz(const float* pairs, float* re, float* im, unsigned long n);
// c[i] = re[i]² + im[i]²
void zvmags(const float* re, const float* im, float* c, unsigned long n);
// c = a·b (conj(a)·b when conjugate) over split complex vectors of n values.
void zvmul(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* cRe, float* cIm,
           unsigned long n, bool conjugate);
// C = alpha·op(A)·op(B) + beta·C, column-major; op(A) is m×k, op(B) is k×n.
void sgemm(bool transA, bool transB, int m, int n, int k, float alpha, const float* a, int lda, const float* b,
           int ldb, float beta, float* c, int ldc);
} // namespace accel
