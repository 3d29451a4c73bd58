/*
 * Runs the editor's graphics context: it owns the attached controls, routes mouse, key and drop
 * events to them, tracks what needs redrawing and draws it through an IDrawBackend, and forwards
 * drawing calls to that back-end. Events go first to an open message box, then a popup menu, then
 * text entry, and only then to the topmost hit control; mCapturedControl holds the pressed control
 * until release, while mGestureParams brackets its host parameter changes. IsDirty gathers
 * pixel-aligned areas, and DrawAreas draws each one as its own back-end frame: controls from the
 * topmost opaque one upward, then the overlays, then one present. mControlClip and mControlRect
 * hold the clip of the control being drawn, which PathClipRegion narrows.
 */
#include "platform/graphics/IGraphics.h"

#include "platform/graphics/Overlays.h"
#include "platform/graphics/RecordingBackend.h"
#include "platform/graphics/SVG.h"
#include "platform/graphics/StbImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace iplug::igraphics
{

// Lets the recorder see a shape call before the back-end calls it is made of. The numbers are
// gathered only when a recorder listens, so a drawing frame allocates nothing for them.
struct IGraphics::TraceScope
{
  // Taken once at construction, so the destructor's EndCall goes to the same recorder that
  // received BeginCall.
  RecordingBackend* rec;
  template <typename MakeNums>
  TraceScope(const IGraphics& g, const char* op, MakeNums&& makeNums) : rec(g.mRecorder)
  {
    // makeNums runs only here, so with no recorder the numbers are never built.
    if (rec)
      rec->BeginCall(op, makeNums());
  }
  // Runs at the end of the drawing method's scope, after its back-end path calls, so the recorder
  // sees those calls nested inside the named call.
  ~TraceScope()
  {
    if (rec)
      rec->EndCall();
  }
};

namespace
{
// Flattens the colour, then the rectangle, then the extra numbers, in that order, into one list
// for the recorder.
std::vector<double> Nums(const IColor& c, const IRECT& r, std::initializer_list<double> rest)
{
  std::vector<double> num;
  AppendNumbers(num, c);
  AppendNumbers(num, r);
  num.insert(num.end(), rest);
  return num;
}

// The same as above without a rectangle, for circles, arcs and lines.
std::vector<double> Nums(const IColor& c, std::initializer_list<double> rest)
{
  std::vector<double> num;
  AppendNumbers(num, c);
  num.insert(num.end(), rest);
  return num;
}
} // namespace

// A draw scale of zero, a negative one or NaN fails the test and becomes 1. The clip state starts
// at the whole editor, so drawing calls made outside a frame are limited only by the editor
// bounds.
IGraphics::IGraphics(IGEditorDelegate* delegate, int width, int height, int fps, float scale)
  : mDelegate(delegate), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale > 0.f ? scale : 1.f)
{
  mControlClip = mControlRect = GetBounds();
}

IGraphics::~IGraphics()
{
  EndHostGesture(); // closed in the middle of a drag: the host's gesture still ends
  // Overlays hold references to controls, so they are destroyed before the controls they point at.
  mMenu.reset();
  mTextEntry.reset();
  mMessageBox.reset();
  RemoveAllControls();
}

// ---- set-up ----

void IGraphics::SetBackend(std::unique_ptr<IDrawBackend> backend)
{
  mBackend = std::move(backend);
  // Non-null only when the new back-end is the test recorder; TraceScope reads it on every shape
  // call.
  mRecorder = dynamic_cast<RecordingBackend*>(mBackend.get());
  // A new back-end has drawn nothing yet, so everything is queued for redrawing.
  SetAllControlsDirty();
}

void IGraphics::SetClock(IClockFunc clock) { mClock = std::move(clock); }

double IGraphics::GetTime() const
{
  // Order of sources: an injected clock, then the time of the current event if one was set (any
  // value of 0 or more), then the steady clock in seconds.
  if (mClock)
    return mClock();
  if (mEventTime >= 0.0)
    return mEventTime;
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void IGraphics::SetSizeConstraints(int maxWidth, int maxHeight)
{
  mMaxWidth = maxWidth;
  mMaxHeight = maxHeight;
  // Reapplies the current size and scale so the new cap takes effect at once, without asking the
  // platform to resize the window.
  Resize(mWidth, mHeight, mDrawScale, false);
}

// Points times the draw scale, rounded: 400 points at 1.5 gives 600.
int IGraphics::WindowWidth() const { return static_cast<int>(std::lround(mWidth * mDrawScale)); }
int IGraphics::WindowHeight() const { return static_cast<int>(std::lround(mHeight * mDrawScale)); }
namespace
{
// Points at a draw scale and screen scale in device pixels, rounded once at the end.
int DevicePixels(int points, float drawScale, float screenScale)
{
  // Rounded once and never below 1: 300 points at draw scale 1.25 and screen scale 2 gives 750.
  return std::max(1, static_cast<int>(std::lround(points * drawScale * screenScale)));
}
} // namespace

int IGraphics::DeviceWidth() const { return DevicePixels(mWidth, mDrawScale, mScreenScale); }
int IGraphics::DeviceHeight() const { return DevicePixels(mHeight, mDrawScale, mScreenScale); }

void IGraphics::Resize(int width, int height, float scale, bool needsPlatformResize)
{
  // Non-positive sizes are ignored and leave everything as it was.
  if (width <= 0 || height <= 0)
    return;
  if (!(scale > 0.f))
    scale = 1.f;
  // A stored scale can ask for a window larger than the configuration allows: shrink the scale.
  if (mMaxWidth > 0)
    scale = std::min(scale, static_cast<float>(mMaxWidth) / width);
  // With mMaxWidth 1000, width 800 and scale 1.5, the scale becomes min(1.5, 1.25) = 1.25, giving
  // a 1000-pixel-wide window.
  if (mMaxHeight > 0)
    scale = std::min(scale, static_cast<float>(mMaxHeight) / height);
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
  // The platform window is resized, in device pixels, only when the caller asks for it and a
  // platform exists.
  if (needsPlatformResize && mPlatform)
    mPlatform->PlatformResize(DeviceWidth(), DeviceHeight());
  // Every control hears of the scale change before the whole editor is queued for redrawing.
  ForAllControls([](IControl* c) { c->OnRescale(); });
  SetAllControlsDirty();
}

bool IGraphics::FitsScreen(float scale) const
{
  if (!mPlatform)
    return true;
  // Checks a candidate draw scale against the current screen scale. With no platform, every scale
  // fits.
  return mPlatform->WindowFitsScreen(DevicePixels(mWidth, scale, mScreenScale), DevicePixels(mHeight, scale, mScreenScale));
}

void IGraphics::SetScreenScale(float scale)
{
  // An unchanged scale is ignored, which avoids a full redraw.
  if (!(scale > 0.f) || scale == mScreenScale)
    return;
  mScreenScale = scale;
  ForAllControls([](IControl* c) { c->OnRescale(); });
  SetAllControlsDirty();
}

// ---- controls ----

IControl* IGraphics::AttachControl(IControl* control, int tag, const char* group)
{
  // The graphics context is set before OnAttached runs, so the control can already use GetUI. The
  // context takes ownership of the control here.
  control->SetGraphics(this);
  control->SetTag(tag);
  control->SetGroup(group);
  mControls.emplace_back(control);
  control->OnAttached();
  // Queues the control for drawing without firing its action or reporting its values to the host.
  control->SetDirty(false);
  return control;
}

void IGraphics::RemoveControl(IControl* control)
{
  // A control that is not attached is ignored.
  const int idx = GetControlIdx(control);
  if (idx < 0)
    return;
  // Every stored pointer or index that refers to the control is cleared before it is deleted.
  if (mCapturedControl == control)
    mCapturedControl = nullptr;
  if (mLastPressControl == control)
    mLastPressControl = nullptr;
  if (mMenu && &mMenu->control == control)
    mMenu.reset();
  if (mTextEntry && &mTextEntry->control == control)
    mTextEntry.reset();
  // The hover is stored as an index, so it shifts down when a control below it is removed: with
  // the hover at 5, removing control 2 moves it to 4.
  if (mMouseOverIdx == idx)
    mMouseOverIdx = -1;
  else if (mMouseOverIdx > idx)
    --mMouseOverIdx;
  // Containers only list their children: no list may keep the removed control, and its
  // children outlive it without a parent.
  if (auto* parent = dynamic_cast<IContainerBase*>(control->GetParent()))
    parent->RemoveChildControl(control);
  for (const auto& c : mControls)
    if (c->GetParent() == control)
      c->SetParent(nullptr);
  // Its area is queued before the erase deletes the control, so whatever lay under it is drawn
  // again.
  MarkDirty(control->GetRECT());
  mControls.erase(mControls.begin() + idx);
}

void IGraphics::RemoveAllControls()
{
  // Every stored pointer and overlay is dropped first, so nothing refers to a deleted control.
  mCapturedControl = nullptr;
  mLastPressControl = nullptr;
  mMouseOverIdx = -1;
  mMenu.reset();
  mTextEntry.reset();
  // Attach order: the editor container (first) frees only its own lists.
  for (auto& c : mControls)
    c.reset();
  // The loop above has already deleted each control in attach order; this only empties the list.
  mControls.clear();
  MarkDirty(GetBounds());
}

IControl* IGraphics::GetControl(int idx) const
{
  // Any index out of range, including -1 for "no hover", gives null.
  return idx >= 0 && idx < NControls() ? mControls[idx].get() : nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const
{
  // A linear search by pointer; -1 means not attached.
  for (int i = 0; i < NControls(); ++i)
    if (mControls[i].get() == control)
      return i;
  return -1;
}

IControl* IGraphics::GetControlWithTag(int tag) const
{
  // kNoTag never matches, and when tags repeat the earliest attached control wins.
  if (tag == kNoTag)
    return nullptr;
  for (const auto& c : mControls)
    if (c->GetTag() == tag)
      return c.get();
  return nullptr;
}

void IGraphics::SetAllControlsDirty()
{
  // Redraws without firing any action; the whole editor area is queued as well.
  ForAllControls([](IControl* c) { c->SetDirty(false); });
  MarkDirty(GetBounds());
}

// ---- events ----

IControl* IGraphics::GetMouseControl(float x, float y) const
{
  // The last attached control draws on top, so it is the one hit.
  for (int i = NControls() - 1; i >= 0; --i)
  {
    IControl* c = mControls[i].get();
    // Hidden, disabled and mouse-ignoring controls are passed over, so a control lying under them
    // can be hit instead.
    if (!c->IsHidden() && !c->IsDisabled() && !c->GetIgnoreMouse() && c->IsHit(x, y))
      return c;
  }
  return nullptr;
}

void IGraphics::BeginHostGesture(IControl* control)
{
  // Any earlier gesture is ended first, so gestures never overlap.
  EndHostGesture();
  if (!mDelegate)
    return;
  // Every value linked to a parameter opens its own host gesture and is remembered, so
  // EndHostGesture closes exactly those.
  for (int i = 0; i < control->NVals(); ++i)
    if (const int idx = control->GetParamIdx(i); idx > kNoParameter)
    {
      mDelegate->BeginInformHostOfParamChangeFromUI(idx);
      mGestureParams.push_back(idx);
    }
}

void IGraphics::EndHostGesture()
{
  std::vector<int> params;
  // The list is emptied before the delegate is called, so a nested call finds nothing left to end
  // and no parameter is ended twice.
  params.swap(mGestureParams);
  if (mDelegate)
    for (int idx : params)
      mDelegate->EndInformHostOfParamChangeFromUI(idx);
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  if (mMessageBox)
  {
    // The matching release must not reach a control; it only updates the hover.
    mSwallowRelease = true;
    mMessageBox->OnMouseDown(x, y);
    return;
  }
  if (mMenu)
  {
    mSwallowRelease = true;
    mMenu->OnMouseDown(x, y);
    return;
  }
  if (mTextEntry)
  {
    // A press inside the text field starts a text selection drag, which later drags and the
    // release follow.
    if (mTextEntry->Bounds().Contains(x, y))
    {
      mTextEntryDragging = true;
      mTextEntry->OnMouseDown(x, y, mod);
      return;
    }
    FinishTextEntry(true); // a click elsewhere commits, then acts as usual
  }

  IControl* c = GetMouseControl(x, y);
  if (!c)
    return;

  const double now = GetTime();
  // A double click needs the same control, a press within kDblClickSeconds and a move within
  // kDblClickDistance: presses at (10,10) and then (12,11) are about 2.24 points apart.
  const bool dbl = c == mLastPressControl && now - mLastPressTime <= kDblClickSeconds &&
                   std::hypot(x - mLastPressX, y - mLastPressY) <= kDblClickDistance;
  // A third press starts counting again.
  mLastPressControl = dbl ? nullptr : c;
  mLastPressTime = now;
  mLastPressX = x;
  mLastPressY = y;

  const int paramIdx = c->GetParamIdx();
  // A right click on a parameter-linked control offers the host's context menu. If the host shows
  // one, the press goes no further, with no capture and no gesture.
  if (mod.R && paramIdx > kNoParameter && mDelegate && mDelegate->PopupHostContextMenuForParam(paramIdx, x, y))
    return;

  // Capture and the gesture begin before the control's handler runs, so changes made in the
  // handler fall inside the host gesture.
  mCapturedControl = c;
  BeginHostGesture(c);
  // A control that asks for it gets the second press as an ordinary OnMouseDown.
  if (dbl && !c->GetMouseDblAsSingleClick())
    c->OnMouseDblClick(x, y, mod);
  else
    c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  // Any release ends a text selection drag.
  mTextEntryDragging = false;
  if (mSwallowRelease)
  {
    mSwallowRelease = false;
    HoverAfterRelease(x, y, mod);
    return;
  }
  // Capture is cleared before OnMouseUp runs, so the hover update below is not blocked by it.
  if (IControl* c = mCapturedControl)
  {
    mCapturedControl = nullptr;
    c->OnMouseUp(x, y, mod);
  }
  // Ends after the control's OnMouseUp, so its final value change still falls inside the gesture.
  EndHostGesture();
  HoverAfterRelease(x, y, mod);
}

void IGraphics::HoverAfterRelease(float x, float y, const IMouseMod& mod)
{
  // While a control held the mouse, or a menu or box was open, the hover stood where the press
  // was; no motion may follow the release to correct it (a release outside the window is the last
  // event until the pointer comes back).
  if (mMouseOverIdx < 0 || mCapturedControl || mMenu || mMessageBox)
    return;
  // A release outside the editor ends the hover entirely.
  if (!GetBounds().Contains(x, y))
  {
    OnMouseOut();
    return;
  }
  IControl* c = GetMouseControl(x, y);
  // Nothing to do if the pointer is still over the hovered control, or still over no control.
  if ((c ? GetControlIdx(c) : -1) == mMouseOverIdx)
    return;
  // The hover event is sent with both buttons shown as up, since the release has already happened.
  IMouseMod over = mod;
  over.L = over.R = false;
  OnMouseOver(x, y, over);
}

void IGraphics::OnMouseUp(const std::vector<IMouseInfo>& points)
{
  // Only the first touch point is used; an empty list is ignored.
  if (!points.empty())
    OnMouseUp(points.front().x, points.front().y, points.front().ms);
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  // An open message box swallows drags entirely.
  if (mMessageBox)
    return;
  // The menu tracks the pointer, and the drag still goes on to text entry or the captured control.
  if (mMenu)
    mMenu->OnMouseMove(x, y);
  if (mTextEntry && mTextEntryDragging)
  {
    mTextEntry->OnMouseDrag(x, y);
    return;
  }
  // Events with no motion are dropped.
  if (mCapturedControl && (dX != 0.f || dY != 0.f))
    mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
}

bool IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  // While a menu is open, motion only moves its highlight, and the return value says no control is
  // under the pointer.
  if (mMenu)
  {
    mMenu->OnMouseMove(x, y);
    return false;
  }
  if (mMessageBox || !mEnableMouseOver || mCapturedControl)
    return false;
  IControl* c = GetMouseControl(x, y);
  const int idx = c ? GetControlIdx(c) : -1;
  // The old control hears OnMouseOut before the hover index moves; the new one then gets
  // OnMouseOver on every move, not only on entry.
  if (idx != mMouseOverIdx)
  {
    if (IControl* old = GetControl(mMouseOverIdx))
      old->OnMouseOut();
    mMouseOverIdx = idx;
  }
  if (c)
    c->OnMouseOver(x, y, mod);
  return c != nullptr;
}

void IGraphics::OnMouseOut()
{
  // A captured control keeps its hover while the drag continues outside the editor.
  if (mCapturedControl)
    return; // the drag goes on outside the window
  if (IControl* old = GetControl(mMouseOverIdx))
    old->OnMouseOut();
  mMouseOverIdx = -1;
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
  // The wheel goes to the box (swallowed), then the menu, then the control under the pointer.
  if (mMessageBox)
    return;
  if (mMenu)
  {
    mMenu->OnMouseWheel(x, y, d);
    return;
  }
  if (IControl* c = GetMouseControl(x, y))
    c->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key)
{
  // Any open overlay consumes every key and reports it as used.
  if (mMessageBox)
  {
    mMessageBox->OnKeyDown(key);
    return true;
  }
  if (mMenu)
  {
    mMenu->OnKeyDown(key);
    return true;
  }
  if (mTextEntry)
  {
    mTextEntry->OnKeyDown(key);
    return true;
  }
  bool handled = false;
  // Keys go to the control under the pointer (there is no keyboard focus), then to the key handler
  // with false for key down.
  if (IControl* c = GetMouseControl(x, y))
    handled = c->OnKeyDown(x, y, key);
  if (!handled && mKeyHandlerFunc)
    handled = mKeyHandlerFunc(key, false);
  return handled;
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key)
{
  // Releases are swallowed while any overlay is open, matching the key presses.
  if (mMessageBox || mMenu || mTextEntry)
    return true;
  bool handled = false;
  if (IControl* c = GetMouseControl(x, y))
    handled = c->OnKeyUp(x, y, key);
  if (!handled && mKeyHandlerFunc)
    handled = mKeyHandlerFunc(key, true);
  return handled;
}

bool IGraphics::CanDropAt(float x, float y) const
{
  // Open text entry does not block drops; only the topmost hit control decides.
  if (mMessageBox || mMenu)
    return false;
  const IControl* c = GetMouseControl(x, y);
  return c && c->TakesDrops();
}

bool IGraphics::OnDrop(const std::vector<std::string>& paths, float x, float y)
{
  if (paths.empty() || !CanDropAt(x, y))
    return false;
  // Finds the same control that CanDropAt checked. The pointers in the list point into paths, so
  // they are valid only during this call.
  IControl* c = GetMouseControl(x, y);
  std::vector<const char*> list;
  list.reserve(paths.size());
  for (const std::string& p : paths)
    list.push_back(p.c_str());
  c->OnDropMultiple(list);
  return true;
}

void IGraphics::OnDisplayTick()
{
  if (mDisplayTickFunc)
    mDisplayTickFunc();
}

void IGraphics::ReleaseMouseCapture()
{
  // Drops the capture and ends the gesture without calling the control's OnMouseUp.
  EndHostGesture();
  mCapturedControl = nullptr;
}

// ---- dirty tracking and drawing ----

bool IGraphics::IsDirty(IRECTList& rects)
{
  // Collects queued regions, visible dirty controls and dirty overlays; hidden dirty controls add
  // nothing, and a dirty message box adds the whole editor.
  rects.Clear();
  // Draw scale times screen scale, so each area is aligned to whole device pixels.
  const float scale = GetTotalScale();
  const IRECT bounds = GetBounds();
  // Whole device pixels, so that the edges of each area are cleared and drawn exactly once.
  auto add = [&](const IRECT& r) { rects.Add(r.GetPixelAligned(scale).Intersect(bounds)); };
  for (const IRECT& r : mDirtyRegions)
    add(r);
  for (const auto& c : mControls)
    if (c->IsDirty() && !c->IsHidden())
      add(c->GetRECT());
  if (mMenu && mMenu->IsDirty())
    add(mMenu->DirtyBounds());
  if (mTextEntry && mTextEntry->IsDirty())
    add(mTextEntry->Bounds());
  if (mMessageBox && mMessageBox->IsDirty())
    add(bounds);
  return !rects.Empty();
}

bool IGraphics::IsDirty(IRECT& rect)
{
  // The union of every area as one rectangle, built in a reused member list.
  IsDirty(mUnionScratch);
  rect = mUnionScratch.Bounds();
  return !rect.Empty();
}

void IGraphics::ApplyClip(const IRECT& clip, const IRECT& backendClip)
{
  // Logical clip for the drawing code; the back-end gets backendClip instead.
  mDrawClip = clip;
  // The back-end holds drawing to the frame's area itself: its clip is the same whatever area
  // is drawn, so an area comes out as a whole redraw draws it there, rounding and all.
  if (mBackend)
    mBackend->SetClip(backendClip);
}

void IGraphics::DrawControl(IControl& control, const IRECT& area)
{
  // Control (0,0,100,100) in area (50,50,200,200): the logical clip is (50,50,100,100) and the
  // back-end clip is the whole control (0,0,100,100), cut down by the frame's area.
  const IRECT clip = control.GetRECT().Intersect(area);
  if (clip.Empty())
    return;
  mControlClip = clip;
  mControlRect = control.GetRECT().Intersect(GetBounds());
  ApplyClip(clip, mControlRect);
  control.Draw(*this);
}

void IGraphics::Draw(const IRECTList& rects) { DrawAreas(rects.begin(), rects.Size()); }

void IGraphics::Draw(const IRECT& rect) { DrawAreas(&rect, 1); }

void IGraphics::DrawAreas(const IRECT* areas, int count)
{
  // Queued regions are cleared whether or not anything is drawn.
  mDirtyRegions.Clear();
  // Cleaned before drawing: a control that asks for another frame while drawing keeps its request.
  for (const auto& c : mControls)
    if (c->IsDirty())
      c->SetClean();
  if (!mBackend)
    return;

  // Overlays are clipped to the area alone, over the whole editor, and drawn only where their
  // bounds meet it.
  auto drawOverlay = [&](auto& view, const IRECT& viewBounds, const IRECT& area) {
    if (!view || !viewBounds.Intersects(area))
      return;
    ApplyClip(area, GetBounds());
    view->Draw(*this);
  };
  // Records whether any frame was drawn, so that the frame is presented only then.
  bool drew = false;
  for (int i = 0; i < count; ++i)
  {
    // Whole device pixels, so that the edges of the area are cleared and drawn exactly once.
    const IRECT area = areas[i].GetPixelAligned(GetTotalScale()).Intersect(GetBounds());
    // Areas entirely outside the editor are skipped.
    if (area.Empty())
      continue;
    // The back-end rasterises nothing outside the area: a control that merely overlaps it costs
    // only its part inside.
    mBackend->BeginFrame(float(mWidth), float(mHeight), mDrawScale, mScreenScale, area);
    // Controls under the topmost one that covers the whole area with opaque colour would be
    // painted over: drawing starts at that one.
    size_t first = 0;
    // Walks from the top down; with no covering control, drawing starts at the bottom (index 0).
    for (size_t k = mControls.size(); k-- > 0;)
    {
      IControl& c = *mControls[k];
      if (!c.IsHidden() && c.OpaqueArea(*this).Contains(area))
      {
        first = k;
        break;
      }
    }
    // Draws bottom-to-top from that control, skipping hidden controls and controls that miss the
    // area.
    for (size_t k = first; k < mControls.size(); ++k)
    {
      IControl& c = *mControls[k];
      if (!c.IsHidden() && c.GetRECT().Intersects(area))
        DrawControl(c, area);
    }
    // Overlays draw above every control: menu, then text entry, then the message box on top.
    mControlClip = area;
    mControlRect = GetBounds();
    drawOverlay(mMenu, mMenu ? mMenu->DirtyBounds() : IRECT(), area);
    drawOverlay(mTextEntry, mTextEntry ? mTextEntry->Bounds() : IRECT(), area);
    drawOverlay(mMessageBox, GetBounds(), area);
    mBackend->EndFrame();
    drew = true;
  }
  // Overlays are marked clean once, after every area was drawn.
  auto clean = [](auto& view) {
    if (view)
      view->SetClean();
  };
  clean(mMenu);
  clean(mTextEntry);
  clean(mMessageBox);
  // One present for all areas.
  if (drew)
    mBackend->PresentFrame();
  // Calls made outside a frame are clipped to the whole editor again.
  mControlClip = mControlRect = GetBounds();
}

void IGraphics::RestoreDrawState()
{
  // Used after a mid-draw EndFrame/BeginFrame, such as the shader pass, to restore the transform
  // and clip.
  if (mBackend)
    mBackend->RestoreState();
}

void* IGraphics::GetDrawContext() const { return mBackend ? mBackend->GetDrawContext() : nullptr; }

// ---- services drawn inside the editor ----

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx)
{
  // Opening a menu replaces any open one, and the old menu's area is queued so it is erased.
  if (mMenu)
    MarkDirty(mMenu->DirtyBounds());
  mMenu = std::make_unique<PopupMenuView>(*this, control, menu, bounds, valIdx);
}

bool IGraphics::IsPopupMenuOpen() const { return mMenu != nullptr; }

void IGraphics::FinishPopupMenu(IPopupMenu* chosen, IPopupFunction func)
{
  if (!mMenu)
    return;
  // Moved out first, so the menu counts as closed while func runs and func may open another. The
  // control and valIdx are copied before the view is destroyed.
  auto view = std::move(mMenu);
  MarkDirty(view->DirtyBounds());
  IControl& control = view->control;
  const int valIdx = view->valIdx;
  view.reset();
  // The menu's function runs only when an item was chosen, before the control hears of it.
  if (chosen && func)
    func(chosen);
  // The function may have closed the editor's controls; only a control still attached hears back.
  if (GetControlIdx(&control) >= 0)
    control.OnPopupMenuSelection(chosen, valIdx);
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx)
{
  // Replaces any open text entry without committing it; the old field's area is queued for
  // erasing.
  if (mTextEntry)
    MarkDirty(mTextEntry->Bounds());
  mTextEntry = std::make_unique<TextEntryView>(*this, control, text, bounds, str, valIdx);
}

// Closes without committing; the control hears nothing.
void IGraphics::RemoveTextEntryControl() { FinishTextEntry(false); }

bool IGraphics::IsTextEntryOpen() const { return mTextEntry != nullptr; }

void IGraphics::FinishTextEntry(bool commit)
{
  if (!mTextEntry)
    return;
  // Moved out first, so the field counts as closed during the completion call; the view itself
  // lives until this method returns.
  auto view = std::move(mTextEntry);
  mTextEntryDragging = false;
  MarkDirty(view->Bounds());
  // The text goes back only on commit, and only to a control that is still attached.
  if (commit && GetControlIdx(&view->control) >= 0)
    view->control.OnTextEntryCompletion(view->GetText().c_str(), view->valIdx);
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* str, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completion)
{
  // A box replacing an open one answers the old one's caller first: every completion runs once.
  if (mMessageBox)
    mMessageBox->OnKeyDown(IKeyPress("", kVK_ESCAPE));
  // Text being typed is committed before the box opens.
  FinishTextEntry(true);
  mMessageBox = std::make_unique<MessageBoxView>(*this, str, caption, type, std::move(completion));
  // Always returns at once; the answer arrives through the completion.
  return kNoResult;
}

bool IGraphics::IsMessageBoxOpen() const { return mMessageBox != nullptr; }

void IGraphics::FinishMessageBox(EMsgBoxResult result, IMsgBoxCompletionHandlerFunc completion)
{
  // The view is destroyed by the caller's unique_ptr reset below; copy what we need first.
  mMessageBox.reset();
  // The box covered the whole editor, so everything is redrawn.
  MarkDirty(GetBounds());
  // Runs after the box is gone, so the completion can open a new box.
  if (completion)
    completion(result);
}

// ---- platform services ----

void IGraphics::PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                              const char* ext, IFileDialogCompletionHandlerFunc completion)
{
  // A null extension becomes an empty one. Without a platform, the completion gets an empty path
  // at once.
  if (mPlatform)
    mPlatform->PromptForFile(action, fileName, dir, ext ? ext : "", std::move(completion));
  else if (completion)
    completion(std::string());
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*, IOpenFailedFunc onFailed)
{
  // Only the URL is used; the other texts are ignored. Returns false when there is no URL or no
  // platform.
  return url && mPlatform && mPlatform->OpenURL(url, std::move(onFailed));
}

bool IGraphics::RevealPathInExplorerOrFinder(const char* path, bool select, IOpenFailedFunc onFailed)
{
  return path && mPlatform && mPlatform->RevealPathInExplorerOrFinder(path, select, std::move(onFailed));
}

bool IGraphics::InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds)
{
  return path && mPlatform && mPlatform->InitiateExternalFileDragDrop(path, iconBounds);
}

void IGraphics::HideMouseCursor(bool hide, bool lock)
{
  if (mPlatform)
    mPlatform->HideMouseCursor(hide, lock);
}

// ---- resources ----

bool IGraphics::LoadFont(const char* name, const void* data, int size)
{
  // Fails without a back-end, a name, data or a positive size.
  if (!mBackend || !name || !data || size <= 0)
    return false;
  return mBackend->LoadFont(name, data, size);
}

ISVG IGraphics::LoadSVG(const char* name, const void* data, int size, const char* units, float dpi)
{
  // Parsed without the back-end, so it works before one is set.
  return ParseSVG(name, data, size, units, dpi);
}

IBitmap IGraphics::LoadBitmap(const void* data, int size, float scale)
{
  if (!mBackend || !data || size <= 0)
    return IBitmap();
  int w = 0, h = 0, n = 0;
  // Asks for 4 channels, so the pixels are RGBA whatever the file holds; n receives the file's own
  // channel count.
  stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), size, &w, &h, &n, 4);
  if (!pixels)
    return IBitmap();
  // A non-positive scale becomes 1. The decoded pixels are freed right after this call, so the
  // back-end must not keep the pointer.
  IBitmap bitmap = mBackend->CreateBitmap(pixels, w, h, scale > 0.f ? scale : 1.f);
  stbi_image_free(pixels);
  return bitmap;
}

// ---- drawing ----

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  // Groups the following path calls under one recorded FillRect when a recorder listens.
  TraceScope t(*this, "FillRect", [&] { return Nums(color, bounds, {}); });
  // Clears any earlier path so that only this rectangle is filled.
  PathClear();
  PathRect(bounds);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  TraceScope t(*this, "DrawRect", [&] { return Nums(color, bounds, {thickness}); });
  PathClear();
  PathRect(bounds);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend)
{
  TraceScope t(*this, "FillRoundRect", [&] { return Nums(color, bounds, {cornerRadius}); });
  PathClear();
  // One radius for all four corners; a radius of 0 or less draws a plain rectangle.
  PathRoundRect(bounds, cornerRadius);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend,
                              float thickness)
{
  TraceScope t(*this, "DrawRoundRect", [&] { return Nums(color, bounds, {cornerRadius, thickness}); });
  PathClear();
  PathRoundRect(bounds, cornerRadius);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend)
{
  TraceScope t(*this, "FillCircle", [&] { return Nums(color, {cx, cy, r}); });
  PathClear();
  PathCircle(cx, cy, r);
  PathFill(color, IFillOptions(), blend);
}

void IGraphics::DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend, float thickness)
{
  TraceScope t(*this, "DrawCircle", [&] { return Nums(color, {cx, cy, r, thickness}); });
  PathClear();
  PathCircle(cx, cy, r);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend,
                        float thickness)
{
  TraceScope t(*this, "DrawArc", [&] { return Nums(color, {cx, cy, r, a1, a2, thickness}); });
  PathClear();
  // Always clockwise from a1 to a2, with angles in degrees clockwise from 12 o'clock.
  PathArc(cx, cy, r, a1, a2, EWinding::CW);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness)
{
  TraceScope t(*this, "DrawLine", [&] { return Nums(color, {x1, y1, x2, y2, thickness}); });
  PathClear();
  PathLine(x1, y1, x2, y2);
  PathStroke(color, thickness, IStrokeOptions(), blend);
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  // Null or empty strings draw nothing.
  if (mBackend && str && *str)
    mBackend->DrawText(text, str, bounds, blend);
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const
{
  // Returns 0 and leaves bounds untouched when there is no back-end or no string.
  if (!mBackend || !str)
    return 0.f;
  return mBackend->MeasureText(text, str, bounds);
}

// Draws only when the picture loaded and the target has a positive width and height.
void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend, const IColor* strokeColor,
                        const IColor* fillColor)
{
  // A picture that failed to load has no size: nothing to draw.
  if (mBackend && svg.IsValid() && bounds.W() > 0.f && bounds.H() > 0.f)
    mBackend->DrawSVG(svg, bounds, blend, strokeColor, fillColor);
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend)
{
  // Invalid bitmaps, such as a failed load, draw nothing.
  if (mBackend && bitmap.IsValid())
    mBackend->DrawFittedBitmap(bitmap, bounds, blend);
}

void IGraphics::PathClear()
{
  // Every path wrapper does nothing when no back-end is set.
  if (mBackend)
    mBackend->PathClear();
}

void IGraphics::PathClose()
{
  if (mBackend)
    mBackend->PathClose();
}

void IGraphics::PathMoveTo(float x, float y)
{
  if (mBackend)
    mBackend->PathMoveTo(x, y);
}

void IGraphics::PathLineTo(float x, float y)
{
  if (mBackend)
    mBackend->PathLineTo(x, y);
}

void IGraphics::PathLine(float x1, float y1, float x2, float y2)
{
  // Starts a new subpath at the first point.
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
}

void IGraphics::PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2)
{
  if (mBackend)
    mBackend->PathCubicTo(c1x, c1y, c2x, c2y, x2, y2);
}

void IGraphics::PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding)
{
  if (mBackend)
    mBackend->PathArc(cx, cy, r, a1, a2, winding);
}

void IGraphics::PathRect(const IRECT& bounds)
{
  if (mBackend)
    mBackend->PathRect(bounds);
}

void IGraphics::PathRoundRect(const IRECT& bounds, float cornerRadius)
{
  PathRoundRect(bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius);
}

// Takes bottom-left before bottom-right, but the back-end takes bottom-right first, so the last
// two are swapped. Negative radii become 0: (4,-2,0,0) reaches the back-end as (4,0,0,0).
void IGraphics::PathRoundRect(const IRECT& bounds, float tl, float tr, float bl, float br)
{
  if (!mBackend)
    return;
  // Radii of 0 or less are square corners.
  if (tl <= 0.f && tr <= 0.f && bl <= 0.f && br <= 0.f)
    mBackend->PathRect(bounds);
  else
    mBackend->PathRoundRect(bounds, std::max(tl, 0.f), std::max(tr, 0.f), std::max(br, 0.f), std::max(bl, 0.f));
}

void IGraphics::PathCircle(float cx, float cy, float r)
{
  if (mBackend)
    mBackend->PathCircle(cx, cy, r);
}

void IGraphics::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend)
{
  if (mBackend)
    mBackend->PathFill(pattern, options, blend);
}

void IGraphics::PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options,
                           const IBlend* blend)
{
  if (mBackend)
    mBackend->PathStroke(pattern, thickness, options, blend);
}

void IGraphics::PathClipRegion(const IRECT& r)
{
  // An empty r restores the control's own clip. Otherwise, with control (0,0,100,100) drawn in
  // area clip (50,50,100,100), r (20,20,80,80) gives a logical clip of (50,50,80,80) and a
  // back-end clip of (20,20,80,80).
  ApplyClip(r.Empty() ? mControlClip : r.Intersect(mControlClip), r.Empty() ? mControlRect : r.Intersect(mControlRect));
}

} // namespace iplug::igraphics
