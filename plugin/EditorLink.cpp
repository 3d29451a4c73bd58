/*
 * Looks up control tag 0 and checks its type with dynamic_cast, so any other control yields null.
 */
#include "plugin/EditorLink.h"

#include "platform/graphics/IGraphics.h"
#include "plugin/PulseGarden.h"

EditorLink* getGuiPtr(PulseGarden& plug)
{
    iplug::igraphics::IGraphics* graphics = plug.GetUI();
    if (!graphics)
        return nullptr;
    return dynamic_cast<EditorLink*>(graphics->GetControlWithTag(0));
}
