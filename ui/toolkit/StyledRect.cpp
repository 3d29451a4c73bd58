/*
 * Draws a panel as the theme's styled box at its constructed bounds, switching to the second style
 * while its value is above 0. OpaqueArea makes the same style choice, so the reported opaque part
 * matches what is drawn.
 */
#include "ui/toolkit/StyledRect.h"

#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

StyledRect::StyledRect(const IRECT& bounds, const std::string& styleName, float shadowOffset, float shadowFeather)
    : IControl(bounds, kNoParameter, nullptr), styleName(styleName), shadowOffset(shadowOffset),
      shadowFeather(shadowFeather), box(bounds)
{
    // The drawing area takes the shadow in as drawRect draws it (feather -1 resolved); the hit
    // area stays `bounds`.
    const float feather = effectiveShadowFeather(shadowOffset, shadowFeather);
    // Only the drawn bounds grow; box and the hit rectangle keep the given bounds.
    if (shadowOffset > 0 || feather > 0)
        SetRECT(bounds.Union(getShadowedBounds(bounds, shadowOffset, feather)));
}

void StyledRect::Draw(IGraphics& g)
{
    const bool on = GetValue() > 0 && !styleNameOn.empty();
    StyleOwner::getStyleOrEmpty(g).drawRect(g, on ? styleNameOn : styleName, box, corner, shadowOffset, shadowFeather);
}

IRECT StyledRect::OpaqueArea(IGraphics& g) const
{
    const bool on = GetValue() > 0 && !styleNameOn.empty();
    return StyleOwner::getStyleOrEmpty(g).opaqueArea(on ? styleNameOn : styleName, box, corner);
}

bool StyledRect::IsHit(float x, float y) const
{
    return clickable && mTargetRECT.Contains(x, y);
}

void StyledRect::OnMouseDown(float, float, const IMouseMod&)
{
    // Passes true only when clickable, so only then does the press fire the action.
    SetDirty(clickable);
}
