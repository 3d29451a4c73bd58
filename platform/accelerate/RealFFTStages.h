#pragma once
// RealFFT's radix-2 stages over a lane type, for RealFFT.cpp (four lanes, or one without SSE2)
// and RealFFTAvx2.cpp (eight lanes, which includes this under its AVX2 target). A lane type V
// has kWidth, V::load(const float*), V::store(float*, V), V::reversed(V) (lanes in reverse
// order), V::set1(float) and the operators + - *; every lane
// takes the scalar butterfly's operations, so all widths give the same bits.
//
// m complex points in split form; stage half-size h (a multiple of kWidth); the twiddles of
// stage h are wr[h + j] + i·wi[h + j], as RealFFT keeps them.

#include <cstdint>

namespace fftstages
{
// (a, b) <- (a + w b, a - w b).
template <class V> inline void butterfly(V& ar, V& ai, V& br, V& bi, V cr, V ci)
{
    const V tr = cr * br - ci * bi;
    const V ti = cr * bi + ci * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

template <class V> void oneStage(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    for (int base = 0; base < m; base += 2 * h)
        for (int j = 0; j < h; j += V::kWidth)
        {
            float* r = re + base + j;
            float* i = im + base + j;
            V ar = V::load(r), ai = V::load(i), br = V::load(r + h), bi = V::load(i + h);
            butterfly(ar, ai, br, bi, V::load(wr + h + j), V::load(wi + h + j));
            V::store(r, ar);
            V::store(i, ai);
            V::store(r + h, br);
            V::store(i + h, bi);
        }
}

// Stages h and 2h (4h <= m) over blocks of 4h: quarters a, b, c, d; stage h pairs (a, b) and
// (c, d) with twiddle j of h, stage 2h pairs (a, c) with twiddle j and (b, d) with twiddle j + h
// of 2h. Every value takes the butterflies of the two single stages in the same order, kept in
// registers between them.
template <class V> void twoStages(float* re, float* im, int m, int h, const float* wr, const float* wi)
{
    for (int base = 0; base < m; base += 4 * h)
        for (int j = 0; j < h; j += V::kWidth)
        {
            float* r = re + base + j;
            float* i = im + base + j;
            V ar = V::load(r), ai = V::load(i), br = V::load(r + h), bi = V::load(i + h);
            V cr = V::load(r + 2 * h), ci = V::load(i + 2 * h), dr = V::load(r + 3 * h), di = V::load(i + 3 * h);
            const V w1r = V::load(wr + h + j), w1i = V::load(wi + h + j);
            butterfly(ar, ai, br, bi, w1r, w1i);
            butterfly(cr, ci, dr, di, w1r, w1i);
            butterfly(ar, ai, cr, ci, V::load(wr + 2 * h + j), V::load(wi + 2 * h + j));
            butterfly(br, bi, dr, di, V::load(wr + 3 * h + j), V::load(wi + 3 * h + j));
            V::store(r, ar);
            V::store(i, ai);
            V::store(r + h, br);
            V::store(i + h, bi);
            V::store(r + 2 * h, cr);
            V::store(i + 2 * h, ci);
            V::store(r + 3 * h, dr);
            V::store(i + 3 * h, di);
        }
}

// The inverse's join of bin k with its mirror m - k, kWidth bins at a time (the mirrors' lanes
// reversed, V::reversed) from bin k while they stay apart; returns the next k. c, s: the split
// twiddles cos and -sin of 2·pi·k/n.
template <class V> int inverseJoin(float* re, float* im, int m, int k, const float* c, const float* s)
{
    for (; k + V::kWidth - 1 < m - (k + V::kWidth - 1); k += V::kWidth)
    {
        const int q = m - k - (V::kWidth - 1);
        const V rk = V::load(re + k), ik = V::load(im + k);
        const V rq = V::reversed(V::load(re + q)), iq = V::reversed(V::load(im + q));
        const V ck = V::load(c + k), sk = V::load(s + k);
        const V pr = rk + rq, pi = ik - iq;
        const V qr = rk - rq, qi = ik + iq;
        const V ur = sk * qr - ck * qi;
        const V ui = sk * qi + ck * qr;
        V::store(re + k, pr + ur);
        V::store(im + k, pi + ui);
        V::store(re + q, V::reversed(pr - ur));
        V::store(im + q, V::reversed(ui - pi));
    }
    return k;
}

// RealFFT::inverse for eight transforms side by side, one per lane: element k of transform i at
// re[8 k + i] and im[8 k + i]. V holds eight lanes (one register or several) and has
// V::set1(float). Every lane takes the scalar operations of the inverse in their order (the
// twiddles broadcast, -i as the subtraction it equals), so each transform gets the bits it gets
// alone; the batch saves the permutation's and the short stages' shuffles of a lone transform.
template <class V>
void inverseSideBySide(float* re, float* im, int m, const float* c, const float* s, const uint32_t* swaps,
                       int numSwaps, const float* wr, const float* wi)
{
    constexpr int w = 8;
    auto R = [re](int k) { return re + w * k; };
    auto I = [im](int k) { return im + w * k; };
    {
        const V d = V::load(R(0)), y = V::load(I(0));
        V::store(R(0), d + y);
        V::store(I(0), d - y);
    }
    for (int k = 1; k < m - k; ++k)
    {
        const int q = m - k;
        const V rk = V::load(R(k)), ik = V::load(I(k)), rq = V::load(R(q)), iq = V::load(I(q));
        const V ck = V::set1(c[k]), sk = V::set1(s[k]);
        const V pr = rk + rq, pi = ik - iq;
        const V qr = rk - rq, qi = ik + iq;
        const V ur = sk * qr - ck * qi;
        const V ui = sk * qi + ck * qr;
        V::store(R(k), pr + ur);
        V::store(I(k), pi + ui);
        V::store(R(q), pr - ur);
        V::store(I(q), ui - pi);
    }
    if (m >= 2)
    {
        const int mid = m / 2;
        V::store(R(mid), V::set1(2.f) * V::load(R(mid)));
        V::store(I(mid), V::set1(-2.f) * V::load(I(mid)));
    }

    for (int j = 0; j < numSwaps; j += 2)
    {
        const int a = (int)swaps[j], b = (int)swaps[j + 1];
        const V ra = V::load(R(a)), ia = V::load(I(a));
        V::store(R(a), V::load(R(b)));
        V::store(I(a), V::load(I(b)));
        V::store(R(b), ra);
        V::store(I(b), ia);
    }
    if (m >= 4)
        for (int b = 0; b < m; b += 4)
        {
            const V x0 = V::load(R(b)), x1 = V::load(R(b + 1)), x2 = V::load(R(b + 2)), x3 = V::load(R(b + 3));
            const V y0 = V::load(I(b)), y1 = V::load(I(b + 1)), y2 = V::load(I(b + 2)), y3 = V::load(I(b + 3));
            const V r0 = x0 + x1, i0 = y0 + y1;
            const V r1 = x0 - x1, i1 = y0 - y1;
            const V r2 = x2 + x3, i2 = y2 + y3;
            const V r3 = x2 - x3, i3 = y2 - y3;
            // (r3, i3) times +i is (-i3, r3): r1 + (-i3) is r1 - i3, r1 - (-i3) is r1 + i3.
            V::store(R(b), r0 + r2);
            V::store(I(b), i0 + i2);
            V::store(R(b + 2), r0 - r2);
            V::store(I(b + 2), i0 - i2);
            V::store(R(b + 1), r1 - i3);
            V::store(I(b + 1), i1 + r3);
            V::store(R(b + 3), r1 + i3);
            V::store(I(b + 3), i1 - r3);
        }
    else if (m == 2)
    {
        const V r = V::load(R(0)), i = V::load(I(0)), r1 = V::load(R(1)), i1 = V::load(I(1));
        V::store(R(0), r + r1);
        V::store(I(0), i + i1);
        V::store(R(1), r - r1);
        V::store(I(1), i - i1);
    }
    // Stages h and 2h together, as twoStages takes them (each value the two butterflies in the
    // same order), with each twiddle position's six twiddles broadcast once for all its blocks.
    int h = 4;
    for (; 4 * h <= m; h *= 4)
        for (int j = 0; j < h; ++j)
        {
            const V w1r = V::set1(wr[h + j]), w1i = V::set1(wi[h + j]);
            const V w2r = V::set1(wr[2 * h + j]), w2i = V::set1(wi[2 * h + j]);
            const V w3r = V::set1(wr[3 * h + j]), w3i = V::set1(wi[3 * h + j]);
            for (int base = 0; base < m; base += 4 * h)
            {
                const int k = base + j;
                V ar = V::load(R(k)), ai = V::load(I(k)), br = V::load(R(k + h)), bi = V::load(I(k + h));
                V cr = V::load(R(k + 2 * h)), ci = V::load(I(k + 2 * h));
                V dr = V::load(R(k + 3 * h)), di = V::load(I(k + 3 * h));
                butterfly(ar, ai, br, bi, w1r, w1i);
                butterfly(cr, ci, dr, di, w1r, w1i);
                butterfly(ar, ai, cr, ci, w2r, w2i);
                butterfly(br, bi, dr, di, w3r, w3i);
                V::store(R(k), ar);
                V::store(I(k), ai);
                V::store(R(k + h), br);
                V::store(I(k + h), bi);
                V::store(R(k + 2 * h), cr);
                V::store(I(k + 2 * h), ci);
                V::store(R(k + 3 * h), dr);
                V::store(I(k + 3 * h), di);
            }
        }
    for (; h < m; h *= 2)
        for (int base = 0; base < m; base += 2 * h)
            for (int j = 0; j < h; ++j)
            {
                V ar = V::load(R(base + j)), ai = V::load(I(base + j));
                V br = V::load(R(base + j + h)), bi = V::load(I(base + j + h));
                butterfly(ar, ai, br, bi, V::set1(wr[h + j]), V::set1(wi[h + j]));
                V::store(R(base + j), ar);
                V::store(I(base + j), ai);
                V::store(R(base + j + h), br);
                V::store(I(base + j + h), bi);
            }
}

// Eight lanes (AVX2), h >= 8: callable only where the processor runs AVX2.
void oneStageAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
void twoStagesAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
int inverseJoinAvx2(float* re, float* im, int m, int k, const float* c, const float* s);
void inverseSideBySideAvx2(float* re, float* im, int m, const float* c, const float* s, const uint32_t* swaps,
                           int numSwaps, const float* wr, const float* wi);
} // namespace fftstages
