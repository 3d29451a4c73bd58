/*
 * Implements the breakpoint curve. It covers construction with a random middle point, edits that
 * keep points in x order, lookup by search or by a known segment, blending across corners,
 * serialisation, and the post-processing in monotoneVals. Entry numPoints is a sentinel at x = 1
 * that prepare rewrites. When looping it takes the first point's y, so the curve closes; otherwise
 * it takes the last point's y. setPoint, removePoint and load run prepare, then logChange, and
 * then set dirty. Readers load the count once through loadNumPoints and clamp every position they
 * derive, so an overlapping edit keeps their indices inside the entry array.
 */
#include "engine/LFOData.h"

#include "foundation/Relaxed.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "foundation/ByteBuffer.h"

namespace
{
// The UI thread writes points while the audio thread reads them: field by field, as relaxed
// atomics (a read that overlaps an edit may mix two points' fields; every reader clamps).
LFOData::Point loadPoint(const LFOData::Point& p)
{
    return LFOData::Point{relaxedLoad(p.x), relaxedLoad(p.y), relaxedLoad(p.shape)};
}

void storePoint(LFOData::Point& p, const LFOData::Point& v)
{
    relaxedStore(p.x, v.x);
    relaxedStore(p.y, v.y);
    relaxedStore(p.shape, v.shape);
}

// kMinGap is the smallest x distance setPoint keeps between neighbours. kLoopEnd caps the last
// point in loop mode so that it stays before the sentinel at 1.
constexpr float kMinGap = 0.01f;
constexpr float kLoopEnd = 0.99f;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
float clampShape(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}
// Bad bytes must not turn into NaNs that travel into the audio path.
float finiteOr0(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Value of segment s at u, reading the entries the reader already bounded.
float segmentValue(const LFOData::Point* pts, int s, float u)
{
    const LFOData::Point a = loadPoint(pts[s]);
    const LFOData::Point b = loadPoint(pts[s + 1]);
    // A zero-width segment gives NaN or an infinity here; the two clamps below turn these into 0
    // or 1.
    float t = (u - a.x) / (b.x - a.x);
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // With shape 0 the ramp stays straight, so the middle of a segment gives the mean of its two y
    // values.
    return a.y + shapeEnv(t, clampShape(a.shape)) * (b.y - a.y);
}
} // namespace

float shapeEnvInv(float v, float s)
{
    // Solves the rational part of shapeEnv for its input. With s = 0 it returns v, and for every s
    // it maps 0 to 0 and 1 to 1.
    return (1.02f - s) * v / (1.02f + s - 2.0f * s * v);
}

LFOData::LFOData(int n)
{
    // A negative count builds a curve that holds only the sentinel entry.
    if (n < 0)
        n = 0;
    // The entry array has one more entry than the point capacity; the extra one is the sentinel at
    // index numPoints.
    points.assign((size_t)n + 1, Point{});
    // At most three points are laid out, so larger capacities also start with three.
    numPoints = n < 3 ? n : 3;
    points[0] = Point{0.0f, 0.0f, 0.0f};
    float r1 = (float)std::rand() / 2147483648.0f;
    float r2 = (float)std::rand() / 2147483648.0f;
    if (points.size() > 1)
        points[1] = Point{0.1f + 0.8f * r1, 1.0f, 0.2f * (r2 - 0.5f)};
    // The last laid-out point moves to x = 1 with the first point's y. With n = 2 this replaces
    // the random point at index 1; with n = 1 it moves point 0 itself to (1, 0).
    if (numPoints >= 1)
        points[(size_t)numPoints - 1] = Point{1.0f, points[0].y, 0.0f};
}

int LFOData::loadNumPoints() const
{
    // atomic_ref makes one relaxed load of the plain field that storeNumPoints writes. const_cast
    // lets the const method form the reference.
    int n = std::atomic_ref<int32_t>(const_cast<int32_t&>(numPoints)).load(std::memory_order_relaxed);
    int maxPoints = (int)points.size() - 1;
    // The clamp keeps the sentinel index n at most size - 1, so points[n] always exists.
    if (n > maxPoints)
        n = maxPoints;
    return n < 0 ? 0 : n;
}

void LFOData::storeNumPoints(int n)
{
    std::atomic_ref<int32_t>(numPoints).store(n, std::memory_order_relaxed);
}

void LFOData::prepare()
{
    int n = loadNumPoints();
    if (points.empty())
        return;
    if (n == 0)
    {
        // With no points, entry 0 holds defaultY, which interpolateX returns whenever there are
        // fewer than two points.
        storePoint(points[0], Point{0.0f, defaultY, 0.0f});
        return;
    }
    // Example: with points at y 0, 1 and 0.3, loop mode writes the sentinel as (1, 0), and mode 0
    // writes it as (1, 0.3).
    float y = mode != 0 ? points[0].y : points[(size_t)n - 1].y;
    storePoint(points[(size_t)n], Point{1.0f, y, 0.0f});
}

void LFOData::setMode(int newMode)
{
    // A repeated call with the same mode writes nothing and leaves dirty as it was.
    if (mode == newMode)
        return;
    std::atomic_ref<int32_t>(mode).store(newMode, std::memory_order_relaxed);
    prepare();
    dirty = true;
}

void LFOData::logChange()
{
    if (!editLog || editLog->entries.empty())
        return;
    // The log is a ring: writeIndex wraps modulo the entry count and fillCount stops at the count.
    // With 4 entries, the fifth change overwrites entry 0.
    uint32_t count = (uint32_t)editLog->entries.size();
    uint32_t at = editLog->writeIndex % count;
    editLog->entries[at] = EditLog::Entry{logTag, logTag2};
    editLog->writeIndex = (at + 1) % count;
    if (editLog->fillCount < count)
        ++editLog->fillCount;
}

void LFOData::setPoint(int i, Point p)
{
    int n = loadNumPoints();
    if (i < 0 || i > n || i >= (int)points.size())
        return;
    float x = 0.0f;
    // Point 0 stays at x = 0. The others are kept at least kMinGap right of the left neighbour
    // and, if they are not last, kMinGap left of the right one. Example: with neighbours at 0.2
    // and 0.5, a requested 0.6 becomes 0.49. y and shape are stored as given.
    if (i > 0)
        x = std::max(points[(size_t)i - 1].x + kMinGap, p.x);
    if (i < n - 1)
        x = std::min(x, points[(size_t)i + 1].x - kMinGap);
    else if (i == n - 1 && mode == 1)
        x = std::min(x, kLoopEnd);
    storePoint(points[(size_t)i], Point{x, p.y, p.shape});
    prepare();
    logChange();
    dirty = true;
}

void LFOData::addPoint(Point p)
{
    int n = loadNumPoints();
    int k = 0;
    // k counts the points left of p.x, which is the insertion index.
    for (int i = 0; i < n; ++i)
        if (points[(size_t)i].x < p.x)
            ++k;
    int newCount = std::min(n + 1, (int)points.size() - 1);
    // On a full curve newCount stays at n, and a point that would land after the last one is
    // ignored.
    if (newCount < 1 || k >= (int)points.size() - 1)
        return;
    storeNumPoints(newCount);
    // Points from k onward shift right by one. When the count did not grow, the old last point is
    // overwritten, and setPoint then places p at k and rewrites the sentinel.
    for (int i = newCount - 1; i > k; --i)
        storePoint(points[(size_t)i], points[(size_t)i - 1]);
    setPoint(k, p);
}

void LFOData::removePoint(int i)
{
    int n = loadNumPoints();
    if (i < 0 || i >= n)
        return;
    // Points after i shift left. The smaller count then makes prepare write the sentinel at the
    // old last index.
    for (int j = i; j < n - 1; ++j)
        storePoint(points[(size_t)j], points[(size_t)j + 1]);
    storeNumPoints(n - 1);
    prepare();
    logChange();
    dirty = true;
}

void LFOData::clear()
{
    // The entries stay as they are, so interpolateX returns entry 0's y until the next prepare
    // writes defaultY there.
    storeNumPoints(0);
    dirty = true;
}

float LFOData::interpolateX(float x, float* y) const
{
    // !(x >= 0) also sends a NaN to 0.
    if (!(x >= 0.0f))
        x = 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    int n = loadNumPoints();
    const Point* pts = points.data();
    if (n < 2)
    {
        if (y)
            *y = relaxedLoad(pts[0].y);
        return 0.0f;
    }
    // The search finds the first point at or right of x, starting at 1 so that segment k-1..k
    // exists. An x past every point ends at k = n, the sentinel's segment.
    int k = 1;
    while (k < n && relaxedLoad(pts[k].x) < x)
        ++k;
    const Point a = loadPoint(pts[k - 1]);
    const Point b = loadPoint(pts[k]);
    // The 1e-20 keeps a zero-width segment from dividing by zero. Example: with points at 0, 0.4
    // and 1 and x = 0.5, the search gives k = 2 and t ≈ 0.167, and the method returns about 1.167.
    float t = (x - a.x) / (std::fabs(b.x - a.x) + 1e-20f);
    // A point moved by the editor between the search and these reads may leave x outside the
    // segment; clamping keeps the value between the segment's end values.
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    if (y)
        *y = a.y + shapeEnv(t, clampShape(a.shape)) * (b.y - a.y);
    return (float)(k - 1) + t;
}

int LFOData::save(uint8_t* buf, int& pos, int size, bool withoutCount) const
{
    int start = pos;
    int n = loadNumPoints();
    // With withoutCount, the reader must already hold the same point count, because load then uses
    // its own.
    if (!withoutCount)
        writeLESafe(buf, pos, size, n, 1);
    for (int i = 0; i < n; ++i)
    {
        writeFloatSafe(buf, pos, size, points[(size_t)i].x);
        writeFloatSafe(buf, pos, size, points[(size_t)i].y);
        writeFloatSafe(buf, pos, size, points[(size_t)i].shape);
    }
    return pos - start;
}

int LFOData::load(const uint8_t* buf, int& pos, int size, bool withoutCount)
{
    int start = pos;
    int stored = withoutCount ? loadNumPoints() : readLESafe(buf, pos, size, 1, kUnsigned);
    // Counts above capacity - 1 are cut to fit. Example: with capacity 9 and 12 stored points, 8
    // are read and the remaining 4 × 12 bytes are skipped.
    int kept = std::min(stored, (int)points.size() - 1);
    if (kept < 0)
        kept = 0;
    for (int i = 0; i < kept; ++i)
    {
        float x = finiteOr0(readFloatSafe(buf, pos, size));
        float y = finiteOr0(readFloatSafe(buf, pos, size));
        float s = finiteOr0(readFloatSafe(buf, pos, size));
        // Each value is made finite and then clamped: x and y into 0..1, shape into -1..1.
        storePoint(points[(size_t)i], Point{clamp01(x), clamp01(y), clampShape(s)});
    }
    // Points beyond the capacity are skipped, so whatever follows in the buffer stays aligned.
    if (stored > kept)
        pos += 12 * (stored - kept);
    storeNumPoints(kept);
    prepare();
    logChange();
    dirty = true;
    return pos - start;
}

float LFOLookup(const LFOData& curve, float x, int j)
{
    int n = curve.loadNumPoints();
    // An empty curve returns defaultY without reading any entry.
    if (n < 1)
        return curve.defaultY;
    // The caller's segment index is clamped into 0..n-1; segment n-1 ends on the sentinel.
    j = std::clamp(j, 0, n - 1);
    return segmentValue(curve.points.data(), j, x);
}

float LFOLookupSmooth(const LFOData& curve, float x, int j)
{
    int n = curve.loadNumPoints();
    if (n < 1)
        return curve.defaultY;
    j = std::clamp(j, 0, n - 1);
    const LFOData::Point* pts = curve.points.data();
    bool loop = relaxedLoad(curve.mode) != 0;
    constexpr float kHalf = 0.005f;
    // Within kHalf after point j, provided a previous segment exists or the curve loops, the value
    // blends across a 0.01-wide window centred on the point. Example: with point j at 0.5 and x =
    // 0.497, segment j is read at 0.501, the previous segment at 0.496, and the weight is (0.497 -
    // 0.495) / 0.01 = 0.2.
    if (x < relaxedLoad(pts[j].x) + kHalf && (j > 0 || loop))
    {
        float m = (relaxedLoad(pts[j].x) + x + kHalf) / 2.0f;
        // Looping wraps back to segment n-1. For x = 0.002 on segment 0, u = -0.0015 becomes
        // 0.9985, which is near the end of the last segment.
        int p = (j - 1 + n) % n;
        float a = segmentValue(pts, j, m);
        float u = m - kHalf;
        float b = segmentValue(pts, p, u - std::floor(u));
        return b + (a - b) * (x - (relaxedLoad(pts[j].x) - kHalf)) / 0.01f;
    }
    // This is the mirror case within kHalf before point j+1. The next segment is read just past
    // the point and wraps to segment 0 when looping; its position wraps only in loop mode.
    if (x + kHalf > relaxedLoad(pts[j + 1].x) && (j < n - 1 || loop))
    {
        float m = (relaxedLoad(pts[j + 1].x) + x - kHalf) / 2.0f;
        int q = (j + 1) % n;
        float u = m + kHalf;
        if (loop)
            u -= std::floor(u);
        float a = segmentValue(pts, q, u);
        float b = segmentValue(pts, j, m);
        return b + (a - b) * (x - (relaxedLoad(pts[j + 1].x) - kHalf)) / 0.01f;
    }
    return segmentValue(pts, j, x);
}

void LFOData::monotoneVals(const float* xs, float* out, int from, int to, bool noPost) const
{
    int n = loadNumPoints();
    if (n >= 1)
    {
        int j = 0;
        // Because xs ascends, j only moves forward, so the whole range costs one pass over the
        // points.
        for (int i = from; i < to; ++i)
        {
            while (j < n - 1 && relaxedLoad(points[(size_t)j + 1].x) < xs[i])
                ++j;
            out[i] = LFOLookupSmooth(*this, xs[i], j);
        }
    }
    else
    {
        for (int i = from; i < to; ++i)
            out[i] = defaultY;
    }
    // raw, which starts true, or noPost leaves the plain curve values.
    if (noPost || raw)
        return;
    for (int i = from; i < to; ++i)
    {
        // Example: with inOffset 0.5, linGain 2, absGain 0 and outOffset 0, the value 0.75 becomes
        // 0.5. absGain adds a part that grows with |v|.
        float v = out[i] - inOffset;
        out[i] = (std::fabs(v) * absGain + linGain) * v + outOffset;
    }
    // The loop starts at max(from, 1) because each step reads out[i-1]; when from > 0, out[from-1]
    // is used as it stood before this call.
    for (int i = std::max(from, 1); i < to; ++i)
    {
        // A feedback of exactly -14 selects a running sum wrapped into 0..1 instead of a gain: 0.7
        // followed by 0.6 gives 0.3.
        if (feedback == -14.0f)
        {
            float s = out[i - 1] + out[i];
            out[i] = s - std::floor(s);
        }
        else if (feedback != 0.0f)
            out[i] = out[i - 1] * feedback + out[i];
    }
}
