#pragma once

#include "platform/graphics/IControl.h"
#include "platform/graphics/IDrawBackend.h"
#include "platform/graphics/IGraphicsPlatform.h"
#include "platform/graphics/IGraphicsStructs.h"
#include "platform/graphics/IPopupMenu.h"

#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

class PopupMenuView;
class TextEntryView;
class MessageBoxView;
class RecordingBackend;

// The editor's graphics context: owns the attached controls, routes mouse and key events to
// them, tracks what needs redrawing, draws through a back-end, and shows popup menus, text
// entry and message boxes inside the editor. UI thread only.
//
// ============================== What the window side does ==============================
// Setting up (CreateGraphics / MakeGraphics):
//   auto g = std::make_unique<IGraphics>(delegate, 792, 602, 60, scale);
//   g->SetPlatform(&window);              // IGraphicsPlatform: resize, cursor, dialogs, ...
//   g->SetSizeConstraints(maxW, maxH);    // window pixels, from the plug-in configuration
//   g->SetScreenScale(hostContentScale);  // device pixels per window pixel
//   ... once the GL 3.2 core context is current:
//   g->SetBackend(MakeNanoVGBackend());   // before the editor's layout (fonts load into it)
//   then the plug-in's layout attaches the editor control (AttachControl).
//   Before the GL context goes: g->SetBackend(nullptr) with the context current (or destroy g).
// Events (coordinates in editor points: window pixels / GetDrawScale()):
//   button press      -> OnMouseDown(x, y, mod)        (double clicks are detected here)
//   motion, pressed   -> OnMouseDrag(x, y, dX, dY, mod)
//   button release    -> OnMouseUp(x, y, mod)
//   motion, no button -> OnMouseOver(x, y, mod)
//   pointer leaves    -> OnMouseOut()
//   wheel             -> OnMouseWheel(x, y, mod, d)    (d: +1 per notch up)
//   key press/release -> OnKeyDown / OnKeyUp(x, y, key); false means "not used": pass it to the host
//   file drop         -> OnDrop(paths, x, y)            (plain paths, already decoded)
// Every frame of the host's 60 fps timer:
//   g->OnDisplayTick();                       // runs the editor's display-tick function
//   IRECTList dirty;                          // kept between frames: its storage is reused
//   if (g->IsDirty(dirty)) { make the GL context current; g->Draw(dirty); swap buffers; }
//   An expose event: g->SetAllControlsDirty(), then the same.
// Nothing is drawn while nothing changed: an idle editor costs the tick and the dirty scan.
// Only what changed is drawn: each dirty area gets the controls that meet it, in attachment
// order, and nothing outside the area is rasterised.
// Time: every timing decision (double clicks, animations of the overlays) reads GetTime(),
// which tests replace with SetClock.
// ==========================================================================================
class IGraphics
{
public:
  // Width and height in points; fps is the display-tick rate; scale the draw scale.
  IGraphics(IGEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.f);
  virtual ~IGraphics(); // deletes every attached control
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- set-up ----
  void SetBackend(std::unique_ptr<IDrawBackend> backend);
  IDrawBackend* GetBackend() const { return mBackend.get(); }
  void SetPlatform(IGraphicsPlatform* platform) { mPlatform = platform; }
  IGraphicsPlatform* GetPlatform() const { return mPlatform; }
  IGEditorDelegate* GetDelegate() const { return mDelegate; }
  void SetClock(IClockFunc clock);
  // The clock of gestures and animations: the set clock, else the input event being handled's own
  // time while the platform gives one (so a click is judged by the time between its press and its
  // release, however long handling took), else the steady clock.
  double GetTime() const;
  // The platform around each input event it knows the time of; negative ends it.
  void SetEventTime(double seconds) { mEventTime = seconds; }
  // Largest window in window pixels; 0 means no limit.
  void SetSizeConstraints(int maxWidth, int maxHeight);

  // ---- size and scale ----
  int Width() const { return mWidth; }   // points
  int Height() const { return mHeight; } // points
  int WindowWidth() const;               // points x draw scale, rounded
  int WindowHeight() const;
  // Device pixels: points x draw scale x screen scale, rounded once at the end (at least 1), so
  // that 602 points at 125 % on a 2x screen are 1505 pixels, not twice a rounded 752.
  int DeviceWidth() const;
  int DeviceHeight() const;
  float GetDrawScale() const { return mDrawScale; }
  float GetScreenScale() const { return mScreenScale; }
  float GetTotalScale() const { return mDrawScale * mScreenScale; }
  int FPS() const { return mFPS; }
  IRECT GetBounds() const { return IRECT(0.f, 0.f, float(mWidth), float(mHeight)); }
  // New size in points and draw scale. The scale is lowered where needed so that the window
  // stays within the size constraints. Tells the window (unless needsPlatformResize is false),
  // rescales the controls and redraws everything.
  void Resize(int width, int height, float scale, bool needsPlatformResize = true);
  // The window side reports the display's backing scale.
  void SetScreenScale(float scale);
  // Whether the window at draw scale `scale` (at the current screen scale) fits the screen, as
  // the platform knows it (IGraphicsPlatform::WindowFitsScreen).
  bool FitsScreen(float scale) const;

  // ---- controls ----
  // Takes ownership; sets tag and group, then calls OnAttached. Returns the control.
  IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
  // Detaches and deletes.
  void RemoveControl(IControl* control);
  void RemoveAllControls();
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int idx) const;
  int GetControlIdx(const IControl* control) const; // -1 when not attached
  IControl* GetControlWithTag(int tag) const;
  template <typename F>
  void ForAllControls(F&& func)
  {
    for (size_t i = 0; i < mControls.size(); ++i)
      func(mControls[i].get());
  }
  void SetAllControlsDirty();
  // Redraw this area (points) at the next frame even if no control in it changed.
  void MarkDirty(const IRECT& r) { mDirtyRegions.Add(r); }

  // ---- events (the window side calls these; see the block above) ----
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  // A release at the first point (also a synthetic one, to end a drag from code).
  void OnMouseUp(const std::vector<IMouseInfo>& points);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  // Returns true when a control is under the mouse.
  bool OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  bool OnKeyDown(float x, float y, const IKeyPress& key);
  bool OnKeyUp(float x, float y, const IKeyPress& key);
  // False when nothing took the drop (no control there that takes files, or a menu or message box
  // is open): the window then tells the drag source that the drop was refused.
  bool OnDrop(const std::vector<std::string>& paths, float x, float y);
  // Whether a drop at x, y would reach a control that takes files (IControl::TakesDrops) now.
  bool CanDropAt(float x, float y) const;
  void OnDisplayTick();
  // The areas that need drawing, in points, each in whole device pixels and inside the
  // bounds, merged where they overlap or nearly touch; false when nothing needs drawing.
  bool IsDirty(IRECTList& rects);
  // The union of those areas (for a caller that draws one rectangle).
  bool IsDirty(IRECT& rect);
  // Draws each area in turn: every visible control that meets it, in attachment order, each
  // clipped to its rectangle within the area, then the open overlays (menu, text entry, message
  // box); then shows the frame. Every dirty control is clean afterwards.
  void Draw(const IRECTList& rects);
  void Draw(const IRECT& rect);

  // ---- what the controls use ----
  // Keeps telling the control under the mouse (GetMouseOver) even without a control asking.
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
  // Index of the control under the mouse, -1 none.
  int GetMouseOver() const { return mMouseOverIdx; }
  IControl* GetCapturedControl() const { return mCapturedControl; }
  void ReleaseMouseCapture();
  void SetKeyHandlerFunc(IKeyHandlerFunc func) { mKeyHandlerFunc = std::move(func); }
  void SetDisplayTickFunc(IDisplayTickFunc func) { mDisplayTickFunc = std::move(func); }

  // Shows `menu` inside the editor next to `bounds` (below it, else above, else wherever it
  // fits; long menus scroll). A choice sets the chosen index on the menu holding the item,
  // runs the function of that menu (or of the nearest parent that has one), then
  // control.OnPopupMenuSelection(that menu, valIdx); dismissing calls only
  // control.OnPopupMenuSelection(nullptr, valIdx). The menu must outlive the popup.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  bool IsPopupMenuOpen() const;
  // The open menu, null when none (for tests).
  const PopupMenuView* GetPopupMenuView() const { return mMenu.get(); }
  // Single-line text entry over `bounds`: the text starts fully selected; Enter or a click
  // outside commits (control.OnTextEntryCompletion), Escape cancels.
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str = "",
                       int valIdx = 0);
  // Closes an open text entry without committing.
  void RemoveTextEntryControl();
  bool IsTextEntryOpen() const;
  // A modal box inside the editor; `completion` runs when a button is pressed. Returns kNoResult.
  EMsgBoxResult ShowMessageBox(const char* str, const char* caption, EMsgBoxType type,
                               IMsgBoxCompletionHandlerFunc completion = nullptr);
  bool IsMessageBoxOpen() const;

  void PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action, const char* ext,
                     IFileDialogCompletionHandlerFunc completion);
  // onFailed: see IGraphicsPlatform (a program that ends with a failure after it started).
  bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsgOnFailure = nullptr, IOpenFailedFunc onFailed = nullptr);
  bool RevealPathInExplorerOrFinder(const char* path, bool select = false, IOpenFailedFunc onFailed = nullptr);
  bool InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds);
  void HideMouseCursor(bool hide = true, bool lock = true);

  // ---- resources ----
  // Copies the data. False when the font cannot be read (or no back-end).
  bool LoadFont(const char* name, const void* data, int size);
  // Parses an SVG document; units and dpi convert its intrinsic size to points. Invalid on failure.
  ISVG LoadSVG(const char* name, const void* data, int size, const char* units = "px", float dpi = 72.f);
  // Decodes a PNG or JPEG (stb_image) for `scale` pixels per point. Invalid on failure.
  IBitmap LoadBitmap(const void* data, int size, float scale = 1.f);
  // The back-end's NVGcontext*, or null.
  void* GetDrawContext() const;
  // After the frame was ended and begun again mid-draw: draw scale and clip as they were.
  void RestoreDrawState();

  // ---- drawing (inside Draw) ----
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  // A radius of 0 or less draws square corners.
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f,
                     const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius = 5.f,
                     const IBlend* blend = nullptr, float thickness = 1.f);
  void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
  void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr,
                  float thickness = 1.f);
  // Angles in degrees clockwise from 12 o'clock, from a1 to a2.
  void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.f);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.f);
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  // Sets `bounds` to the rectangle the text covers when drawn into `bounds` (its alignment
  // and angle applied) and returns its width.
  float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
  void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr,
               const IColor* strokeColor = nullptr, const IColor* fillColor = nullptr);
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr);

  void PathClear();
  void PathClose();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathLine(float x1, float y1, float x2, float y2);
  void PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
  void PathArc(float cx, float cy, float r, float a1, float a2, EWinding winding = EWinding::CW);
  void PathRect(const IRECT& bounds);
  void PathRoundRect(const IRECT& bounds, float cornerRadius);
  void PathRoundRect(const IRECT& bounds, float tl, float tr, float bl, float br);
  void PathCircle(float cx, float cy, float r);
  void PathFill(const IPattern& pattern, const IFillOptions& options = IFillOptions(), const IBlend* blend = nullptr);
  void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = IStrokeOptions(),
                  const IBlend* blend = nullptr);
  // Limits drawing to r within the control's own clip; an empty r resets to the control's clip.
  void PathClipRegion(const IRECT& r = IRECT());
  // The clip drawing is limited to now, in points.
  const IRECT& GetDrawClip() const { return mDrawClip; }

private:
  struct TraceScope;
  friend class PopupMenuView;
  friend class TextEntryView;
  friend class MessageBoxView;

  IControl* GetMouseControl(float x, float y) const;
  // After a release: the hover moves to where the pointer is when that is elsewhere (a drag let go
  // outside the window, a click that closed a menu).
  void HoverAfterRelease(float x, float y, const IMouseMod& mod);
  void DrawControl(IControl& control, const IRECT& area);
  void DrawAreas(const IRECT* areas, int count);
  // clip: what drawing is limited to now, within the frame's area; backendClip: the same before
  // the area was taken out of it.
  void ApplyClip(const IRECT& clip, const IRECT& backendClip);
  void BeginHostGesture(IControl* control);
  void EndHostGesture();
  // The overlays close through these: the view is gone before any callback runs, so a
  // callback may open another overlay.
  void FinishPopupMenu(IPopupMenu* chosen, IPopupFunction func);
  void FinishTextEntry(bool commit);
  void FinishMessageBox(EMsgBoxResult result, IMsgBoxCompletionHandlerFunc completion);

  IGEditorDelegate* mDelegate = nullptr;
  IGraphicsPlatform* mPlatform = nullptr;
  std::unique_ptr<IDrawBackend> mBackend;
  IClockFunc mClock;
  double mEventTime = -1.0;
  std::vector<std::unique_ptr<IControl>> mControls;

  int mWidth, mHeight, mFPS;
  float mDrawScale = 1.f, mScreenScale = 1.f;
  int mMaxWidth = 0, mMaxHeight = 0;

  IRECTList mDirtyRegions; // areas to redraw that no control covers any more (moved, removed)
  IRECTList mUnionScratch; // IsDirty(IRECT&)'s areas, kept so that a frame allocates nothing
  IRECT mControlClip;   // the clip of the control being drawn
  IRECT mControlRect;   // its rectangle within the window: mControlClip before the frame's area
  IRECT mDrawClip;      // the clip last applied
  RecordingBackend* mRecorder = nullptr; // the back-end, when it is the recorder

  bool mEnableMouseOver = false;
  int mMouseOverIdx = -1;
  IControl* mCapturedControl = nullptr;
  // Parameters whose host gesture the press began: the release ends exactly these, even when
  // the control was rebound or removed in between.
  std::vector<int> mGestureParams;
  // Double-click detection: the last press.
  IControl* mLastPressControl = nullptr;
  double mLastPressTime = -1e9;
  float mLastPressX = 0.f, mLastPressY = 0.f;

  bool mSwallowRelease = false;     // the press went to an overlay
  bool mTextEntryDragging = false;  // the press began inside the text entry

  IKeyHandlerFunc mKeyHandlerFunc;
  IDisplayTickFunc mDisplayTickFunc;

  std::unique_ptr<PopupMenuView> mMenu;
  std::unique_ptr<TextEntryView> mTextEntry;
  std::unique_ptr<MessageBoxView> mMessageBox;
};

// Double clicks: a second press on the same control within this time and distance.
constexpr double kDblClickSeconds = 0.4;
constexpr float kDblClickDistance = 4.f;

} // namespace iplug::igraphics
