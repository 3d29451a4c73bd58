/*
 * Computes a cumulative distribution over a quantile line's gaps with a rational function on each
 * segment, stepping forward one segment at a time. reset sets up a lead-in segment, and query
 * advances through segments as x passes their ends, carrying cdfStart along. One template serves
 * four width rules: floored, raw, mixed, and mixed with clamped increments.
 */
#include "model/QuantState.h"

namespace {
enum Variant { kPlain = 0, kDelta = 1, kMix = 2, kDmix = 3 };
}

void QuantState::reset(const float* a, const float* b, int n, float m) {
    if (!b)
        b = a;
    float h = 0.f;
    if (n >= 2)
        h = (a[1] - a[0]) * (1.f - m) + (b[1] - b[0]) * m;
    lineA = a;
    lineB = b;
    count = n;
    segment = -1;
    densStart = 0.f;
    // The density at a knot is the inverse of the gap width, so one gap holds one quantile step.
    densEnd = n >= 2 ? 1.f / h : 0.f;
    curve = 0.f;
    shape = 0.f;
    gap = h;
    nextGap = h;
    cdfStart = 0.f;
    // The lead-in segment ends at 0 and adds nothing to the CDF, because curve and densStart are
    // 0.
    segStart = -h;
    mix = m;
}

template <int V> float QuantState::width(int j, float m) const {
    if constexpr (V == kPlain) {
        float w = lineA[j + 1] - lineA[j];
        return w > 1e-9f ? w : 1e-9f;
    } else if constexpr (V == kDelta) {
        return lineA[j + 1] - lineA[j];
    } else {
        return (lineB[j + 1] - lineB[j]) * m + (lineA[j + 1] - lineA[j]) * (1.f - m);
    }
}

template <int V> float QuantState::query(float x, float m) {
    // A line without two positions has no quantile steps, and reading its second
    // position would run past the caller's array.
    if (count < 2 || !lineA)
        return 0.f;
    if constexpr (V == kMix) {
        if (x < 0.f)
            return 0.f;
    } else {
        if (x < lineA[0])
            return 0.f;
    }
    const int n = count;
    while (segment < n - 1 && x >= segStart + gap) {
        const int k = segment + 1;
        cdfStart += (curve * gap + densStart) * gap;
        segStart += gap;
        segment = k;
        densStart = densEnd;
        prevGap = gap;
        gap = nextGap;
        // The width index is capped at n - 2, so lineA[n - 1] is the last position read. For
        // example, with n 5 and k 3 the index is 3.
        nextGap = width<V>(k + 1 < n - 2 ? k + 1 : n - 2, m);
        // The density at a knot blends both neighbouring gaps. With equal gaps g it is 2g² /
        // (2g·g²) = 1/g.
        densEnd = (gap * gap + nextGap * nextGap) / ((gap + nextGap) * gap * nextGap);
        const float s = (0.5f / nextGap + 0.5f / prevGap) * gap;
        // With equal neighbour gaps, s is 1 and shape is 0, which makes the segment polynomial.
        shape = 0.2f * (s * s - 1.f);
        // curve is chosen so the density reaches densEnd at the segment's end. With equal gaps it
        // is 0, and the increment over the segment is exactly 1.
        curve = (densEnd - (shape + 1.f) * densStart) / ((shape + 2.f) * gap);
    }
    const float u = x - segStart;
    const float g = gap;
    float num = (curve * u + densStart) * u * (g * g);
    float den = shape * u * (g - u) + g * g;
    if constexpr (V == kDmix) {
        // Written so that a NaN from a degenerate line also lands on the floor.
        if (!(num >= 1e-30f))
            num = 1e-30f;
        if (!(den >= 0.5f * num))
            den = 0.5f * num;
    }
    return cdfStart + num / den;
}

float QuantState::getCDF(float x) { return query<kPlain>(x, 0.f); }
float QuantState::getCDFdelta(float x) { return query<kDelta>(x, 0.f); }
float QuantState::getCDFmix(float x, float m) { return query<kMix>(x, m); }
float QuantState::getCDFdmix(float x, float m) { return query<kDmix>(x, m); }
