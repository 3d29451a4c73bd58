#pragma once
// The envelope editor: one envelope of eight Params on a square-root time axis, with corner
// squares, bend handles and a dot per sounding voice. Geometry and gestures live in EnvHandles.
// UI thread only.

#include "ui/editor/EnvHandles.h"
#include "ui/toolkit/Widget.h"

class EnvEditor : public Widget
{
public:
    EnvEditor(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // One dot for a voice's state of the shown envelope.
    void addCursorFromADSR(const ADSR& state) { handles.addCursorFromADSR(state); }

    EnvHandles handles;
    int envIndex = -1;
    float lineWidth = 1.5f;
};
