/*
 * Turns an LFOData breakpoint curve into screen geometry and applies mouse gestures to it. layout
 * maps the unit square into the margined plot, builds the path from point 0 through every
 * segment's bent pieces and stores each segment's bend handle in curveHandles. press picks among
 * those stored positions, so layout must run again after the curve changes before a press can be
 * trusted. drag and doubleClick act on the selectedHandle that press left, and write through
 * setPoint, addPoint and removePoint.
 */
#include "ui/editor/CurveHandles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Straight-line distance in screen points.
float dist(CurveHandles::Pt a, float x, float y)
{
    return std::hypot(a.x - x, a.y - y);
}

} // namespace

CurveHandles::Pt appendBentSegment(std::vector<CurveHandles::Pt>& out, CurveHandles::Pt a, CurveHandles::Pt b,
                                   float shape)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    if (dx > -2.f) {
        // About one piece per 2 points of width: dx = 10 gives trunc(5) + 1 = 6 pieces ending at t
        // = 1/6 … 1, so the last piece ends at x = b.x. Point a itself is never appended; the
        // caller puts it first.
        int pieces = (int)(dx / 2.f) + 1;
        for (int j = 0; j < pieces; ++j) {
            float t = (float)(j + 1) / (float)pieces;
            out.push_back({a.x + t * dx, a.y + dy * shapeEnv(t, shape)});
        }
    }
    // The handle is returned even when no piece was appended.
    return {a.x + dx / 2.f, a.y + dy * shapeEnv(0.5f, shape)};
}

void CurveHandles::bind(LFOData* c)
{
    curve = c;
    // Every slot is reset to (0, 0); without a curve the handle list is empty.
    curveHandles.assign(c ? (size_t)c->capacity() : 0u, Pt{});
}

int CurveHandles::pointCount() const
{
    if (!curve || curve->points.empty())
        return 0;
    // The sentinel needs its own slot.
    return std::clamp(curve->loadNumPoints(), 0, curve->capacity() - 1);
}

int CurveHandles::curveHandleCount() const
{
    int n = pointCount();
    return loops() ? n : std::max(n - 1, 0);
}

CurveHandles::Pt CurveHandles::toCurve(float sx, float sy) const
{
    Pt p;
    // A zero scale (a degenerate rectangle) maps to 0 instead of dividing by zero.
    p.x = scale.x != 0.f ? (sx - origin.x) / scale.x : 0.f;
    p.y = scale.y != 0.f ? (sy - origin.y) / scale.y : 0.f;
    return p;
}

void CurveHandles::layout(float l, float t, float r, float b)
{
    // Curve (0, 0) sits at the plot's bottom left; with top above bottom, scale.y is negative, so
    // curve y = 1 lands at top + 6.
    origin = {l + kMargin, b - kMargin};
    scale = {(r - kMargin) - origin.x, (t + kMargin) - origin.y};
    right = r - kMargin;
    path.clear();
    drawnPoints = pointCount();
    if (!curve || curve->points.empty())
        return;
    const int n = drawnPoints;
    // Keeps the writes below in bounds when the curve's capacity exceeds the slots given by bind.
    if ((int)curveHandles.size() < curve->capacity())
        curveHandles.resize((size_t)curve->capacity());
    Pt first = toScreen(curve->points[0].x, curve->points[0].y);
    path.push_back(first);
    // A curve with stored points but a count of 0 draws as a flat line from point 0 to the plot's
    // right edge.
    if (n == 0) {
        path.push_back({right, first.y});
        return;
    }
    for (int k = 0; k < n; ++k) {
        const LFOData::Point& p = curve->points[(size_t)k];
        const LFOData::Point& q = curve->points[(size_t)k + 1]; // the sentinel after the last point
        curveHandles[(size_t)k] = appendBentSegment(path, toScreen(p.x, p.y), toScreen(q.x, q.y), p.shape);
    }
}

int CurveHandles::press(float x, float y)
{
    // Every press clears the selection first, so a press that hits nothing leaves nothing
    // selected.
    selectedHandle = -1;
    const int n = pointCount();
    if (!curve || n == 0)
        return selectedHandle; // an emptied curve has no handle to pick
    int candidate = -1;
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < curveHandleCount(); ++i) {
        float d = dist(curveHandles[(size_t)i], x, y);
        if (d < best) {
            best = d;
            candidate = kCurveHandleBase + i;
        }
    }
    best += 1.f; // a point wins unless the bend handle is more than 1 point nearer
    // A looping curve also tests its end sentinel at index n; i % n maps it to point 0 (n = 4:
    // index 4 becomes 0).
    int shown = loops() ? n + 1 : n;
    for (int i = 0; i < shown; ++i) {
        const LFOData::Point& p = curve->points[(size_t)i];
        float d = dist(toScreen(p.x, p.y), x, y);
        if (d < best) {
            best = d;
            candidate = i % n; // the end sentinel stands for point 0
        }
    }
    // Because of the added 1, a bend handle 7.5 points away counts as 8.5 and misses, so bend
    // handles hit only within 7 points.
    if (best < kHitRadius)
        selectedHandle = candidate;
    return selectedHandle;
}

bool CurveHandles::drag(float dx, float dy)
{
    // A move shorter than 0.5 points changes nothing and reports no change.
    if (!curve || selectedHandle < 0 || std::sqrt(dx * dx + dy * dy) < 0.5f)
        return false;
    const int n = pointCount();
    if (selectedHandle < kCurveHandleBase) {
        // The selection can outlive points removed since the press.
        if (selectedHandle >= n)
            return false;
        LFOData::Point p = curve->points[(size_t)selectedHandle];
        // The screen move is divided by the plot's scale: a 200-point-wide plot and dx = 10 move x
        // by 0.05, clamped to 0..1.
        p.x = std::clamp(p.x + (scale.x != 0.f ? dx / scale.x : 0.f), 0.f, 1.f);
        p.y = std::clamp(p.y + (scale.y != 0.f ? dy / scale.y : 0.f), 0.f, 1.f);
        curve->setPoint(selectedHandle, p);
        return true;
    }
    int i = selectedHandle - kCurveHandleBase;
    if (i >= curveHandleCount())
        return false;
    // Only the last segment of a looping curve wraps to point 0; a one-shot curve's handles stop
    // at n - 2, so i + 1 < n there.
    int next = i + 1 < n ? i + 1 : (loops() ? 0 : n);
    LFOData::Point p = curve->points[(size_t)i];
    // The segment's middle follows the pointer vertically.
    float k = curve->points[(size_t)next].y > p.y ? -0.01f : 0.01f;
    // dy = 10 changes the shape by 0.1, its sign set by whether the segment rises or falls,
    // clamped to -1..1.
    p.shape = std::clamp(p.shape + dy * k, -1.f, 1.f);
    curve->setPoint(i, p);
    return true;
}

bool CurveHandles::doubleClick(float x, float y)
{
    if (!curve || !editable)
        return false;
    // With no handle pressed, a point is added at the click, clamped to the unit square, with
    // shape 0.
    if (selectedHandle < 0) {
        Pt c = toCurve(x, y);
        curve->addPoint({std::clamp(c.x, 0.f, 1.f), std::clamp(c.y, 0.f, 1.f), 0.f});
        return true;
    }
    // Double-clicking a bend handle does nothing.
    if (selectedHandle >= kCurveHandleBase)
        return false;
    int i = selectedHandle;
    // The selection is cleared before removal, so it cannot name a point whose index has shifted.
    selectedHandle = -1;
    if (i >= pointCount() || (i == 0 && !loops()))
        return false;
    curve->removePoint(i);
    return true;
}
