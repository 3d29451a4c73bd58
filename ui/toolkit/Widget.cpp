/*
 * Passes dropped paths to the handler, ignoring null paths or a missing handler.
 */
#include "ui/toolkit/Widget.h"

void Widget::OnDrop(const char* path)
{
    if (dropHandler && path)
        dropHandler(this, path);
}

void Widget::SetDirty(bool triggerAction, int valIdx)
{
    IControl::SetDirty(triggerAction, valIdx);
}
