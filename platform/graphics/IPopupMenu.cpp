#include "platform/graphics/IPopupMenu.h"

#include <algorithm>
#include <strings.h>

namespace iplug::igraphics
{

IPopupMenu::Item::Item(const char* text, int flags, int tag) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu, int tag)
  : mText(text ? text : ""), mTag(tag), mSubmenu(submenu)
{
}

IPopupMenu::Item::~Item() = default;

void IPopupMenu::Item::SetSubmenu(IPopupMenu* submenu) { mSubmenu.reset(submenu); }

IPopupMenu::IPopupMenu(const char* rootTitle) : mRootTitle(rootTitle ? rootTitle : "") {}

IPopupMenu::~IPopupMenu() = default;

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index)
{
  // An index beyond the end (or negative) appends, so a caller's stale count cannot insert out of range.
  const int n = NItems();
  if (index < 0 || index > n)
    index = n;
  if (IPopupMenu* sub = item->GetSubmenu(); sub && !sub->GetFunction())
    sub->SetFunction(mFunction);
  mItems.insert(mItems.begin() + index, std::unique_ptr<Item>(item));
  return item;
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int flags)
{
  return AddItem(new Item(text, flags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index)
{
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index)
{
  return AddItem(new Item("", Item::kSeparator), index);
}

IPopupMenu::Item* IPopupMenu::AddItemSorted(Item* item)
{
  int index = 0;
  while (index < NItems() && strcasecmp(mItems[index]->GetText(), item->GetText()) <= 0)
    ++index;
  return AddItem(item, index);
}

void IPopupMenu::RemoveItem(int index)
{
  if (index < 0 || index >= NItems())
    return;
  mItems.erase(mItems.begin() + index);
  if (mChosenItemIdx == index)
    mChosenItemIdx = -1;
  else if (mChosenItemIdx > index)
    --mChosenItemIdx;
}

void IPopupMenu::RemoveEmptySubmenus()
{
  for (int i = NItems() - 1; i >= 0; --i)
  {
    if (IPopupMenu* sub = mItems[i]->GetSubmenu())
    {
      sub->RemoveEmptySubmenus();
      if (sub->NItems() == 0)
        RemoveItem(i);
    }
  }
}

void IPopupMenu::Clear()
{
  mItems.clear();
  mChosenItemIdx = -1;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const
{
  return index >= 0 && index < NItems() ? mItems[index].get() : nullptr;
}

const char* IPopupMenu::GetItemText(int index) const
{
  const Item* item = GetItem(index);
  return item ? item->GetText() : "";
}

int IPopupMenu::GetIndexOfItem(const Item* item) const
{
  for (int i = 0; i < NItems(); ++i)
    if (mItems[i].get() == item)
      return i;
  return -1;
}

} // namespace iplug::igraphics
