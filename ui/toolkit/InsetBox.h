#pragma once
// The sunken box of knobs and drop-downs: a dark fade under the top edge (N + "_bg_shadow"), a
// border inside the box (N + "_border" wide) and a light along the bottom edge (N + "_bg_shine",
// stroked at the border's width, so it shows only with a border). UI thread, inside Draw.

#include <string>

#include "platform/graphics/IGraphicsStructs.h"

namespace iplug::igraphics
{
class IGraphics;
}
class StyleData;

void drawInsetBox(iplug::igraphics::IGraphics& g, const StyleData& style, const std::string& name,
                  const iplug::igraphics::IRECT& box, float corner, float border,
                  const iplug::igraphics::IColor& borderColour);

// A two-stop vertical gradient from c0 at y0 to c1 at y1.
iplug::igraphics::IPattern verticalGradient(float x, float y0, const iplug::igraphics::IColor& c0, float y1,
                                            const iplug::igraphics::IColor& c1);
