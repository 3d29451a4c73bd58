#include "ui/toolkit/StyleOwner.h"

#include "platform/graphics/IGraphics.h"

StyleData* StyleOwner::getStyle(iplug::igraphics::IGraphics& g)
{
    auto* owner = dynamic_cast<StyleOwner*>(g.GetDelegate());
    return owner ? &owner->style : nullptr;
}

const StyleData& StyleOwner::getStyleOrEmpty(iplug::igraphics::IGraphics& g)
{
    // Outside the plug-in's editor (a bare graphics context) every key reads as missing.
    static const StyleData s_empty;
    const StyleData* style = getStyle(g);
    return style ? *style : s_empty;
}
