#pragma once

#include "platform/graphics/IGraphicsStructs.h"

#include <string>
#include <vector>

namespace iplug::igraphics
{

class IGraphics;
class IGEditorDelegate;

// The base of every control. A control has a drawing rectangle (mRECT: where it draws and what
// is redrawn) and a hit rectangle (mTargetRECT: where the mouse reaches it), one or more values
// each optionally linked to a host parameter, an action function, a tag, hidden and disabled
// states and a mouse-over flag. IGraphics owns attached controls and deletes them.
// UI thread only.
class IControl
{
public:
  IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
  IControl(const IRECT& bounds, IActionFunction actionFunc);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // ---- events (coordinates in editor points) ----
  virtual void OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseDrag(float /*x*/, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {}
  // Default: fires the action (SetDirty with the action).
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  virtual void OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float /*d*/) {}
  // Return true when the key was used; unused keys go on to the key handler and the host.
  virtual bool OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  virtual bool OnKeyUp(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  // Default: sets the mouse-over flag and redraws when it changes.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  // Default: clears the mouse-over flag and redraws when it changes.
  virtual void OnMouseOut();
  // Whether files dropped on the control are taken: only then is a drop over it accepted, and the
  // drag source told so while it hovers there. Controls that take files say so.
  virtual bool TakesDrops() const { return false; }
  virtual void OnDrop(const char* /*path*/) {}
  // Default: hands the first path to OnDrop.
  virtual void OnDropMultiple(const std::vector<const char*>& paths);
  // The draw scale or screen scale changed.
  virtual void OnRescale() {}
  // The drawing rectangle changed.
  virtual void OnResize() {}
  virtual void OnInit() {}
  // Called once, right after the control was attached to a graphics context.
  virtual void OnAttached() {}
  // The menu opened for this control by CreatePopupMenu closed: the menu on which an item was
  // chosen, or null when it was dismissed. Runs after the menu's function.
  virtual void OnPopupMenuSelection(IPopupMenu* /*menu*/, int /*valIdx*/) {}
  // Text entry opened for this control was committed with this text.
  virtual void OnTextEntryCompletion(const char* /*str*/, int /*valIdx*/) {}

  virtual void Draw(IGraphics& g) = 0;
  // A rectangle inside which Draw covers every pixel with an opaque colour (empty: none). An area
  // to redraw that lies inside it needs nothing drawn under this control.
  virtual IRECT OpaqueArea(IGraphics& /*g*/) const { return IRECT(); }

  // ---- values and parameters ----
  virtual void SetParamIdx(int paramIdx, int valIdx = 0);
  virtual void SetValue(double value, int valIdx = 0);
  virtual void Hide(bool hide);
  virtual void SetDisabled(bool disable);
  virtual void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  // Default: the hit rectangle contains the point.
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }
  // Marks the control for redrawing. With triggerAction, first reports the value(s) of a
  // host-linked control to the host (valIdx, or every value for kNoValIdx), then calls the
  // action function.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  virtual void SetClean() { mDirty = false; }
  virtual bool IsDirty() const { return mDirty; }

  int GetParamIdx(int valIdx = 0) const;
  bool LinkedToParam(int paramIdx) const; // any value linked to it
  double GetValue(int valIdx = 0) const;
  int NVals() const { return static_cast<int>(mVals.size()); }
  // Number of values: each starts at 0 and unlinked.
  void SetNVals(int n);

  // ---- geometry ----
  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  // A new drawing rectangle: the old and new areas are redrawn, the mouse-over flag is cleared
  // and OnResize runs. The hit rectangle stays.
  void SetRECT(const IRECT& bounds);
  void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
  void SetTargetAndDrawRECTs(const IRECT& bounds);

  // ---- state ----
  bool IsHidden() const { return mHide; }
  bool IsDisabled() const { return mDisabled; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  void SetMouseIsOver(bool over) { mMouseIsOver = over; }
  // When set, the second press of a double click arrives as OnMouseDown.
  void SetMouseDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }

  int GetTag() const { return mTag; }
  void SetTag(int tag) { mTag = tag; }
  const std::string& GetGroup() const { return mGroup; }
  void SetGroup(const char* group) { mGroup = group ? group : ""; }

  void SetActionFunction(IActionFunction func) { mActionFunc = std::move(func); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }

  IControl* GetParent() const { return mParent; }
  void SetParent(IControl* parent) { mParent = parent; }

  // Null until attached.
  IGraphics* GetUI() const { return mGraphics; }
  void SetGraphics(IGraphics* g) { mGraphics = g; }
  IGEditorDelegate* GetDelegate() const;

protected:
  IRECT mRECT;
  IRECT mTargetRECT;
  bool mMouseIsOver = false;
  IActionFunction mActionFunc;

private:
  struct ParamTuple
  {
    int idx = kNoParameter;
    double value = 0.;
  };

  IGraphics* mGraphics = nullptr;
  IControl* mParent = nullptr;
  std::vector<ParamTuple> mVals{ParamTuple{}};
  std::string mGroup;
  int mTag = kNoTag;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mDblAsSingleClick = false;
};

// A control that groups other controls. Children are attached to the graphics context like any
// control (which owns and draws them); the container only lists them, hides and disables them
// with itself, and never deletes them.
class IContainerBase : public IControl
{
public:
  using IControl::IControl;

  // Makes this the child's parent, attaches it to the graphics context (tag, group) and appends
  // it to the children. Returns the child. Needs this container to be attached.
  IControl* AddChildControl(IControl* child, int tag = kNoTag, const char* group = "");
  // Forgets the child (it stays attached).
  void RemoveChildControl(IControl* child);
  int NChildren() const { return static_cast<int>(mChildren.size()); }
  IControl* GetChild(int i) const { return mChildren[i]; }
  const std::vector<IControl*>& GetChildren() const { return mChildren; }
  template <typename F>
  void ForAllChildrenFunc(F&& func)
  {
    for (IControl* c : mChildren)
      func(c);
  }

  void Hide(bool hide) override;
  void SetDisabled(bool disable) override;
  void Draw(IGraphics&) override {}

private:
  std::vector<IControl*> mChildren;
};

} // namespace iplug::igraphics
