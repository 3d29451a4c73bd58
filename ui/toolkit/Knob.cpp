#include "ui/toolkit/Knob.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/StringUtils.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ControlClock.h"

using namespace iplug::igraphics;

namespace
{
float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
} // namespace

KnobWidget::KnobWidget(const IRECT& bounds, Param* p, Type t, const std::string& style, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action)), type(t)
{
    styleName = style;
    setParam(p);
    menu.SetFunction([this](IPopupMenu* chosen) { OnPopup(chosen); });
    switch (type)
    {
    case kRotary:
        showLabel = true;
        break;
    case kVerticalBar:
        showValue = true;
        break;
    case kValueBox:
        showValue = true;
        textHeight = (int)bounds.H();
        break;
    case kSlider:
        showLabel = true;
        break;
    case kValueOverLabel:
        showLabel = showValue = true;
        textHeight = (int)(bounds.H() / 2.f);
        break;
    case kLabelBeside:
        showLabel = showValue = true;
        break;
    case kLabelBesidePlain:
        showLabel = showValue = true;
        valueAlign = (int)EAlign::Far;
        labelAlign = (int)EAlign::Near;
        break;
    }
    hideCursorOnDrag = type != kSlider;
}

bool KnobWidget::isToggle(const Param* p)
{
    return p && p->mapType == Param::kInteger && p->min == 0.f && p->max == 1.f;
}

float KnobWidget::position() const
{
    return param->convertValToUnit(relaxedLoad(param->value));
}

float KnobWidget::shownPositionOf() const
{
    return clamp01(param->convertValToUnit(param->getShown()));
}

void KnobWidget::setParam(Param* p)
{
    if (param && dragging && hostLink(param) >= 0)
    {
        // Note follow may rebind in mid-drag. The release goes through the graphics context so
        // that it ends the capture and closes the host gesture on the old parameter; it is no click.
        forcedRelease = true;
        IGraphics* ui = GetUI();
        if (ui && ui->GetCapturedControl() == this)
            ui->OnMouseUp(std::vector<IMouseInfo>{IMouseInfo{}});
        // Not attached or not holding the mouse (a drag driven from code): end the drag here.
        if (dragging)
            endDrag();
        forcedRelease = false;
    }
    param = p;
    if (hostLink(p) >= 0)
    {
        SetParamIdx(hostLink(p), 0);
        SetValue(clamp01(p->convertValToUnit(p->getEffective())), 0);
    }
    else
    {
        // Left linked, the framework would report this Param's moves to the old host parameter.
        SetParamIdx(kNoParameter, 0);
    }
    SetDirty(false);
}

std::string KnobWidget::getHelpId()
{
    if (!helpId.empty())
        return helpId;
    return param && param->name ? std::string(param->name) : std::string();
}

std::string KnobWidget::getLabel() const
{
    if (fixedLabel)
        return label;
    return param && param->name ? std::string(param->name) : std::string();
}

void KnobWidget::didAutomate()
{
    // Only opening the window is drawn: a host that sends an automated value every block, even an
    // unchanged one, keeps the window open without a redraw per block.
    const bool opening = automationTime < 0.0;
    automationTime = controlSecond(*this);
    if (opening)
        SetDirty(false);
}

void KnobWidget::SetDirty(bool triggerAction, int valIdx)
{
    if (triggerAction && param)
    {
        const float u = clamp01(position());
        SetValue(u, 0);
        if (hostLink(param) >= 0)
            if (IGEditorDelegate* delegate = GetDelegate())
                delegate->SendParameterValueFromUI(hostLink(param), u);
    }
    Widget::SetDirty(triggerAction, valIdx);
}

bool KnobWidget::IsHit(float x, float y) const
{
    const IRECT& r = GetRECT();
    return enabled && r.R > r.L && x >= r.L && x < r.R && y >= r.T && y < r.B;
}

void KnobWidget::OnMouseOver(float, float, const IMouseMod&)
{
    SetMouseIsOver(true);
    SetDirty(false);
}

void KnobWidget::OnMouseOut()
{
    SetMouseIsOver(false);
    SetDirty(false);
}

void KnobWidget::OnMouseDown(float, float, const IMouseMod&)
{
    // The editor binds before the first frame; until then a press has nothing to act on.
    if (!param)
        return;
    const double now = controlSecond(*this);
    dragDistance = 0.f;
    pressTime = now;
    textEntryDue = -1.0;
    SetValue(clamp01(position()), 0);
    // A quick second press on a toggle toggles again rather than resetting. Decided at every
    // press, since a rebind may bring a Param that is no toggle (whose double click resets).
    SetMouseDblAsSingleClick(isToggle(param));
    if (isToggle(param))
        param->toggle();
    else
    {
        dragging = true;
        lastMoveTime = now;
        if (hideCursorOnDrag)
            if (IGraphics* ui = GetUI())
                ui->HideMouseCursor(true, true);
    }
    SetDirty(true);
}

void KnobWidget::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&)
{
    dragDistance += std::fabs(dX) + std::fabs(dY);
    if (!param || isToggle(param) || !dragging)
        return;
    const float amount = type == kSlider ? dX : 0.5f * dX - dY;
    if (amount == 0.f)
        return;
    moveKnob(amount);
}

void KnobWidget::moveKnob(float amount)
{
    if (!param || isToggle(param))
        return;
    automationTime = -1.0;
    const float u0 = position();

    float step;
    if (type == kSlider)
        step = amount / sliderLength;
    else
    {
        // Slow movements are scaled down for fine control; fast ones approach dragRange per range.
        const double now = controlSecond(*this);
        const double dt = std::max(now - lastMoveTime, 0.01);
        const float speed = (float)(std::fabs(amount) / dt);
        lastMoveTime = now;
        step = (amount / dragRange) * speed / (speed + kSpeedHalf);
    }

    const float target = u0 + step;
    float p = clamp01(residual + target);
    for (int i = 0; i < param->numSnaps && i < Param::kMaxSnaps; ++i)
    {
        const float q = param->convertValToUnit(param->snaps[i]);
        if (std::fabs(p - q) < std::fabs(p - u0))
            p = q;
        else if (std::fabs(u0 - q) < 0.0001f)
        {
            // Held on the snap point until the carried movement is large enough to break free.
            p = q;
            if (std::fabs(residual) >= 0.05f)
            {
                residual = std::copysign(0.001f, residual);
                p = clamp01(target + residual);
            }
        }
    }
    param->setFromUnit(p);
    const float u1 = position();
    // What the value did not follow (integer steps, a held snap) carries into the next steps and
    // decays; nothing accumulates beyond the ends of the range.
    residual = 0.99f * residual + (clamp01(target) - u1);
    if (u1 != u0)
    {
        if (hostLink(param) >= 0)
            SetValue(clamp01(u1), 0);
        SetDirty(true);
    }
}

void KnobWidget::endDrag()
{
    dragging = false;
    if (hideCursorOnDrag)
        if (IGraphics* ui = GetUI())
            ui->HideMouseCursor(false, true);
}

void KnobWidget::OnMouseUp(float, float, const IMouseMod&)
{
    if (!dragging)
        return;
    endDrag();
    const double now = controlSecond(*this);
    const bool click = !forcedRelease && dragDistance < kClickTravel && now - pressTime < kClickTime &&
                       now - textEntryClosedTime > kTextEntryGuard;
    if (click && param)
    {
        if (param->descList && param->numDescs > 0 && enumPopup)
            openValueMenu();
        else
            textEntryDue = now + kTextEntryDelay;  // a double click may still cancel it
    }
    SetDirty(true);
}

void KnobWidget::OnMouseDblClick(float, float, const IMouseMod&)
{
    if (!param)
        return;
    pressTime = -1.0;
    textEntryDue = -1.0;
    if (IGraphics* ui = GetUI())
        ui->RemoveTextEntryControl();
    param->setVal(param->defaultValue);
    if (hostLink(param) >= 0)
        SetValue(clamp01(position()), 0);
    SetDirty(true);
}

void KnobWidget::buildValueMenu(IPopupMenu& m, const Param& p)
{
    m.Clear();
    m.SetChosenItemIdx(-1);
    std::string group;
    IPopupMenu* sub = nullptr;
    for (int i = 0; i < p.numDescs; ++i)
    {
        const char* text = p.descList[i] ? p.descList[i] : "";
        const int tag = (int)((float)i + p.min);
        if (!std::strchr(text, '|'))
        {
            m.AddItem(new IPopupMenu::Item(text, IPopupMenu::Item::kNoFlags, tag));
            continue;
        }
        const std::vector<std::string> pieces = splitString(std::string(text), std::string("|"));
        if (pieces[0] != group)
        {
            group = pieces[0];
            sub = new IPopupMenu("");
            sub->SetFunction(m.GetFunction());
            m.AddItem(new IPopupMenu::Item(group.c_str(), sub, -2));
        }
        // An empty group before any other group has no sub-menu to go into.
        if (!sub)
            continue;
        sub->AddItem(new IPopupMenu::Item(pieces[1].c_str(), IPopupMenu::Item::kNoFlags, tag));
    }
}

void KnobWidget::openValueMenu()
{
    buildValueMenu(menu, *param);
    if (IGraphics* ui = GetUI())
        ui->CreatePopupMenu(*this, menu, GetRECT(), 0);
}

void KnobWidget::OnPopup(IPopupMenu* chosen)
{
    if (!chosen || !param)
        return;
    const IPopupMenu::Item* item = chosen->GetChosenItem();
    if (!item)
        return;
    param->setVal((float)item->GetTag());
    SetDirty(true);
}

void KnobWidget::openTextEntry()
{
    if (!param || isToggle(param))
        return;
    IGraphics* ui = GetUI();
    if (!ui)
        return;
    char text[100] = {};
    param->getDesc(text, (int)sizeof(text));
    text[sizeof(text) - 1] = 0;
    const IText style(textSize, DEFAULT_TEXT_FGCOLOR, valueFont.c_str(), EAlign::Near);
    const IRECT& where = valueBox.W() > 10.f ? valueBox : GetRECT();
    ui->CreateTextEntry(*this, style, where, text, -1);
}

std::optional<float> KnobWidget::parseTyped(const char* text, const Param& p)
{
    if (!text)
        return std::nullopt;
    const char* first = text;
    while (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r' || *first == '\f' || *first == '\v')
        ++first;
    const char* last = first + std::strlen(first);
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-'))
    {
        negative = *first == '-';
        ++first;
    }
    // One sign only: from_chars would take a second '-' ("--5" is no number).
    if (first == last || !((*first >= '0' && *first <= '9') || *first == '.'))
        return std::nullopt;
    // from_chars reads the same everywhere, whatever locale the host has set.
    float v = 0.f;
    const auto [end, error] = std::from_chars(first, last, v);
    (void)end;
    // "nan" and "inf" parse as floats, but must never reach the engine.
    if (error != std::errc() || !std::isfinite(v))
        return std::nullopt;
    if (negative)
        v = -v;
    if (p.parse)
        v = p.parse(v);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

void KnobWidget::OnTextEntryCompletion(const char* text, int)
{
    if (!param)
        return;
    const std::optional<float> v = parseTyped(text, *param);
    if (!v)
        return;
    // A typed value is a whole gesture for the host: begin and end around the one edit, so that
    // hosts that record automation only inside a gesture record it. The link is taken before the
    // action runs, since the action may rebind the knob.
    const int link = hostLink(param);
    IGEditorDelegate* delegate = link >= 0 ? GetDelegate() : nullptr;
    if (delegate)
        delegate->BeginInformHostOfParamChangeFromUI(link);
    param->setVal(*v);
    SetValue(clamp01(position()), 0);
    SetDirty(true);
    if (delegate)
        delegate->EndInformHostOfParamChangeFromUI(link);
    textEntryClosedTime = controlSecond(*this);
}

void KnobWidget::update()
{
    const double now = controlSecond(*this);
    if (automationTime >= 0.0 && now - automationTime > kAutomationWindow)
    {
        automationTime = -1.0;
        SetDirty(false);
    }
    if (textEntryDue > 0.0 && now > textEntryDue)
    {
        openTextEntry();
        textEntryDue = -1.0;
        return;
    }
    // A disabled knob draws nothing, so nothing of it can need redrawing.
    if (!param || !enabled)
        return;
    const float u = clamp01(position());
    const bool m = param->isShownModulated();
    const float d = shownPositionOf();
    if (std::fabs(u - drawnValue) > 0.001f || std::fabs(d - shownPosition) > 0.001f || m != shownModulated)
    {
        shownPosition = d;
        shownModulated = m;
        SetDirty(false);
    }
    else if (!IsHidden())
        lastFrameTime = now;
    if (!fixedLabel)
    {
        // Compared as a C string, so an unchanged name costs no copy each frame.
        const char* name = param->name ? param->name : "";
        if (label != name)
        {
            label = name;
            SetDirty(false);
        }
    }
}
