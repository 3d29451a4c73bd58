/*
 * Draws and edits one envelope through its EnvHandles member. A mouse press lays the handles out
 * on the control rectangle and then picks one. A drag writes Params through handles.drag and marks
 * the control dirty only when a Param changed, and release clears the selection. Draw paints the
 * styled frame and, once envParams is set, lays the handles out again. It then strokes the
 * outline, filling under it while hovered, and adds bend dots (hover only), corner squares and one
 * dot per voice cursor.
 */
#include "ui/editor/EnvEditor.h"

#include "platform/graphics/IGraphics.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/StyleData.h"

using namespace iplug::igraphics;

EnvEditor::EnvEditor(const IRECT& bounds, IActionFunction action) : Widget(bounds, kNoParameter, std::move(action))
{
    styleName = "envEditor";
}

void EnvEditor::OnMouseDown(float x, float y, const IMouseMod&)
{
    // The handles are where the last drawing put them; lay them out anew in case it was long ago.
    handles.layout(mRECT.L, mRECT.T, mRECT.R, mRECT.B);
    handles.press(x, y);
}

void EnvEditor::OnMouseUp(float, float, const IMouseMod&)
{
    handles.release();
}

void EnvEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&)
{
    // drag returns false with no selection or no Param written, so such drags cost no redraw.
    if (handles.drag(dX, dY))
        SetDirty(false);
}

void EnvEditor::Draw(IGraphics& g)
{
    const StyleData& st = theme(g);
    st.drawRect(g, "envEditor", mRECT, 0.f, 0.f, 0.f);
    if (!handles.envParams)
        return;
    IColor line = st.getColour("envEditor_line");
    IColor bg = st.getColour("envEditor_bg");
    IColor fill = st.getColourOrDefault("envEditor_fill", COLOR_TRANSPARENT);
    bool over = GetMouseIsOver();
    // Away from the pointer the line fades by the theme's envEditor_off_alpha, 0.7 when unset.
    if (!over)
        line = scaledAlpha(line, st.getValueOrDefault("envEditor_off_alpha", 0.7f));
    handles.layout(mRECT.L, mRECT.T, mRECT.R, mRECT.B);
    const std::vector<CurveHandles::Pt>& path = handles.path;
    if (over && fill.A > 0 && !path.empty()) {
        g.PathClear();
        g.PathMoveTo(path[0].x, path[0].y);
        for (size_t i = 1; i < path.size(); ++i)
            g.PathLineTo(path[i].x, path[i].y);
        // Closing through (x0, y0), the plot's bottom-left at level 0, makes the fill cover the
        // area between the curve and the baseline.
        g.PathLineTo(handles.x0, handles.y0);
        g.PathClose();
        g.PathFill(IPattern(fill));
    }
    strokePolyline(g, path, line, lineWidth);
    if (over)
        for (const CurveHandles::Pt& p : handles.shapeHandles)
            g.FillCircle(line, p.x, p.y, 3.f);
    // Corner squares show always; bend dots above only while hovered.
    for (const CurveHandles::Pt& p : handles.pointHandles)
        drawHandleSquare(g, p.x, p.y, line, bg);
    for (const CurveHandles::Pt& p : handles.cursors)
        g.FillCircle(line, p.x, p.y, 3.f);
}
