#include "ui/toolkit/StyleOwner.h"

#include "platform/graphics/IGraphics.h"
#include "platform/iplug/IPlugVST3.h"
#include "platform/window/IGraphicsLinux.h"

using namespace iplug::igraphics;

StyleData* StyleOwner::getStyle(IGraphics& g)
{
    IGEditorDelegate* delegate = g.GetDelegate();
    if (auto* owner = dynamic_cast<StyleOwner*>(delegate))
        return &owner->style;
    // In the plug-in's editor the delegate is the window layer's wrapper of the plug-in object,
    // which is the StyleOwner.
    if (auto* plugDelegate = dynamic_cast<PlugEditorDelegate*>(delegate))
        if (auto* owner = dynamic_cast<StyleOwner*>(&plugDelegate->Plug()))
            return &owner->style;
    // Otherwise the editor's root control (tag 0) holds them while it is open: the plug-in
    // cannot know the toolkit's types, and keeps them between openings without knowing them.
    if (auto* owner = dynamic_cast<StyleOwner*>(g.GetControlWithTag(0)))
        return &owner->style;
    return nullptr;
}

const StyleData& StyleOwner::getStyleOrEmpty(IGraphics& g)
{
    // Outside the plug-in's editor (a bare graphics context) every key reads as missing.
    static const StyleData s_empty;
    const StyleData* style = getStyle(g);
    return style ? *style : s_empty;
}
