// GridGram::adaptFromPcm: the analysis of a mono recording into the blob's knot lines.
//
// The recording is measured at 44100 Hz in 256-sample frames every 64 samples (the engine's
// frame), its energy over 80 bands and 96 grid time positions is factorised into two smooth
// factors, split into the 41 x 49 equal-energy cells of the quantile grid, and the grid is
// fitted with the blob's 7 time and 6 band knot lines.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "foundation/FFTObject.h"
#include "foundation/FirstOrderFilter.h"
#include "foundation/VectorMath.h"
#include "model/AnalysisMaths.h"
#include "model/AnalysisTables.h"
#include "model/GridGram.h"
#include "model/Quantiles.h"

namespace {

using Matrix = std::vector<std::vector<float>>;
using Spectrum = std::vector<std::complex<float>>;

constexpr int kFrame = 256;
constexpr int kHop = 64;
constexpr int kBins = kFrame / 2 + 1;
constexpr int kRows = 96;   // grid time positions
constexpr int kBands = PulGarConstants::k_numBands;
constexpr int kTimeIdx = 41; // time-quantile lines
constexpr int kBandIdx = 49; // band-quantile lines

// Row 95 of the warp reads frames below frames(96) + 1 = 406 and the longest band-pass reaches
// 30 frames beyond a frame, so frames from 512 on never change the result: a long recording
// costs no more than a short one.
constexpr int64_t kMaxFrames = 512;

// Sample rates the analysis accepts; a recording outside is refused as undecodable.
constexpr float kMinRate = 8000.f;
constexpr float kMaxRate = 768000.f;

float framePos(int f)
{
    if (f <= 24)
        return float(f);
    return std::log(float(f) / 9.377929f) / 0.039220676f;
}

float posFrames(float p)
{
    if (p < 25.f)
        return p;
    return 9.377929f * std::exp(0.039220676f * p);
}

bool allFinite(const Matrix& m)
{
    for (const auto& row : m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The trimmed recording, zero-extended by one frame (at least 0.1 s in all) and brought to
// 44100 Hz. Only its first `keep` samples are made; `length` is the length of the whole.
void prepareBuffer(const std::vector<float>& pcm, size_t start, size_t len, float sr, int64_t keepFrom,
                   std::vector<float>& x, int64_t& length)
{
    const int64_t n = int64_t(pcm.size());
    const int64_t total = std::max(int64_t(sr * 256.f / 44100.f) + int64_t(len), int64_t(0.1f * sr));
    if (std::fabs(sr - 44100.f) <= 0.1f) {
        length = total;
        const int64_t keep = std::min(total, keepFrom);
        x.assign(static_cast<size_t>(keep), 0.f);
        std::copy(pcm.begin() + long(start), pcm.begin() + long(start + std::min<size_t>(len, static_cast<size_t>(keep))), x.begin());
        return;
    }
    const float ratio = sr / 44100.f;
    const double r = double(ratio);
    const int64_t outLen = int64_t(double(total) / r);
    length = outLen;
    const int64_t keep = std::max<int64_t>(0, std::min(outLen, keepFrom));
    x.assign(static_cast<size_t>(keep), 0.f);
    // The zero-extended input: the kept samples, then zeros up to total.
    auto in = [&](int64_t m) -> float { return m < int64_t(len) ? pcm[start + static_cast<size_t>(m)] : 0.f; };
    // A tap counts only inside the buffer and below n - 5 of the untrimmed input.
    const int64_t lastTap = std::min(total - 1, n - 5);
    for (int64_t i = 0; i < keep; ++i) {
        const double t = double(i) * r;
        const int64_t k = int64_t(t);
        const float u = float(t - double(k));
        const float c0 = ((-0.5f * u + 1.f) * u - 0.5f) * u;
        const float c1 = (1.5f * u - 2.5f) * (u * u) + 1.f;
        const float c2 = ((-1.5f * u + 2.f) * u + 0.5f) * u;
        const float c3 = (0.5f * u - 0.5f) * (u * u);
        const float c[4] = {c0, c1, c2, c3};
        float acc = 0.f;
        for (int tap = 0; tap < 4; ++tap) {
            const int64_t m = k - 1 + tap;
            if (m >= 0 && m <= lastTap)
                acc += c[tap] * in(m);
        }
        x[static_cast<size_t>(i)] = acc;
    }
}

} // namespace

bool GridGram::adaptFromPcm(const std::vector<float>& pcm, float sampleRate, bool lowShelf, bool measure, int offset)
{
    (void)measure;
    const float sr = sampleRate;
    if (!(sr >= kMinRate && sr <= kMaxRate))
        return false;

    for (float v : pcm)
        if (!std::isfinite(v))
            return false;
    // 1. Silence test: the scan stops at the first sample that makes the recording non-silent;
    // its peak is the largest magnitude seen up to there.
    float sum = 0.f, peak = 0.f;
    for (size_t i = 0; i < pcm.size() && sum < 1e-20f; ++i) {
        const float a = std::fabs(pcm[i]);
        sum += a;
        peak = std::max(peak, a);
    }
    if (!(sum >= 1e-20f))
        return false;

    // 2. Trimming below 1e-4 of the scan's peak at both ends (the peak's sample qualifies).
    const float thr = 1e-4f * peak;
    size_t start = 0, end = pcm.size() - 1;
    while (std::fabs(pcm[start]) < thr)
        ++start;
    while (std::fabs(pcm[end]) < thr)
        --end;
    const size_t len = end - start + 1;

    // 3.-4. Zero extension and resampling to 44100 Hz, only as far as any used frame reads.
    const int64_t frameReach = kHop * (kMaxFrames - 1) + int64_t(offset) - 192 + kFrame;
    std::vector<float> x;
    int64_t L = 0;
    prepareBuffer(pcm, start, len, sr, std::max<int64_t>(frameReach, 0), x, L);
    const int64_t have = int64_t(x.size());

    // 5. Low shelf of gain 0.1 below 140 Hz.
    if (lowShelf && have > 0) {
        FirstOrderFilter shelf{};
        shelf.setLowShelf(140.f / 44100.f, 0.1f);
        shelf.process(x.data(), x.data(), int(have));
    }

    // 6.-7. Windowed frames (window centre at index 0) and their spectra.
    int64_t nFrames = 0;
    if (L - offset >= -192)
        nFrames = std::max<int64_t>(0, (L - int64_t(offset) + 256) / 64);
    nFrames = std::min(nFrames, kMaxFrames);
    const int nF = int(nFrames);

    std::vector<Spectrum> spec(static_cast<size_t>(nF), Spectrum(kBins));
    Matrix power(static_cast<size_t>(nF), std::vector<float>(kBins));
    {
        FFTObject fft(8, FFTObject::kInterleaved);
        float work[kFrame];
        float packed[kFrame];
        float pairs[2 * kBins];
        for (int f = 0; f < nF; ++f) {
            std::fill(work, work + kFrame, 0.f);
            const int64_t s0 = int64_t(kHop) * f + offset - 192;
            for (int i = 0; i < kFrame; ++i) {
                const int64_t at = s0 + i;
                if (at >= 0 && at < L)
                    work[(i + 128) % kFrame] = (at < have ? x[static_cast<size_t>(at)] : 0.f) * PulGarConstants::k_winAna[i];
            }
            fft.realft(work, packed, kFrame);
            // Unpack: the Nyquist term moves from bin 0's imaginary slot to bin 128.
            pairs[0] = packed[0];
            pairs[1] = 0.f;
            for (int k = 1; k < kBins - 1; ++k) {
                pairs[2 * k] = packed[2 * k];
                pairs[2 * k + 1] = packed[2 * k + 1];
            }
            pairs[2 * (kBins - 1)] = packed[1];
            pairs[2 * (kBins - 1) + 1] = 0.f;
            vectorComplexAbs2(pairs, power[f].data(), kBins, false);
            for (int k = 0; k < kBins; ++k)
                spec[f][k] = {pairs[2 * k], pairs[2 * k + 1]};
            spectrumAA(power[f], &spec[f]);
        }
    }

    // 8. Band energies per frame.
    Matrix bands(static_cast<size_t>(nF), std::vector<float>(kBands, 0.f));
    {
        size_t binAt = 0, subAt = 0, nrgAt = 0;
        std::vector<std::complex<float>> z(static_cast<size_t>(nF));
        for (int b = 0; b < kBands; ++b) {
            const int nBin = PulGarConstants::k_binFilts_sizes[b] - 1;
            const int binStart = int(PulGarConstants::k_binFilts[binAt]);
            const float* binW = &PulGarConstants::k_binFilts[binAt + 1];
            const int s = PulGarConstants::k_subFilts_sizes[b];
            const std::complex<float>* h = &PulGarConstants::k_subFilts[subAt];
            const int nNrg = PulGarConstants::k_nrgFilts_sizes[b];

            for (int f = 0; f < nF; ++f) {
                float re = 0.f, im = 0.f;
                for (int i = 0; i < nBin && binStart + i < kBins; ++i) {
                    re += binW[i] * spec[f][binStart + i].real();
                    im += binW[i] * spec[f][binStart + i].imag();
                }
                z[f] = {re, im};
            }
            for (int f = 0; f < nF; ++f) {
                float re = 0.f, im = 0.f;
                for (int j = 0; j <= 2 * (s - 1); ++j) {
                    const int src = f + j - (s - 1);
                    if (src < 0 || src >= nF)
                        continue;
                    // Taps h_{s-1}..h_1, then conj(h_0)..conj(h_{s-1}).
                    const int m = j < s - 1 ? s - 1 - j : j - (s - 1);
                    const float tr = h[m].real();
                    const float ti = j < s - 1 ? h[m].imag() : -h[m].imag();
                    const float zr = z[src].real(), zi = z[src].imag();
                    re += tr * zr - ti * zi;
                    im += tr * zi + ti * zr;
                }
                float value = re * re + im * im;
                if (nNrg > 0) {
                    const int pStart = int(PulGarConstants::k_nrgFilts[nrgAt]);
                    const float c = PulGarConstants::k_nrgFilts[nrgAt + 1];
                    const int nW = std::min(nNrg - 2, kBins - pStart);
                    value = c * value + vectorInnerProduct(&PulGarConstants::k_nrgFilts[nrgAt + 2], &power[f][pStart],
                                                           unsigned(std::max(nW, 0)));
                }
                bands[f][b] = value;
            }
            binAt += static_cast<size_t>(PulGarConstants::k_binFilts_sizes[b]);
            subAt += static_cast<size_t>(s);
            nrgAt += static_cast<size_t>(nNrg);
        }
        for (auto& row : bands)
            spectrumAA(row, nullptr);
    }
    spec.clear();
    power.clear();

    // 9. Warp the frames onto the 96 grid time positions.
    Matrix W(kRows, std::vector<float>(kBands, 0.f));
    {
        std::vector<float> acc(kBands);
        for (int r = 0; r < kRows; ++r) {
            const int iLo = int(posFrames(float(r - 1))) + 1;
            const int iHi = std::min(int(posFrames(float(r + 1))) + 1, nF);
            if (1.02f * float(iLo) > float(iHi))
                break;
            std::fill(acc.begin(), acc.end(), 0.f);
            float wsum = 1e-30f;
            for (int f = std::max(iLo, 0); f < iHi; ++f) {
                const float d = std::fabs(framePos(f) - float(r));
                const float w = 1.f - (3.f - 2.f * d) * d * d;
                for (int b = 0; b < kBands; ++b)
                    acc[b] += w * bands[f][b];
                wsum += w;
            }
            for (int b = 0; b < kBands; ++b)
                W[r][b] = std::sqrt(std::sqrt(acc[b] / wsum));
        }
    }
    bands.clear();

    // Nothing measurable survived (near-silence, underflow, a frame offset past the end):
    // there is no sound to describe, and the blob stays as it was.
    const float energy = ::sum(W);
    if (!(energy > 0.f) || !std::isfinite(energy))
        return false;

    // 10. Two smooth factors, both lifted so that no cell of the grid is empty.
    Matrix A, B;
    matrixSmoothFactorize(W, A, B, 0.005f);
    const float meanA = ::sum(A) / float(A.size() * A[0].size());
    const float meanB = ::sum(B) / float(B.size() * B[0].size());
    for (auto& row : A)
        for (float& v : row)
            v += 0.7f * meanA;
    for (auto& row : B)
        for (float& v : row)
            v += 0.7f * meanB;
    if (!allFinite(A) || !allFinite(B))
        return false;

    // 11. The quantile grid: Y time positions, X band positions, [time index][band index].
    Matrix Y(kTimeIdx, std::vector<float>(kBandIdx)), X(kTimeIdx, std::vector<float>(kBandIdx));
    getQuantiles2d(A, B, Y, X);
    if (!allFinite(Y) || !allFinite(X))
        return false;

    // 12. Density weights: neighbouring grid intervals per area they span. A collapsed cell
    // (zero area) gets a large finite weight instead of an infinite one.
    Matrix D(kTimeIdx, std::vector<float>(kBandIdx));
    for (int i = 0; i < kTimeIdx; ++i) {
        const int im = std::max(i - 1, 0), ip = std::min(i + 1, kTimeIdx - 1);
        for (int j = 0; j < kBandIdx; ++j) {
            const int jm = std::max(j - 1, 0), jp = std::min(j + 1, kBandIdx - 1);
            const float area = (X[i][jp] - X[i][jm]) * (Y[ip][j] - Y[im][j]);
            D[i][j] = float((ip - im) * (jp - jm)) / std::max(area, 1e-12f);
        }
    }

    // 13. Knot lines: every eighth line of each family, fitted across the other index.
    Lines newTime(kNumTimeLines, std::vector<float>(kTimeIdx));
    Lines newBand(kNumBandLines, std::vector<float>(kBandIdx));
    for (int i = 0; i < kTimeIdx; ++i) {
        const std::vector<float> knots = weightedLinearSegments(Y[i], D[i], 8, 0.33f);
        for (int k = 0; k < kNumTimeLines; ++k)
            newTime[k][i] = knots[k];
    }
    {
        std::vector<float> col(kTimeIdx), wcol(kTimeIdx);
        for (int j = 0; j < kBandIdx; ++j) {
            for (int i = 0; i < kTimeIdx; ++i) {
                col[i] = X[i][j];
                wcol[i] = D[i][j];
            }
            const std::vector<float> knots = weightedLinearSegments(col, wcol, 8, 0.33f);
            for (int k = 0; k < kNumBandLines; ++k)
                newBand[k][j] = knots[k];
        }
    }

    // 14. Minimum spacing from the raw grids.
    float gapT = 1e30f, gapB = 1e30f;
    for (int i = 1; i < kTimeIdx; ++i)
        for (int j = 0; j < kBandIdx; ++j)
            gapT = std::min(gapT, Y[i][j] - Y[i - 1][j]);
    for (int i = 0; i < kTimeIdx; ++i)
        for (int j = 1; j < kBandIdx; ++j)
            gapB = std::min(gapB, X[i][j] - X[i][j - 1]);
    for (auto& line : newTime)
        monotonize(line, 0.9f * gapT);
    for (auto& line : newBand)
        monotonize(line, 0.9f * gapB);
    if (!allFinite(newTime) || !allFinite(newBand))
        return false;

    // 15. Only a complete, finite result replaces the lines.
    timeLines = std::move(newTime);
    bandLines = std::move(newBand);
    regularize();
    return true;
}
