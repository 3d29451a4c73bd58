#pragma once
// The curve editor of LFO shapes and velocity curves: a breakpoint curve with point squares,
// segment bend handles and live play dots. Geometry and gestures live in CurveHandles.
// UI thread only.

#include "ui/editor/CurveHandles.h"
#include "ui/toolkit/Widget.h"

#include <string>
#include <vector>

class WaveEditor : public Widget
{
public:
    // An axis label: text at a 0..1 position (nothing in this system fills them).
    struct Bar
    {
        std::string text;
        float pos = 0.f;
    };
    struct Cursor
    {
        float x = 0.f, y = 0.f, unused = 0.f;
        bool operator==(const Cursor&) const = default;
    };

    WaveEditor(float x, float y, float width, float height, LFOData* curve, const std::string& style);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float, float, const iplug::igraphics::IMouseMod&) override {}
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // The display tick's redraw after it refilled `cursors`: when the dots moved, only where they
    // were and where they are now (the curve under them is drawn again there), not the whole
    // editor; nothing when they did not move.
    void redrawMovedCursors();

    // Binds a curve (may be null) and sizes the handle slots to it.
    void setCurve(LFOData* curve) { handles.bind(curve); }
    LFOData* curve() const { return handles.curve; }

    CurveHandles handles;
    int curveIndex = -1; // which LFO is shown, -1 for the velocity curve
    std::vector<Bar> xLabels, yLabels;
    int gridDivisionsX = -1, gridDivisionsY = -1;
    float fillBase = 0.f;
    float lineWidth = 1.5f;
    std::vector<Cursor> cursors; // play positions in curve units, from the display tick
    std::vector<Cursor> lastCursors; // the previous frame's, to redraw only on change
};

// The drawing both envelope and curve editors share: a point square (6 x 6 in the line colour
// with a 4 x 4 inside in the background colour) and the outline path stroked with round joins.
void drawHandleSquare(iplug::igraphics::IGraphics& g, float x, float y, const iplug::igraphics::IColor& line,
                      const iplug::igraphics::IColor& bg);
void strokePolyline(iplug::igraphics::IGraphics& g, const std::vector<CurveHandles::Pt>& path,
                    const iplug::igraphics::IColor& colour, float width);
