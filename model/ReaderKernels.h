#pragma once
// The band reader's element-wise loops (GridSynth, quantilesToHistogram), in one table per
// vector width. Every table computes the same bits as the others and as the plain code they
// replace: each lane does the scalar operations in the scalar order. The table of the active
// vector path (foundation/VectorPath.h) is chosen per call. Audio thread; nothing allocates.

namespace reader {

constexpr int kDirectMax = 128;    // longer quantile lists take the streaming state
constexpr int kHistogramMax = 255; // and so do longer histograms

// The 48 band positions bw[0..47] of the moment: position j interpolates the band-line rows
// around its row R (from bandRow, linear over each eighth), each row mixing a and b by m.
struct PositionArgs {
    const float* const* rowA; // 6 band lines of 49 positions
    const float* const* rowB;
    const float* bandRow; // 7 rows, 0..4.999
    float m;
    float* bw;
};

// The bins lo..hi-1 after the histogram: each bin's line rate from its segment between the
// band positions, the floor taken off the histogram, contrast and scale applied.
struct BinArgs {
    const float* bw;   // 53 band positions with their stop values
    const float* rate; // 11 line rates
    float shift, floor, contrast, scale;
    int lo, hi;
    float *hist, *out;
};

// Up to kMaxFrameLanes band frames side by side, one per lane: for each, the histogram and the
// bins as histogram and bins compute them for one frame (lo..hi-1, with the band positions at
// 80 and 80.001 where those read the end), the velocity model's band gains, zeros outside
// lo..hi-1, and the squares: the frame's band powers.
constexpr int kMaxFrameLanes = 8;
constexpr int kFrameBw = 56;   // band positions read per frame (53 and room for a whole vector)
constexpr int kFrameRate = 16; // line rates read per frame (11 and room)
struct FrameArgs {
    int count = 0;
    const float* bw[kMaxFrameLanes];    // kFrameBw: 53 band positions with their stop values
    const float* rate[kMaxFrameLanes];  // kFrameRate: 11 line rates
    const float* gains[kMaxFrameLanes]; // 13 band gains, or null for none
    float shift[kMaxFrameLanes], contrast[kMaxFrameLanes], scale[kMaxFrameLanes];
    int lo[kMaxFrameLanes], hi[kMaxFrameLanes];
    float* out[kMaxFrameLanes]; // 80 band powers
    float floor = 0.f;
};

struct Kernels {
    const char* name;
    void (*positions)(const PositionArgs&);
    // The histogram of nq <= kDirectMax quantile positions over nbins <= kHistogramMax bins,
    // as quantilesToHistogram defines it.
    void (*histogram)(const float* q, int nq, float* out, int nbins, float scale, float x0, float binWidth);
    void (*bins)(const BinArgs&);
    void (*frames)(const FrameArgs&);
    int minFrameLanes; // fewer frames than this cost less one by one (instruction counts)
};

// The table of the active vector path. Any thread.
const Kernels& kernels();

} // namespace reader
