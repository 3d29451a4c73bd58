/*
 * Parses SVG data into a shared holder that records its size in points, and renders that data into
 * RGBA bytes, using librsvg and cairo. ParseSVG copies the bytes into the holder, measures them
 * with a short-lived handle, and gives the holder an id from a process-wide counter. RenderSVG
 * opens a new handle from the holder's bytes on each call, so the two functions share only the
 * holder's data. ISVG reports a size of zero for a holder without a positive width and height.
 */
#include "platform/graphics/SVG.h"

#include <atomic>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <librsvg/rsvg.h>

namespace iplug::igraphics
{

bool ISVG::IsValid() const { return mHolder && mHolder->width > 0.f && mHolder->height > 0.f; }
float ISVG::W() const { return IsValid() ? mHolder->width : 0.f; }
float ISVG::H() const { return IsValid() ? mHolder->height : 0.f; }

namespace
{
RsvgHandle* OpenHandle(const std::string& data, float dpi)
{
  GError* error = nullptr;
  RsvgHandle* handle =
    rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), data.size(), &error);
  if (error)
    g_error_free(error);
  if (handle)
    rsvg_handle_set_dpi(handle, dpi);
  return handle;
}

std::string CssColour(const IColor& c)
{
  char buf[96];
  // The "%%s" comes out as a literal "%s", which Declaration replaces with the property name, so
  // one colour string serves both fill-opacity and stroke-opacity. For example, a fill with alpha
  // 128 becomes "fill: rgb(r,g,b) !important; fill-opacity: 0.5020 !important;".
  std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d) !important; %%s-opacity: %.4f !important", c.R, c.G, c.B, c.A / 255.0);
  return buf;
}

std::string Declaration(const char* property, const IColor& c)
{
  std::string css = CssColour(c);
  const size_t at = css.find("%s");
  css.replace(at, 2, property);
  return std::string(property) + ": " + css + ";";
}
} // namespace

ISVG ParseSVG(const char* name, const void* data, int size, const char* units, float dpi)
{
  if (!data || size <= 0)
    return ISVG();
  // The negated test also sends NaN to the 72 dpi default.
  if (!(dpi > 0.f))
    dpi = 72.f;
  auto holder = std::make_shared<SVGHolder>();
  holder->name = name ? name : "";
  holder->data.assign(static_cast<const char*>(data), static_cast<size_t>(size));
  RsvgHandle* handle = OpenHandle(holder->data, dpi);
  if (!handle)
    return ISVG();
  double w = 0., h = 0.;
  // A file with only relative or missing width and height gets no intrinsic pixel size, so its
  // size falls back to the view box, or stays 0 when there is none.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h))
  {
    // No absolute width and height: the view box gives the size.
    gboolean hasW, hasH, hasViewBox;
    RsvgLength lw, lh;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasViewBox, &viewBox);
    if (hasViewBox)
    {
      w = viewBox.width;
      h = viewBox.height;
    }
  }
  g_object_unref(handle);
  // Pixels at `dpi` are points for "px"; other units scale by their size in pixels.
  double unitScale = 1.;
  // For example, at 96 dpi with "pt", a width of 96 pixels times 72 / 96 gives 72 points.
  if (units && std::strcmp(units, "pt") == 0)
    unitScale = 72. / dpi;
  holder->width = static_cast<float>(w * unitScale);
  holder->height = static_cast<float>(h * unitScale);
  static std::atomic<uint64_t> s_nextId{1};
  holder->id = s_nextId++;
  // A file with a zero or missing size is refused here, after the holder has already taken an id.
  if (!(holder->width > 0.f) || !(holder->height > 0.f))
    return ISVG();
  return ISVG(std::move(holder));
}

bool RenderSVG(const SVGHolder& svg, int width, int height, const IColor* stroke, const IColor* fill,
               std::vector<uint8_t>& rgba)
{
  if (width <= 0 || height <= 0)
    return false;
  // The dpi is fixed at 72 here because the viewport below scales the document to width by height.
  RsvgHandle* handle = OpenHandle(svg.data, 72.f);
  if (!handle)
    return false;
  // The override paints every element's fill, also where the file says fill="none", and
  // recolours strokes only where the file draws one.
  std::string css;
  if (fill)
    css += "* { " + Declaration("fill", *fill) + " }\n";
  if (stroke)
    css += "[stroke]:not([stroke=\"none\"]) { " + Declaration("stroke", *stroke) + " }\n";
  bool ok = true;
  if (!css.empty())
  {
    GError* error = nullptr;
    ok = rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css.data()), css.size(), &error);
    if (error)
      g_error_free(error);
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // A surface that could not be made has no pixels to read.
  ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok)
  {
    const RsvgRectangle viewport{0., 0., double(width), double(height)};
    GError* error = nullptr;
    ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error)
      g_error_free(error);
  }
  // Flushing before reading the surface makes cairo's pending drawing visible in its pixel data.
  cairo_surface_flush(surface);
  if (ok)
  {
    // Cairo's ARGB32 is premultiplied, one native-endian 32-bit word per pixel.
    const unsigned char* src = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    rgba.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
    {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * stride);
      uint8_t* out = rgba.data() + size_t(y) * width * 4;
      for (int x = 0; x < width; ++x)
      {
        const uint32_t p = row[x];
        // The shifts read the native-endian word as A, R, G, B from high to low and write R, G, B,
        // A. No value is divided by alpha, so the colours stay premultiplied.
        out[4 * x + 0] = (p >> 16) & 0xFF;
        out[4 * x + 1] = (p >> 8) & 0xFF;
        out[4 * x + 2] = p & 0xFF;
        out[4 * x + 3] = (p >> 24) & 0xFF;
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  // On false, rgba is left as it was.
  return ok;
}

} // namespace iplug::igraphics
