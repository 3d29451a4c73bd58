#pragma once
// The holder of one set of theme tables: the editor delegate, the plug-in object behind it, or
// the editor's root control (tag 0), which holds the plug-in's tables while it is open. Controls
// reach the tables through their graphics context at every draw and never keep a pointer.
// UI thread only.

#include "ui/toolkit/StyleData.h"

namespace iplug::igraphics
{
class IGraphics;
}

class StyleOwner
{
public:
    StyleData style;

    // The tables of the first StyleOwner among: the context's editor delegate, the plug-in object
    // that the window layer's PlugEditorDelegate wraps, the context's control with tag 0. Null
    // when none is.
    static StyleData* getStyle(iplug::igraphics::IGraphics& g);
    // As getStyle, but an empty table (every key missing, so every default applies) instead of null.
    static const StyleData& getStyleOrEmpty(iplug::igraphics::IGraphics& g);
};
