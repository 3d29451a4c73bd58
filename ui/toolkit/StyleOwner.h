#pragma once
// The holder of one set of theme tables. The plug-in object derives from it, so the tables live
// as long as the plug-in and survive closing and reopening the editor; controls reach them
// through their graphics context at every draw and never keep a pointer. UI thread only.

#include "ui/toolkit/StyleData.h"

namespace iplug::igraphics
{
class IGraphics;
}

class StyleOwner
{
public:
    StyleData style;

    // The tables of the StyleOwner behind the context's editor delegate: the delegate itself, or
    // the plug-in object that the window layer's PlugEditorDelegate wraps. Null when the context
    // has no delegate or neither is a StyleOwner.
    static StyleData* getStyle(iplug::igraphics::IGraphics& g);
    // As getStyle, but an empty table (every key missing, so every default applies) instead of null.
    static const StyleData& getStyleOrEmpty(iplug::igraphics::IGraphics& g);
};
