#pragma once
// A decorative panel with soft edges that lies over other controls and never takes the mouse:
// a background, a fade from white (positive "_fade", its alpha) or black (negative) along each
// edge in the mask over "_fade_size" points, and a border line along those edges.
// Theme keys: styleName + "_bg", "_fade", "_fade_size", "_border" (width and colour). UI thread.

#include "ui/toolkit/Widget.h"

class FadeBox : public Widget
{
public:
    enum Edge : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

    FadeBox(const iplug::igraphics::IRECT& bounds, const std::string& style, int edges);

    int edges;  // mask of Edge bits

    void Draw(iplug::igraphics::IGraphics& g) override;
    // Its background fills the whole rectangle first: while that is opaque, nothing under it
    // need be drawn (the level meter over the bottom bar redraws on every frame it moves).
    iplug::igraphics::IRECT OpaqueArea(iplug::igraphics::IGraphics& g) const override;
    bool IsHit(float, float) const override { return false; }
};
