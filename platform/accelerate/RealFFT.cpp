#include "platform/accelerate/RealFFT.h"

#include "platform/accelerate/RealFFTStages.h"

#include <cmath>
#include <utility>

namespace
{
// One lane: the loops' scalar form.
struct Scalar
{
    static constexpr int kWidth = 1;
    float v;
    static Scalar load(const float* p) { return {*p}; }
    static void store(float* p, Scalar x) { *p = x.v; }
    static Scalar reversed(Scalar x) { return x; }
    static Scalar set1(float x) { return {x}; }
};
inline Scalar operator+(Scalar a, Scalar b) { return {a.v + b.v}; }
inline Scalar operator-(Scalar a, Scalar b) { return {a.v - b.v}; }
inline Scalar operator*(Scalar a, Scalar b) { return {a.v * b.v}; }
} // namespace

#ifdef __SSE2__
#include <emmintrin.h>

namespace
{
inline __m128 reversed(__m128 x)
{
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
}

// Four lanes for the radix-2 stages.
struct Lanes
{
    static constexpr int kWidth = 4;
    __m128 v;
    static Lanes load(const float* p) { return {_mm_loadu_ps(p)}; }
    static void store(float* p, Lanes x) { _mm_storeu_ps(p, x.v); }
    static Lanes reversed(Lanes x) { return {::reversed(x.v)}; }
    static Lanes set1(float x) { return {_mm_set1_ps(x)}; }
};
inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
} // namespace
#else
using Lanes = Scalar;
#endif

namespace
{
// Eight lanes of the narrower type, for the transforms side by side.
struct Eight
{
    static constexpr int kWidth = 8;
    static constexpr int kParts = 8 / Lanes::kWidth;
    Lanes p[kParts];
    static Eight load(const float* x)
    {
        Eight e;
        for (int i = 0; i < kParts; ++i)
            e.p[i] = Lanes::load(x + i * Lanes::kWidth);
        return e;
    }
    static void store(float* x, Eight e)
    {
        for (int i = 0; i < kParts; ++i)
            Lanes::store(x + i * Lanes::kWidth, e.p[i]);
    }
    static Eight set1(float x)
    {
        Eight e;
        for (int i = 0; i < kParts; ++i)
            e.p[i] = Lanes::set1(x);
        return e;
    }
};
template <class F> inline Eight eachPart(Eight a, Eight b, F f)
{
    Eight e;
    for (int i = 0; i < Eight::kParts; ++i)
        e.p[i] = f(a.p[i], b.p[i]);
    return e;
}
inline Eight operator+(Eight a, Eight b) { return eachPart(a, b, [](Lanes x, Lanes y) { return x + y; }); }
inline Eight operator-(Eight a, Eight b) { return eachPart(a, b, [](Lanes x, Lanes y) { return x - y; }); }
inline Eight operator*(Eight a, Eight b) { return eachPart(a, b, [](Lanes x, Lanes y) { return x * y; }); }
} // namespace

RealFFT::RealFFT(int log2n_)
    : log2n(log2n_ < 1 ? 1 : (log2n_ > 24 ? 24 : log2n_)), n(1 << log2n), m(n / 2)
{
    const double pi = 3.14159265358979323846;
    twRe.assign((size_t)(m > 4 ? m : 4), 0.f);
    twIm.assign(twRe.size(), 0.f);
    for (int h = 4; h < m; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            twRe[(size_t)(h + j)] = (float)std::cos(pi * j / h);
            twIm[(size_t)(h + j)] = (float)-std::sin(pi * j / h);
        }
    twImConj.resize(twIm.size());
    for (size_t i = 0; i < twIm.size(); ++i)
        twImConj[i] = -twIm[i];
    postCos.resize((size_t)(m / 2 + 1));
    postSin.resize((size_t)(m / 2 + 1));
    for (int k = 0; k <= m / 2; ++k)
    {
        postCos[(size_t)k] = (float)std::cos(2.0 * pi * k / n);
        postSin[(size_t)k] = (float)-std::sin(2.0 * pi * k / n);
    }
    if (m >= 2)
    {
        // Exact values at a quarter turn keep the middle bin free of rounding noise.
        postCos[(size_t)(m / 2)] = 0.f;
        postSin[(size_t)(m / 2)] = -1.f;
    }
    int bits = log2n - 1;
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < r)
        {
            swaps.push_back((uint32_t)i);
            swaps.push_back((uint32_t)r);
        }
    }
}

// Iterative radix-2 decimation in time over m complex points in split form, unscaled;
// the inverse uses the conjugate twiddles.
template <bool kInverse>
void RealFFT::complexTransform(float* re, float* im, bool wide) const
{
    for (size_t s = 0; s < swaps.size(); s += 2)
    {
        std::swap(re[swaps[s]], re[swaps[s + 1]]);
        std::swap(im[swaps[s]], im[swaps[s + 1]]);
    }
    // First two stages together as one radix-4 pass: twiddles 1 and -i (or +i).
    if (m >= 4)
    {
        int b = 0;
#ifdef __SSE2__
        // Four blocks at a time: a 4x4 transpose puts element e of the four blocks in one
        // register; the same single-precision operations as the loop below, lane by lane.
        const __m128 negate = _mm_set1_ps(-0.f);
        for (; b + 16 <= m; b += 16)
        {
            __m128 r0 = _mm_loadu_ps(re + b), r1 = _mm_loadu_ps(re + b + 4);
            __m128 r2 = _mm_loadu_ps(re + b + 8), r3 = _mm_loadu_ps(re + b + 12);
            __m128 i0 = _mm_loadu_ps(im + b), i1 = _mm_loadu_ps(im + b + 4);
            __m128 i2 = _mm_loadu_ps(im + b + 8), i3 = _mm_loadu_ps(im + b + 12);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
            const __m128 sr0 = _mm_add_ps(r0, r1), si0 = _mm_add_ps(i0, i1);
            const __m128 sr1 = _mm_sub_ps(r0, r1), si1 = _mm_sub_ps(i0, i1);
            const __m128 sr2 = _mm_add_ps(r2, r3), si2 = _mm_add_ps(i2, i3);
            const __m128 sr3 = _mm_sub_ps(r2, r3), si3 = _mm_sub_ps(i2, i3);
            const __m128 tr = kInverse ? _mm_xor_ps(si3, negate) : si3;
            const __m128 ti = kInverse ? sr3 : _mm_xor_ps(sr3, negate);
            __m128 e0 = _mm_add_ps(sr0, sr2), f0 = _mm_add_ps(si0, si2);
            __m128 e2 = _mm_sub_ps(sr0, sr2), f2 = _mm_sub_ps(si0, si2);
            __m128 e1 = _mm_add_ps(sr1, tr), f1 = _mm_add_ps(si1, ti);
            __m128 e3 = _mm_sub_ps(sr1, tr), f3 = _mm_sub_ps(si1, ti);
            _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
            _MM_TRANSPOSE4_PS(f0, f1, f2, f3);
            _mm_storeu_ps(re + b, e0);
            _mm_storeu_ps(re + b + 4, e1);
            _mm_storeu_ps(re + b + 8, e2);
            _mm_storeu_ps(re + b + 12, e3);
            _mm_storeu_ps(im + b, f0);
            _mm_storeu_ps(im + b + 4, f1);
            _mm_storeu_ps(im + b + 8, f2);
            _mm_storeu_ps(im + b + 12, f3);
        }
#endif
        for (; b < m; b += 4)
        {
            float r0 = re[b] + re[b + 1], i0 = im[b] + im[b + 1];
            float r1 = re[b] - re[b + 1], i1 = im[b] - im[b + 1];
            float r2 = re[b + 2] + re[b + 3], i2 = im[b + 2] + im[b + 3];
            float r3 = re[b + 2] - re[b + 3], i3 = im[b + 2] - im[b + 3];
            // (r3, i3) times -i (forward) or +i (inverse)
            float tr = kInverse ? -i3 : i3;
            float ti = kInverse ? r3 : -r3;
            re[b] = r0 + r2;
            im[b] = i0 + i2;
            re[b + 2] = r0 - r2;
            im[b + 2] = i0 - i2;
            re[b + 1] = r1 + tr;
            im[b + 1] = i1 + ti;
            re[b + 3] = r1 - tr;
            im[b + 3] = i1 - ti;
        }
    }
    else if (m == 2)
    {
        float r = re[0], i = im[0];
        re[0] = r + re[1];
        im[0] = i + im[1];
        re[1] = r - re[1];
        im[1] = i - im[1];
    }
    // The remaining radix-2 stages, half-sizes h = 4, 8, ...; the inverse takes the conjugate
    // twiddles from their own table.
    const float* wr = twRe.data();
    const float* wi = kInverse ? twImConj.data() : twIm.data();
    int h = 4;
    // Two stages per pass where both fit (h and 2h), then single ones; eight lanes wide once the
    // quarters are that long, where the caller allows.
    for (; 4 * h <= m; h *= 4)
        if (wide && h >= 8)
            fftstages::twoStagesAvx2(re, im, m, h, wr, wi);
        else
            fftstages::twoStages<Lanes>(re, im, m, h, wr, wi);
    for (; h < m; h *= 2)
        if (wide && h >= 8)
            fftstages::oneStageAvx2(re, im, m, h, wr, wi);
        else
            fftstages::oneStage<Lanes>(re, im, m, h, wr, wi);
}

void RealFFT::forward(float* re, float* im, bool wide) const
{
    complexTransform<false>(re, im, wide);
    // Split the transform of the even/odd pairs into the real spectrum (times 2).
    float zr = re[0], zi = im[0];
    re[0] = 2.f * (zr + zi);
    im[0] = 2.f * (zr - zi);
    int k = 1;
#ifdef __SSE2__
    // Bins k..k+3 with their mirrors m-k..m-k-3, lanes of the mirror block reversed.
    for (; k + 3 < m - (k + 3); k += 4)
    {
        int q = m - k - 3;
        __m128 rk = _mm_loadu_ps(re + k), ik = _mm_loadu_ps(im + k);
        __m128 rq = reversed(_mm_loadu_ps(re + q)), iq = reversed(_mm_loadu_ps(im + q));
        __m128 c = _mm_loadu_ps(postCos.data() + k), s = _mm_loadu_ps(postSin.data() + k);
        __m128 er = _mm_add_ps(rk, rq), ei = _mm_sub_ps(ik, iq);
        __m128 dr = _mm_sub_ps(rk, rq), di = _mm_add_ps(ik, iq);
        __m128 pr = _mm_add_ps(_mm_mul_ps(c, di), _mm_mul_ps(s, dr));
        __m128 pi = _mm_sub_ps(_mm_mul_ps(s, di), _mm_mul_ps(c, dr));
        _mm_storeu_ps(re + k, _mm_add_ps(er, pr));
        _mm_storeu_ps(im + k, _mm_add_ps(ei, pi));
        _mm_storeu_ps(re + q, reversed(_mm_sub_ps(er, pr)));
        _mm_storeu_ps(im + q, reversed(_mm_sub_ps(pi, ei)));
    }
#endif
    for (; k < m - k; ++k)
    {
        int q = m - k;
        float er = re[k] + re[q], ei = im[k] - im[q];
        float dr = re[k] - re[q], di = im[k] + im[q];
        float c = postCos[(size_t)k], s = postSin[(size_t)k];
        float pr = c * di + s * dr;
        float pi = s * di - c * dr;
        re[k] = er + pr;
        im[k] = ei + pi;
        re[q] = er - pr;
        im[q] = pi - ei;
    }
    if (m >= 2)
    {
        // The middle bin pairs with itself: 2·X(m/2) = 2·conj(Z(m/2)).
        int mid = m / 2;
        im[mid] = -2.f * im[mid];
        re[mid] = 2.f * re[mid];
    }
}

void RealFFT::inverse(float* re, float* im, bool wide) const
{
    float d = re[0], y = im[0];
    re[0] = d + y;
    im[0] = d - y;
    // Bins k..m/2 - 1 with their mirrors: eight, then four at a time, then singly.
    int k = 1;
    if (wide)
        k = fftstages::inverseJoinAvx2(re, im, m, k, postCos.data(), postSin.data());
    k = fftstages::inverseJoin<Lanes>(re, im, m, k, postCos.data(), postSin.data());
    fftstages::inverseJoin<Scalar>(re, im, m, k, postCos.data(), postSin.data());
    if (m >= 2)
    {
        int mid = m / 2;
        re[mid] = 2.f * re[mid];
        im[mid] = -2.f * im[mid];
    }
    complexTransform<true>(re, im, wide);
}

void RealFFT::inverseSideBySide(float* re, float* im, bool wide) const
{
    const int numSwaps = (int)swaps.size();
    const float* wi = twImConj.data();
    if (wide)
        fftstages::inverseSideBySideAvx2(re, im, m, postCos.data(), postSin.data(), swaps.data(), numSwaps,
                                         twRe.data(), wi);
    else
        fftstages::inverseSideBySide<Eight>(re, im, m, postCos.data(), postSin.data(), swaps.data(), numSwaps,
                                            twRe.data(), wi);
}
