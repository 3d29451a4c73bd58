#pragma once
// The envelope editor's geometry and gestures apart from drawing: the square-root time axis,
// the four corner points and three bend handles of an envelope's eight Params, handle picking,
// relative dragging into the Params and the voice dots. The EnvEditor control owns one and
// draws from it. UI thread only.

#include "engine/ADSR.h"
#include "ui/editor/CurveHandles.h"

#include <vector>

class Param;

class EnvHandles
{
public:
    using Pt = CurveHandles::Pt;
    // Handle ids: 0..3 corner points, 5..7 the attack, decay and release bends.
    static constexpr int kFirstBend = 5;

    // Places the plot in the control rectangle and computes the handles from the Params'
    // effective values, with the outline's pieces.
    void layout(float left, float top, float right, float bottom);

    float timeToX(float seconds) const;
    float levelToY(float level) const;

    // Press: the nearest handle within 8 points in the order 5, 6, 7, 0, 1, 2, 3 (a later one wins
    // only when strictly nearer); otherwise the selection stays. Returns selectedHandle.
    int press(float x, float y);
    // Drag by (dx, dy) points into the Params. Returns whether a Param was written.
    bool drag(float dx, float dy);
    void release() { selectedHandle = -1; }
    // One voice dot from the voice's envelope state, appended to cursors.
    void addCursorFromADSR(const ADSR& state);

    Param* envParams = nullptr; // the first of the eight envelope Params, not owned
    float timeSpan = 25.f;      // seconds the plot's full width stands for
    int selectedHandle = -1;
    float x0 = 0.f, y0 = 0.f, w = 0.f, h = 0.f;
    // Zeroed until the first layout, so dots placed before it are harmless.
    Pt pointHandles[4] = {};
    Pt shapeHandles[3] = {};
    std::vector<Pt> path;       // outline from point 0 to point 3
    std::vector<Pt> cursors;    // screen positions of the voice dots
    std::vector<Pt> lastCursors; // the previous frame's, to redraw only on change
};
