#pragma once
// The curve editor's geometry and gestures apart from drawing: plot area, curve path pieces,
// point and segment-bend handles, handle picking, relative dragging and double-click add and
// remove on an LFOData breakpoint curve (LFO shapes and velocity curves). The WaveEditor
// control owns one and draws from it. UI thread only.

#include "engine/LFOData.h"

#include <vector>

class CurveHandles
{
public:
    struct Pt
    {
        float x = 0.f, y = 0.f;
        bool operator==(const Pt&) const = default;
    };
    // Handle ids: 0..999 a point, 1000 + i the bend handle of the segment that starts at point i.
    static constexpr int kCurveHandleBase = 1000;
    // A handle is hit within this many points.
    static constexpr float kHitRadius = 8.f;
    static constexpr float kMargin = 6.f;

    // Places the plot in the control rectangle (6-point margins) and computes every handle of the
    // bound curve: `origin`, `scale`, `drawnPoints`, `curveHandles`, and the path's pieces.
    void layout(float left, float top, float right, float bottom);

    // Sizes curveHandles to the bound curve's point slots (capacity); empty without a curve.
    void bind(LFOData* curve);

    Pt toScreen(float x, float y) const { return {origin.x + scale.x * x, origin.y + scale.y * y}; }
    Pt toCurve(float sx, float sy) const;

    bool loops() const { return curve && curve->mode != 0; }
    // Number of points shown (the curve's point count, checked against its storage).
    int pointCount() const;
    // Segments with a bend handle: all n for a looping curve, n - 1 for a one-shot curve.
    int curveHandleCount() const;

    // Press: selects the nearest handle within 8 points (a segment's bend handle must be more
    // than 1 point nearer than a point to win). Returns selectedHandle.
    int press(float x, float y);
    // Drag by (dx, dy) points: moves the selected point by the pointer's movement or bends the
    // selected segment. Returns whether the curve changed.
    bool drag(float dx, float dy);
    // Double click at (x, y): adds a point where no handle was pressed, removes the pressed point
    // (never point 0 of a one-shot curve). Only when editable. Returns whether the curve changed.
    bool doubleClick(float x, float y);

    LFOData* curve = nullptr;
    bool editable = true;
    int selectedHandle = -1;
    int drawnPoints = 0;
    Pt origin, scale;
    float right = 0.f;                 // x of the plot's right edge
    std::vector<Pt> curveHandles;      // screen positions, one per point slot
    std::vector<Pt> path;              // the curve's outline as straight pieces, from point 0
};

// The straight pieces of one bent segment from a to b: N = trunc(dx / 2) + 1 pieces (none when
// dx <= -2), piece j ending at x = a.x + (j + 1) dx / N, y = a.y + dy shapeEnv((j + 1) / N, shape).
// Appends the piece ends to out and returns the bend handle (the segment's middle in x).
CurveHandles::Pt appendBentSegment(std::vector<CurveHandles::Pt>& out, CurveHandles::Pt a, CurveHandles::Pt b,
                                   float shape);
