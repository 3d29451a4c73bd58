// The loops of VoiceKernels.h as templates over a lane type T (float or a vector of floats).
// Included once per vector width, inside that width's namespace, with V naming its vector type;
// each entry point runs V over the full vectors and float over the remainder.
// No include guard: every inclusion makes its own copy.

using lanes::load;
using lanes::store;
using lanes::storeComplex;
using lanes::loadComplex;
using lanes::vabs;
using lanes::vmax;
using lanes::vmin;
using lanes::vsq;
using lanes::vsqrt;
using lanes::vgreater;
using lanes::vselect;
using lanes::vtrunc;
using lanes::gatherPair;

// floor lane by lane; each vector width brings its own floorOf.
inline float floorOf(float x) { return std::floor(x); }

// The fast phasor e^(2 pi i t) for t in [0, 1], as cosine and sine parts.
template <class T> inline void phasorOfFraction(T t, T& c, T& s)
{
    const T q = T(4.f) * t * (T(1.f) - t);
    c = T(1.f) - q * q * (T(1.47310531f) + T(0.526894689f) * q * q);
    s = (T(0.5f) - t) * q * (T(3.32024693f) + q * (T(1.78518045f) + T(1.20803988f) * q));
}

// The same over the fractional part of any x.
template <class T> inline void phasorParts(T x, T& c, T& s) { phasorOfFraction(x - floorOf(x), c, s); }

// Runs body(T(), i) over [from, to): vectors of V, one of four lanes where V is wider and four
// remain, then single floats. The bodies are marked always_inline so that each loop compiles as
// one function, whatever its size. They take their arguments by value, into a local copy here:
// the vector stores may alias anything, and would otherwise make every pointer reload.
template <class Body> inline void forLanes(int from, int to, const Body& bodyIn)
{
    Body body = bodyIn;
    int i = from;
    #pragma GCC unroll 4
    for (; i + V::kWidth <= to; i += V::kWidth)
        body(V(), i);
    if constexpr (V::kWidth > lanes::F4::kWidth)
        if (i + lanes::F4::kWidth <= to)
        {
            body(lanes::F4(), i);
            i += lanes::F4::kWidth;
        }
    for (; i < to; ++i)
        body(0.f, i);
}

// The lanes where x lies above t, as bits (the wider types add their own).
inline unsigned aboveBits(float x, float t) { return x > t ? 1u : 0u; }
inline unsigned aboveBits(lanes::F4 x, float t) { return (unsigned)_mm_movemask_ps(_mm_cmpgt_ps(x.v, _mm_set1_ps(t))); }

template <class T> constexpr int kLanesOf = (int)(sizeof(T) / sizeof(float));

alignas(32) constexpr float kLaneIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// An element turns its state (re, im) by its centre frequency into zr, zi; its weight fW
// shrinks where the state is next to nothing. The centre's fractional part may round up to 1,
// where the phasor's sine is -0 rather than 0: the guards added to the state wipe that sign out.
// out is the element's place in the prepare step's rows.
template <class T>
__attribute__((always_inline)) inline void rotateAt(T re0, T im0, float* out, T centre, T fW)
{
    constexpr int R = voice::kLaneRows;
    T pc, ps;
    phasorOfFraction(centre - floorOf(centre), pc, ps);
    const T re = re0 * pc - im0 * ps;
    const T im = re0 * ps + im0 * pc;
    store(out + voice::kRowA * R, fW * vmin(T(1e20f) * (re * re + im * im) + T(0.001f), T(1.f)));
    store(out + voice::kRowZr * R, re + T(1e-30f));
    store(out + voice::kRowZi * R, im + T(1e-10f));
}

// A band's features from the sums of its oldest and middle frames over it and its neighbours
// (lo, mid, hi) and the sums of each frame over it and the band above (tO, tM, tN): how peaked
// it is in frequency and in time, both together, its energy centre and its lag.
template <class T> struct Features
{
    T fS, tS, sharp, cen, lag;
};
template <class T>
__attribute__((always_inline)) inline Features<T> bandFeatures(T lo, T mid, T hi, T tO, T tM, T tN, T fSharpBias,
                                                                T tSharpScale, T quadC, T quadB, T quadA, T lagScale)
{
    const T rS = T(1.f) / (lo + mid + hi + T(1e-30f));
    const T dF = vabs(lo - hi) * rS;
    const T mF = mid * rS;
    const T fS = vmax(T(2.81520319f) * (dF * dF) + T(3.03080916f) * (mF * mF - T(0.112f)) +
                          T(3.89799356f) * (mF - T(0.333f)) + fSharpBias,
                      T(0.f));
    const T slopeF = (hi - lo) / (T(1.02607799f) * mid + T(0.424941808f) * (lo + hi) + T(1e-30f));
    const T rU = T(1.f) / (tO + tM + tN + T(1e-30f));
    const T dT = vabs(tO - tN) * rU;
    const T mT = tM * rU;
    const T tS = vmax((T(2.59115767f) * (dT * dT) + T(1.83809173f) * (mT * mT - T(0.112f)) +
                       T(3.5223093f) * (mT - T(0.333f))) *
                          tSharpScale,
                      T(0.f));
    const T slopeT = (tN - tO) / (T(1.1453495f) * tM + T(0.517419934f) * (tO + tN) + T(1e-30f));
    return {fS, tS, vmin(fS + tS, T(1.f)), quadC + quadB * slopeF + quadA * (slopeF * slopeF),
            slopeT * lagScale * T(-0.25f)};
}

// A band's rows but the rotation: power, noise share, time weight and lag fraction; returns its
// frequency weight. l is its lag, which takes its fraction.
template <class T>
__attribute__((always_inline)) inline T bandRows(float* o, T M, T sharp, T fSharp, T tSharp, T& l, T dcM1, T bias)
{
    constexpr int R = voice::kLaneRows;
    store(o + voice::kRowPower * R, M);
    store(o + voice::kRowNoiseMix * R, sharp * dcM1 + bias);
    const T fW = vsq(vmax(fSharp + T(0.3f), T(0.2f)));
    store(o + voice::kRowB * R, vsq(vmax(tSharp + T(0.4f), T(0.2f))));
    l = l - floorOf(l);
    store(o + voice::kRowLag * R, l);
    return fW;
}

// A bin's rows but the power and the rotation, from its bands' features interpolated (fS, tS,
// sh, lag); returns its frequency weight.
template <class T> __attribute__((always_inline)) inline T binRows(float* o, T fS, T tS, T sh, T lag, T dcM1, T bias)
{
    constexpr int R = voice::kLaneRows;
    store(o + voice::kRowB * R, vsq(vmax(tS + T(0.4f), T(0.2f))));
    const T fW = vsq(vmax(fS + T(0.3f), T(0.2f)));
    store(o + voice::kRowNoiseMix * R, sh * dcM1 + bias);
    store(o + voice::kRowLag * R, lag);
    return fW;
}

// The share of a bin's power that moves to the bins at its band region's energy centre ce (four
// bins per unit), from its position binPos in the same unit.
template <class T> __attribute__((always_inline)) inline T movingShare(T fS, T ce, T binPos)
{
    return vmin(vmax(fS, T(0.f)) * vmax((vabs(ce - binPos) - T(0.4f)) * T(5.f), T(0.f)), T(1.f));
}

// Where moving power goes: the element r (as a float) and the next take lo and hi of it.
template <class T> struct Move
{
    T r, lo, hi;
};
template <class T>
__attribute__((always_inline)) inline Move<T> movedPower(T ce, T c, T p, T firstBin, T lastBin, T bands)
{
    const T q = vmin(T(4.f) * ce - firstBin, lastBin) + bands;
    // max((int)q, 0) as a float: the truncation is exact where q is an int, and the lowest int
    // (which the conversion gives outside) goes to 0 as well.
    const T r = vmax(vtrunc(q), T(0.f));
    const T f = q - r;
    return {r, (T(1.f) - f) * c * p, f * c * p};
}

// The arrays are read into locals first: the vector stores may alias anything, and would make
// every member of x reload on every element.
template <class T> inline void prepareLanes(const voice::PrepareArgs& x)
{
    constexpr int W = kLanesOf<T>;
    constexpr int R = voice::kLaneRows;
    using voice::kRowPower;
    const float *const O = x.O, *const M = x.M, *const Nf = x.N;
    const voice::BandConsts* const consts = x.bands;
    const float* const z = x.z;
    float* const out = x.out;
    // The band features, rows 80 W floats apart.
    constexpr int F = 80 * W;
    enum { kFSharp, kTSharp, kSharp, kCen, kLag };
    float* const fSharp = x.scratch;
    float* const tSharp = fSharp + kTSharp * F;
    float* const sharp = fSharp + kSharp * F;
    float* const cen = fSharp + kCen * F;
    float* const lag = fSharp + kLag * F;

    // Band features. The last band has no band above it: it takes its neighbour's sharpness,
    // and neither centre nor lag. Each band's sum of the oldest and middle frames is its
    // neighbours' too: it passes on in registers.
    T lo = load<T>(O - W) + load<T>(M - W);
    T mid = load<T>(O) + load<T>(M);
    for (int k = 0; k < 79; ++k)
    {
        const int i = k * W;
        const voice::BandConsts& c = consts[k];
        const T hi = load<T>(O + i + W) + load<T>(M + i + W);
        const Features<T> f = bandFeatures(lo, mid, hi, load<T>(O + i) + load<T>(O + i + W),
                                           load<T>(M + i) + load<T>(M + i + W), load<T>(Nf + i) + load<T>(Nf + i + W),
                                           load<T>(c.fSharpBias), load<T>(c.tSharpScale), load<T>(c.quadC),
                                           load<T>(c.quadB), load<T>(c.quadA), load<T>(c.lagScale));
        store(fSharp + i, f.fS);
        store(tSharp + i, f.tS);
        store(sharp + i, f.sharp);
        store(cen + i, f.cen);
        store(lag + i, f.lag);
        lo = mid;
        mid = hi;
    }
    store(fSharp + 79 * W, load<T>(fSharp + 78 * W));
    store(tSharp + 79 * W, load<T>(tSharp + 78 * W));
    store(sharp + 79 * W, load<T>(sharp + 78 * W));
    store(cen + 79 * W, T(0.f));
    store(lag + 79 * W, T(0.f));

    // Bands: their power, noise share, weights and lag fraction (the bins read the fractions).
    const int NB = x.numBands;
    const T dcM1 = load<T>(x.absDcM1), bias = load<T>(x.mixBias);
    for (int j = 0; j < NB; ++j)
    {
        const int i = j * W;
        float* const o = out + i;
        T l = load<T>(lag + i);
        const T fW = bandRows(o, load<T>(M + i), load<T>(sharp + i), load<T>(fSharp + i), load<T>(tSharp + i), l,
                              dcM1, bias);
        store(lag + i, l);
        rotateAt(load<T>(z + 2 * i), load<T>(z + 2 * i + W), o, load<T>(cen + i), fW);
    }

    // Bins, interpolated from their two bands. Mostly no lane moves power: each adds its own.
    // Otherwise the lanes that move some add it where it goes one by one, in bin order, then
    // all add what stays.
    const int numBins = x.numBins;
    const voice::BinSource* const bins = x.bins;
    const unsigned liveBits = x.live >= 32 ? ~0u : (1u << x.live) - 1;
    const T firstBin((float)x.firstBin), lastBin((float)x.numBins - 1.001f), bands((float)NB);
    float* const power = out + kRowPower * R;
    #pragma GCC unroll 4
    for (int m = NB; m < NB + numBins; ++m)
        store(power + m * W, T(0.f));
    // Bin numbers are whole and small: each position is exact.
    T binPos = T((float)x.firstBin) / T(4.f);
    for (int i = 0; i < numBins; ++i, binPos = binPos + T(0.25f))
    {
        const int m = NB + i;
        const voice::BinSource& bin = bins[i];
        const std::ptrdiff_t lower = (std::ptrdiff_t)bin.band * W; // wide, so that it indexes the loads directly
        const float* const band = fSharp + lower;
        const T wl = T(bin.wLow), wh = T(bin.wHigh);
        auto at = [&](const float* V) __attribute__((always_inline)) { return load<T>(V) * wl + load<T>(V + W) * wh; };
        const T fS = at(band + kFSharp * F), ce = at(band + kCen * F);
        float* const o = out + m * W;
        const T fW = binRows(o, fS, at(band + kTSharp * F), at(band + kSharp * F), at(band + kLag * F), dcM1, bias);
        const T p = at(M + lower) * T(bin.gain);
        const T c = movingShare(fS, ce, binPos);
        float* const own = o + kRowPower * R;
        const unsigned moving = aboveBits(c, 1e-9f);
        if (moving == 0)
            store(own, load<T>(own) + p);
        else
        {
            const Move<T> mv = movedPower(ce, c, p, firstBin, lastBin, bands);
            alignas(32) float rs[W], los[W], his[W];
            store(rs, mv.r);
            store(los, mv.lo);
            store(his, mv.hi);
            for (unsigned b = moving & liveBits; b != 0; b &= b - 1)
            {
                const int l = __builtin_ctz(b);
                float* at0 = power + (int)rs[l] * W + l;
                at0[0] += los[l];
                at0[W] += his[l];
            }
            store(own, load<T>(own) + vselect(vgreater(c, T(1e-9f)), (T(1.f) - c) * p, p));
        }
        rotateAt(load<T>(z + 2 * m * W), load<T>(z + 2 * m * W + W), o, ce, fW);
    }
}

// The lone voice's frame up to the smoothing with its elements side by side, as prepareOne
// writes it: the same operations element by element. x.bands gives way to x.bandRows and
// x.bins to x.binColumns, which the vectors read across bands and bins.
inline void prepareAlone(const voice::PrepareArgs& x)
{
    constexpr int R = voice::kLaneRows;
    const float *const O = x.O, *const M = x.M, *const Nf = x.N;
    const voice::BandConstRows& rows = *x.bandRows;
    const float* const z = x.z;
    float* const out = x.out;
    // The band features, rows 80 floats apart.
    constexpr int F = 80;
    float* const fSharp = x.scratch;
    float* const tSharp = fSharp + F;
    float* const sharp = fSharp + 2 * F;
    float* const cen = fSharp + 3 * F;
    float* const lag = fSharp + 4 * F;

    // Band features, the last band too (its band above is the guard), which then takes its
    // neighbour's sharpness, and neither centre nor lag.
    forLanes(0, 80, [=](auto tag, int k) __attribute__((always_inline)) {
        using T = decltype(tag);
        const T mid = load<T>(O + k) + load<T>(M + k);
        const Features<T> f = bandFeatures(
            load<T>(O + k - 1) + load<T>(M + k - 1), mid, load<T>(O + k + 1) + load<T>(M + k + 1),
            load<T>(O + k) + load<T>(O + k + 1), load<T>(M + k) + load<T>(M + k + 1),
            load<T>(Nf + k) + load<T>(Nf + k + 1), load<T>(rows.fSharpBias + k), load<T>(rows.tSharpScale + k),
            load<T>(rows.quadC + k), load<T>(rows.quadB + k), load<T>(rows.quadA + k), load<T>(rows.lagScale + k));
        store(fSharp + k, f.fS);
        store(tSharp + k, f.tS);
        store(sharp + k, f.sharp);
        store(cen + k, f.cen);
        store(lag + k, f.lag);
    });
    fSharp[79] = fSharp[78];
    tSharp[79] = tSharp[78];
    sharp[79] = sharp[78];
    cen[79] = 0.f;
    lag[79] = 0.f;

    const int NB = x.numBands;
    const float dcM1 = *x.absDcM1, bias = *x.mixBias;
    forLanes(0, NB, [=](auto tag, int j) __attribute__((always_inline)) {
        using T = decltype(tag);
        float* const o = out + j;
        T l = load<T>(lag + j);
        const T fW = bandRows(o, load<T>(M + j), load<T>(sharp + j), load<T>(fSharp + j), load<T>(tSharp + j), l,
                              T(dcM1), T(bias));
        store(lag + j, l);
        T re, im;
        loadComplex(z + 2 * j, re, im);
        rotateAt(re, im, o, load<T>(cen + j), fW);
    });

    // Bins, each interpolated from its two bands. Mostly no bin of a vector moves power: each
    // adds its own. Otherwise bin by bin, as the additions to one element keep their order.
    const int numBins = x.numBins;
    const voice::BinColumns& bins = *x.binColumns;
    float* const power = out + voice::kRowPower * R;
    std::fill(power + NB, power + NB + numBins, 0.f);
    const float firstBin = (float)x.firstBin, lastBin = (float)numBins - 1.001f, bands = (float)NB;
    forLanes(0, numBins, [=](auto tag, int i) __attribute__((always_inline)) {
        using T = decltype(tag);
        constexpr int w = kLanesOf<T>;
        const int m = NB + i;
        const T wl = load<T>(bins.wLow + i), wh = load<T>(bins.wHigh + i);
        auto at = [&](const float* V) __attribute__((always_inline)) {
            T lo, hi;
            gatherPair(V, bins.band + i, lo, hi);
            return lo * wl + hi * wh;
        };
        const T fS = at(fSharp), ce = at(cen);
        float* const o = out + m;
        const T fW = binRows(o, fS, at(tSharp), at(sharp), at(lag), T(dcM1), T(bias));
        const T p = at(M) * load<T>(bins.gain + i);
        // Bin numbers are whole and small: each position is exact.
        const T binPos = (T((float)(x.firstBin + i)) + load<T>(kLaneIndex)) / T(4.f);
        const T c = movingShare(fS, ce, binPos);
        float* const own = o + voice::kRowPower * R;
        const unsigned moving = aboveBits(c, 1e-9f);
        if (moving == 0)
            store(own, load<T>(own) + p);
        else
        {
            const Move<T> mv = movedPower(ce, c, p, T(firstBin), T(lastBin), T(bands));
            alignas(32) float rs[w], los[w], his[w], ps[w], cs[w];
            store(rs, mv.r);
            store(los, mv.lo);
            store(his, mv.hi);
            store(ps, p);
            store(cs, c);
            for (int l = 0; l < w; ++l)
            {
                if (cs[l] > 1e-9f)
                {
                    float* at0 = power + (int)rs[l];
                    at0[0] += los[l];
                    at0[1] += his[l];
                    own[l] += (1.f - cs[l]) * ps[l];
                }
                else
                    own[l] += ps[l];
            }
        }
        T re, im;
        loadComplex(z + 2 * m, re, im);
        rotateAt(re, im, o, ce, fW);
    });
}

inline void prepare(const voice::PrepareArgs& x) { prepareLanes<V>(x); }
inline void prepareOne(const voice::PrepareArgs& x) { prepareLanes<float>(x); }

// Whether a and b hold the same values in every lane (NaN is never the same); the wider types
// add their own.
inline bool sameLanes(float a, float b) { return a == b; }
inline bool sameLanes(lanes::F4 a, lanes::F4 b) { return _mm_movemask_ps(_mm_cmpneq_ps(a.v, b.v)) == 0; }

// Loads of a lane type; the pair of registers below adds its own.
template <class T> inline T ld(const float* p) { return load<T>(p); }

// Blocks of voices side by side lie this far apart in every array (padded: see blockStride).
constexpr int kBlock = voice::blockStride(V::kWidth);

// The two smoothing passes, one voice per lane of T: element q of a block's lanes at V::kWidth q
// (at q for the lone voice), T's further blocks kBlock apart. The forward pass keeps the lag
// phasors and 1/d for the backward pass (in acc's three regions, in the same layout), so each step divides once. The running sum and the values each step hands to the
// next stay in registers: through memory, every step of the chains would wait on a store. The
// phasors are made here rather than with the other per-element values, where they would be
// carried through the interleaving: beside the serial chains they cost next to nothing.
template <class T>
inline void smoothPasses(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc)
{
    constexpr int stride = std::min(kLanesOf<T>, V::kWidth);
    const int region = kLanesOf<T> >= V::kWidth ? voice::kLaneRows : n;
    float* lagRe = acc;
    float* lagIm = acc + region;
    float* rd = acc + 2 * region;
    T accq = ld<T>(a);
    T zrq = accq * ld<T>(zr), ziq = accq * ld<T>(zi);
    store(zr, zrq);
    store(zi, ziq);
    #pragma GCC unroll 4
    for (int q = 0; q + 1 < n; ++q)
    {
        const int i = q * stride, j = i + stride;
        const T bq = ld<T>(b + i);
        T lr, li;
        phasorParts(ld<T>(lag + i), lr, li);
        store(lagRe + i, lr);
        store(lagIm + i, li);
        // 1 / (s + 1e-30): the guard leaves s as it is but where s is near zero, so the chain
        // divides by s, the guarded sum alone deciding (a branch, not a data dependency).
        const T sum = (lr * lr + li * li) * bq + accq;
        const T guarded = sum + T(1e-30f);
        T r;
        if (__builtin_expect(sameLanes(guarded, sum), 1))
            r = T(1.f) / sum;
        else
            r = T(1.f) / guarded;
        store(rd + i, r);
        const T g = bq * r;
        const T aj = ld<T>(a + j);
        accq = accq * g + aj;
        const T Lr = g * lr, Li = g * li;
        const T zrj = aj * ld<T>(zr + j) + (Lr * zrq - Li * ziq);
        const T zij = aj * ld<T>(zi + j) + (Lr * ziq + Li * zrq);
        store(zr + j, zrj);
        store(zi + j, zij);
        zrq = zrj;
        ziq = zij;
    }
    const int e = (n - 1) * stride;
    const T last = accq + T(1e-30f);
    T zr1 = zrq / last, zi1 = ziq / last;
    store(zr + e, zr1);
    store(zi + e, zi1);
    #pragma GCC unroll 4
    for (int q = n - 2; q >= 0; --q)
    {
        const int i = q * stride;
        const T bq = ld<T>(b + i);
        const T r = ld<T>(rd + i);
        // The backward step turns by the conjugate phasor, (Lr, -Li): subtracting a product of
        // -Li is adding the product of Li, and the other way round.
        const T Lr = bq * ld<T>(lagRe + i), Li = bq * ld<T>(lagIm + i);
        const T zr0 = (ld<T>(zr + i) + (Lr * zr1 + Li * zi1)) * r;
        const T zi0 = (ld<T>(zi + i) + (Lr * zi1 - Li * zr1)) * r;
        store(zr + i, zr0);
        store(zi + i, zi0);
        zr1 = zr0;
        zi1 = zi0;
    }
}

inline void smooth(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc)
{
    smoothPasses<V>(n, a, b, lag, zr, zi, acc);
}

// Registers of voices side by side (two of E): the passes are chains of dependent steps, so
// further independent chains in the same loop run in the first one's latency.
template <class E> struct Two
{
    static constexpr int kWidth = 2 * (int)(sizeof(E) / sizeof(float));
    E a, b;
    Two() = default;
    Two(E x, E y) : a(x), b(y) {}
    explicit Two(float x) : a(x), b(x) {}
};
template <class E> inline Two<E> operator+(Two<E> x, Two<E> y) { return {x.a + y.a, x.b + y.b}; }
template <class E> inline Two<E> operator-(Two<E> x, Two<E> y) { return {x.a - y.a, x.b - y.b}; }
template <class E> inline Two<E> operator*(Two<E> x, Two<E> y) { return {x.a * y.a, x.b * y.b}; }
template <class E> inline Two<E> operator/(Two<E> x, Two<E> y) { return {x.a / y.a, x.b / y.b}; }
template <class E> inline Two<E> floorOf(Two<E> x) { return {floorOf(x.a), floorOf(x.b)}; }
template <class E> inline bool sameLanes(Two<E> x, Two<E> y) { return sameLanes(x.a, y.a) & sameLanes(x.b, y.b); }
template <class E> inline void store(float* p, Two<E> x)
{
    store(p, x.a);
    store(p + kLanesOf<E> / V::kWidth * kBlock, x.b);
}
using VV = Two<V>;
using VVVV = Two<VV>;
template <> inline VV ld<VV>(const float* p) { return {load<V>(p), load<V>(p + kBlock)}; }
template <> inline VVVV ld<VVVV>(const float* p) { return {ld<VV>(p), ld<VV>(p + 2 * kBlock)}; }

inline void smoothOne(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc)
{
    smoothPasses<float>(n, a, b, lag, zr, zi, acc);
}

inline void smoothPair(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc)
{
    smoothPasses<VV>(n, a, b, lag, zr, zi, acc);
}

inline void smoothQuad(int n, const float* a, const float* b, const float* lag, float* zr, float* zi, float* acc)
{
    smoothPasses<VVVV>(n, a, b, lag, zr, zi, acc);
}

#include "foundation/LaneInterleave.inl"

// An element's new state from its power p, noise share s, smoothed state (a, b) and noise
// (nr, ni): the state keeps its phase at the power, and the noise takes its share.
template <class T>
__attribute__((always_inline)) inline void levelOf(T p, T s, T a, T b, T kd, T nr, T ni, T& re, T& im)
{
    const T den = vsqrt(a * a + b * b) + s * p + T(1e-30f);
    const T sp = s * p;
    const T k = p * (T(1.f) + s) * kd / den;
    re = a * k + sp * nr;
    im = b * k + sp * ni;
}

template <class T> inline void levelLanes(const voice::LevelArgs& x, int n)
{
    constexpr int W = kLanesOf<T>;
    // Locals, as in prepareLanes: the stores would make the members reload.
    const float *const power = x.power, *const noiseMix = x.noiseMix, *const zr = x.zr, *const zi = x.zi;
    float* const io = x.io;
    const T kd = load<T>(x.kd);
    for (int q = 0; q < n; ++q)
    {
        const int i = q * W;
        T re, im;
        levelOf(load<T>(power + i), load<T>(noiseMix + i), load<T>(zr + i), load<T>(zi + i), kd, load<T>(io + 2 * i),
                load<T>(io + 2 * i + W), re, im);
        store(io + 2 * i, re);
        store(io + 2 * i + W, im);
    }
}

// The lone voice's levels with its elements side by side, as levelsOne gives them: io holds
// the noise as complex pairs and takes the new state in their place.
inline void levelsAlone(const voice::LevelArgs& x, int n)
{
    const float *const power = x.power, *const noiseMix = x.noiseMix, *const zr = x.zr, *const zi = x.zi;
    float* const io = x.io;
    const float kd = *x.kd;
    forLanes(0, n, [=](auto tag, int q) __attribute__((always_inline)) {
        using T = decltype(tag);
        T nr, ni, re, im;
        loadComplex(io + 2 * q, nr, ni);
        levelOf(load<T>(power + q), load<T>(noiseMix + q), load<T>(zr + q), load<T>(zi + q), T(kd), nr, ni, re, im);
        storeComplex(io + 2 * q, re, im);
    });
}

inline void levels(const voice::LevelArgs& x, int n) { levelLanes<V>(x, n); }
inline void levelsOne(const voice::LevelArgs& x, int n) { levelLanes<float>(x, n); }

// Each complex pair's parts swapped (the wider types add their own).
inline lanes::F4 swapPairs(lanes::F4 x) { return _mm_shuffle_ps(x.v, x.v, _MM_SHUFFLE(2, 3, 0, 1)); }

// Whole pairs in vectors, a last pair alone.
inline void bandNoise(float* noise, const float* rotRe, const float* rotIm, const float* tab, const float* gain, int n)
{
    auto step = [=](auto tag, int i) __attribute__((always_inline)) {
        using T = decltype(tag);
        const T x = load<T>(noise + i);
        const T turned = x * load<T>(rotRe + i) + swapPairs(x) * load<T>(rotIm + i);
        store(noise + i, turned + load<T>(tab + i) * load<T>(gain + i));
    };
    const int m = 2 * n;
    int i = 0;
    #pragma GCC unroll 4
    for (; i + V::kWidth <= m; i += V::kWidth)
        step(V(), i);
    if constexpr (V::kWidth > lanes::F4::kWidth)
        if (i + lanes::F4::kWidth <= m)
        {
            step(lanes::F4(), i);
            i += lanes::F4::kWidth;
        }
    if (i < m)
    {
        const float nr = noise[i], ni = noise[i + 1];
        noise[i] = (nr * rotRe[i] + ni * rotIm[i]) + tab[i] * gain[i];
        noise[i + 1] = (ni * rotRe[i + 1] + nr * rotIm[i + 1]) + tab[i + 1] * gain[i + 1];
    }
}

inline void damp(float* band, float damping, float g2)
{
    const float k = 2 * damping;
    forLanes(0, 80, [=](auto tag, int j) __attribute__((always_inline)) {
        using T = decltype(tag);
        // Band numbers are whole and small: each is exact.
        const T d = T(k) * (T((float)j) + load<T>(kLaneIndex));
        store(band + j, load<T>(band + j) * (T(g2) / (T(1.f) + d * d * d)));
    });
}

inline void addTo(float* sums, const float* x, int n, bool fresh)
{
    if (fresh)
        forLanes(0, n, [=](auto tag, int i) __attribute__((always_inline)) {
            using T = decltype(tag);
            store(sums + i, T(0.f) + load<T>(x + i));
        });
    else
        forLanes(0, n, [=](auto tag, int i) __attribute__((always_inline)) {
            using T = decltype(tag);
            store(sums + i, load<T>(sums + i) + load<T>(x + i));
        });
}

inline void partials(const voice::PartialArgs& x, int n)
{
    forLanes(0, n, [=](auto tag, int i) __attribute__((always_inline)) {
        using T = decltype(tag);
        const T Fp = load<T>(x.freqs + i);
        const T amp = load<T>(x.ampTab + i) * T(x.ampScale) * load<T>(x.env + i);
        const T d = Fp * T(x.h);
        const T pa = load<T>(x.phaseA + i) + d;
        const T xA = pa - floorOf(pa);
        const T pb = load<T>(x.phaseB + i) + T(x.uni) * Fp / (T(x.uniB) * Fp + T(1.f));
        const T xB = pb - floorOf(pb);
        store(x.phaseB + i, xB);
        store(x.phaseA + i, xA + d);
        const T u = T(x.dens) * T(20.78f) * xB * (xB - T(0.5f)) * (xB - T(1.f));
        T c, s;
        phasorParts(xA, c, s);
        const T ar = c * amp, ai = s * amp;
        storeComplex(x.amps + 2 * i, ar * u - ai * T(x.negK), ar * T(x.negK) + ai * u);
    });
}

// Records of four floats per lane: re x wLo, im x wLo, re x wHi, im x wHi (the wider types add
// their own).
inline void storeRecords(float* out, float re, float im, float wLo, float wHi)
{
    out[0] = re * wLo;
    out[1] = im * wLo;
    out[2] = re * wHi;
    out[3] = im * wHi;
}
inline void storeRecords(float* out, lanes::F4 re, lanes::F4 im, lanes::F4 wLo, lanes::F4 wHi)
{
    __m128 a = (re * wLo).v, b = (im * wLo).v, c = (re * wHi).v, d = (im * wHi).v;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(out, a);
    _mm_storeu_ps(out + 4, b);
    _mm_storeu_ps(out + 8, c);
    _mm_storeu_ps(out + 12, d);
}

// trunc(p) where 0 <= p < top, else -1 (NaN too); the wider types add their own.
inline void storeBins(int* at, float p, float top) { *at = p >= 0.f && p < top ? (int)p : -1; }
inline void storeBins(int* at, lanes::F4 p, float top)
{
    const __m128i inside =
        _mm_castps_si128(_mm_and_ps(_mm_cmpge_ps(p.v, _mm_setzero_ps()), _mm_cmplt_ps(p.v, _mm_set1_ps(top))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                     _mm_or_si128(_mm_and_si128(inside, _mm_cvttps_epi32(p.v)), _mm_andnot_si128(inside, _mm_set1_epi32(-1))));
}

inline void partialProducts(const float* freqs, const float* amps, float binsPerHz, float top, int* at, float* prod,
                            int n)
{
    forLanes(0, n, [=](auto tag, int i) __attribute__((always_inline)) {
        using T = decltype(tag);
        const T p = load<T>(freqs + i) * T(binsPerHz);
        const T f = p - vtrunc(p);
        const T g = T(1.f) - f;
        T re, im;
        loadComplex(amps + 2 * i, re, im);
        storeRecords(prod + 4 * i, re, im, T(1.f) - f * (T(0.73f) + T(0.27f) * f),
                     T(1.f) - g * (T(0.73f) + T(0.27f) * g));
        storeBins(at + i, p, top);
    });
}

inline void pairRecords(const float* vals, const float* wLo, const float* wHi, float* prod, int n)
{
    forLanes(0, n, [=](auto tag, int i) __attribute__((always_inline)) {
        using T = decltype(tag);
        T re, im;
        loadComplex(vals + 2 * i, re, im);
        storeRecords(prod + 4 * i, re, im, load<T>(wLo + i), load<T>(wHi + i));
    });
}

// Lanes where a > b, and where !(a <= b) (NaN too), as bits; the wider types add their own.
inline unsigned greaterBits(lanes::F4 a, lanes::F4 b) { return (unsigned)_mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v)); }
inline unsigned notAtMostBits(lanes::F4 a, lanes::F4 b) { return (unsigned)_mm_movemask_ps(_mm_cmpnle_ps(a.v, b.v)); }

// The tonal loop, a voice per lane. A lane's band (its edges, step and levels) changes only
// where its envelope frequency passes the band's top; those lanes update one by one through
// memory, as the scalar loop does, and the registers reload.
inline void tonal(const voice::TonalArgs& x)
{
    using T = V;
    constexpr int W = V::kWidth;
    const float* const B = x.bandHz;
    const float* const I = x.invStep;
    // The top of band k at topOf[k + 1]: the next band's centre, infinity for the last band.
    float topOf[81];
    for (int k = -1; k < 79; ++k)
        topOf[k + 1] = B[k + 5];
    topOf[80] = std::numeric_limits<float>::infinity();
    alignas(32) float fE[W], f1[W], kS[W], limit[W], top[W], lo[W], inv[W], m0[W], m1[W], fe[W];
    int q[W];
    const float* M[W];
    unsigned live = 0;
    int longest = 0;
    for (int i = 0; i < W; ++i)
    {
        const int l = i < x.voices ? i : 0; // idle lanes copy the first voice and stay out of every mask
        fE[i] = x.fE[l];
        f1[i] = x.f1[l];
        kS[i] = x.kS[l];
        limit[i] = (float)x.limit[l];
        M[i] = x.M[l];
        q[i] = -1;
        top[i] = B[4];
        lo[i] = B[3];
        inv[i] = I[3];
        m0[i] = M[i][-1];
        m1[i] = M[i][0];
        if (i < x.voices)
        {
            x.count[i] = std::max(x.limit[i], 0);
            live |= x.limit[i] > 0 ? 1u << i : 0u;
            longest = std::max(longest, x.limit[i]);
        }
    }
    const T vfE = load<T>(fE), vf1 = load<T>(f1), vkS = load<T>(kS), vLimit = load<T>(limit), fMax(x.fMax);
    T Fe, Fp, Top = load<T>(top), Lo = load<T>(lo), Inv = load<T>(inv), M0 = load<T>(m0), M1 = load<T>(m1);
    for (int n = 0; n < longest && live != 0; ++n)
    {
        const T nf((float)n);
        live &= greaterBits(vLimit, nf); // lanes at their limit have counted all their partials
        const T mult = (nf * vkS + T(1.f)) * T(x.steps[n]);
        Fe = Fe + mult * vfE;
        Fp = Fp + mult * vf1;
        const unsigned ended = live & (greaterBits(Fp, fMax) | greaterBits(Fe, fMax));
        for (unsigned b = ended; b != 0; b &= b - 1)
            x.count[__builtin_ctz(b)] = n;
        live &= ~ended;
        unsigned moved = live & notAtMostBits(Fe, Top);
        if (moved != 0)
        {
            store(fe, Fe);
            for (; moved != 0; moved &= moved - 1)
            {
                // The lane's frequency passed its band's top, which is the next centre below
                // band 79 (so the band rises at least once) and infinity at it (where only NaN
                // passes, and the band and its values stay).
                const int i = __builtin_ctz(moved);
                int k = q[i];
                if (k == 79)
                    continue;
                const float f = fe[i];
                if (f != f)
                    k = 79; // NaN passes every top
                else
                    do
                        ++k;
                    while (!(f <= topOf[k + 1]));
                q[i] = k;
                top[i] = topOf[k + 1];
                lo[i] = B[k + 4];
                inv[i] = I[k + 4];
                m0[i] = M[i][k];
                m1[i] = M[i][k + 1];
            }
            Top = load<T>(top);
            Lo = load<T>(lo);
            Inv = load<T>(inv);
            M0 = load<T>(m0);
            M1 = load<T>(m1);
        }
        const T t = (Fe - Lo) * Inv;
        store(x.env + n * W, (T(1.f) - t) * M0 + t * M1);
        store(x.freqs + n * W, Fp);
    }
}

constexpr voice::Kernels kTable = {kPathName,   V::kWidth,  prepare,         prepareOne,  prepareAlone, smooth,
                                   smoothPair,  smoothQuad, smoothOne,       levels,      levelsOne,    levelsAlone,
                                   interleave,  deinterleave, addTo,         bandNoise,   damp,         partials,
                                   partialProducts, pairRecords, V::kWidth,  tonal};
