#include "engine/AddSynth.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/OverlapAddLanes.h"
#include "engine/VoiceKernels.h"

namespace
{
constexpr int kGuards = 4;
constexpr float kPi = 3.14159265358979f;
// Writes taken at a time by the partial and band writers.
constexpr int kChunk = 128;

int log2Of(int n)
{
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

// ring[(start + j) mod length] += frame[(j + N/2) mod N] x win[j] for j < N, where the frame's
// samples are split as the in-place inverse leaves them (sample 2i in re[i], 2i + 1 in im[i]):
// the frame turned by half its length so that its centre lands N/2 after start. Eight samples
// at a time where the ring does not wrap inside them; each sample is the same product and sum.
void overlapAddSplit(float* ring, int length, int start, const float* re, const float* im, const float* win, int N)
{
    const int half = N / 2;
    int j = 0;
    if (N >= 16) // blocks of eight samples then start on even samples and stay inside the frame
    {
        // Up to the ring's end, then (when the wrap falls between blocks) on from its start.
        const int wrap = length - start;
        const int firstEnd = std::min(N, wrap - wrap % 8);
        const int end = wrap % 8 == 0 ? N : firstEnd;
        for (; j < end; j += 8)
        {
            float* y = ring + start + j - (j < firstEnd ? 0 : length);
            const int i = ((j + half) & (N - 1)) / 2;
            const __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
            _mm_storeu_ps(y, _mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(r, m), _mm_loadu_ps(win + j)), _mm_loadu_ps(y)));
            _mm_storeu_ps(y + 4,
                          _mm_add_ps(_mm_mul_ps(_mm_unpackhi_ps(r, m), _mm_loadu_ps(win + j + 4)), _mm_loadu_ps(y + 4)));
        }
    }
    for (; j < N; ++j)
    {
        const int t = (j + half) & (N - 1);
        const float x = (t & 1) ? im[t / 2] : re[t / 2];
        float& y = ring[(start + j) % length];
        y = x * win[j] + y;
    }
}

// n samples of channel c through the shelf, src to dst, with the shelf's own arithmetic
// (w = x - a1 s, y = b0 w + b1 s); src is left holding the states w. The recursion alone runs
// serially, the outputs then go four at a time.
__attribute__((noinline)) void shelfOut(FirstOrderFilter& f, int c, float* src, float* dst, int n)
{
    const float s0 = f.state[c];
    float s = s0;
    for (int i = 0; i < n; ++i)
    {
        s = src[i] - f.a1 * s;
        src[i] = s;
    }
    f.state[c] = s;
    dst[0] = f.b0 * src[0] + f.b1 * s0;
    const __m128 b0 = _mm_set1_ps(f.b0), b1 = _mm_set1_ps(f.b1);
    int i = 1;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_mul_ps(b0, _mm_loadu_ps(src + i)), _mm_mul_ps(b1, _mm_loadu_ps(src + i - 1))));
    for (; i < n; ++i)
        dst[i] = f.b0 * src[i] + f.b1 * src[i - 1];
}

// Two consecutive floats into the low lanes, the upper two zero. The pair is only 4-byte aligned:
// a 64-bit integer load, made for unaligned data, moves the same bits as a double load would.
inline __m128 loadPair(const float* p)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(p)));
}

// Write i adds its record prod[4i..4i+3] (re and im for bin at[i], then for bin at[i] + 1) in
// write order; writes with at[i] outside 0..maxAt are dropped, never written past the channel's
// bins. Neighbouring writes share bins, so each bin takes its sums in the order of the writes;
// the two bins under the kernel stay in one register (re k, im k, re k+1, im k+1) while the
// writes run through them (rising positions do, several per bin at low frequencies) and go back
// to memory before the kernel moves, so no bin is read before its earlier sums are stored. Lane
// by lane these are the scalar sums re[k] += vr x wLo and so on, in the same order.
void addBinPairs(float* r, float* m, int maxAt, const int32_t* at, const float* prod, int n)
{
    int k = -2; // bins k and k + 1 are held; -2: none
    __m128 s = _mm_setzero_ps();
    auto storeBoth = [&] {
        const __m128 t = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 1, 2, 0)); // re k, re k+1, im k, im k+1
        _mm_storel_pi((__m64*)(r + k), t);
        _mm_storeh_pi((__m64*)(m + k), t);
    };
    for (int i = 0; i < n; ++i)
    {
        const int a = at[i];
        if (a != k)
        {
            if ((unsigned)a > (unsigned)maxAt)
                continue;
            if (a == k + 1)
            {
                _mm_store_ss(r + k, s);
                _mm_store_ss(m + k, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1)));
                const __m128 next = _mm_unpacklo_ps(_mm_load_ss(r + a + 1), _mm_load_ss(m + a + 1));
                s = _mm_movelh_ps(_mm_movehl_ps(s, s), next);
            }
            else
            {
                if (k >= 0)
                    storeBoth();
                s = _mm_unpacklo_ps(loadPair(r + a), loadPair(m + a));
            }
            k = a;
        }
        s = _mm_add_ps(s, _mm_loadu_ps(prod + 4 * i));
    }
    if (k >= 0)
        storeBoth();
}
} // namespace

AddSynth::AddSynth(int32_t size, int32_t numChannels, int32_t hopSize)
{
    const int order = log2Of(std::max(size, 4));
    N = 1 << order;
    fft = std::make_unique<FFTObject>(order, FFTObject::kInterleaved);
    hop = hopSize != 0 ? hopSize : N / 2;
    channels = std::clamp(numChannels, 1, 2);
    window.assign((size_t)N, 0.0f);
    // Per channel: guards, re, guards, im, and room for the guard fold, which reaches kGuards bins
    // up: past the last bin when a frame has no more than 2 x kGuards samples (the slots it then
    // touches are no transform input and are cleared with the spectrum).
    const size_t stride = (size_t)(N + 3 * kGuards);
    spectrum.assign((size_t)channels * stride, 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        rings[c].assign((size_t)N, 0.0f);
        float* base = spectrum.data() + (size_t)c * stride;
        re[c] = base + kGuards;
        im[c] = base + N / 2 + 8;
    }
    // Blackman window centred on N/2, scaled so that windows hop apart sum to 1.
    for (int i = 0; i < N; ++i)
    {
        float x = (float)(i - N / 2) / (float)N;
        window[(size_t)i] = (0.42f + 0.5f * std::cos(2.0f * kPi * x) + 0.08f * std::cos(4.0f * kPi * x)) *
                            (float)hop / (0.42f * (float)N);
    }
}

AddSynth::~AddSynth() = default;

void AddSynth::initProcess(float rate, float shelfHz, float shelfGain)
{
    shelfOn = rate > 0.0f && shelfGain != 1.0f;
    if (rate > 0.0f)
        shelf.setLowShelf(shelfHz / rate, shelfGain);
    sampleRate = rate;
    binsPerHz = rate > 0.0f ? (float)N / rate : 0.0f;
    reset();
}

void AddSynth::reset()
{
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    dirty = false;
    writePos = 0;
    readPos = 0;
    for (int c = 0; c < channels; ++c)
        std::fill(rings[c].begin(), rings[c].end(), 0.0f);
    shelf.state[0] = 0.0f;
    shelf.state[1] = 0.0f;
    silentFrames = 0;
}

void AddSynth::clearBufs()
{
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    dirty = false;
}

void AddSynth::addPartial(int c, float p, Complex a)
{
    // Positions outside the spectrum are dropped instead of written past the channel's bins.
    if (!(p >= 0.0f) || !(p < (float)(N / 2 - 1)))
        return;
    const int k = (int)p;
    const float f = p - (float)k;
    const float g = 1.0f - f;
    const float wLo = 1.0f - f * (0.73f + 0.27f * f);
    const float wHi = 1.0f - g * (0.73f + 0.27f * g);
    re[c][k] += a.real() * wLo;
    re[c][k + 1] += a.real() * wHi;
    im[c][k] += a.imag() * wLo;
    im[c][k + 1] += a.imag() * wHi;
}

bool AddSynth::addFastHarms(float f0, const Complex* const* amps, int32_t numHarmonics, int32_t numChannels)
{
    if (numHarmonics < 1)
        return false;
    dirty = true;
    numChannels = std::min(numChannels, channels);
    for (int h = 1; h <= numHarmonics; ++h)
    {
        const float p = (float)h * f0 * binsPerHz;
        for (int c = 0; c < numChannels; ++c)
            addPartial(c, p, amps[c][h - 1]);
    }
    return true;
}

bool AddSynth::addFastHarms(const float* freqs, const Complex* amps, int32_t n, int32_t channel)
{
    if (n < 1)
        return false;
    dirty = true;
    if (channel < 0 || channel >= channels)
        return true;
    // Bins and weighted amplitudes side by side, then the adds in partial order.
    const voice::Kernels& kern = voice::kernels();
    alignas(32) float prod[4 * kChunk];
    alignas(32) int32_t at[kChunk];
    const float* a = reinterpret_cast<const float*>(amps);
    for (int first = 0; first < n; first += kChunk)
    {
        const int count = std::min(n - first, kChunk);
        kern.partialProducts(freqs + first, a + 2 * first, binsPerHz, (float)(N / 2 - 1), at, prod, count);
        addBinPairs(re[channel], im[channel], N / 2 - 2, at, prod, count);
    }
    return true;
}

bool AddSynth::addBands(const int32_t* bins, const float* weightLo, const float* weightHi,
                        const Complex* const* vals, int32_t n, int32_t numChannels)
{
    if (n < 1)
        return false;
    dirty = true;
    numChannels = std::min(numChannels, channels);
    const voice::Kernels& kern = voice::kernels();
    alignas(32) float prod[4 * kChunk];
    for (int c = 0; c < numChannels; ++c)
        for (int first = 0; first < n; first += kChunk)
        {
            const int count = std::min(n - first, kChunk);
            kern.pairRecords(reinterpret_cast<const float*>(vals[c] + first), weightLo + first, weightHi + first, prod,
                             count);
            addBinPairs(re[c], im[c], N / 2 - 2, bins + first, prod, count);
        }
    return true;
}

bool AddSynth::addBins(const Complex* const* vals, int32_t firstBin, int32_t n, int32_t numChannels)
{
    if (n < 1)
        return false;
    dirty = true;
    numChannels = std::min(numChannels, channels);
    const int from = std::max(0, -firstBin);
    const int to = std::min(n, N / 2 - firstBin);
    for (int c = 0; c < numChannels; ++c)
    {
        float* r = re[c] + firstBin;
        float* m = im[c] + firstBin;
        const float* v = reinterpret_cast<const float*>(vals[c]);
        int i = from;
        for (; i + 4 <= to; i += 4)
        {
            const __m128 lo = _mm_loadu_ps(v + 2 * i), hi = _mm_loadu_ps(v + 2 * i + 4);
            _mm_storeu_ps(r + i, _mm_add_ps(_mm_loadu_ps(r + i), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))));
            _mm_storeu_ps(m + i, _mm_add_ps(_mm_loadu_ps(m + i), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
        }
        for (; i < to; ++i)
        {
            r[i] += v[2 * i];
            m[i] += v[2 * i + 1];
        }
    }
    return true;
}

void AddSynth::foldGuards(int c)
{
    float* r = re[c];
    float* m = im[c];
    // Negative frequencies are the conjugates of positive ones; bin 0's imaginary slot is the
    // packed Nyquist term, which is always 0 here.
    r[0] *= 2.0f;
    m[0] = 0.0f;
    for (int k = 1; k <= kGuards; ++k)
    {
        r[k] += r[-k];
        m[k] -= m[-k];
    }
}

void AddSynth::finishFrame(int numChannels)
{
    const int L = (int)rings[0].size();
    for (int c = 0; c < numChannels; ++c)
        overlapAddSplit(rings[c].data(), L, writePos, re[c], im[c], window.data(), N);
    endFrame();
}

void AddSynth::endFrame(bool clear)
{
    const int L = (int)rings[0].size();
    if (clear)
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    dirty = false;
    silentFrames = 0;
    writePos = (writePos + hop) % L;
}

void AddSynth::processFrame(int32_t numChannels)
{
    if (!dirty)
    {
        silentFrames = std::min(silentFrames, (int32_t)1073741823) + 1;
        writePos = (writePos + hop) % (int)rings[0].size();
        return;
    }
    numChannels = std::min(numChannels, channels);
    for (int c = 0; c < numChannels; ++c)
    {
        foldGuards(c);
        // The spectrum is cleared after the overlap-add, so the transform may overwrite it.
        fft->realiftInPlace(re[c], im[c]);
    }
    finishFrame(numChannels);
}

void AddSynth::transformLanes(AddSynth* const* group, int n, float* scratch, bool spectraWritten)
{
    constexpr int kLanes = 8;
    const int half = group[0]->N / 2;
    float* laneRe = scratch;
    float* laneIm = scratch + kLanes * half;
    float* spare = scratch + 2 * kLanes * half;
    group[0]->fft->realiftSideBySide(laneRe, laneIm);
    // Frames whose overlap-add starts on a whole block of eight (as they do, the hop being a
    // multiple of eight) are added straight from the lanes.
    bool direct = half >= 8;
    for (int i = 0; i < n; ++i)
        direct = direct && group[i]->writePos % 8 == 0 && (int)group[i]->rings[0].size() == 2 * half &&
                 group[i]->hop == group[0]->hop; // the same window
    if (direct)
    {
        float* rings[kLanes];
        int starts[kLanes];
        for (int i = 0; i < n; ++i)
        {
            rings[i] = group[i]->rings[0].data();
            starts[i] = group[i]->writePos;
        }
        overlap::addFromLanes(rings, starts, n, laneRe, laneIm, group[0]->window.data(), 2 * half);
        for (int i = 0; i < n; ++i)
            group[i]->endFrame(spectraWritten);
        return;
    }
    const voice::Kernels& kern = voice::kernels();
    float* dstRe[kLanes];
    float* dstIm[kLanes];
    for (int i = 0; i < kLanes; ++i)
    {
        dstRe[i] = i < n ? group[i]->re[0] : spare;
        dstIm[i] = i < n ? group[i]->im[0] : spare + half;
    }
    kern.deinterleave(laneRe, kLanes, half, kLanes, dstRe);
    kern.deinterleave(laneIm, kLanes, half, kLanes, dstIm);
    for (int i = 0; i < n; ++i)
        group[i]->finishFrame(1);
}

void AddSynth::processFrames(AddSynth* const* synths, int32_t count, float* scratch)
{
    // Up to eight dirty spectra at a time go into lanes (spare lanes repeat the first), through
    // the transform side by side and back; a lone one takes the plain transform.
    constexpr int kLanes = 8;
    const voice::Kernels& kern = voice::kernels();
    AddSynth* group[kLanes];
    int n = 0;
    auto flush = [&] {
        if (n == 1)
            group[0]->processFrame(1);
        else if (n > 1)
        {
            const int half = group[0]->N / 2;
            const float* srcRe[kLanes];
            const float* srcIm[kLanes];
            for (int i = 0; i < kLanes; ++i)
            {
                AddSynth* a = group[i < n ? i : 0];
                if (i < n)
                    a->foldGuards(0);
                srcRe[i] = a->re[0];
                srcIm[i] = a->im[0];
            }
            kern.interleave(srcRe, kLanes, half, kLanes, scratch);
            kern.interleave(srcIm, kLanes, half, kLanes, scratch + kLanes * half);
            transformLanes(group, n, scratch, true);
        }
        n = 0;
    };
    for (int i = 0; i < count; ++i)
    {
        AddSynth* a = synths[i];
        if (!a->dirty || (n > 0 && a->N != group[0]->N))
        {
            a->processFrame(1);
            continue;
        }
        group[n++] = a;
        if (n == kLanes)
            flush();
    }
    flush();
}

void AddSynth::processLaneFrames(AddSynth* const* synths, int32_t count, float* scratch)
{
    // foldGuards in the lanes, with every guard bin 0 (as x + 0 turns -0 into +0, the sums stay).
    constexpr int kLanes = 8;
    const int half = synths[0]->N / 2;
    float* laneRe = scratch;
    float* laneIm = scratch + kLanes * half;
    for (int i = 0; i < kLanes; ++i)
    {
        laneRe[i] *= 2.0f;
        laneIm[i] = 0.0f;
    }
    for (int k = 1; k <= kGuards && k < half; ++k)
        for (int i = 0; i < kLanes; ++i)
        {
            laneRe[kLanes * k + i] += 0.0f;
            laneIm[kLanes * k + i] -= 0.0f;
        }
    transformLanes(synths, count, scratch, false);
}

int32_t AddSynth::getNumRemSamples() const
{
    const int L = (int)rings[0].size();
    return (writePos - readPos + L) % L;
}

int32_t AddSynth::getRemSamples(float* const* outs, int32_t offset, int32_t maxSamples, int32_t numChannels,
                                bool* silent, bool* shelfLater)
{
    const int L = (int)rings[0].size();
    numChannels = std::min(numChannels, channels);
    const int n = std::max(0, std::min(getNumRemSamples(), maxSamples));
    // Fewer than ten quiet frames keep the shelf on for every piece whatever its state, and a
    // synthesiser that cannot report silence yet reports it without reading the state.
    const bool quietLong = !dirty && (silentFrames - 2) * hop > N;
    const bool later = shelfLater && shelfOn && numChannels == 1 && n > 0 && silentFrames < 10 && !quietLong;
    if (shelfLater)
        *shelfLater = later;
    int q = offset;
    int left = n;
    while (left > 0)
    {
        const int m = std::min(L - readPos, left);
        const bool filter = !later && shelfOn && (silentFrames < 10 || std::fabs(shelf.state[0]) > 1e-6f);
        for (int c = 0; c < channels; ++c)
        {
            float* src = rings[c].data() + readPos;
            if (c < numChannels)
            {
                if (filter)
                    shelfOut(shelf, c, src, outs[c] + q, m);
                else
                    std::memcpy(outs[c] + q, src, sizeof(float) * (size_t)m);
            }
            if (numChannels >= 1)
                std::memset(src, 0, sizeof(float) * (size_t)m);
        }
        q += m;
        left -= m;
        readPos = (readPos + m) % L;
    }
    if (silent)
        *silent = quietLong && std::fabs(shelf.state[0]) < 1e-6f;
    return n;
}

int32_t AddSynth::process(float* const* outs, int32_t offset, int32_t maxSamples, int32_t numChannels,
                          bool* silent)
{
    if (maxSamples == 0)
        return 0;
    processFrame(numChannels);
    return getRemSamples(outs, offset, maxSamples, numChannels, silent);
}

void AddSynth::addBufferToReadPos(const float* const* bufs, int32_t n, int32_t numChannels, int32_t offset)
{
    const int L = (int)rings[0].size();
    numChannels = std::min(numChannels, channels);
    for (int c = 0; c < numChannels; ++c)
    {
        int pos = ((readPos + offset) % L + L) % L;
        for (int j = 0; j < n; ++j)
        {
            rings[c][(size_t)pos] += bufs[c][j];
            if (++pos == L)
                pos = 0;
        }
    }
    silentFrames = 0;
}
