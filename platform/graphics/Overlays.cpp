#include "platform/graphics/Overlays.h"

#include "platform/graphics/IGraphics.h"

#include <algorithm>

namespace iplug::igraphics
{

namespace
{
IText MenuText(EAlign align = EAlign::Near, const IColor& color = OverlayStyle::kText)
{
  return IText(OverlayStyle::kTextSize, color, nullptr, align, EVAlign::Middle);
}

float TextWidth(const IGraphics& g, const IText& text, const std::string& s)
{
  IRECT r(0.f, 0.f, 10000.f, 100.f);
  return g.MeasureText(text, s.c_str(), r);
}

// A filled triangle centred in r, pointing along (dx, dy): right for a sub-menu, up and down for
// scrolling. A path, since a font need not have the arrow glyphs. 2 len from base to tip, 2 half wide.
void DrawMenuArrow(IGraphics& g, const IRECT& r, float dx, float dy, float len, float half)
{
  const float cx = r.MW(), cy = r.MH();
  g.PathClear();
  g.PathMoveTo(cx + dx * len, cy + dy * len); // tip
  g.PathLineTo(cx - dx * len + dy * half, cy - dy * len + dx * half);
  g.PathLineTo(cx - dx * len - dy * half, cy - dy * len - dx * half);
  g.PathClose();
  g.PathFill(OverlayStyle::kText);
}
} // namespace

size_t Utf8Next(const std::string& s, size_t i)
{
  if (i >= s.size())
    return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    ++i;
  return i;
}

size_t Utf8Prev(const std::string& s, size_t i)
{
  if (i == 0)
    return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    --i;
  return i;
}

// =============================================================================================
// Popup menu: a column of panels, the root first, then each opened sub-menu beside its entry.

PopupMenuView::PopupMenuView(IGraphics& g, IControl& control_, IPopupMenu& menu, const IRECT& anchor, int valIdx_)
  : control(control_), valIdx(valIdx_), mGraphics(g)
{
  OpenPanel(menu, anchor, false);
}

void PopupMenuView::OpenPanel(IPopupMenu& menu, const IRECT& anchor, bool beside)
{
  menu.SetChosenItemIdx(-1);
  const IText text = MenuText();
  float width = 0.f, height = 0.f;
  for (int i = 0; i < menu.NItems(); ++i)
  {
    const IPopupMenu::Item* item = menu.GetItem(i);
    height += item->GetIsSeparator() ? OverlayStyle::kSeparatorHeight : OverlayStyle::kRowHeight;
    width = std::max(width, TextWidth(mGraphics, text, item->GetText()));
  }
  // Room for the check mark on the left and the sub-menu arrow on the right.
  width += 2.f * OverlayStyle::kPad + 2.f * OverlayStyle::kRowHeight;
  if (!beside)
    width = std::max(width, anchor.W());
  height = std::max(height, OverlayStyle::kRowHeight);

  const IRECT win = mGraphics.GetBounds();
  Panel p;
  p.menu = &menu;
  p.overflow = height > win.H();
  height = std::min(height, win.H());
  width = std::min(width, win.W());

  float x, y;
  if (beside)
  {
    x = anchor.R + width <= win.R ? anchor.R : anchor.L - width;
    y = anchor.T;
  }
  else
  {
    x = anchor.L;
    y = anchor.B + height <= win.B ? anchor.B : anchor.T - height;
  }
  x = std::clamp(x, win.L, win.R - width);
  y = std::clamp(y, win.T, win.B - height);
  p.rect = IRECT(x, y, x + width, y + height);
  mPanels.push_back(p);
  mDirty = true;
}

IRECT PopupMenuView::Bounds() const
{
  IRECT r;
  for (const Panel& p : mPanels)
    r = r.Union(p.rect);
  return r;
}

float PopupMenuView::RowHeight(const Panel& p, int item) const
{
  ++mRowsLaidOut;
  return p.menu->GetItem(item)->GetIsSeparator() ? OverlayStyle::kSeparatorHeight : OverlayStyle::kRowHeight;
}

float PopupMenuView::ListHeight(const Panel& p) const
{
  return p.rect.H() - (p.overflow ? 2.f * OverlayStyle::kRowHeight : 0.f);
}

IRECT PopupMenuView::ItemRect(const Panel& p, int item) const
{
  if (item < p.scroll)
    return IRECT();
  float top = p.rect.T + (p.overflow ? OverlayStyle::kRowHeight : 0.f);
  const float bottom = p.rect.B - (p.overflow ? OverlayStyle::kRowHeight : 0.f);
  for (int i = p.scroll; i < p.menu->NItems(); ++i)
  {
    const float h = RowHeight(p, i);
    if (top + h > bottom + 0.01f)
      return IRECT();
    if (i == item)
      return IRECT(p.rect.L, top, p.rect.R, top + h);
    top += h;
  }
  return IRECT();
}

int PopupMenuView::FirstShowing(const Panel& p, int item) const
{
  // Upwards from the item while the rows still fit: only the rows of one panel are measured,
  // however long the menu.
  const float room = ListHeight(p) + 0.01f;
  float used = RowHeight(p, item);
  int first = item;
  while (first > 0)
  {
    const float h = RowHeight(p, first - 1);
    if (used + h > room)
      break;
    used += h;
    --first;
  }
  return first;
}

bool PopupMenuView::HitTest(float x, float y, int& panel, int& item, int& scrollDir) const
{
  for (int pi = static_cast<int>(mPanels.size()) - 1; pi >= 0; --pi)
  {
    const Panel& p = mPanels[pi];
    if (!p.rect.Contains(x, y))
      continue;
    panel = pi;
    item = -1;
    scrollDir = 0;
    if (p.overflow && y < p.rect.T + OverlayStyle::kRowHeight)
      scrollDir = -1;
    else if (p.overflow && y >= p.rect.B - OverlayStyle::kRowHeight)
      scrollDir = 1;
    else
      for (int i = p.scroll; i < p.menu->NItems(); ++i)
      {
        const IRECT r = ItemRect(p, i);
        if (r.Empty())
          break; // below the panel: so is every later row
        if (r.Contains(x, y))
          item = i;
      }
    return true;
  }
  return false;
}

void PopupMenuView::Scroll(Panel& p, int rows)
{
  // The last first item: the one that shows the menu's last item at the bottom.
  const int n = p.menu->NItems();
  const int last = n > 0 ? FirstShowing(p, n - 1) : 0;
  p.scroll = std::clamp(p.scroll + rows, 0, last);
  mDirty = true;
}

void PopupMenuView::ScrollTo(Panel& p, int item)
{
  if (item < p.scroll)
    p.scroll = item;
  else if (ItemRect(p, item).Empty())
    p.scroll = FirstShowing(p, item); // below: it becomes the bottom row
  else
    return;
  mDirty = true;
}

void PopupMenuView::SetHover(int panel, int item)
{
  Panel& p = mPanels[panel];
  if (p.hover != item)
  {
    p.hover = item;
    mDirty = true;
  }
}

void PopupMenuView::Activate(int panel, int item)
{
  Panel& p = mPanels[panel];
  IPopupMenu::Item* it = p.menu->GetItem(item);
  if (!it)
    return;
  if (IPopupMenu* sub = it->GetSubmenu())
  {
    // A sub-menu header opens its menu; it is never a choice of its own.
    if (static_cast<int>(mPanels.size()) > panel + 1 && mPanels[panel + 1].menu == sub)
      return;
    mPanels.resize(panel + 1);
    SetHover(panel, item);
    OpenPanel(*sub, ItemRect(mPanels[panel], item), true);
    return;
  }
  if (!it->GetIsChoosable())
    return;
  p.menu->SetChosenItemIdx(item);
  // The function of the menu itself, or of the nearest parent that has one.
  IPopupFunction func;
  for (int pi = panel; pi >= 0 && !func; --pi)
    func = mPanels[pi].menu->GetFunction();
  IPopupMenu* chosen = p.menu;
  mGraphics.FinishPopupMenu(chosen, std::move(func)); // destroys this view: nothing after it
}

void PopupMenuView::OnMouseDown(float x, float y)
{
  int panel, item, scrollDir;
  if (!HitTest(x, y, panel, item, scrollDir))
  {
    mGraphics.FinishPopupMenu(nullptr, nullptr); // destroys this view
    return;
  }
  if (scrollDir != 0)
    Scroll(mPanels[panel], 3 * scrollDir);
  else if (item >= 0)
    Activate(panel, item);
}

void PopupMenuView::OnMouseMove(float x, float y)
{
  int panel, item, scrollDir;
  if (!HitTest(x, y, panel, item, scrollDir) || item < 0)
    return;
  SetHover(panel, item);
  const IPopupMenu::Item* it = mPanels[panel].menu->GetItem(item);
  if (it->GetSubmenu())
    Activate(panel, item);
  else if (static_cast<int>(mPanels.size()) > panel + 1)
  {
    mPanels.resize(panel + 1);
    mDirty = true;
  }
}

void PopupMenuView::OnMouseWheel(float x, float y, float d)
{
  int panel, item, scrollDir;
  if (HitTest(x, y, panel, item, scrollDir) && mPanels[panel].overflow)
    Scroll(mPanels[panel], d > 0.f ? -3 : 3);
}

void PopupMenuView::OnKeyDown(const IKeyPress& key)
{
  const int panel = static_cast<int>(mPanels.size()) - 1;
  Panel& p = mPanels[panel];
  const int n = p.menu->NItems();
  auto step = [&](int dir) {
    if (n == 0)
      return; // nothing to move to (and no row to scroll into view)
    int i = p.hover;
    for (int k = 0; k < n; ++k)
    {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      const IPopupMenu::Item* it = p.menu->GetItem(i);
      if (!it->GetIsSeparator() && !it->GetIsTitle() && it->GetEnabled())
        break;
    }
    SetHover(panel, i);
    ScrollTo(p, i);
  };
  switch (key.VK)
  {
  case kVK_DOWN: step(1); break;
  case kVK_UP: step(-1); break;
  case kVK_RIGHT:
    if (p.hover >= 0 && p.menu->GetItem(p.hover)->GetSubmenu())
      Activate(panel, p.hover);
    break;
  case kVK_LEFT:
    if (panel > 0)
    {
      mPanels.pop_back();
      mDirty = true;
    }
    break;
  case kVK_RETURN:
    if (p.hover >= 0)
      Activate(panel, p.hover); // may destroy this view
    break;
  case kVK_ESCAPE: mGraphics.FinishPopupMenu(nullptr, nullptr); break; // destroys this view
  default: break;
  }
}

void PopupMenuView::Draw(IGraphics& g)
{
  mDrawnBounds = Bounds();
  const IText text = MenuText();
  const IText disabled = MenuText(EAlign::Near, OverlayStyle::kDisabledText);
  const float rowH = OverlayStyle::kRowHeight;
  for (const Panel& p : mPanels)
  {
    // Nothing reaches past the panel (a long entry's text, the border's outer half): when the
    // menu closes, redrawing its panels' area removes all of it.
    g.PathClipRegion(p.rect);
    g.FillRect(OverlayStyle::kBg, p.rect);
    g.DrawRect(OverlayStyle::kBorder, p.rect.GetPadded(-0.5f));
    if (p.overflow)
    {
      DrawMenuArrow(g, p.rect.GetFromTop(rowH), 0.f, -1.f, 3.f, 5.f);
      DrawMenuArrow(g, p.rect.GetFromBottom(rowH), 0.f, 1.f, 3.f, 5.f);
    }
    for (int i = p.scroll; i < p.menu->NItems(); ++i)
    {
      const IRECT r = ItemRect(p, i);
      if (r.Empty())
        break;
      const IPopupMenu::Item* it = p.menu->GetItem(i);
      if (it->GetIsSeparator())
      {
        g.DrawLine(OverlayStyle::kBorder, r.L + OverlayStyle::kPad, r.MH(), r.R - OverlayStyle::kPad, r.MH());
        continue;
      }
      const bool active = it->GetEnabled() && !it->GetIsTitle();
      if (i == p.hover && active)
        g.FillRect(OverlayStyle::kHighlight, r);
      const IRECT textRect = r.GetReducedFromLeft(rowH).GetReducedFromRight(rowH);
      g.DrawText(active ? text : disabled, it->GetText(), textRect);
      if (it->GetChecked())
        g.FillCircle(OverlayStyle::kText, r.L + 0.5f * rowH, r.MH(), 3.f);
      if (it->GetSubmenu())
        DrawMenuArrow(g, r.GetFromRight(rowH), 1.f, 0.f, 3.f, 3.5f);
    }
  }
  g.PathClipRegion();
}

// =============================================================================================
// Text entry.

TextEntryView::TextEntryView(IGraphics& g, IControl& control_, const IText& text, const IRECT& bounds,
                             const char* str, int valIdx_)
  : control(control_), valIdx(valIdx_), mGraphics(g), mStyle(text), mBounds(bounds), mText(str ? str : "")
{
  // Opens with everything selected, so typing replaces the old value.
  mAnchor = 0;
  mCaret = mText.size();
  KeepCaretVisible();
}

float TextEntryView::PrefixWidth(size_t bytes) const
{
  IText t = mStyle;
  t.mAlign = EAlign::Near;
  t.mAngle = 0.f;
  return TextWidth(mGraphics, t, mText.substr(0, bytes));
}

float TextEntryView::TextX() const
{
  const float pad = 2.f;
  const float full = PrefixWidth(mText.size());
  switch (mStyle.mAlign)
  {
  case EAlign::Center: return mBounds.MW() - 0.5f * full - mScrollX;
  case EAlign::Far: return mBounds.R - pad - full - mScrollX;
  default: return mBounds.L + pad - mScrollX;
  }
}

size_t TextEntryView::OffsetAt(float x) const
{
  const float x0 = TextX();
  size_t best = 0;
  float bestDist = std::abs(x - x0);
  for (size_t i = Utf8Next(mText, 0); i <= mText.size(); i = Utf8Next(mText, i))
  {
    const float d = std::abs(x - (x0 + PrefixWidth(i)));
    if (d < bestDist)
    {
      best = i;
      bestDist = d;
    }
    if (i == mText.size())
      break;
  }
  return best;
}

void TextEntryView::KeepCaretVisible()
{
  const float pad = 2.f;
  const float caretX = TextX() + PrefixWidth(mCaret);
  if (caretX > mBounds.R - pad)
    mScrollX += caretX - (mBounds.R - pad);
  else if (caretX < mBounds.L + pad)
    mScrollX -= (mBounds.L + pad) - caretX;
  mDirty = true;
}

void TextEntryView::MoveCaret(size_t to, bool extend)
{
  mCaret = std::min(to, mText.size());
  if (!extend)
    mAnchor = mCaret;
  KeepCaretVisible();
}

void TextEntryView::ReplaceSelection(const std::string& s)
{
  const size_t lo = std::min(mCaret, mAnchor), hi = std::max(mCaret, mAnchor);
  mText.replace(lo, hi - lo, s);
  MoveCaret(lo + s.size(), false);
}

void TextEntryView::OnKeyDown(const IKeyPress& key)
{
  const bool hasSelection = mCaret != mAnchor;
  switch (key.VK)
  {
  case kVK_RETURN: mGraphics.FinishTextEntry(true); return; // destroys this view
  case kVK_ESCAPE: mGraphics.FinishTextEntry(false); return;
  case kVK_LEFT:
    if (hasSelection && !key.S)
      MoveCaret(std::min(mCaret, mAnchor), false);
    else
      MoveCaret(Utf8Prev(mText, mCaret), key.S);
    return;
  case kVK_RIGHT:
    if (hasSelection && !key.S)
      MoveCaret(std::max(mCaret, mAnchor), false);
    else
      MoveCaret(Utf8Next(mText, mCaret), key.S);
    return;
  case kVK_HOME: MoveCaret(0, key.S); return;
  case kVK_END: MoveCaret(mText.size(), key.S); return;
  case kVK_BACK:
    if (!hasSelection)
      mAnchor = Utf8Prev(mText, mCaret);
    ReplaceSelection("");
    return;
  case kVK_DELETE:
    if (!hasSelection)
      mAnchor = Utf8Next(mText, mCaret);
    ReplaceSelection("");
    return;
  default: break;
  }
  if (key.C && key.VK == kVK_A)
  {
    mAnchor = 0;
    MoveCaret(mText.size(), true);
    return;
  }
  // Characters typed without the command modifier; control characters are not text.
  if (!key.C && static_cast<unsigned char>(key.utf8[0]) >= 0x20 && key.utf8[0] != 0x7F)
    ReplaceSelection(key.utf8);
}

void TextEntryView::OnMouseDown(float x, float, const IMouseMod& mod) { MoveCaret(OffsetAt(x), mod.S); }

void TextEntryView::OnMouseDrag(float x, float) { MoveCaret(OffsetAt(x), true); }

void TextEntryView::Draw(IGraphics& g) const
{
  g.FillRect(mStyle.mTextEntryBGColor, mBounds);
  g.PathClipRegion(mBounds);
  const float x0 = TextX();
  const IRECT band(mBounds.L, mBounds.MH() - 0.6f * mStyle.mSize, mBounds.R, mBounds.MH() + 0.6f * mStyle.mSize);
  if (mCaret != mAnchor)
  {
    const float a = x0 + PrefixWidth(std::min(mCaret, mAnchor));
    const float b = x0 + PrefixWidth(std::max(mCaret, mAnchor));
    g.FillRect(OverlayStyle::kHighlight, IRECT(a, band.T, b, band.B));
  }
  IText t = mStyle;
  t.mFGColor = mStyle.mTextEntryFGColor;
  t.mAlign = EAlign::Near;
  t.mAngle = 0.f;
  g.DrawText(t, mText.c_str(), IRECT(x0, mBounds.T, std::max(mBounds.R, x0 + PrefixWidth(mText.size())) + 1.f, mBounds.B));
  const float cx = std::floor(x0 + PrefixWidth(mCaret)) + 0.5f;
  g.DrawLine(mStyle.mTextEntryFGColor, cx, band.T, cx, band.B);
  g.PathClipRegion();
}

// =============================================================================================
// Message box.

namespace
{
constexpr float kBoxWidth = 360.f;
constexpr float kButtonW = 80.f, kButtonH = 24.f;

// Lines of at most `width` points: breaks at "\n" (a "\r" before it is dropped) and at spaces.
std::vector<std::string> WrapLines(const IGraphics& g, const IText& text, const std::string& str, float width)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= str.size())
  {
    size_t end = str.find('\n', start);
    if (end == std::string::npos)
      end = str.size();
    std::string para = str.substr(start, end - start);
    if (!para.empty() && para.back() == '\r')
      para.pop_back();
    std::string line;
    size_t i = 0;
    while (i <= para.size())
    {
      size_t sp = para.find(' ', i);
      if (sp == std::string::npos)
        sp = para.size();
      const std::string word = para.substr(i, sp - i);
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && TextWidth(g, text, candidate) > width)
      {
        lines.push_back(line);
        line = word;
      }
      else
        line = candidate;
      i = sp + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

const char* ButtonLabel(EMsgBoxResult r)
{
  switch (r)
  {
  case kOK: return "OK";
  case kCANCEL: return "Cancel";
  case kYES: return "Yes";
  case kNO: return "No";
  default: return "";
  }
}
} // namespace

MessageBoxView::MessageBoxView(IGraphics& g, const char* str, const char* caption, EMsgBoxType type,
                               IMsgBoxCompletionHandlerFunc completion)
  : mGraphics(g), mCaption(caption ? caption : ""), mCompletion(std::move(completion))
{
  switch (type)
  {
  case kMB_OKCANCEL: mButtons = {kOK, kCANCEL}; break;
  case kMB_YESNOCANCEL: mButtons = {kYES, kNO, kCANCEL}; break;
  case kMB_YESNO: mButtons = {kYES, kNO}; break;
  default: mButtons = {kOK}; break;
  }
  const IRECT win = g.GetBounds();
  const float width = std::min(kBoxWidth, win.W() - 20.f);
  mLines = WrapLines(g, MenuText(), str ? str : "", width - 2.f * OverlayStyle::kPad);
  const float rowH = OverlayStyle::kRowHeight;
  const float height = std::min(win.H() - 20.f, rowH * (2.f + static_cast<float>(mLines.size())) + kButtonH + 3.f * OverlayStyle::kPad);
  mBox = win.GetCentredInside(width, height);
}

IRECT MessageBoxView::ButtonRect(int i) const
{
  const int n = static_cast<int>(mButtons.size());
  const float gap = OverlayStyle::kPad;
  const float right = mBox.R - gap - (n - 1 - i) * (kButtonW + gap);
  return IRECT(right - kButtonW, mBox.B - gap - kButtonH, right, mBox.B - gap);
}

void MessageBoxView::Close(EMsgBoxResult result)
{
  mGraphics.FinishMessageBox(result, std::move(mCompletion)); // destroys this view
}

void MessageBoxView::OnMouseDown(float x, float y)
{
  for (int i = 0; i < static_cast<int>(mButtons.size()); ++i)
    if (ButtonRect(i).Contains(x, y))
    {
      Close(mButtons[i]);
      return;
    }
}

void MessageBoxView::OnKeyDown(const IKeyPress& key)
{
  if (key.VK == kVK_RETURN)
    Close(mButtons.front());
  else if (key.VK == kVK_ESCAPE)
  {
    // Escape answers Cancel, else No, else OK.
    EMsgBoxResult r = mButtons.front();
    for (EMsgBoxResult b : mButtons)
      if (b == kCANCEL || (b == kNO && r != kCANCEL))
        r = b;
    Close(r);
  }
}

void MessageBoxView::Draw(IGraphics& g) const
{
  g.FillRect(IColor(140, 0, 0, 0), g.GetBounds()); // the editor underneath is dimmed
  g.FillRect(OverlayStyle::kBg, mBox);
  g.DrawRect(OverlayStyle::kBorder, mBox);
  const float rowH = OverlayStyle::kRowHeight;
  const IRECT inner = mBox.GetPadded(-OverlayStyle::kPad);
  g.DrawText(MenuText(EAlign::Near, COLOR_WHITE), mCaption.c_str(), inner.GetFromTop(rowH));
  float y = inner.T + 1.5f * rowH;
  for (const std::string& line : mLines)
  {
    if (y + rowH > ButtonRect(0).T)
      break;
    g.DrawText(MenuText(), line.c_str(), IRECT(inner.L, y, inner.R, y + rowH));
    y += rowH;
  }
  for (int i = 0; i < static_cast<int>(mButtons.size()); ++i)
  {
    const IRECT r = ButtonRect(i);
    g.FillRoundRect(i == 0 ? OverlayStyle::kHighlight : OverlayStyle::kBorder, r, 3.f);
    g.DrawText(MenuText(EAlign::Center), ButtonLabel(mButtons[i]), r);
  }
}

} // namespace iplug::igraphics
