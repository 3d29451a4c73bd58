/*
 * Holds a drum sound as knot lines of a quantile grid and keeps them consistent. Every edit ends
 * in regularize, which pulls each line's spacing back into bounds, then derives tail position,
 * per-line decay and a loudness estimate from the gaps between knots. A gap between knots stands
 * for a density of roughly 1/gap, less the background floor; the other methods reset, copy or
 * flatten the line values. The static helpers map grid time positions to 64-sample frames and
 * seconds.
 */
#include "model/GridGram.h"

#include <algorithm>
#include <cmath>

const V2 kCoord0(80.f, 96.f);
const V2 kGrid0(49.f, 41.f);

namespace {

// Float constant slightly below 7/17: the background density factor of the lines.
constexpr float kFloorFactor = 0.41176468f;
// Density of a time line and of a band line at the background floor.
constexpr float kTimeFloor = 0.17585784f;
constexpr float kBandFloor = 0.25220588f;
// A time-line gap below this is dense: the sound still has body there.
constexpr float kDenseGap = 5.6295476f;

// Spacing step of one family: pulls every interior value inside [minGap, maxGap] of its
// neighbours while keeping both ends.
float regularizeFamily(GridGram::Lines& lines, float maxSpan, std::vector<float>& F, std::vector<float>& B) {
    if (lines.empty())
        return 0.f;
    // Both bounds come from the first line's length. For time lines (41 knots) this gives minGap ≈
    // 0.0753 and maxGap ≈ 6.54; for band lines (49 knots) ≈ 0.0630 and ≈ 4.56.
    const float n = float(lines[0].size());
    const float minGap = (7.5f / n) * kFloorFactor;
    const float maxGap = (maxSpan / n) / kFloorFactor;
    float moved = 0.f;
    for (auto& v : lines) {
        const int L = int(v.size());
        if (L < 3)
            continue;
        // The work buffers only ever grow, so after the first call on lines of this length there
        // is no allocation.
        if (int(F.size()) < L)
            F.resize(size_t(L));
        if (int(B.size()) < L)
            B.resize(size_t(L));
        const float end = v[size_t(L - 1)];
        F[0] = v[0];
        for (int j = 1; j <= L - 2; ++j) {
            const float c = std::min(std::max(v[size_t(j)], F[size_t(j - 1)] + minGap), F[size_t(j - 1)] + maxGap);
            // The second clamp keeps room for minGap steps to every remaining knot up to the fixed
            // end.
            F[size_t(j)] = std::min(c, end - float(L - 1 - j) * minGap);
        }
        B[size_t(L - 1)] = end;
        for (int j = L - 2; j >= 1; --j) {
            const float old = v[size_t(j)];
            const float c = std::min(std::max(old, B[size_t(j + 1)] - maxGap), B[size_t(j + 1)] - minGap);
            // Mirrors the forward pass from the end: each value stays at least j*minGap above 0.
            B[size_t(j)] = std::max(float(j) * minGap, c);
            // Averaging the two passes keeps the result symmetric, with neither end favoured.
            const float now = (F[size_t(j)] + B[size_t(j)]) / 2.f;
            v[size_t(j)] = now;
            moved += std::fabs(old - now);
        }
    }
    return moved;
}

// Grid time position to seconds: p = 96 gives about 404.9 frames, about 0.588 s.
float seconds(float p) { return GridGram::gridPosToFrames(p) / GridGram::kFramesPerSecond; }

} // namespace

GridGram::GridGram()
    : timeLines(kNumTimeLines, std::vector<float>(kTimeLineLen)),
      bandLines(kNumBandLines, std::vector<float>(kBandLineLen)),
      fwdWork(98, 0.f),
      bwdWork(98, 0.f) {
    for (auto& v : timeLines) {
        for (int i = 0; i < kTimeLineLen; ++i)
            v[size_t(i)] = float(i) * (96.f / 40.f);
        // Set exactly, so the rounding of 40 * 2.4 cannot leave the end off 96.
        v.back() = kTimeEnd;
    }
    for (auto& v : bandLines) {
        for (int j = 0; j < kBandLineLen; ++j)
            v[size_t(j)] = float(j) * (80.f / 48.f);
        v.back() = kBandEnd;
    }
}

float GridGram::regularize() {
    // The work buffers are shared between the two families; the constructor sizes them at 98.
    float moved = regularizeFamily(timeLines, 110.4f, fwdWork, bwdWork);
    moved += regularizeFamily(bandLines, 92.f, fwdWork, bwdWork);

    tailPos = 0.f;
    tailIndex = 0;
    const int nLines = std::min(int(timeLines.size()), kNumTimeLines);
    for (int t = 0; t < nLines; ++t) {
        const auto& v = timeLines[size_t(t)];
        const int n = int(v.size());
        bool needDecay = true;
        // Scans back from the end for the last dense gap; its knot plus one is the tail position,
        // and the maximum over all lines is kept.
        for (int u = n - 1; u >= 1; --u) {
            const float gap = v[size_t(u)] - v[size_t(u - 1)];
            if (gap < kDenseGap) {
                tailPos = std::max(tailPos, v[size_t(u)] + 1.f);
                tailIndex = std::max(tailIndex, int32_t(u + 1));
                // A dense gap before the last two gaps means the sound holds its body to the end,
                // so there is no decay to measure.
                if (u < n - 2) {
                    decay[t] = 0.f;
                    needDecay = false;
                }
                break;
            }
        }
        if (!needDecay)
            continue;
        // The decay estimate reads knot n-7, so a shorter line gets 0.
        if (n < 7) {
            decay[t] = 0.f;
            continue;
        }
        // Time per halving of the line's density above the background over its last stretch.
        const float s2 = seconds((v[size_t(n - 1)] + v[size_t(n - 3)]) / 2.f);
        const float d2 = std::max(2.f / (v[size_t(n - 1)] - v[size_t(n - 3)]) - kTimeFloor, 1e-9f);
        const float s1 = seconds((v[size_t(n - 5)] + v[size_t(n - 7)]) / 2.f);
        const float d1 = 2.f / (v[size_t(n - 5)] - v[size_t(n - 7)]) - kTimeFloor;
        // The ratio is floored at 1.01, so the logarithm stays positive. Example: d1 = 0.4 and d2
        // = 0.1 give log2(4) = 2, so decay = (s2 - s1) / 2.
        decay[t] = (s2 - s1) / std::log2(std::max(std::max(d1, 0.0010000011f) / d2, 1.01f));
    }
    perceptualAmp = getPerceptualAmp();
    // Counts through uint32_t, so wrapping past the int32 range is defined.
    changeCount = int32_t(uint32_t(changeCount) + 1u);
    return moved;
}

float GridGram::getPerceptualAmp() const {
    if (timeLines.empty() || timeLines[0].size() < 3)
        return 0.f;
    // W[band line][band-knot index]: loudness weight of each band slice per time line.
    float W[kNumBandLines][kNumTimeLines] = {};
    const int nb = std::min(int(bandLines.size()), kNumBandLines);
    for (int b = 0; b < nb; ++b) {
        const auto& v = bandLines[size_t(b)];
        const int m = int(v.size());
        for (int j = 1; j <= m - 2; ++j) {
            const float g = (v[size_t(j + 1)] - v[size_t(j - 1)]) / 2.f;
            const float d = std::max(1.f / g - kBandFloor, 0.f);
            // The band weight is 1 at band position 50.4 (0.63 * 80) and falls off on either side.
            const float e = 0.63f - v[size_t(j)] / 80.f;
            const float q = 8.f * (e * e) + 1.f;
            const float wBand = 1.f / (q * q);
            const float d2 = d * d;
            const float c = wBand * (d2 * d2) * g;
            const float x = (float(j) - 0.5f) / 8.f;
            const int k = int(std::floor(x));
            if (k < 0 || k + 1 >= kNumTimeLines)
                continue;
            const float f = x - float(k);
            W[b][k] += (1.f - f) * c;
            W[b][k + 1] += f * c;
        }
    }
    float amp = 0.f;
    const int nt = std::min(int(timeLines.size()), kNumTimeLines);
    for (int t = 0; t < nt; ++t) {
        const auto& v = timeLines[size_t(t)];
        const int n = int(v.size());
        float S = 0.f;
        for (int i = 1; i <= n - 2; ++i) {
            const float g = (v[size_t(i + 1)] - v[size_t(i - 1)]) / 2.f;
            const float d = std::max(1.f / g - kTimeFloor, 0.f);
            // Mirror of the band case: time knot i interpolates the weights of band lines k and
            // k+1.
            const float x = (float(i) - 0.5f) / 8.f;
            const int k = int(std::floor(x));
            if (k < 0 || k + 1 >= nb)
                continue;
            const float f = x - float(k);
            const float w = (1.f - f) * W[k][t] + f * W[k + 1][t];
            const float d2 = d * d;
            S += w * (d2 * d2) * g;
        }
        // The square root is taken per time line, before the lines are summed.
        amp += std::sqrt(S);
    }
    return amp;
}

void GridGram::copy(Lines& dst, const Lines& src) {
    // dst only grows; lines beyond src's count keep their old values.
    if (dst.size() < src.size())
        dst.resize(src.size());
    for (size_t k = 0; k < src.size(); ++k) {
        if (dst[k].size() == src[k].size())
            std::copy(src[k].begin(), src[k].end(), dst[k].begin());
        else
            dst[k] = src[k];
    }
}

void GridGram::copyFrom(const GridGram& src, bool withMeta) {
    // A self-copy copies nothing but still bumps changeCount.
    if (&src != this) {
        copy(bandLines, src.bandLines);
        copy(timeLines, src.timeLines);
        perceptualAmp = src.perceptualAmp;
        tailPos = src.tailPos;
        tailIndex = src.tailIndex;
        for (int k = 0; k < kNumTimeLines; ++k)
            decay[k] = src.decay[k];
        if (withMeta) {
            name = src.name;
            enabled = src.enabled;
            editCount = src.editCount;
        }
    }
    changeCount = int32_t(uint32_t(changeCount) + 1u);
}

float GridGram::clear() {
    for (auto& v : timeLines) {
        const int n = int(v.size());
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = float(i) * kTimeEnd / float(n - 1);
    }
    for (auto& v : bandLines) {
        const int m = int(v.size());
        for (int j = 0; j < m; ++j)
            v[size_t(j)] = float(j) * kBandEnd / float(m - 1);
    }
    return regularize();
}

std::vector<float> GridGram::vectorize() const {
    std::vector<float> out;
    // With the standard shapes this is 7*40 + 6*48 = 568 values.
    out.reserve(size_t(kNumTimeLines * (kTimeLineLen - 1) + kNumBandLines * (kBandLineLen - 1)));
    for (const auto* family : {&timeLines, &bandLines})
        for (const auto& v : *family)
            for (size_t k = 1; k < v.size(); ++k)
                out.push_back(v[k]);
    return out;
}

float GridGram::fromVector(const std::vector<float>& v) {
    size_t p = 0;
    for (auto* family : {&timeLines, &bandLines})
        for (auto& line : *family) {
            if (line.empty())
                continue;
            // Knot 0 is not stored by vectorize; it is always 0.
            line[0] = 0.f;
            // A short vector fills what it holds; the rest of the lines keep their values.
            for (size_t k = 1; k < line.size() && p < v.size(); ++k)
                line[k] = v[p++];
        }
    return regularize();
}

void GridGram::getGridSize(int& nTime, int& nBand) {
    nTime = kTimeLineLen;
    nBand = kBandLineLen;
}

float GridGram::gridPosToFrames(float p) {
    // Linear up to 25, exponential above; the two pieces meet at 25 (9.377929 * e^(0.039220676 *
    // 25) ≈ 25).
    return p < 25.f ? p : 9.377929f * std::exp(0.039220676f * p);
}

float GridGram::unitPosToSecond(float u) { return seconds(96.f * u); }

float GridGram::secondToGridPos(float s) {
    const float f = s * kFramesPerSecond;
    // The exact inverse of gridPosToFrames at 64-sample frames per second.
    return f < 25.f ? f : std::log(f / 9.377929f) / 0.039220676f;
}

uint64_t getPcmHash(const std::vector<float>& pcm) {
    uint64_t h = 0;
    for (float x : pcm) {
        const float y = x * 32768.f;
        int64_t q = 0;
        // Conversion of a non-finite or out-of-range float is undefined; such samples count as 0.
        if (std::isfinite(y) && std::fabs(y) < 9.2e18f)
            q = int64_t(y);
        h = 33u * h + uint64_t(q);
    }
    return h;
}
