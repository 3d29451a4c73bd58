#pragma once
// The ring the blob view shows around its pointer for the active tool's size: a light ring
// ("toolBrush_on") over a wider dark one. Never takes the mouse; hidden until set with a positive
// size. UI thread.

#include "ui/toolkit/Widget.h"

class ToolSizeOverlay : public Widget
{
public:
    explicit ToolSizeOverlay(const iplug::igraphics::IRECT& bounds);

    float x = 0.f, y = 0.f, radius = 0.f;  // editor points

    // Centre and radius; a size of 0 or less hides the overlay, a positive one shows it.
    void set(float x, float y, float size);

    void Draw(iplug::igraphics::IGraphics& g) override;
    bool IsHit(float, float) const override { return false; }
};
