/*
 * set stores the centre and radius and shows or hides the ring; Draw strokes a dark ring
 * underneath and a themed one on top.
 */
#include "ui/toolkit/ToolSizeOverlay.h"

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

ToolSizeOverlay::ToolSizeOverlay(const IRECT& bounds) : Widget(bounds, kNoParameter, nullptr)
{
    Hide(true);
}

void ToolSizeOverlay::set(float newX, float newY, float size)
{
    x = newX;
    y = newY;
    radius = size;
    Hide(size <= 0);
    SetDirty(false);
}

void ToolSizeOverlay::Draw(IGraphics& g)
{
    // Stroke widths scale with the radius: a radius of 20 gives 6 for the dark ring and 4 for the
    // light one.
    g.DrawCircle(IColor(100, 0, 0, 0), x, y, radius, nullptr, 0.15f * radius + 3);
    g.DrawCircle(theme(g).getColour("toolBrush_on"), x, y, radius, nullptr, 0.1f * radius + 2);
}
