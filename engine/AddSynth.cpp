#include "engine/AddSynth.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/VoiceKernels.h"

namespace
{
constexpr int kGuards = 4;
constexpr float kPi = 3.14159265358979f;

int log2Of(int n)
{
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

// ring[(start + j) mod length] += src[j] x win[j], in at most two contiguous pieces.
void ringMulAdd(float* ring, int length, int start, const float* src, const float* win, int n)
{
    while (n > 0)
    {
        int m = std::min(n, length - start);
        float* r = ring + start;
        int j = 0;
        for (; j + 4 <= m; j += 4) // the same multiply and add per sample as below
            _mm_storeu_ps(r + j, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(src + j), _mm_loadu_ps(win + j)), _mm_loadu_ps(r + j)));
        for (; j < m; ++j)
            r[j] = src[j] * win[j] + r[j];
        src += m;
        win += m;
        n -= m;
        start = 0;
    }
}

// Adds weighted values into bin pairs k, k + 1, one write after the other. Neighbouring writes
// share bins, so each bin takes its sums in the order of the writes; the two bins under the
// kernel stay in registers while the writes run through them (rising positions do, several
// per bin at low frequencies) and go back to memory before the kernel moves, so no bin is read
// before its earlier sums are stored.
class BinPairAdder
{
  public:
    BinPairAdder(float* re, float* im) : r(re), m(im) {}
    ~BinPairAdder()
    {
        if (k >= 0)
        {
            r[k] = r0;
            m[k] = m0;
            r[k + 1] = r1;
            m[k + 1] = m1;
        }
    }

    __attribute__((always_inline)) void add(int at, float vr, float vi, float wLo, float wHi)
    {
        if (at != k)
            moveTo(at);
        r0 += vr * wLo;
        r1 += vr * wHi;
        m0 += vi * wLo;
        m1 += vi * wHi;
    }

  private:
    __attribute__((always_inline)) void moveTo(int at)
    {
        if (at == k + 1)
        {
            r[k] = r0;
            m[k] = m0;
            r0 = r1;
            m0 = m1;
        }
        else
        {
            if (k >= 0)
            {
                r[k] = r0;
                m[k] = m0;
                r[k + 1] = r1;
                m[k + 1] = m1;
            }
            r0 = r[at];
            m0 = m[at];
        }
        k = at;
        r1 = r[k + 1];
        m1 = m[k + 1];
    }

    float* r;
    float* m;
    int k = -2; // bins k and k + 1 are held; -2: none
    float r0 = 0, r1 = 0, m0 = 0, m1 = 0;
};
} // namespace

AddSynth::AddSynth(int32_t size, int32_t numChannels, int32_t hopSize)
{
    const int order = log2Of(std::max(size, 4));
    N = 1 << order;
    fft = std::make_unique<FFTObject>(order, FFTObject::kInterleaved);
    hop = hopSize != 0 ? hopSize : N / 2;
    channels = std::clamp(numChannels, 1, 2);
    window.assign((size_t)N, 0.0f);
    frame.assign((size_t)N, 0.0f);
    spectrum.assign((size_t)channels * (size_t)(N + 8), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        rings[c].assign((size_t)N, 0.0f);
        float* base = spectrum.data() + (size_t)c * (size_t)(N + 8);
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
    // Positions and weights side by side, then the adds in partial order.
    const voice::Kernels& kern = voice::kernels();
    constexpr int kChunk = 128;
    alignas(32) float pos[kChunk], wLo[kChunk], wHi[kChunk];
    const float top = (float)(N / 2 - 1);
    for (int first = 0; first < n; first += kChunk)
    {
        const int count = std::min(n - first, kChunk);
        kern.partialWeights(freqs + first, binsPerHz, pos, wLo, wHi, count);
        // One window per chunk, so that it lives in registers (it stores its bins at the end).
        BinPairAdder adder(re[channel], im[channel]);
        for (int i = 0; i < count; ++i)
        {
            const float p = pos[i];
            if (!(p >= 0.0f) || !(p < top))
                continue; // outside the spectrum: dropped, never written past the channel's bins
            const Complex a = amps[first + i];
            adder.add((int)p, a.real(), a.imag(), wLo[i], wHi[i]);
        }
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
    for (int c = 0; c < numChannels; ++c)
    {
        BinPairAdder adder(re[c], im[c]);
        for (int b = 0; b < n; ++b)
        {
            const int k = bins[b];
            if (k < 0 || k + 1 >= N / 2)
                continue;
            adder.add(k, vals[c][b].real(), vals[c][b].imag(), weightLo[b], weightHi[b]);
        }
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
        for (int i = from; i < to; ++i)
        {
            re[c][firstBin + i] += vals[c][i].real();
            im[c][firstBin + i] += vals[c][i].imag();
        }
    return true;
}

void AddSynth::processFrame(int32_t numChannels)
{
    const int L = (int)rings[0].size();
    if (dirty)
    {
        silentFrames = 0;
        numChannels = std::min(numChannels, channels);
        for (int c = 0; c < numChannels; ++c)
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
            fft->realift(r, m, frame.data());
            const int half = N / 2;
            // Rotate by N/2 so the frame's centre lands N/2 after writePos.
            ringMulAdd(rings[c].data(), L, writePos, frame.data() + half, window.data(), half);
            ringMulAdd(rings[c].data(), L, (writePos + half) % L, frame.data(), window.data() + half, half);
        }
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        dirty = false;
    }
    else
        silentFrames = std::min(silentFrames, (int32_t)1073741823) + 1;
    writePos = (writePos + hop) % L;
}

int32_t AddSynth::getNumRemSamples() const
{
    const int L = (int)rings[0].size();
    return (writePos - readPos + L) % L;
}

int32_t AddSynth::getRemSamples(float* const* outs, int32_t offset, int32_t maxSamples, int32_t numChannels,
                                bool* silent)
{
    const int L = (int)rings[0].size();
    numChannels = std::min(numChannels, channels);
    const int n = std::max(0, std::min(getNumRemSamples(), maxSamples));
    int q = offset;
    int left = n;
    while (left > 0)
    {
        const int m = std::min(L - readPos, left);
        const bool filter = shelfOn && (silentFrames < 10 || std::fabs(shelf.state[0]) > 1e-6f);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = rings[c].data() + readPos;
            float* dst = outs[c] + q;
            if (filter)
            {
                float s = shelf.state[c];
                for (int j = 0; j < m; ++j)
                {
                    const float w = src[j] - shelf.a1 * s;
                    dst[j] = shelf.b0 * w + shelf.b1 * s;
                    s = w;
                }
                shelf.state[c] = s;
            }
            else
                std::memcpy(dst, src, sizeof(float) * (size_t)m);
        }
        if (numChannels >= 1)
            for (int c = 0; c < channels; ++c)
                std::memset(rings[c].data() + readPos, 0, sizeof(float) * (size_t)m);
        q += m;
        left -= m;
        readPos = (readPos + m) % L;
    }
    if (silent)
        *silent = !dirty && (silentFrames - 2) * hop > N && std::fabs(shelf.state[0]) < 1e-6f;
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
