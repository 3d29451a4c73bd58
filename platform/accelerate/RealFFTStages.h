#pragma once
// RealFFT's radix-2 stages over a lane type, for RealFFT.cpp (four lanes, or one without SSE2)
// and RealFFTAvx2.cpp (eight lanes, which includes this under its AVX2 target). A lane type V
// has kWidth, V::load(const float*), V::store(float*, V), V::reversed(V) (lanes in reverse
// order) and the operators + - *; every lane
// takes the scalar butterfly's operations, so all widths give the same bits.
//
// m complex points in split form; stage half-size h (a multiple of kWidth); the twiddles of
// stage h are wr[h + j] + i·wi[h + j], as RealFFT keeps them.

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

// Eight lanes (AVX2), h >= 8: callable only where the processor runs AVX2.
void oneStageAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
void twoStagesAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
int inverseJoinAvx2(float* re, float* im, int m, int k, const float* c, const float* s);
} // namespace fftstages
