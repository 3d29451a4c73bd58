#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/PulGarConstants.h"
#include "model/V2.h"

// Extents of the coordinate axes: (band positions, time positions).
extern const V2 kCoord0;
// Grid line counts as floats: (band-quantile lines, time-quantile lines).
extern const V2 kGrid0;

// A "blob": the whole description of one drum sound as a quantile grid of its energy over
// time and frequency. 41 time-quantile lines and 49 band-quantile lines split the sound into
// cells of equal energy; only every eighth line of each family is stored, as knot lines:
// 7 time lines (band indices 0, 8, .., 48) of 41 time positions (0..96) and 6 band lines
// (time indices 0, 8, .., 40) of 49 band positions (0..80).
//
// A plain value with no locks. The UI thread edits blobs in place; the audio thread reads
// only copies made with copyFrom by the engine's publication ring. Every change of the knot
// lines ends with regularize.
class GridGram {
public:
    using Lines = std::vector<std::vector<float>>;

    static constexpr int kNumTimeLines = 7;
    static constexpr int kNumBandLines = 6;
    static constexpr int kTimeLineLen = 41;
    static constexpr int kBandLineLen = 49;
    static constexpr float kTimeEnd = 96.f;
    static constexpr float kBandEnd = 80.f;
    // Frames per second of the 64-sample analysis and synthesis frames at 44100 Hz.
    static constexpr float kFramesPerSecond = 689.0625f;

    Lines timeLines;        // 7 x 41 time positions, non-decreasing, 0..96
    Lines bandLines;        // 6 x 49 band positions, non-decreasing, 0..80
    float perceptualAmp = 1e30f; // loudness estimate; practically silent until regularized
    float tailPos = -1.f;   // one unit beyond the last dense gap over all time lines
    int32_t tailIndex = -1; // time index just after the last dense gap
    float decay[kNumTimeLines] = {}; // per time line: tail seconds per halving of density
    std::string name;       // display name; not part of the blob bytes
    int32_t enabled = 1;    // 1 when the layer holds a sound
    int32_t changeCount = 0; // version counter; compare for inequality only
    int32_t editCount = 0;  // deforming edits since loading
    std::vector<float> fwdWork, bwdWork; // regularize work buffers, as long as the longest line

    // The regular default grid, not yet regularized. Any thread (allocates).
    GridGram();

    // Restores the spacing of every line (ends never move), recomputes tailPos, tailIndex,
    // decay and perceptualAmp and increments changeCount. Returns the sum of the absolute
    // value changes (0 when nothing moved). UI thread.
    float regularize();
    // Loudness estimate from the line densities. Any thread.
    float getPerceptualAmp() const;
    // Copies the line values and derived values of src; with withMeta (and src another blob)
    // also name, enabled and editCount. Increments this blob's changeCount. No allocation
    // when the shapes match. UI thread.
    void copyFrom(const GridGram& src, bool withMeta);
    // Back to the even grid; name and flags stay. Returns regularize(). UI thread.
    float clear();
    // The 568 free values (value 0 of each line left out): time lines, then band lines. Any thread.
    std::vector<float> vectorize() const;
    // The inverse of vectorize: value 0 of every line becomes 0. Returns regularize(). UI thread.
    float fromVector(const std::vector<float>& v);

    // 41 time-quantile lines and 49 band-quantile lines. Any thread.
    static void getGridSize(int& nTime, int& nBand);
    // Seconds of time position 96*u. Any thread.
    static float unitPosToSecond(float u);
    // Grid time position of s seconds. Any thread.
    static float secondToGridPos(float s);
    // Frames (64 samples at 44100 Hz) of grid time position p. Any thread.
    static float gridPosToFrames(float p);

    // ---- ".blob" bytes (headerless: version byte, then 16-bit quantised deltas) ----

    // Writes the record at *pos (a local 0 when null); a null buffer only measures. Returns
    // the bytes the record takes (1137 for the standard shapes). UI thread.
    int serialize(uint8_t* buf, int size, int* pos = nullptr) const;
    // The record in a vector of exactly its size. UI thread.
    std::vector<uint8_t> serializeToVec() const;
    // Reads a record at *pos into this blob and regularizes it; returns the bytes consumed.
    // Outside input: on any rejection the blob is left exactly as it was.
    //  - version byte other than 0 or 1: 0 (position advanced past the version byte);
    //  - truncated record: 1 (position advanced past the version byte);
    //  - knot lines not running from 0 to 96 (time) and 0 to 80 (band): 0, with the position
    //    advanced past the whole record so that a containing stream stays aligned.
    // UI thread.
    int unserialize(const uint8_t* buf, int size, int* pos = nullptr);
    // Twice the total number of knot values: an upper bound of the record size. Any thread.
    int getSerialSize() const;

    // ---- analysis (built in its own source file) ----

    // Analyses a mono recording of a drum hit at sampleRate into this blob and regularizes
    // it. Returns whether it produced a sound; silent or empty input leaves the blob exactly
    // as it was and returns false. measure has no effect; offset shifts the analysis frames.
    // UI thread.
    bool adaptFromPcm(const std::vector<float>& pcm, float sampleRate, bool lowShelf, bool measure, int offset);

    // ---- editing (unit coordinates: x = band position / 80, y = time position / 96) ----

    // Band and time position of the grid point at fractional indices (j, i). UI thread.
    V2 getCoords(V2 ji) const;
    // Grid indices (j, i) of a position (band, time) in grid units by fixed-point search. UI thread.
    V2 coordToGridIndices(V2 pos, int maxSteps) const;
    // Moves the knots near pos in the direction of delta. Returns regularize(). UI thread.
    float dragDeform(V2 pos, V2 delta, V2 radius);
    // Pulls knots near pos toward it (strength > 0) or pushes them away (< 0). A radius of
    // 10 or more on one axis leaves that axis's lines alone. Returns regularize(). UI thread.
    float attract(V2 pos, V2 radius, float strength);
    // Axis 0 mirrors the sound in time, any other axis in frequency. Returns regularize().
    float reflect(int axis);

    // ---- display queries (read only) ----

    // The full 41 x 49 grid in unit coordinates (x = time, y = band) with an amplitude per
    // point. Reshapes grid and amps only when their row count is wrong. UI thread.
    void getGridAndAmps(std::vector<std::vector<V2>>& grid, Lines& amps, float contrast, bool fadeEdges) const;
    // Normalised amplitude curve over time of the mix of a and b (null b means a), into
    // out keeping its size. A silent blob gives zeros. UI thread.
    static void getMixWaveform(const GridGram* a, const GridGram* b, float mix, std::vector<float>& out);
    // Local line densities above the density floor, optionally smoothed. UI thread.
    static Lines getSubAmp(const Lines& lines, float smooth);
    // v at fractional index x, x clamped into 0..n-1.001. Any thread.
    static float lerp(const float* v, int n, float x);
    // Copies every source line into the destination line of the same index (no allocation
    // when the lengths match). Any thread.
    static void copy(Lines& dst, const Lines& src);
};

// Hash of a sample vector: h = 33*h + trunc(x*32768), wrapping in 64 bits. Any thread.
uint64_t getPcmHash(const std::vector<float>& pcm);
