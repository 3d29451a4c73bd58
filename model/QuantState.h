#pragma once

#include <cstdint>

// Streaming cumulative distribution over one quantile line, or over the mix of two lines
// of the same length. The CDF is in quantile steps: 0 at the line's start, about k at its
// k-th position. Queries must pass non-decreasing positions; the state only moves forward,
// so a whole pass over a line costs O(n). Plain record, no allocation, audio-thread safe.
struct QuantState {
    const float* lineA = nullptr; // positions of line A (not owned)
    const float* lineB = nullptr; // positions of line B, same count (not owned); mixing queries only
    int32_t count = 0;            // number of positions in line A
    int32_t segment = -1;         // current segment; -1 is the lead-in before the first position
    float densStart = 0.f;        // density at the current segment's start knot
    float densEnd = 0.f;          // density at the current segment's end knot
    float curve = 0.f;            // linear coefficient of the segment's numerator
    float shape = 0.f;            // shape term of the segment's denominator
    float gap = 0.f;              // width of the current segment
    float prevGap = 0.f;          // width of the previous segment
    float nextGap = 0.f;          // width of the next segment
    float cdfStart = 0.f;         // CDF at the current segment's start
    float segStart = 0.f;         // position of the current segment's start
    float mix = -1.f;             // mix given at reset (-1 after construction); queries take their own

    // Starts a pass over line a (and b for the mixing queries; null means a) of n positions
    // with the first gap mixed by m. prevGap keeps its value. A line of fewer than two
    // positions has no steps: every query then returns 0. Any thread.
    void reset(const float* a, const float* b, int n, float m);

    // Points the state at other lines of the same length without losing the reading
    // position: the engine re-points a sounding voice to the newest published blob each frame.
    // Null b means a. Audio thread.
    void setLines(const float* a, const float* b) {
        lineA = a;
        lineB = b ? b : a;
    }

    // CDF at x with widths floored at 1e-9; 0 below the line's first position. Audio thread.
    float getCDF(float x);
    // As getCDF without the floor on the widths.
    float getCDFdelta(float x);
    // CDF over the mixed widths (1 - m)*A + m*B; 0 below position 0.
    float getCDFmix(float x, float m);
    // As getCDFmix, 0 below A's first position, with each segment's increment kept in 0..2.
    float getCDFdmix(float x, float m);

private:
    template <int Variant> float query(float x, float m);
    template <int Variant> float width(int j, float m) const;
};
