// Editing operations of the blob view: drag, attract/repel and the two mirrors. Edits move
// interior knot values along their own line only; the first and last value never move.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/GridGram.h"

namespace {

// Index from a fractional coordinate, clamped into lo..hi; NaN counts as lo.
int clampIndex(float x, int lo, int hi) {
    if (!(x >= float(lo)))
        return lo;
    if (x >= float(hi))
        return hi;
    return int(x);
}

// A line read at fractional index x: linear between the two values around x, extrapolating
// the end segments. A line of one value is constant; an empty one reads 0.
float readLine(const std::vector<float>& v, float x) {
    const int len = int(v.size());
    if (len < 2)
        return len == 1 ? v[0] : 0.f;
    const int s = clampIndex(x, 0, len - 2);
    const float w = x - float(s);
    return v[size_t(s)] * (1.f - w) + v[size_t(s + 1)] * w;
}

// Edit weight along a line: 0 at both ends, largest in the middle.
float lineWeight(float u) { return (1.f - u) * u / ((u + 0.1f) * (1.1f - u)); }

// Band position of grid point (8t, k): between the band lines around time index k.
float bandPosOf(const GridGram& g, int t, int k) {
    const int nb = int(g.bandLines.size());
    if (nb < 2)
        return nb == 1 ? readLine(g.bandLines[0], float(8 * t)) : 0.f;
    const float kk = float(k) / 8.f;
    const int r = clampIndex(kk, 0, nb - 2);
    const float f = kk - float(r);
    const float lo = readLine(g.bandLines[size_t(r)], float(8 * t));
    const float hi = readLine(g.bandLines[size_t(r + 1)], float(8 * t));
    return lo * (1.f - f) + hi * f;
}

// Time position of grid point (k, 8b): between the time lines around band index k.
float timePosOf(const GridGram& g, int b, int k) {
    const int nt = int(g.timeLines.size());
    if (nt < 2)
        return nt == 1 ? readLine(g.timeLines[0], float(8 * b)) : 0.f;
    const float kk = float(k) / 8.f;
    const int r = clampIndex(kk, 0, nt - 2);
    const float f = kk - float(r);
    const float lo = readLine(g.timeLines[size_t(r)], float(8 * b));
    const float hi = readLine(g.timeLines[size_t(r + 1)], float(8 * b));
    return lo * (1.f - f) + hi * f;
}

// Reverses the order of a family's lines, value by value (the line buffers stay in place).
void flip0(GridGram::Lines& lines) {
    const size_t n = lines.size();
    for (size_t a = 0, b = n - 1; a < b; ++a, --b) {
        const size_t len = std::min(lines[a].size(), lines[b].size());
        std::swap_ranges(lines[a].begin(), lines[a].begin() + std::ptrdiff_t(len), lines[b].begin());
    }
}

// Mirrors the first n values of a line in place, keeping it non-decreasing.
void flip1(std::vector<float>& v, int n) {
    if (n < 3 || n > int(v.size()))
        return;
    const float c = v[0] + v[size_t(n - 1)];
    for (int k = 1, m = n - 2; k <= m; ++k, --m) {
        const float a = v[size_t(k)];
        const float b = v[size_t(m)];
        v[size_t(k)] = c - b;
        v[size_t(m)] = c - a;
    }
}

} // namespace

V2 GridGram::getCoords(V2 ji) const {
    const float j = ji.x;
    const float i = ji.y;
    float band = 0.f;
    const int nb = int(bandLines.size());
    if (nb >= 2) {
        const float x = i / 8.f;
        const int b0 = clampIndex(x, 0, nb - 2);
        const float f = x - float(b0);
        band = readLine(bandLines[size_t(b0)], j) * (1.f - f) + readLine(bandLines[size_t(b0 + 1)], j) * f;
    } else if (nb == 1) {
        band = readLine(bandLines[0], j);
    }
    float time = 0.f;
    const int nt = int(timeLines.size());
    if (nt >= 2) {
        const float x = j / 8.f;
        const int t0 = clampIndex(x, 0, nt - 2);
        const float f = x - float(t0);
        time = readLine(timeLines[size_t(t0)], i) * (1.f - f) + readLine(timeLines[size_t(t0 + 1)], i) * f;
    } else if (nt == 1) {
        time = readLine(timeLines[0], i);
    }
    return V2(band, time);
}

V2 GridGram::coordToGridIndices(V2 pos, int maxSteps) const {
    const V2 r = kGrid0 / kCoord0;
    V2 g = pos * r;
    if (maxSteps <= 0)
        return g;
    for (int s = 0; s < maxSteps; ++s) {
        const V2 step = (pos - getCoords(g)) * r;
        g += step;
        if (std::fabs(step.x) + std::fabs(step.y) < 0.001f)
            break;
    }
    return g;
}

float GridGram::dragDeform(V2 pos, V2 delta, V2 radius) {
    const V2 P(80.f * pos.x, 96.f * pos.y);
    const V2 JI = coordToGridIndices(P, 10);
    const float invRB = 1.f / (80.f * radius.x + 1e-9f);
    const float invRT = 1.f / (96.f * radius.y + 1e-9f);

    // Time lines first: the band-line pass then sees the moved time lines.
    const float DT = 96.f * delta.y;
    if (std::fabs(DT) > 0.0001f) {
        for (int t = 0; t < int(timeLines.size()); ++t) {
            auto& v = timeLines[size_t(t)];
            const int n = int(v.size());
            if (n < 3)
                continue;
            const float e = JI.x / 8.f - float(t);
            const float eT = e * e;
            for (int k = 1; k <= n - 2; ++k) {
                const float dB = std::fabs((bandPosOf(*this, t, k) - P.x) * invRB);
                const float dT = (v[size_t(k)] - P.y) * invRT;
                const float across = std::min(dB, eT);
                v[size_t(k)] += lineWeight(float(k) / float(n - 1)) * DT * 0.5f / (across * across + dT * dT + 1.f);
            }
        }
    }
    const float DB = 80.f * delta.x;
    if (std::fabs(DB) > 0.0001f) {
        for (int b = 0; b < int(bandLines.size()); ++b) {
            auto& v = bandLines[size_t(b)];
            const int m = int(v.size());
            if (m < 3)
                continue;
            const float e = JI.y / 8.f - float(b);
            const float eB = e * e;
            for (int k = 1; k <= m - 2; ++k) {
                const float dT = std::fabs((timePosOf(*this, b, k) - P.y) * invRT);
                const float dB = (v[size_t(k)] - P.x) * invRB;
                const float across = std::min(dT, eB);
                v[size_t(k)] += lineWeight(float(k) / float(m - 1)) * DB * 0.5f / (dB * dB + across * across + 1.f);
            }
        }
    }
    editCount += 1;
    return regularize();
}

float GridGram::attract(V2 pos, V2 radius, float strength) {
    const V2 P(80.f * pos.x, 96.f * pos.y);
    const V2 JI = coordToGridIndices(P, 10);
    const float invRB = 1.f / (80.f * radius.x + 1e-9f);
    const float invRT = 1.f / (96.f * radius.y + 1e-9f);

    if (96.f * radius.y < 960.f) {
        for (int t = 0; t < int(timeLines.size()); ++t) {
            auto& v = timeLines[size_t(t)];
            const int n = int(v.size());
            if (n < 3)
                continue;
            const float e = JI.x / 8.f - float(t);
            const float eT = e * e;
            for (int k = 1; k <= n - 2; ++k) {
                const float x = v[size_t(k)];
                const float dx = x - P.y;
                const float dB = std::fabs((bandPosOf(*this, t, k) - P.x) * invRB);
                const float across = std::min(dB, eT);
                const float q = dx * invRT;
                v[size_t(k)] = x + lineWeight(float(k) / float(n - 1)) * dx * (-strength) / (across * across + q * q + 1.f);
            }
        }
    }
    if (80.f * radius.x < 800.f) {
        for (int b = 0; b < int(bandLines.size()); ++b) {
            auto& v = bandLines[size_t(b)];
            const int m = int(v.size());
            if (m < 3)
                continue;
            const float e = JI.y / 8.f - float(b);
            const float eB = e * e;
            for (int k = 1; k <= m - 2; ++k) {
                const float x = v[size_t(k)];
                const float dx = x - P.x;
                const float dT = std::fabs((timePosOf(*this, b, k) - P.y) * invRT);
                const float across = std::min(dT, eB);
                const float q = dx * invRB;
                v[size_t(k)] = x + lineWeight(float(k) / float(m - 1)) * dx * (-strength) / (q * q + across * across + 1.f);
            }
        }
    }
    editCount += 1;
    return regularize();
}

float GridGram::reflect(int axis) {
    if (axis == 0) {
        if (bandLines.size() >= 2 && !bandLines[0].empty())
            flip0(bandLines);
        // Only the head (up to the tail index) mirrors; the decaying tail stays in place.
        for (auto& v : timeLines) {
            const int n = tailIndex < 0 ? 0 : std::min(int(v.size()), int(tailIndex));
            flip1(v, n);
        }
    } else {
        if (timeLines.size() >= 2)
            flip0(timeLines);
        for (auto& v : bandLines)
            flip1(v, int(v.size()));
    }
    return regularize();
}
