// Voice frames: every control tick each pad renders its next 64-sample frame from its sounding
// voices, as noise bands and bins (kit) or oscillator partials (synth track). Audio thread.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/BandSynth.h"
#include "engine/EngineRandom.h"
#include "engine/SynthTables.h"

namespace
{

using Complex = BandSynth::Complex;

// Four floats in one SSE register. The element-wise passes of the noise path are written once
// as templates over float and F4, so the vector and the scalar remainder do the very same IEEE
// operations in the same order: vectorising does not change a bit of the sound.
struct F4
{
    __m128 v;
    F4() : v(_mm_setzero_ps()) {}
    F4(__m128 x) : v(x) {}
    explicit F4(float x) : v(_mm_set1_ps(x)) {}
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }

template <class T> inline T load(const float* p);
template <> inline float load<float>(const float* p) { return *p; }
template <> inline F4 load<F4>(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, float x) { *p = x; }
inline void store(float* p, F4 x) { _mm_storeu_ps(p, x.v); }

// std::max(a, b) is (a < b) ? b : a, which _mm_max_ps gives with its operands swapped; the
// same holds for std::min. Zero signs and NaNs then come out as in the scalar code.
inline float vmax(float a, float b) { return std::max(a, b); }
inline F4 vmax(F4 a, F4 b) { return _mm_max_ps(b.v, a.v); }
inline float vmin(float a, float b) { return std::min(a, b); }
inline F4 vmin(F4 a, F4 b) { return _mm_min_ps(b.v, a.v); }
inline float vabs(float a) { return std::fabs(a); }
inline F4 vabs(F4 a) { return _mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
inline float vsqrt(float a) { return std::sqrt(a); }
inline F4 vsqrt(F4 a) { return _mm_sqrt_ps(a.v); }
inline float vneg(float a) { return -a; }
inline F4 vneg(F4 a) { return _mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u))); }
inline float vsq(float a) { return a * a; }
inline F4 vsq(F4 a) { return a * a; }
inline float vfloor(float a) { return std::floor(a); }
// floor as std::floor computes it: truncate, step down where that rose above x, keep the sign
// of x (floor(-0) is -0), and leave values that are already whole (|x| >= 2^23) as they are.
inline F4 vfloor(F4 a)
{
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v));
    __m128 f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, a.v), _mm_set1_ps(1.f)));
    f = _mm_or_ps(f, _mm_and_ps(a.v, sign));
    const __m128 whole = _mm_cmpge_ps(_mm_andnot_ps(sign, a.v), _mm_set1_ps(8388608.f));
    return _mm_or_ps(_mm_and_ps(whole, a.v), _mm_andnot_ps(whole, f));
}

// The fast phasor as cosine and sine parts.
template <class T> inline void phasorParts(T x, T& c, T& s)
{
    const T t = x - vfloor(x);
    const T q = T(4.f) * t * (T(1.f) - t);
    c = T(1.f) - q * q * (T(1.47310531f) + T(0.526894689f) * q * q);
    s = (T(0.5f) - t) * q * (T(3.32024693f) + q * (T(1.78518045f) + T(1.20803988f) * q));
}

// The two smoothing passes over n elements; element q of a lane sits at stride q (stride 1 for
// one voice, 4 for four interleaved voices, one per lane).
template <class T>
void smoothPasses(int N, int stride, const float* a, const float* b, const float* lagPow, const float* lagRe,
                  const float* lagIm, float* zr, float* zi, float* acc)
{
    auto at = [stride](int q) { return q * stride; };
    store(zr, load<T>(a) * load<T>(zr));
    store(zi, load<T>(a) * load<T>(zi));
    store(acc, load<T>(a));
    for (int q = 0; q + 1 < N; ++q)
    {
        const int i = at(q), j = at(q + 1);
        const T bq = load<T>(b + i);
        const T accq = load<T>(acc + i);
        const T d = load<T>(lagPow + i) * bq + accq + T(1e-30f);
        const T g = bq / d;
        const T aj = load<T>(a + j);
        store(acc + j, accq * g + aj);
        const T Lr = g * load<T>(lagRe + i), Li = g * load<T>(lagIm + i);
        const T zrq = load<T>(zr + i), ziq = load<T>(zi + i);
        store(zr + j, aj * load<T>(zr + j) + (Lr * zrq - Li * ziq));
        store(zi + j, aj * load<T>(zi + j) + (Lr * ziq + Li * zrq));
    }
    const int e = at(N - 1);
    const T last = load<T>(acc + e) + T(1e-30f);
    store(zr + e, load<T>(zr + e) / last);
    store(zi + e, load<T>(zi + e) / last);
    for (int q = N - 2; q >= 0; --q)
    {
        const int i = at(q), j = at(q + 1);
        const T bq = load<T>(b + i);
        const T d = load<T>(lagPow + i) * bq + load<T>(acc + i) + T(1e-30f);
        const T Lr = bq * load<T>(lagRe + i), Li = bq * vneg(load<T>(lagIm + i));
        const T zr1 = load<T>(zr + j), zi1 = load<T>(zi + j);
        store(zr + i, (load<T>(zr + i) + (Lr * zr1 - Li * zi1)) / d);
        store(zi + i, (load<T>(zi + i) + (Lr * zi1 + Li * zr1)) / d);
    }
}

// Four arrays of n floats into one, element q of array i at 4 q + i, and back. Plain moves.
inline void interleave4(const float* p0, const float* p1, const float* p2, const float* p3, int n, float* out)
{
    int q = 0;
    for (; q + 4 <= n; q += 4)
    {
        __m128 r0 = _mm_loadu_ps(p0 + q), r1 = _mm_loadu_ps(p1 + q);
        __m128 r2 = _mm_loadu_ps(p2 + q), r3 = _mm_loadu_ps(p3 + q);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(out + 4 * q, r0);
        _mm_storeu_ps(out + 4 * q + 4, r1);
        _mm_storeu_ps(out + 4 * q + 8, r2);
        _mm_storeu_ps(out + 4 * q + 12, r3);
    }
    for (; q < n; ++q)
    {
        out[4 * q] = p0[q];
        out[4 * q + 1] = p1[q];
        out[4 * q + 2] = p2[q];
        out[4 * q + 3] = p3[q];
    }
}

inline void deinterleave4(const float* in, int n, float* p3, float* p2, float* p1, float* p0)
{
    int q = 0;
    for (; q + 4 <= n; q += 4)
    {
        __m128 r0 = _mm_loadu_ps(in + 4 * q), r1 = _mm_loadu_ps(in + 4 * q + 4);
        __m128 r2 = _mm_loadu_ps(in + 4 * q + 8), r3 = _mm_loadu_ps(in + 4 * q + 12);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p3 + q, r3);
        _mm_storeu_ps(p2 + q, r2);
        _mm_storeu_ps(p1 + q, r1);
        _mm_storeu_ps(p0 + q, r0);
    }
    for (; q < n; ++q)
    {
        p3[q] = in[4 * q + 3];
        p2[q] = in[4 * q + 2];
        p1[q] = in[4 * q + 1];
        p0[q] = in[4 * q];
    }
}

inline float sq(float x) { return x * x; }
inline float frac(float x) { return x - std::floor(x); }

// Polynomial e^(2 pi i x) over the fractional part of x.
inline Complex phasor(float x)
{
    const float t = x - std::floor(x);
    const float q = 4 * t * (1 - t);
    const float c = 1 - q * q * (1.47310531f + 0.526894689f * q * q);
    const float s = (0.5f - t) * q * (3.32024693f + q * (1.78518045f + 1.20803988f * q));
    return Complex(c, s);
}

inline Complex cmul(Complex a, Complex b)
{
    return Complex(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

inline Complex cscale(Complex a, float s) { return Complex(a.real() * s, a.imag() * s); }
inline Complex cadd(Complex a, Complex b) { return Complex(a.real() + b.real(), a.imag() + b.imag()); }
inline Complex cdiv(Complex a, float d) { return Complex(a.real() / d, a.imag() / d); }
inline float cabs2(Complex a) { return a.real() * a.real() + a.imag() * a.imag(); }

// Smoothstep g^2 (3 - 2g).
inline float smooth(float g) { return g * g * (3 - 2 * g); }

} // namespace

void BandSynth::renderPadFrame(int k, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    PadFrame& pf = padFrames[k];
    pf.due = true;
    pf.hasSound = pad.sound.a.enabled > 0 || pad.sound.b.enabled > 0;
    pf.firstLane = pendingLanes;
    pf.visited = 0;
    if (!pf.hasSound)
    {
        // Both layers off: the voices end here, so they cannot resume mid-sound later.
        for (int v = 0; v < pad.numVoices; ++v)
            pad.voices[v].state = 0;
        pad.numVoices = 0;
    }
    else
    {
        for (int v = 0; v < pad.numVoices; ++v)
        {
            Vox& vox = pad.voices[v];
            if (vox.state == 0 || vox.pad < 0 || vox.pad >= kNumPads)
                continue;
            voiceFrame(k, vox, ctx);
            ++pf.visited;
        }
    }
    pf.lanes = pendingLanes - pf.firstLane;
}

void BandSynth::finishPadFrames()
{
    if (pendingLanes > 0)
        noiseSmooth(pendingLanes);
    for (int k = 0; k < kNumPads; ++k)
    {
        PadFrame& pf = padFrames[k];
        if (!pf.due)
            continue;
        pf.due = false;
        Pad& pad = pads[k];
        if (pf.hasSound && pf.visited > 0)
        {
            std::fill(temps.bandVals[0].begin(), temps.bandVals[0].end(), Complex(0, 0));
            std::fill(temps.binVals[0].begin(), temps.binVals[0].end(), Complex(0, 0));
            if (pf.lanes > 0)
                noiseLevels(pf.firstLane, pf.lanes);
            Complex* bands[1] = {temps.bandVals[0].data()};
            Complex* bins[1] = {temps.binVals[0].data()};
            pad.synth->addBands(tabs.bandBin.data(), tabs.bandWeightLo.data(), tabs.bandWeightHi.data(), bands,
                                tabs.numBands, 1);
            pad.synth->addBins(bins, tabs.firstBin, tabs.numBins, 1);
        }
        pad.synth->processFrame(1);
        while (pad.numVoices > 0 && pad.voices[pad.numVoices - 1].state == 0)
            --pad.numVoices;
    }
    pendingLanes = 0;
}

void BandSynth::voiceFrame(int k, Vox& vx, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    const int synthTrack = (int)pv(kSynthTrack);
    const bool synthMode = synthTrack >= 0;

    // While a synth track is set, notes reach only that pad: held voices elsewhere are released.
    if (synthMode && k != synthTrack && vx.state == 1)
        releaseVoice(vx);

    mods.process(vx.mod, ctx.frameTime, ctx.beatsPerTick, ctx.songPos, &globalMod, vx.fresh != 0);
    applyModulationForVoice(&vx);

    if (vx.state == 2)
    {
        const float inc = ctx.frameTime / (tv(k, kRelease) + 0.00001f);
        vx.releaseProgress += inc;
        vx.damping += sq(tv(k, kDamping) * 0.01f) * inc;
    }
    const float rp = vx.releaseProgress;

    // Morph weight between the layers, by which of them hold sounds.
    const float T = tv(k, kTransform) * 0.01f;
    const bool hasA = pad.sound.a.enabled > 0;
    const bool hasB = pad.sound.b.enabled > 0;
    const float w = T < 0 ? 1.f : std::fabs(std::min(T, 1.f) - 1);
    float mix = hasB ? 1 - (hasA ? w : 0.f) : 0.f;

    const int model = (int)tv(k, kModel);
    float C = tv(k, kContrast) * 0.01f;

    GridGram* A = &pad.ringA[pad.ringCountA.load(std::memory_order_acquire) % 4];
    GridGram* B = &pad.ringB[pad.ringCountB.load(std::memory_order_acquire) % 4];

    const bool wasFresh = vx.fresh != 0;
    if (wasFresh)
    {
        vx.reader.setVelocityModel(model - 4);
        float cv = 0;
        pad.velocityCurve.interpolateX(vx.velocity, &cv);
        vx.curvedVelocity = cv;
        vx.velocityGain = std::pow(vx.velocity * 127 / 100, tv(k, kDynamics) / 100);
        vx.reader.init(A, B, mix, vx.curvedVelocity, vx.velocityGain);
        vx.fresh = 0;
        const float seedMode = tv(k, kSeedMode);
        if (seedMode > 0)
            vx.noiseSeed = (uint32_t)(int)tv(k, kSeed);
        if (vx.tonal)
        {
            std::fill(vx.phaseA, vx.phaseA + kMaxPartials, 0.f);
            if (seedMode > 0.5f)
            {
                const float u = params[(size_t)(k * kParamsPerTrack + kSeed)].convertValToUnit(tv(k, kSeed));
                const float c1 = 0.5f * sq(std::max(u - 0.5f, 0.f));
                const float c0 = u / (u + 1);
                for (int i = 0; i < kMaxPartials; ++i)
                    vx.phaseB[i] = (c1 * (float)i + c0) * (float)i;
            }
        }
    }
    else
    {
        // A sounding voice follows the latest published sounds; its reading position stays.
        vx.reader.setBlobs(A, B);
    }

    const float Tt = std::max(std::max(A->tailPos, B->tailPos), -999.f);
    if (Tt < 1 || (Tt < 95 && vx.reader.gridPos > Tt + 1))
    {
        vx.state = 0;
        return;
    }

    C = std::clamp(C, -1.f, 1.f);
    const float g2 = (1 - rp) * (1 - rp);
    float ts = std::max(tv(k, kTimescale), 0.01f);

    const float cv = vx.curvedVelocity;
    if (model == 1)
    {
        // The velocity only moves between two sounds: with one layer the mix stays on it.
        if (hasA && hasB)
            mix = std::clamp(mix + 2 * cv - 1, 0.f, 1.f);
    }
    else if (model == 2)
    {
        // Floor after scaling: a curved velocity of 0 would stop the reader for good.
        ts = std::max(ts * 2 * cv, 0.01f);
    }
    else if (model == 3)
    {
        C = std::clamp(C + 2 * cv - 1, -1.f, 1.f);
    }

    const float shift = std::clamp(tv(k, kFrequency) / 40, -64.f, 64.f);
    const float Dc = std::clamp(tv(k, kDensity) * 0.01f, -1.f, 1.f);
    const float filter = std::clamp(tv(k, kFilter) / 100, -1.f, 1.f);
    const float sustainGridPos = vx.tonal ? GridGram::secondToGridPos(pv(kSustainPos)) : 0.f;

    bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);
    while (vx.bandFrameCount < 3)
        bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);

    if (vx.tonal)
        tonalPath(pad, vx, Dc);
    else
        noisePrepare(vx, Dc, wasFresh, noiseLanes[(size_t)pendingLanes++]);

    vx.age += ctx.frameTime;
    if (vx.releaseProgress > 1 || g2 * vx.reader.tailLevel < 0.00001f)
        vx.state = 0;
}

void BandSynth::bandFrame(Vox& vx, const FrameContext& /*ctx*/, float mix, float shift, float contrast,
                          float ts, float g2, float rp, float F, float sustainGridPos)
{
    float* frame = vx.bandFrames[vx.bandFramePos];
    float* band = frame + 1;

    // Grid frames are 64 samples at 44100 Hz; the attack (below position 5) keeps its speed.
    const float gridPos = vx.reader.gridPos;
    const float step = gridPos < 0.9f ? 1.f : 44100.f / sampleRate;
    const float w = std::clamp((gridPos - 5) * 0.1f, 0.f, 1.f);
    float adv = std::max((1 + w * (1 / ts - 1)) * step, 0.001f);
    if (vx.tonal && vx.state == 1 && gridPos >= sustainGridPos)
        adv = 0; // a held synth note stops at the sustain position

    vx.reader.mix = mix;
    vx.reader.bandShift = shift;
    vx.reader.contrast = contrast;
    vx.reader.getBandAmps(adv, band);

    if (rp != 0 || vx.damping > 0)
        for (int j = 0; j < 80; ++j)
        {
            const float d = 2 * vx.damping * (float)j;
            band[j] *= g2 / (1 + d * d * d);
        }

    if (F > 0.00001f)
    {
        const float x = 60 * F - 20;
        const int lo = std::clamp((int)(x + 1), 0, 80);
        const int hi = std::min((int)(x + 20), 80);
        for (int j = lo; j < hi; ++j)
            band[j] *= smooth(((float)j - x) / 20);
        for (int j = 0; j < lo; ++j)
            band[j] = 0;
    }
    else if (F < -0.00001f)
    {
        const float x = 80 * (F + 1);
        const int lo = std::max((int)(x + 1), 0);
        const int hi = std::min((int)(x + 20), 80);
        for (int j = lo; j < hi; ++j)
            band[j] *= smooth(1 - ((float)j - x) / 20);
        for (int j = std::max(hi, 0); j < 80; ++j)
            band[j] = 0;
    }

    frame[0] = std::max(0.8f * band[0], 1.5f * band[0] - 0.5f * band[1]);
    frame[81] = std::max(0.8f * band[79], 1.5f * band[79] - 0.5f * band[78]);

    vx.bandFrameCount = std::min(vx.bandFrameCount, 3) + 1;
    vx.bandFramePos = (vx.bandFramePos + 1) % 4;
}

void BandSynth::noisePrepare(Vox& vx, float Dc, bool wasFresh, NoiseLane& lane)
{
    using namespace PulGarConstants;
    const int NB = tabs.numBands, NBins = tabs.numBins, N = tabs.numBandsBins;
    // Newest, middle and oldest band frames; index -1 and 80 are the guards.
    const float* Nf = vx.bandFrames[(vx.bandFramePos + 3) % 4] + 1;
    const float* M = vx.bandFrames[(vx.bandFramePos + 2) % 4] + 1;
    const float* O = vx.bandFrames[(vx.bandFramePos + 1) % 4] + 1;

    // Band features: how peaked each band's energy is in frequency and in time, where its
    // energy centre lies and how far it lags.
    alignas(16) float fSharp[80], tSharp[80], sharp[80], cen[80], lag[80];
    auto features = [&](auto tag, int n) {
        using T = decltype(tag);
        const T lo = load<T>(O + n - 1) + load<T>(M + n - 1);
        const T mid = load<T>(O + n) + load<T>(M + n);
        const T hi = load<T>(O + n + 1) + load<T>(M + n + 1);
        const T S = lo + mid + hi + T(1e-30f);
        const T dF = vabs(lo - hi) / S;
        const T mF = mid / S;
        const T fS = vmax(T(2.81520319f) * (dF * dF) + T(3.03080916f) * (mF * mF - T(0.112f)) +
                              T(3.89799356f) * (mF - T(0.333f)) + load<T>(k_fSharpBias + n),
                          T(0.f));
        const T slopeF = (hi - lo) / (T(1.02607799f) * mid + T(0.424941808f) * (lo + hi) + T(1e-30f));
        const T tO = load<T>(O + n) + load<T>(O + n + 1);
        const T tM = load<T>(M + n) + load<T>(M + n + 1);
        const T tN = load<T>(Nf + n) + load<T>(Nf + n + 1);
        const T U = tO + tM + tN + T(1e-30f);
        const T dT = vabs(tO - tN) / U;
        const T mT = tM / U;
        const T tS = vmax((T(2.59115767f) * (dT * dT) + T(1.83809173f) * (mT * mT - T(0.112f)) +
                           T(3.5223093f) * (mT - T(0.333f))) *
                              load<T>(k_tSharpScale + n),
                          T(0.f));
        const T slopeT = (tN - tO) / (T(1.1453495f) * tM + T(0.517419934f) * (tO + tN) + T(1e-30f));
        store(fSharp + n, fS);
        store(tSharp + n, tS);
        store(sharp + n, vmin(fS + tS, T(1.f)));
        store(cen + n, load<T>(quadC + n) + load<T>(quadB + n) * slopeF + load<T>(quadA + n) * (slopeF * slopeF));
        store(lag + n, slopeT * load<T>(k_lagScale + n) * T(-0.25f));
    };
    int n = 0;
    for (; n + 4 <= 79; n += 4)
        features(F4(), n);
    for (; n < 79; ++n)
        features(0.f, n);
    fSharp[79] = fSharp[78];
    tSharp[79] = tSharp[78];
    sharp[79] = sharp[78];
    lag[79] = 0;
    cen[79] = 0;

    // Noise: a window of the band-noise table at a pseudo-random offset.
    vx.noiseSeed = vx.noiseSeed * 1664525u + 1013904223u;
    const uint32_t off = vx.noiseSeed % (uint32_t)(2048 - N);
    Complex* noise = vx.bandNoise.data();
    if (wasFresh)
    {
        std::copy(noiseSpec.begin(), noiseSpec.begin() + N, noise);
    }
    else
    {
        for (int j = 0; j < NB; ++j)
            noise[j] = cadd(cmul(noise[j], tabs.noiseRot[j]), cscale(kBandNoiseTab[off + j], tabs.noiseGain[j]));
        for (int i = 0; i < NBins; ++i)
            noise[NB + i] = kBandNoiseTab[off + NB + i];
    }

    float* fWeight = lane.a;
    float* tWeight = lane.b;
    float* centre = temps.centre.data();
    float* power = lane.power;
    float* noiseMix = lane.noiseMix;
    float* lagPow = lane.lagPow;
    float* lagRe = lane.lagRe;
    float* lagIm = lane.lagIm;
    const float mixBias = 1 + std::min(Dc, 0.f);
    const float absDc = std::fabs(Dc);

    auto bandPart = [&](auto tag, int j) {
        using T = decltype(tag);
        store(power + j, load<T>(M + j));
        store(noiseMix + j, load<T>(sharp + j) * T(absDc - 1) + T(mixBias));
        store(fWeight + j, vsq(vmax(load<T>(fSharp + j) + T(0.3f), T(0.2f))));
        store(tWeight + j, vsq(vmax(load<T>(tSharp + j) + T(0.4f), T(0.2f))));
        const T l = load<T>(lag + j);
        const T fl = l - vfloor(l);
        store(lag + j, fl);
        T c, sn;
        phasorParts(fl, c, sn);
        store(lagRe + j, c);
        store(lagIm + j, sn);
        store(centre + j, load<T>(cen + j));
    };
    int j = 0;
    for (; j + 4 <= NB; j += 4)
        bandPart(F4(), j);
    for (; j < NB; ++j)
        bandPart(0.f, j);

    // Bins: interpolated from their two bands. A peaked band region moves its bin power toward
    // the bins at its energy centre.
    std::fill(power + NB, power + N, 0.f);
    for (int i = 0; i < NBins; ++i)
    {
        const int m = NB + i;
        const BinRec& rec = tabs.binRecs[i];
        const int b = rec.band;
        auto at = [&](const float* V) { return V[b] * rec.wLow + V[b + 1] * rec.wHigh; };
        const float fS = at(fSharp), tS = at(tSharp), sh = at(sharp), ce = at(cen);
        tWeight[m] = sq(std::max(tS + 0.4f, 0.2f));
        fWeight[m] = sq(std::max(fS + 0.3f, 0.2f));
        centre[m] = ce;
        noiseMix[m] = sh * (absDc - 1) + mixBias;
        lagRe[m] = at(lag); // turned into its phasor below

        const float p = at(M) * rec.gain;
        const float binPos = (float)(tabs.firstBin + i) / 4;
        const float c = std::min(std::max(fS, 0.f) * std::max((std::fabs(ce - binPos) - 0.4f) * 5, 0.f), 1.f);
        if (c > 1e-9f)
        {
            const float q = std::min(4 * ce - (float)tabs.firstBin, (float)NBins - 1.001f) + (float)NB;
            const int r = std::max((int)q, 0);
            const float f = q - (float)r;
            power[r] += (1 - f) * c * p;
            power[r + 1] += f * c * p;
            power[m] += (1 - c) * p;
        }
        else
        {
            power[m] += p;
        }
    }
    auto binPhasor = [&](auto tag, int m) {
        using T = decltype(tag);
        T c, sn;
        phasorParts(load<T>(lagRe + m), c, sn);
        store(lagRe + m, c);
        store(lagIm + m, sn);
    };
    int m = NB;
    for (; m + 4 <= N; m += 4)
        binPhasor(F4(), m);
    for (; m < N; ++m)
        binPhasor(0.f, m);

    // Every band and bin turns its phase by its centre frequency per frame.
    float* zr = lane.zr;
    float* zi = lane.zi;
    const Complex* z = vx.bandState.data();
    for (int k = 0; k < N; ++k)
    {
        zr[k] = z[k].real();
        zi[k] = z[k].imag();
    }
    auto rotate = [&](auto tag, int k) {
        using T = decltype(tag);
        const T lr = load<T>(lagRe + k), li = load<T>(lagIm + k);
        store(lagPow + k, lr * lr + li * li);
        const T x = load<T>(centre + k);
        const T fr = x - vfloor(x);
        store(centre + k, fr);
        T pc, ps;
        phasorParts(fr, pc, ps);
        const T a = load<T>(zr + k), b = load<T>(zi + k);
        const T re = a * pc - b * ps;
        const T im = a * ps + b * pc;
        store(fWeight + k, load<T>(fWeight + k) * vmin(T(1e20f) * (re * re + im * im) + T(0.001f), T(1.f)));
        store(zr + k, re + T(1e-30f));
        store(zi + k, im + T(1e-10f));
    };
    int k = 0;
    for (; k + 4 <= N; k += 4)
        rotate(F4(), k);
    for (; k < N; ++k)
        rotate(0.f, k);

    lane.kd = std::sqrt(1 - sq(std::max(Dc, 0.f)));
    for (int q = 0; q < N; ++q)
    {
        lane.nr[q] = noise[q].real();
        lane.ni[q] = noise[q].imag();
    }
    lane.vox = &vx;
}

void BandSynth::noiseSmooth(int count)
{
    const int N = tabs.numBandsBins;

    // Smoothing across frequency: time-sharp bands pull their neighbours into phase, each step
    // turned by the lag phasor, which lines up the phases of a transient. The two passes are
    // serial in frequency, so voices of all pads run side by side in the lanes of a register, four
    // at a time; a lone voice runs alone. Every lane does the same operations as the scalar pass.
    for (int first = 0; first < count; first += 4)
    {
        const int n = std::min(count - first, 4);
        if (n == 1)
        {
            NoiseLane& l = noiseLanes[(size_t)first];
            smoothPasses<float>(N, 1, l.a, l.b, l.lagPow, l.lagRe, l.lagIm, l.zr, l.zi, smoothAccBuf.data());
            continue;
        }
        // Interleave: element q of lane i at 4 q + i; spare lanes repeat the first voice.
        const NoiseLane* in[4];
        for (int i = 0; i < 4; ++i)
            in[i] = &noiseLanes[(size_t)(first + (i < n ? i : 0))];
        float* w = interleaveBuf.data();
        float* a4 = w;
        float* b4 = w + 4 * kMaxBandsBins;
        float* pow4 = w + 8 * kMaxBandsBins;
        float* re4 = w + 12 * kMaxBandsBins;
        float* im4 = w + 16 * kMaxBandsBins;
        float* zr4 = w + 20 * kMaxBandsBins;
        float* zi4 = w + 24 * kMaxBandsBins;
        interleave4(in[0]->a, in[1]->a, in[2]->a, in[3]->a, N, a4);
        interleave4(in[0]->b, in[1]->b, in[2]->b, in[3]->b, N, b4);
        interleave4(in[0]->lagPow, in[1]->lagPow, in[2]->lagPow, in[3]->lagPow, N, pow4);
        interleave4(in[0]->lagRe, in[1]->lagRe, in[2]->lagRe, in[3]->lagRe, N, re4);
        interleave4(in[0]->lagIm, in[1]->lagIm, in[2]->lagIm, in[3]->lagIm, N, im4);
        interleave4(in[0]->zr, in[1]->zr, in[2]->zr, in[3]->zr, N, zr4);
        interleave4(in[0]->zi, in[1]->zi, in[2]->zi, in[3]->zi, N, zi4);
        smoothPasses<F4>(N, 4, a4, b4, pow4, re4, im4, zr4, zi4, smoothAccBuf.data());
        float* outR[4];
        float* outI[4];
        for (int i = 0; i < 4; ++i)
        {
            NoiseLane& l = noiseLanes[(size_t)(first + (i < n ? i : 0))];
            outR[i] = l.zr;
            outI[i] = l.zi;
        }
        // Spare lanes hold the first voice's very result, so writing them back changes nothing;
        // the real lanes are written last.
        deinterleave4(zr4, N, outR[3], outR[2], outR[1], outR[0]);
        deinterleave4(zi4, N, outI[3], outI[2], outI[1], outI[0]);
    }

}

void BandSynth::noiseLevels(int first, int count)
{
    const int NB = tabs.numBands, NBins = tabs.numBins, N = tabs.numBandsBins;

    // Level and noise: the state keeps its phase at the band power; the noise share follows
    // how little the band is peaked, and Density. The pad's sums take the voices in order.
    Complex* bandVals = temps.bandVals[0].data();
    Complex* binVals = temps.binVals[0].data();
    for (int v = first; v < first + count; ++v)
    {
        NoiseLane& l = noiseLanes[(size_t)v];
        float* zr = l.zr;
        float* zi = l.zi;
        auto level = [&](auto tag, int q) {
            using T = decltype(tag);
            const T p = load<T>(l.power + q);
            const T s = load<T>(l.noiseMix + q);
            const T a = load<T>(zr + q), b = load<T>(zi + q);
            const T den = vsqrt(a * a + b * b) + s * p + T(1e-30f);
            const T sp = s * p;
            store(zr + q, a * p * (T(1.f) + s) * T(l.kd) / den + sp * load<T>(l.nr + q));
            store(zi + q, b * p * (T(1.f) + s) * T(l.kd) / den + sp * load<T>(l.ni + q));
        };
        int q = 0;
        for (; q + 4 <= N; q += 4)
            level(F4(), q);
        for (; q < N; ++q)
            level(0.f, q);

        Complex* z = l.vox->bandState.data();
        for (int i = 0; i < N; ++i)
            z[i] = Complex(zr[i], zi[i]);
        for (int i = 0; i < NB; ++i)
            bandVals[i] = cadd(bandVals[i], z[i]);
        for (int i = 0; i < NBins; ++i)
            binVals[i] = cadd(binVals[i], z[NB + i]);
    }
}

void BandSynth::tonalPath(Pad& pad, Vox& vx, float Dc)
{
    const float frameTime = 64.f / sampleRate;
    const float* M = vx.bandFrames[(vx.bandFramePos + 2) % 4] + 1;

    const float bend = channelOf(vx).pitchBend;
    const float range = bend > 0 ? pv(kPitchbendUp) : pv(kPitchbendDown);
    const float glide = pv(kGlideTime) / 1000;
    vx.glidePitch += ((float)vx.note - vx.glidePitch) * frameTime / std::max(glide, frameTime);
    const float f0 = 440 * std::exp2((pv(kDetune) / 100 + vx.glidePitch + std::fabs(bend) * range - 69) / 12);

    const float s = pv(kStretch) / 100;
    const float kS = 0.1f * s * std::fabs(s);
    const float f1 = f0 / std::max(1 + kS, 0.5f);
    const int limit = kS < -1.f / 512 ? std::min((int)(-1 / kS), kMaxPartials) : kMaxPartials;

    const int osc = std::clamp((int)pv(kOscillator), 0, 11);
    const float fMax = std::min(0.46f * sampleRate, kBandHzPad[84]);
    const float fE = 261.62f * std::pow(f1 / 261.62f, std::max(1 - pv(kKeyTrack) / 100, 0.f));

    const float ampScale = 0.5f * std::sqrt(f1);
    const float h = 0.5f * 64 / sampleRate;
    const float dens = 0.7f * (Dc + 1);
    const float K = std::max(1 - 0.7f * dens, 0.f);
    const float uni = std::max(pv(kUnison), 1.f) / 1200 * h;
    const float r = EngineRandom::randUnit();
    const float uniB = (2 * r + 0.5f) * uni;

    float freqs[kMaxPartials];
    Complex amps[kMaxPartials];
    const float* steps = Osc::stepTabs[osc];
    const float* ampTab = Osc::ampTabs[osc];
    float Fe = 0, Fp = 0;
    int q = -1;
    int n = 0;
    for (int i = 0; i < limit; ++i)
    {
        const float mult = ((float)i * kS + 1) * steps[i];
        Fe += mult * fE;
        Fp += mult * f1;
        if (Fp > fMax || Fe > fMax)
            break;

        while (q < 79 && !(Fe <= kBandHzPad[q + 5]))
            ++q;
        const float t = (Fe - kBandHzPad[q + 4]) * kInvStepHzPad[q + 4];
        const float amp = ampTab[i] * ampScale * ((1 - t) * M[q] + t * M[q + 1]);

        const float d = Fp * h;
        const float xA = frac(vx.phaseA[i] + d);
        const float xB = frac(vx.phaseB[i] + uni * Fp / (uniB * Fp + 1));
        vx.phaseB[i] = xB;
        vx.phaseA[i] = xA + d; // the phase used is mid-frame's; the stored one runs on by the other half

        const float u = dens * 20.78f * xB * (xB - 0.5f) * (xB - 1);
        amps[n] = cmul(cscale(phasor(xA), amp), Complex(u, -K));
        freqs[n] = Fp;
        ++n;
    }
    pad.synth->addFastHarms(freqs, amps, n, 0);
}

void BandSynth::applyModulationForVoice(Vox* vx)
{
    auto clearVoiceSums = [&](const std::vector<int>& ids) {
        for (int id : ids)
        {
            Param& p = params[(size_t)id];
            if (p.voiceModSum != 0 || std::isnan(p.voiceModSum))
            {
                p.voiceModSum = 0;
                p.applyMod();
            }
        }
    };
    const int padIndex = vx->pad;
    if (padIndex >= 0)
        clearVoiceSums(trackModTargets[padIndex]);
    const Modulators::Chains chains = *mods.getModChainsForChan(padIndex);
    clearVoiceSums(sharedModTargets);

    const MidiChannel& ch = channelOf(*vx);
    float scalers[6];
    scalers[0] = 1;
    scalers[1] = vx->velocity;
    scalers[2] = ch.modWheel;
    scalers[3] = ch.pitchBend;
    scalers[4] = vx->aftertouch + ch.pressure;
    scalers[5] = vx->tonal ? ((float)vx->note / 12 - 3) * 0.5f : (float)(vx->note / 12 - 2) * 0.25f;

    for (int i = 0; i < chains.count; ++i)
    {
        const ModChain& chain = chains.chains[i];
        int target = chain.targetParam;
        if (target >= kGlobalFirst && target < kGlobalFirst + 6)
            target = padIndex * kParamsPerTrack + s_globalToTrackMap[target - kGlobalFirst];
        // A voice modulates only its own track: another pad's mixing must not pump with its hits.
        if (target < kNumPads * kParamsPerTrack && target / kParamsPerTrack != padIndex)
            continue;
        const int scaler = std::clamp(chain.scaler, 0, 5);
        const float value =
            chain.amount * scalers[scaler] * mods.getValForModSource(vx->mod, (Modulators::ModSourceId)chain.source);
        params[(size_t)target].addVoiceMod(value);
    }

    if (padIndex >= 0)
        for (int id : trackModTargets[padIndex])
            params[(size_t)id].applyMod();
    for (int id : sharedModTargets)
        params[(size_t)id].applyMod();
}
