#include "ui/toolkit/Widget.h"

void Widget::OnDrop(const char* path)
{
    if (dropHandler && path)
        dropHandler(this, {path});
}

void Widget::OnDropMultiple(const std::vector<const char*>& paths)
{
    std::vector<std::string> list;
    for (const char* p : paths)
        if (p)
            list.emplace_back(p);
    if (dropHandler && !list.empty())
        dropHandler(this, list);
}

void Widget::SetDirty(bool triggerAction, int valIdx)
{
    IControl::SetDirty(triggerAction, valIdx);
}
