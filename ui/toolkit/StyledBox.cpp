// The styled box shared by labels, styled rectangles, text boxes and the curve editors' frames.

#include <algorithm>

#include "platform/graphics/IGraphics.h"
#include "platform/graphics/RecordingBackend.h"
#include "ui/toolkit/StyleData.h"

#include <nanovg.h>

using namespace iplug::igraphics;

namespace
{
// A soft shadow under the box (x, y, w, h): NanoVG's box gradient, black at `strength` (NanoVG's
// 0..1 alpha, not limited, so values above 1 darken the inner part) fading out over `feather`.
// The framework has no paint of this kind, so it is drawn on the NanoVG context directly. The
// recording back-end has no such context; there the shadow is noted as one "BoxShadow" record
// (x, y, w, h, radius, feather, strength, then the filled rectangle) so tests can check it.
void fillBoxShadow(IGraphics& g, float x, float y, float w, float h, float radius, float feather, float strength)
{
    const IRECT area(x - feather / 2, y - feather / 2, x + w + feather / 2, y + h + feather / 2);
    if (auto* vg = static_cast<NVGcontext*>(g.GetDrawContext()))
    {
        const NVGpaint paint =
            nvgBoxGradient(vg, x, y, w, h, radius, feather, nvgRGBAf(0, 0, 0, strength), nvgRGBAf(0, 0, 0, 0));
        nvgBeginPath(vg);
        nvgRect(vg, area.L, area.T, area.W(), area.H());
        nvgFillPaint(vg, paint);
        nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
        nvgFill(vg);
        // The framework's own paths must start clean.
        nvgBeginPath(vg);
    }
    else if (auto* recorder = dynamic_cast<RecordingBackend*>(g.GetBackend()))
    {
        recorder->BeginCall("BoxShadow", {x, y, w, h, radius, feather, strength, area.L, area.T, area.R, area.B});
        recorder->EndCall();
    }
}
} // namespace

IRECT StyleData::opaqueArea(const std::string& name, const IRECT& box, float defaultCorner) const
{
    const IColor fill = getColourOrDefault(name + "_bg", COLOR_TRANSPARENT);
    if (fill.A < 255)
        return IRECT();
    // The square inside each rounded corner starts 1 - 1/sqrt(2) of the radius in; a point more
    // keeps the anti-aliased edge out.
    const float corner = std::max(getValueOrDefault(name + "_corner", defaultCorner), 0.f);
    const IRECT inner = box.GetPadded(-(0.3f * corner + 1.f));
    return inner.W() > 0.f && inner.H() > 0.f ? inner : IRECT();
}

void StyleData::drawRect(IGraphics& g, const std::string& name, const IRECT& box, float defaultCorner,
                         float shadowOffset, float shadowFeather) const
{
    const IColor fill = getColourOrDefault(name + "_bg", COLOR_TRANSPARENT);
    const float corner = getValueOrDefault(name + "_corner", defaultCorner);
    const float shadow = getValueOrDefault(name + "_shadow", 0.f);
    const float border = getValueOrDefault(name + "_border", 0.f);
    const float shine = getValueOrDefault(name + "_shine", 0.f);

    if (shadow > 0)
    {
        const float feather = effectiveShadowFeather(shadowOffset, shadowFeather);
        fillBoxShadow(g, box.L, box.T + shadowOffset, box.W(), box.H(), corner, feather, shadow);
    }
    if (fill.A > 0)
        g.FillRoundRect(fill, box, corner);
    if (border > 0)
        g.DrawRoundRect(getColour(name + "_border"), box.GetPadded(-border / 2), corner, nullptr, border);

    const int alpha = (int)(shine * 255);
    if (alpha > 0)
    {
        // A highlight on the top edge that fades out within the corner radius.
        const IPattern gradient = IPattern::CreateLinearGradient(
            box.L, box.T + 1, box.L, box.T + std::max(2.f, corner + 1), {IColor(alpha, 255, 255, 255), 0.f},
            {IColor(0, 255, 255, 255), 1.f});
        g.PathClear();
        g.PathRoundRect(box.GetPadded(-0.5f), corner);
        g.PathStroke(gradient, 1.f, IStrokeOptions());
    }
}
