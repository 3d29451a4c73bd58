#pragma once

#include "platform/graphics/IGraphicsStructs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace iplug::igraphics
{

// A parsed SVG document (librsvg). The bytes are kept: each colour override renders from a
// fresh handle with its own stylesheet.
struct SVGHolder
{
  std::string name;
  std::string data;
  float width = 0.f, height = 0.f; // points
  uint64_t id = 0;                 // unique per document, for caches
};

// Parses the document; invalid (null holder) when it cannot be read or has no size.
ISVG ParseSVG(const char* name, const void* data, int size, const char* units, float dpi);

// Renders the whole picture stretched to width x height pixels as premultiplied 8-bit RGBA,
// rows from the top. Colours, when given, replace every element's fill (also fill="none") and
// every set stroke. False on failure.
bool RenderSVG(const SVGHolder& svg, int width, int height, const IColor* stroke, const IColor* fill,
               std::vector<uint8_t>& rgba);

} // namespace iplug::igraphics
