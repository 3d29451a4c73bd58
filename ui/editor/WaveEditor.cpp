/*
 * Shows a curve bound at construction and edits it through CurveHandles. Presses, drags and double
 * clicks go to the handles, which report whether the curve changed; a change redraws the control
 * without running its action. Draw lays out the handles' plot area before using their origin and
 * scale, so screen mapping needs a first Draw; until then scale.x is zero. Cursor dots are
 * repainted in small areas by comparing cursors with lastCursors.
 */
#include "ui/editor/WaveEditor.h"

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/StyleData.h"

using namespace iplug::igraphics;

// A 6-point square in the line colour, then a 4-point square in the background colour inside it,
// leaves a 1-point border.
void drawHandleSquare(IGraphics& g, float x, float y, const IColor& line, const IColor& bg)
{
    g.FillRect(line, IRECT(x - 3.f, y - 3.f, x + 3.f, y + 3.f));
    g.FillRect(bg, IRECT(x - 2.f, y - 2.f, x + 2.f, y + 2.f));
}

// An empty path draws nothing. Round joins keep sharp turns from spiking.
void strokePolyline(IGraphics& g, const std::vector<CurveHandles::Pt>& path, const IColor& colour, float width)
{
    if (path.empty())
        return;
    g.PathClear();
    g.PathMoveTo(path[0].x, path[0].y);
    for (size_t i = 1; i < path.size(); ++i)
        g.PathLineTo(path[i].x, path[i].y);
    IStrokeOptions options;
    options.mJoinOption = ELineJoin::Round;
    g.PathStroke(IPattern(colour), width, options);
}

// The action does nothing, because edits reach the curve directly through the handles.
WaveEditor::WaveEditor(float x, float y, float width, float height, LFOData* curve, const std::string& style)
    : Widget(IRECT(x, y, x + width, y + height), kNoParameter, [](IControl*) {})
{
    styleName = style;
    handles.bind(curve);
}

void WaveEditor::OnMouseDown(float x, float y, const IMouseMod&)
{
    handles.press(x, y);
}

void WaveEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&)
{
    // The handles return true only when the curve changed, so a drag that moves nothing causes no
    // redraw.
    if (handles.drag(dX, dY))
        SetDirty(false);
}

void WaveEditor::OnMouseDblClick(float x, float y, const IMouseMod&)
{
    // If a double click changes nothing, a selected handle below kCurveHandleBase is deselected; a
    // curve handle stays selected.
    if (handles.doubleClick(x, y))
        SetDirty(false);
    else if (handles.selectedHandle < CurveHandles::kCurveHandleBase)
        handles.selectedHandle = -1;
}

void WaveEditor::redrawMovedCursors()
{
    // If the cursors are unchanged, nothing is marked.
    if (cursors == lastCursors)
        return;
    IGraphics* g = GetUI();
    // Before the first drawing the plot's place is unknown: the whole editor.
    if (!g || handles.scale.x == 0.f) {
        SetDirty(false);
        return;
    }
    // A dot is a circle of radius 3; one point more holds its anti-aliased edge.
    constexpr float kReach = 4.f;
    auto mark = [&](const Cursor& c) {
        const CurveHandles::Pt p = handles.toScreen(c.x, c.y);
        // Clipping to mRECT keeps a dot near the edge from dirtying anything outside the control.
        g->MarkDirty(IRECT(p.x - kReach, p.y - kReach, p.x + kReach, p.y + kReach).Intersect(mRECT));
    };
    // Marking old positions erases dots that moved away, and marking new positions paints where
    // they are now.
    for (const Cursor& c : lastCursors)
        mark(c);
    for (const Cursor& c : cursors)
        mark(c);
}

void WaveEditor::Draw(IGraphics& g)
{
    const StyleData& st = theme(g);
    st.drawRect(g, styleName, mRECT, 0.f, 0.f, 0.f);
    IColor line = st.getColour(styleName + "_line");
    IColor bg = st.getColour(styleName + "_bg");
    IColor fill = st.getColourOrDefault(styleName + "_fill", COLOR_TRANSPARENT);
    IColor gridColour = st.getColourOrDefault(styleName + "_grid", COLOR_TRANSPARENT);
    bool over = GetMouseIsOver();
    // When not hovered, line alpha is scaled by off_alpha (default 0.7), and the stroke below
    // scales it by 0.7 again: 255 becomes about 125.
    if (!over)
        line = scaledAlpha(line, st.getValueOrDefault(styleName + "_off_alpha", 0.7f));

    // Labels reserve 10 points on their axis instead of 6 (no part of the system fills them).
    float ml = yLabels.empty() ? 0.f : 4.f, mb = xLabels.empty() ? 0.f : 4.f;
    // This runs on every frame, before origin and scale are read, so the plot follows the label
    // margins.
    handles.layout(mRECT.L + ml, mRECT.T, mRECT.R, mRECT.B - mb);
    const CurveHandles::Pt o = handles.origin, s = handles.scale;
    float x1 = o.x + s.x, y1 = o.y + s.y;

    if (gridColour.A > 0) {
        for (const Bar& b : xLabels)
            g.DrawLine(gridColour, o.x + s.x * b.pos, o.y, o.x + s.x * b.pos, y1, nullptr, 1.2f);
        for (const Bar& b : yLabels)
            g.DrawLine(gridColour, o.x, o.y + s.y * b.pos, x1, o.y + s.y * b.pos, nullptr, 1.2f);
        // The loop runs from 0 to the division count inclusive, so 4 divisions draw 5 lines,
        // including both edges.
        for (int k = 0; gridDivisionsX > 0 && k <= gridDivisionsX; ++k) {
            float x = o.x + (float)k * s.x / (float)gridDivisionsX;
            g.DrawLine(gridColour, x, o.y, x, y1, nullptr, 1.2f);
        }
        for (int k = 0; gridDivisionsY > 0 && k <= gridDivisionsY; ++k) {
            float y = o.y + (float)k * s.y / (float)gridDivisionsY;
            g.DrawLine(gridColour, o.x, y, x1, y, nullptr, 1.2f);
        }
    }
    if (!handles.curve)
        return;

    const std::vector<CurveHandles::Pt>& path = handles.path;
    if (over && !path.empty() && fill.A > 0) {
        g.PathClear();
        g.PathMoveTo(path[0].x, path[0].y);
        for (size_t i = 1; i < path.size(); ++i)
            g.PathLineTo(path[i].x, path[i].y);
        // The fill closes the curve down to the line at fillBase, as a fraction of the plot's y
        // extent from the origin.
        float base = o.y + s.y * fillBase;
        g.PathLineTo(x1, base);
        g.PathLineTo(o.x, base);
        g.PathClose();
        g.PathFill(IPattern(fill));
    }
    strokePolyline(g, path, scaledAlpha(line, over ? 1.f : 0.7f), lineWidth);

    const int n = handles.drawnPoints;
    if (over)
        for (int i = 0; i < handles.curveHandleCount(); ++i)
            g.FillCircle(line, handles.curveHandles[(size_t)i].x, handles.curveHandles[(size_t)i].y, 3.f);
    // A looping curve shows one extra point, capped at the curve's capacity.
    int shown = handles.loops() ? n + 1 : n;
    for (int i = 0; i < shown && i < handles.curve->capacity(); ++i) {
        CurveHandles::Pt p = handles.toScreen(handles.curve->points[(size_t)i].x, handles.curve->points[(size_t)i].y);
        drawHandleSquare(g, p.x, p.y, line, bg);
    }
    for (const Cursor& c : cursors) {
        CurveHandles::Pt p = handles.toScreen(c.x, c.y);
        g.FillCircle(line, p.x, p.y, 3.f);
    }
}
