#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

class IPopupMenu;
// Called with the menu (or sub-menu) on which the user chose an item.
using IPopupFunction = std::function<void(IPopupMenu* menu)>;

// A menu tree that IGraphics::CreatePopupMenu shows inside the editor. Items own their
// sub-menus. A chosen item is remembered by index on the menu that holds it.
// UI thread only.
class IPopupMenu
{
public:
  class Item
  {
  public:
    enum Flags
    {
      kNoFlags = 0,
      kDisabled = 1 << 0,
      kTitle = 1 << 1,
      kChecked = 1 << 2,
      kSeparator = 1 << 3,
    };

    Item(const char* text, int flags = kNoFlags, int tag = -1);
    // Takes ownership of the sub-menu.
    Item(const char* text, IPopupMenu* submenu, int tag = -1);
    ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    const char* GetText() const { return mText.c_str(); }
    void SetText(const char* text) { mText = text ? text : ""; }
    int GetTag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    void SetEnabled(bool on) { SetFlag(kDisabled, !on); }
    bool GetChecked() const { return mFlags & kChecked; }
    void SetChecked(bool on) { SetFlag(kChecked, on); }
    bool GetIsTitle() const { return mFlags & kTitle; }
    bool GetIsSeparator() const { return mFlags & kSeparator; }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    // Takes ownership; deletes a previous sub-menu.
    void SetSubmenu(IPopupMenu* submenu);
    // Only plain enabled entries can be chosen: never separators, titles or sub-menu headers.
    bool GetIsChoosable() const { return !mSubmenu && GetEnabled() && !GetIsTitle() && !GetIsSeparator(); }

  private:
    void SetFlag(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    std::string mText;
    int mFlags = kNoFlags;
    int mTag = -1;
    std::unique_ptr<IPopupMenu> mSubmenu;
  };

  explicit IPopupMenu(const char* rootTitle = "");
  ~IPopupMenu();
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Insert at index (clamped to 0..NItems; -1 or beyond the end appends). Each returns the item.
  Item* AddItem(Item* item, int index = -1); // takes ownership
  Item* AddItem(const char* text, int index = -1, int flags = Item::kNoFlags);
  // A sub-menu without a function of its own takes over this menu's function.
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
  Item* AddItem(const char* text, int index, IPopupMenu* submenu) { return AddItem(text, submenu, index); }
  Item* AddSeparator(int index = -1);
  // Inserts before the first item whose text sorts after the new one, ignoring case
  // (strcasecmp order); equal texts keep their order of insertion.
  Item* AddItemSorted(Item* item);

  void RemoveItem(int index);
  // Removes sub-menu entries whose sub-menus hold no items (after emptying theirs the same way).
  void RemoveEmptySubmenus();
  // Removes every item and forgets the chosen one; title and function stay.
  void Clear();

  int NItems() const { return static_cast<int>(mItems.size()); }
  Item* GetItem(int index) const;
  const char* GetItemText(int index) const;
  int GetIndexOfItem(const Item* item) const;

  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  const char* GetRootTitle() const { return mRootTitle.c_str(); }
  void SetRootTitle(const char* title) { mRootTitle = title ? title : ""; }

  void SetFunction(IPopupFunction func) { mFunction = std::move(func); }
  const IPopupFunction& GetFunction() const { return mFunction; }

private:
  std::string mRootTitle;
  std::vector<std::unique_ptr<Item>> mItems;
  int mChosenItemIdx = -1;
  IPopupFunction mFunction;
};

} // namespace iplug::igraphics
