/*
 * Base behaviour for UI controls. Each control keeps one or more (parameter index, value) slots in
 * mVals, and their accessors ignore out-of-range slots or default them. SetDirty marks the control
 * for redraw; when asked, it also sends the linked parameter values to the editor delegate and
 * runs the action function. Visibility and bounds changes mark the affected area dirty through the
 * attached IGraphics. IContainerBase passes hiding and disabling to its children before itself.
 */
#include "platform/graphics/IControl.h"

#include "platform/graphics/IGraphics.h"

#include <algorithm>

namespace iplug::igraphics
{

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
  : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(actionFunc))
{
  mVals[0].idx = paramIdx;
}

IControl::IControl(const IRECT& bounds, IActionFunction actionFunc) : IControl(bounds, kNoParameter, std::move(actionFunc)) {}

void IControl::OnMouseDblClick(float, float, const IMouseMod&) { SetDirty(true); }

void IControl::OnMouseOver(float, float, const IMouseMod&)
{
  if (!mMouseIsOver)
  {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut()
{
  if (mMouseIsOver)
  {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

void IControl::OnDropMultiple(const std::vector<const char*>& paths)
{
  if (!paths.empty())
    OnDrop(paths.front());
}

void IControl::SetParamIdx(int paramIdx, int valIdx)
{
  if (valIdx >= 0 && valIdx < NVals())
    mVals[valIdx].idx = paramIdx;
}

void IControl::SetValue(double value, int valIdx)
{
  if (valIdx >= 0 && valIdx < NVals())
    mVals[valIdx].value = value;
}

// Never fewer than one slot, so mVals[0] stays valid; new slots take ParamTuple's defaults.
void IControl::SetNVals(int n) { mVals.resize(std::max(1, n)); }

int IControl::GetParamIdx(int valIdx) const
{
  return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].idx : kNoParameter;
}

bool IControl::LinkedToParam(int paramIdx) const
{
  return std::any_of(mVals.begin(), mVals.end(), [paramIdx](const ParamTuple& t) { return t.idx == paramIdx; });
}

double IControl::GetValue(int valIdx) const
{
  return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].value : 0.;
}

void IControl::Hide(bool hide)
{
  if (mHide != hide && mGraphics)
    mGraphics->MarkDirty(mRECT); // hidden controls are not redrawn, so their area is
  mHide = hide;
  // A hidden control cannot stay hovered, so a later OnMouseOver sets the flag again and redraws.
  if (hide)
    mMouseIsOver = false;
  SetDirty(false);
}

void IControl::SetDisabled(bool disable)
{
  mDisabled = disable;
  SetDirty(false);
}

void IControl::SetDirty(bool triggerAction, int valIdx)
{
  mDirty = true;
  if (!triggerAction)
    return;
  if (IGEditorDelegate* delegate = GetDelegate())
  {
    // Only slots linked to a parameter (idx above kNoParameter) are sent: every such slot for
    // kNoValIdx, otherwise only valIdx.
    for (int i = 0; i < NVals(); ++i)
      if ((valIdx == kNoValIdx || valIdx == i) && mVals[i].idx > kNoParameter)
        delegate->SendParameterValueFromUI(mVals[i].idx, mVals[i].value);
  }
  if (mActionFunc)
    mActionFunc(this);
}

void IControl::SetRECT(const IRECT& bounds)
{
  if (mGraphics)
    mGraphics->MarkDirty(mRECT); // the old area shows what was under the control
  mRECT = bounds;
  // Hover is cleared because the pointer may no longer lie inside the new bounds; OnResize runs
  // before the redraw mark.
  mMouseIsOver = false;
  OnResize();
  SetDirty(false);
}

void IControl::SetTargetAndDrawRECTs(const IRECT& bounds)
{
  // Both areas end up equal to bounds.
  mTargetRECT = bounds;
  SetRECT(bounds);
}

IGEditorDelegate* IControl::GetDelegate() const { return mGraphics ? mGraphics->GetDelegate() : nullptr; }

IControl* IContainerBase::AddChildControl(IControl* child, int tag, const char* group)
{
  // The parent is set before attaching; without an IGraphics the child is only added to the list.
  child->SetParent(this);
  if (IGraphics* g = GetUI())
    g->AttachControl(child, tag, group);
  mChildren.push_back(child);
  return child;
}

void IContainerBase::RemoveChildControl(IControl* child)
{
  // remove shifts the kept children forward and returns where the removed ones begin. The parent
  // is cleared only when child was listed and still points here, and erase then drops every
  // occurrence.
  const auto kept = std::remove(mChildren.begin(), mChildren.end(), child);
  if (kept != mChildren.end() && child->GetParent() == this)
    child->SetParent(nullptr);
  mChildren.erase(kept, mChildren.end());
}

void IContainerBase::Hide(bool hide)
{
  // Children change first; the container's own Hide then marks its area dirty.
  for (IControl* c : mChildren)
    c->Hide(hide);
  IControl::Hide(hide);
}

void IContainerBase::SetDisabled(bool disable)
{
  for (IControl* c : mChildren)
    c->SetDisabled(disable);
  IControl::SetDisabled(disable);
}

} // namespace iplug::igraphics
