#pragma once
// Editable breakpoint curve over x in 0..1 (LFO shapes, velocity curves) and the segment bend
// shared with the envelopes.
//
// Concurrency: the editor edits a curve on the UI thread while the engine reads it on the audio
// thread, without a lock. The entry array is sized once by the constructor and never reallocated,
// and every reader clamps what it reads (point count, segment index, segment position, shape), so
// a read that overlaps an edit yields at most one odd value, never an index outside the curve,
// a negative segment position or a NaN.

#include <cstdint>
#include <vector>

class LFOData
{
  public:
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
        float shape = 0.0f;
    };

    // Optional ring of change notices; nothing in the engine attaches one.
    struct EditLog
    {
        struct Entry
        {
            uint64_t tag = 0;
            uint32_t tag2 = 0;
        };
        std::vector<Entry> entries;
        uint32_t writeIndex = 0;
        uint32_t fillCount = 0;
    };

    // Builds a curve with room for n points: (0, 0), (random x in 0.1..0.9, 1), (1, 0) for n >= 3.
    // Uses the C library's rand, so it must not run on the audio thread. Any thread but audio.
    explicit LFOData(int n);

    // Rewrites the end sentinel (entry numPoints). UI thread (or audio thread for a mode change).
    void prepare();
    // Moves point i (0 <= i <= numPoints) to p, keeping the x order. UI thread.
    void setPoint(int i, Point p);
    // Inserts p in x order; a full curve loses its last point. UI thread.
    void addPoint(Point p);
    // Removes point i (0 <= i < numPoints). UI thread.
    void removePoint(int i);
    // Drops all points (the sentinel is not rewritten). UI thread.
    void clear();

    // Curve value at x (written to *y when given); returns the segment position (index + fraction).
    // Any thread; allocation-free and safe against concurrent edits.
    float interpolateX(float x, float* y) const;

    // Serialised form: [count byte] then x, y, shape per point. Returns bytes written (measured when
    // buf is null). Any thread.
    int save(uint8_t* buf, int& pos, int size, bool withoutCount) const;
    // Reads the serialised form, clamping every value into range. Returns bytes consumed. UI thread.
    int load(const uint8_t* buf, int& pos, int size, bool withoutCount);

    // Smoothed curve at ascending positions xs[from..to-1] with optional post-processing. Any thread.
    void monotoneVals(const float* xs, float* out, int from, int to, bool noPost) const;

    // Number of entries (points plus the sentinel); the most points a curve can hold is capacity - 1.
    int capacity() const { return (int)points.size(); }
    // numPoints as one single load, clamped to the entries that exist. Any thread.
    int loadNumPoints() const;
    // Writes the mode and the sentinel when the mode changed. Audio thread (LFO step) or UI thread.
    void setMode(int newMode);

    int32_t mode = 0;
    std::vector<Point> points;
    int32_t numPoints = 0;
    float defaultY = 0.5f;
    bool dirty = true;
    EditLog* editLog = nullptr;
    uint64_t logTag = 0;
    uint32_t logTag2 = 0;
    float inOffset = 0.0f;
    float outOffset = 0.0f;
    float feedback = 0.0f;
    bool raw = true;
    float linGain = 1.0f;
    float absGain = 0.0f;

  private:
    void storeNumPoints(int n);
    void logChange();
};

// Bends a 0..1 ramp: shape 0 gives t, every shape maps 0 to 0 and 1 to 1. Any thread. Inline:
// every voice's envelopes take it each control tick.
inline float shapeEnv(float t, float shape)
{
    float s = 2.0f * shape;
    float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    float d = s - c;
    float q = ((1.0f - t) * c + 1.0f) * t;
    return (d + 1.02f) * q / ((2.0f * q - 1.0f) * d + 1.02f);
}
// Inverse of the rational part of shapeEnv. Any thread.
float shapeEnvInv(float v, float shape);
// Value within segment j without search. Any thread.
float LFOLookup(const LFOData& curve, float x, int segment);
// As LFOLookup with corners blended over 0.005 on each side of a point. Any thread.
float LFOLookupSmooth(const LFOData& curve, float x, int segment);
