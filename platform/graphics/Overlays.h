#pragma once

// The services IGraphics draws inside the editor over the controls: popup menus, single-line
// text entry and the modal message box. Internal to the layer.

#include "platform/graphics/IGraphicsStructs.h"
#include "platform/graphics/IPopupMenu.h"

#include <string>
#include <vector>

namespace iplug::igraphics
{

class IGraphics;

// Look shared by the overlays.
struct OverlayStyle
{
  static constexpr float kTextSize = 13.f;
  static constexpr float kRowHeight = 20.f;
  static constexpr float kSeparatorHeight = 8.f;
  static constexpr float kPad = 8.f;
  static constexpr IColor kBg{255, 44, 44, 48};
  static constexpr IColor kHighlight{255, 70, 110, 170};
  static constexpr IColor kText{255, 230, 230, 230};
  static constexpr IColor kDisabledText{255, 130, 130, 130};
  static constexpr IColor kBorder{255, 90, 90, 96};
};

class PopupMenuView
{
public:
  PopupMenuView(IGraphics& g, IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx);

  void OnMouseDown(float x, float y);
  void OnMouseMove(float x, float y);
  void OnMouseWheel(float x, float y, float d);
  void OnKeyDown(const IKeyPress& key);
  void Draw(IGraphics& g);
  IRECT Bounds() const;
  // What needs drawing: the panels now and those drawn last (a closed sub-menu leaves its area).
  IRECT DirtyBounds() const { return Bounds().Union(mDrawnBounds); }
  bool IsDirty() const { return mDirty; }
  void SetClean() { mDirty = false; }
  // Rows measured since the menu opened: what its layout has cost, which a key or a scroll keeps
  // to a few panels' worth however long the menu (for tests).
  long RowsLaidOut() const { return mRowsLaidOut; }

  IControl& control;
  const int valIdx;

private:
  struct Panel
  {
    IPopupMenu* menu = nullptr;
    IRECT rect;
    int scroll = 0;   // first item shown
    int hover = -1;   // highlighted item
    bool overflow = false; // first and last rows scroll
  };

  void OpenPanel(IPopupMenu& menu, const IRECT& anchor, bool beside);
  // Panel and item under the point; item -2 for the scroll rows, -1 for none.
  bool HitTest(float x, float y, int& panel, int& item, int& scrollDir) const;
  IRECT ItemRect(const Panel& p, int item) const; // empty when not shown
  float RowHeight(const Panel& p, int item) const;
  float ListHeight(const Panel& p) const;         // the rows' room, scroll rows left out
  // The first item shown when item is the bottom row (the smallest scroll that shows it).
  int FirstShowing(const Panel& p, int item) const;
  void Activate(int panel, int item);             // choose an item or open its sub-menu
  void Scroll(Panel& p, int rows);
  void ScrollTo(Panel& p, int item); // the least scroll that shows item
  void SetHover(int panel, int item);

  IGraphics& mGraphics;
  std::vector<Panel> mPanels;
  IRECT mDrawnBounds;
  bool mDirty = true;
  mutable long mRowsLaidOut = 0;
};

class TextEntryView
{
public:
  TextEntryView(IGraphics& g, IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx);

  void OnKeyDown(const IKeyPress& key);
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseDrag(float x, float y);
  void Draw(IGraphics& g) const;
  const IRECT& Bounds() const { return mBounds; }
  const std::string& GetText() const { return mText; }
  bool IsDirty() const { return mDirty; }
  void SetClean() { mDirty = false; }
  // Byte offsets of the caret and of the other end of the selection.
  size_t Caret() const { return mCaret; }
  size_t Anchor() const { return mAnchor; }

  IControl& control;
  const int valIdx;

private:
  float TextX() const;             // where the text starts, scrolled
  float PrefixWidth(size_t bytes) const;
  size_t OffsetAt(float x) const;  // nearest character boundary
  void ReplaceSelection(const std::string& s);
  void MoveCaret(size_t to, bool extend);
  void KeepCaretVisible();

  IGraphics& mGraphics;
  IText mStyle;
  IRECT mBounds;
  std::string mText;
  size_t mCaret = 0, mAnchor = 0;
  float mScrollX = 0.f;
  bool mDirty = true;
};

class MessageBoxView
{
public:
  MessageBoxView(IGraphics& g, const char* str, const char* caption, EMsgBoxType type,
                 IMsgBoxCompletionHandlerFunc completion);

  void OnMouseDown(float x, float y);
  void OnKeyDown(const IKeyPress& key);
  void Draw(IGraphics& g) const;
  bool IsDirty() const { return mDirty; }
  void SetClean() { mDirty = false; }

  const std::vector<EMsgBoxResult>& Buttons() const { return mButtons; }
  IRECT ButtonRect(int i) const;
  const std::vector<std::string>& Lines() const { return mLines; }

private:
  void Close(EMsgBoxResult result);

  IGraphics& mGraphics;
  std::string mCaption;
  std::vector<std::string> mLines;
  std::vector<EMsgBoxResult> mButtons;
  IMsgBoxCompletionHandlerFunc mCompletion;
  IRECT mBox;
  bool mDirty = true;
};

// UTF-8 helpers of the text entry.
size_t Utf8Next(const std::string& s, size_t i);
size_t Utf8Prev(const std::string& s, size_t i);

} // namespace iplug::igraphics
