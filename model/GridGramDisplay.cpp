// Read-only queries that turn a blob into pictures: the shaded mesh of the blob view and the
// amplitude curve of a pad's waveform button.
#include <algorithm>
#include <cmath>

#include "model/GridGram.h"
#include "model/GridSynth.h"
#include "model/PulGarConstants.h"
#include "model/QuantState.h"

namespace {

// Scales the floor that getSubAmp subtracts from every density; it is expressed as a fraction of
// the density of evenly spaced values.
constexpr float kFloorFactor = 0.41176468f;

// Kernel weight of a line at distance d (in knot-line units) from the point.
float kernel(float d) {
    // The weight is 1 at d = 0 and about 0.17 at d = 1. At d = 1.5, the farthest a used line can
    // lie, it is nearly 0, so lines enter and leave the average smoothly.
    const float q = 1.f - 0.44444f * d * d;
    return q * q * q;
}

// Kernel average over the three lines around fractional knot coordinate u of values[k][idx].
float kernelAverage(const GridGram::Lines& values, float u, size_t idx) {
    const int m = int(values.size());
    const int r = int(u + 0.5f);
    float sum = 0.f;
    float wsum = 0.f;
    for (int k = std::max(r - 1, 0); k <= std::min(r + 1, m - 1); ++k) {
        const auto& line = values[size_t(k)];
        // A line too short to have a value at idx is skipped and adds no weight.
        if (idx >= line.size())
            continue;
        const float w = kernel(float(k) - u);
        sum += w * line[idx];
        wsum += w;
    }
    // When no line contributes, the tiny term makes the result 0 rather than 0/0.
    return sum / (1e-30f + wsum);
}

} // namespace

// Turns each line of knot positions into a density: the number of intervals spanned divided by
// their width, minus a floor, clamped at 0. A positive smooth value then blends densities across
// narrow gaps.
GridGram::Lines GridGram::getSubAmp(const Lines& lines, float smooth) {
    Lines out = lines;
    if (lines.empty() || lines[0].empty())
        return out;
    const int n = int(lines[0].size());
    const int last = n - 1;
    float E = 0.f;
    for (const auto& v : lines)
        E += v.empty() ? 0.f : v.back();
    E /= float(lines.size());
    // E is the mean end value. An evenly spaced line has density (n-1)/E, so the floor is
    // kFloorFactor of that. For n = 49 and E = 80, the even density 0.6 minus the floor 0.247
    // leaves 0.353.
    const float floor = float(n - 1) * kFloorFactor / E;

    for (size_t l = 0; l < lines.size(); ++l) {
        const auto& v = lines[l];
        auto& d = out[l];
        if (int(v.size()) != n)
            continue; // a line of another length keeps its values
        // A line of one value has no gap: its density is 0.
        d[0] = n > 1 ? std::max(1.f / std::max(v[1] - v[0], 1e-9f) - floor, 0.f) : 0.f;
        for (int k = 1; k <= last; ++k) {
            const int hi = std::min(k + 1, last);
            // Interior values divide by the width from k-1 to k+1, which spans 2 intervals. The
            // last value uses only its own gap, because hi is clamped to last.
            d[size_t(k)] = std::max(float(hi - (k - 1)) / std::max(v[size_t(hi)] - v[size_t(k - 1)], 1e-9f) - floor, 0.f);
        }
        if (smooth > 0.f && n > 1) {
            // A gap of at least smooth gives carry 0, so nothing is blended across it. Narrower
            // gaps pass a growing share of the neighbour's value.
            auto carry = [&](int k) { return std::max(1.f - (v[size_t(k)] - v[size_t(k - 1)]) / smooth, 0.f); };
            // Each pass runs a one-pole filter forward and then backward, so the smoothing leans
            // toward neither end.
            for (int pass = 0; pass < 2; ++pass) {
                float y = d[0];
                for (int k = 1; k < n; ++k) {
                    y = d[size_t(k)] + carry(k) * (y - d[size_t(k)]);
                    d[size_t(k)] = y;
                }
                y = d[size_t(n - 1)];
                for (int k = n - 1; k >= 1; --k) {
                    y = d[size_t(k - 1)] + carry(k) * (y - d[size_t(k - 1)]);
                    d[size_t(k - 1)] = y;
                }
            }
        }
    }
    return out;
}

// Fills a mesh point for each time index i and band index j. Every eighth index carries a knot
// line, so j = 20 sits at time-line coordinate 2.5. The positions and densities of the lines are
// kernel-averaged there. Positions are scaled by 1/96 and 1/80. Each amplitude is the product of
// the time and band densities.
void GridGram::getGridAndAmps(std::vector<std::vector<V2>>& grid, Lines& amps, float contrast, bool fadeEdges) const {
    constexpr int nI = kTimeLineLen; // rows: time index
    constexpr int nJ = kBandLineLen; // columns: band index
    if (int(grid.size()) != nI)
        grid.assign(nI, std::vector<V2>(nJ));
    if (int(amps.size()) != nI)
        amps.assign(nI, std::vector<float>(nJ, 0.f));
    // Rows of a wrong length would be written past their end.
    for (auto& row : grid)
        if (int(row.size()) != nJ)
            row.resize(nJ);
    for (auto& row : amps)
        if (int(row.size()) != nJ)
            row.resize(nJ, 0.f);

    const Lines TD = getSubAmp(timeLines, 1.f);
    const Lines BD = getSubAmp(bandLines, 1.f);
    for (int i = 0; i < nI; ++i) {
        const float ub = float(i) / 8.f;
        for (int j = 0; j < nJ; ++j) {
            const float ut = float(j) / 8.f;
            const float tD = kernelAverage(TD, ut, size_t(i));
            const float bD = kernelAverage(BD, ub, size_t(j));
            const float tP = kernelAverage(timeLines, ut, size_t(i));
            const float bP = kernelAverage(bandLines, ub, size_t(j));
            grid[size_t(i)][size_t(j)] = V2(tP * 0.010416667f, bP * 0.0125f);
            amps[size_t(i)][size_t(j)] = tD * bD + 1e-30f;
        }
        // Contrast works on a whole row, so it runs only after all of the row's amplitudes are
        // set.
        GridSynth::applyContrast(amps[size_t(i)].data(), nJ, contrast);
    }
    // Pin the outer frame just outside the unit square.
    for (int i = 0; i < nI; ++i) {
        grid[size_t(i)][0].y = -0.001f;
        grid[size_t(i)][size_t(nJ - 1)].y = 1.001f;
    }
    for (int j = 0; j < nJ; ++j) {
        grid[0][size_t(j)].x = -0.001f;
        grid[size_t(nI - 1)][size_t(j)].x = 1.001f;
    }
    if (!fadeEdges)
        return;

    // Band fade per row: cells near the lowest and highest occupied bands fade toward 0.
    float rowSum[nI];
    float T = 0.f;
    for (int i = 0; i < nI; ++i) {
        float s = 0.f;
        for (int j = 0; j < nJ; ++j)
            s += amps[size_t(i)][size_t(j)];
        rowSum[i] = s;
        T += s;
    }
    for (int i = 0; i < nI; ++i) {
        const float S = rowSum[i];
        const float K = 0.1f * S + 0.05f * T / 49.f;
        float C = 0.f;
        for (int j = 0; j < nJ; ++j) {
            float& a = amps[size_t(i)][size_t(j)];
            const float unfaded = a;
            const float R = S - C;
            // C is the amplitude summed below the cell and R is what remains from the cell upward.
            // The factor is 0 at the first cell and nears 1 once both far exceed K. For C = R = 9K
            // it gives 81/100 = 0.81.
            a *= (R * C + 1e-30f) / ((K + C) * (K + R) + 1e-30f);
            C += unfaded;
        }
    }
    // Time fade per column on the band-faded values; the end fades over a shorter stretch.
    const float K2 = 0.03f * T / 41.f + 1e-30f;
    for (int j = 0; j < nJ; ++j) {
        float Q = 0.f;
        for (int i = 0; i < nI; ++i)
            Q += amps[size_t(i)][size_t(j)];
        const float Kc = 0.1f * Q + K2;
        float C = 0.f;
        for (int i = 0; i < nI; ++i) {
            float& a = amps[size_t(i)][size_t(j)];
            const float unfaded = a;
            const float R = Q - C;
            // With 0.3 Kc next to R, the factor recovers faster toward the column's end than
            // toward its start.
            a *= (C * R) / ((0.3f * Kc + R) * (Kc + C));
            C += unfaded;
        }
    }
}

// Builds an N-point amplitude curve for a blend of two blobs: mix 0 gives a and mix 1 gives b, and
// a null b uses a. The curve walks the cumulative distribution of the blend's mean time line,
// weighted by how much low-band density each band line carries.
void GridGram::getMixWaveform(const GridGram* a, const GridGram* b, float mix, std::vector<float>& out) {
    const int N = int(out.size());
    if (N <= 0)
        return;
    if (!b)
        b = a;
    if (!a || a->timeLines.size() < size_t(kNumTimeLines) || b->timeLines.size() < size_t(kNumTimeLines) ||
        a->bandLines.size() < size_t(kNumBandLines) || b->bandLines.size() < size_t(kNumBandLines)) {
        std::fill(out.begin(), out.end(), 0.f);
        return;
    }
    // Mean time line of the mix.
    float M[kTimeLineLen] = {};
    for (int k = 0; k < kNumTimeLines; ++k) {
        const auto& ta = a->timeLines[size_t(k)];
        const auto& tb = b->timeLines[size_t(k)];
        // Lines shorter than kTimeLineLen contribute only the values they have.
        const int n = int(std::min({ta.size(), tb.size(), size_t(kTimeLineLen)}));
        for (int i = 0; i < n; ++i)
            M[i] += ((1.f - mix) * ta[size_t(i)] + mix * tb[size_t(i)]) / 7.f;
    }
    // Low-band weight per band line: favours the body of the sound below about 140 Hz.
    float W[kNumBandLines] = {};
    for (int r = 0; r < kNumBandLines; ++r) {
        const auto& ba = a->bandLines[size_t(r)];
        const auto& bb = b->bandLines[size_t(r)];
        const int m = int(std::min({ba.size(), bb.size(), size_t(kBandLineLen)}));
        auto mixed = [&](int p) { return (1.f - mix) * ba[size_t(p)] + mix * bb[size_t(p)]; };
        float S = 0.f;
        for (int p = 1; p <= m - 2; ++p) {
            // The gap between the two neighbours is kept above 0.001, so 2/g stays finite.
            const float g = std::max(mixed(p + 1) - mixed(p - 1), 0.001f);
            const float v = mixed(p);
            // Negative and NaN positions map to 0, and the clamp keeps xi + 1 inside the table.
            const float x = !(v >= 0.f) ? 0.f : std::min(v, 78.999f);
            const int xi = std::min(int(x), 78);
            const float xf = x - float(xi);
            const float f = PulGarConstants::k_bandHz[xi] * (1.f - xf) + PulGarConstants::k_bandHz[xi + 1] * xf;
            const float d = std::max(2.f / g - 0.25220588f, 0.f);
            const float d2 = d * d;
            // 19600 / (f² + 19600) is 1 at low f, 0.5 at f = 140 and falls off as 1/f² above that.
            // The density excess enters at its fourth power.
            S += (19600.f / (f * f + 19600.f) + 0.010000001f) * std::max(d2 * d2 * g / 2.f, 0.f);
        }
        W[r] = std::sqrt(std::sqrt(std::max(S, 0.f)));
    }

    QuantState st;
    st.reset(M, M, kTimeLineLen, 0.f);
    st.prevGap = M[1] - M[0];
    st.mix = -1.f;
    float prevC = 0.f;
    float prevRow = 0.f;
    const float floorStep = 16.882353f / float(N); // 41 * 0.41176468: floor density of a time line
    for (int n = 0; n < N; ++n) {
        // Samples the distribution at N evenly spaced points, ending at 95.
        const float c = st.getCDF(float(n + 1) * 95.f / float(N));
        float R = (prevRow + c / 8.f) / 2.f;
        // Clamping keeps ri + 1 no greater than 5, the highest band-line weight read.
        R = !(R >= 0.f) ? 0.f : std::min(R, 4.999f);
        const int ri = std::min(int(R), 4);
        const float rf = R - float(ri);
        float v = std::max((c - prevC) - floorStep, 0.f) * ((1.f - rf) * W[ri] + rf * W[ri + 1]);
        v = v * v;
        out[size_t(n)] = v;
        prevRow = c / 8.f;
        prevC = c;
    }
    float sq = 0.f;
    float peak = 0.f;
    for (float v : out) {
        sq += v * v;
        peak = std::max(peak, v);
    }
    // Dividing by the larger of twice the RMS and the peak keeps every value at most 1. A constant
    // curve of 1s, for instance, becomes 0.5 throughout.
    const float norm = std::max(2.f * std::sqrt(sq / float(N)), peak);
    // A silent blob gives zeros rather than 0/0.
    if (!(norm > 0.f) || !std::isfinite(norm)) {
        std::fill(out.begin(), out.end(), 0.f);
        return;
    }
    for (float& v : out)
        v /= norm;
}

float GridGram::lerp(const float* v, int n, float x) {
    if (n <= 0)
        return 0.f;
    if (n == 1)
        return v[0];
    // x is clamped to [0, n - 1.001], with NaN becoming 0, so the last value is never reached
    // exactly. For n = 4 and x = 5, x becomes 2.999, giving i = 2 and f = 0.999.
    const float hiX = float(n) - 1.001f;
    if (!(x > 0.f))
        x = 0.f;
    if (x > hiX)
        x = hiX;
    const int i = std::min(n - 2, int(x));
    const float f = x - float(i);
    return (1.f - f) * v[i] + f * v[i + 1];
}
