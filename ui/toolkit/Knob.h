#pragma once
// KnobWidget: the one control through which the editor shows and edits a Param. Rotary knobs,
// vertical level bars, value boxes, horizontal sliders and label-and-value rows are the same
// class with a different Type. The knob reads and writes its Param directly (the Param's
// listener, the plug-in, hears every change) and reports user changes to the host parameter that
// stands for the Param (its host link, Param::hostMark once the engine has built its host list).
//
// Gestures: a speed-scaled drag with sticky snap points and a decaying residual, 0/1 toggles on a
// press, a click that opens the value-name popup or, 0.3 s later, text entry (a double click in
// that time resets to the default instead). A knob without a Param ignores every gesture.
//
// UI thread only. Times are getSecond values.

#include <optional>
#include <string>

#include "foundation/Param.h"
#include "platform/graphics/IPopupMenu.h"
#include "ui/toolkit/Widget.h"

class KnobWidget : public Widget
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using IPopupMenu = iplug::igraphics::IPopupMenu;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IActionFunction = iplug::igraphics::IActionFunction;
    using IGraphics = iplug::igraphics::IGraphics;

    // Look and drag direction; see Draw.
    enum Type : int
    {
        kRotary = 1,         // rotary knob over a label row (when tall enough); value replaces the label while dragging
        kVerticalBar = 2,    // bar filling the rectangle from the bottom; value while hovered or dragged
        kValueBox = 3,       // value box filling the rectangle
        kSlider = 4,         // horizontal slider with a label row; drags right only
        kValueOverLabel = 5, // value box with a horizontal bar over a label row
        kLabelBeside = 6,    // label left, value box with a bar right
        kLabelBesidePlain = 7 // as 6 without the bar, label left-aligned, value right-aligned
    };

    // Gesture constants.
    static constexpr float kClickTravel = 10.f;       // pixels of travel below which a release is a click
    static constexpr double kClickTime = 0.2;         // seconds from press to release of a click
    static constexpr double kTextEntryDelay = 0.3;    // a double click within this cancels text entry
    static constexpr double kTextEntryGuard = 0.5;    // a release this soon after typing is no click
    static constexpr double kAutomationWindow = 0.5;  // seconds a host automation mark lasts
    static constexpr float kSpeedHalf = 50.f;         // drag speed (pixels/s) at which a step counts half

    Type type;
    float drawnValue = -1.f;
    float shownPosition = -1.f;
    float drawSpeed = 5.f;
    bool shownModulated = false;
    std::string trackColourKey;
    std::string labelFont = "mainFont";
    std::string valueFont = "mainFont";
    int paramOffset = 0;
    int textHeight = -1;
    float textSize = 14.f;
    float valueBoxHeight = -1.f;
    float valueRightInset = 0.f;
    bool showLabel = false;
    bool showValue = false;
    bool showTrack = true;
    bool hideCursorOnDrag = true;
    float dragRange = 70.f;
    float textInset = 6.f;
    float barAlpha = 1.f;
    int valueAlign = (int)iplug::igraphics::EAlign::Center;
    int labelAlign = (int)iplug::igraphics::EAlign::Center;
    bool enumPopup = true;
    bool centredDisplay = true;
    bool enabled = true;
    float residual = 0.f;
    float sliderLength = 200.f;
    float dragDistance = 0.f;
    bool dragging = false;
    double automationTime = -1.0;
    double lastFrameTime = -100.0;
    double lastMoveTime = 0.0;
    double pressTime = 0.0;
    double textEntryDue = -1.0;
    double textEntryClosedTime = -1.0;
    IRECT valueBox;
    IPopupMenu menu;
    std::string label;
    bool fixedLabel = false;
    Param* param = nullptr;

    KnobWidget(const IRECT& bounds, Param* param, Type type, const std::string& style, IActionFunction action);
    ~KnobWidget() override = default;

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnResize() override {}
    void OnInit() override {}
    void OnTextEntryCompletion(const char* text, int valIdx) override;
    void Draw(IGraphics& g) override;
    bool IsHit(float x, float y) const override;
    void SetDirty(bool triggerAction = true, int valIdx = iplug::igraphics::kNoValIdx) override;

    void update() override;
    std::string getHelpId() override;

    // Binds p (may be null). A drag on a host-linked Param is first released through the
    // graphics context, so that the host gesture on the old parameter is closed.
    void setParam(Param* p);
    std::string getLabel() const;
    // The host automated this knob's parameter: marks it for half a second from now, redrawn only
    // when the mark begins.
    void didAutomate();
    // One drag step of amount pixels (already direction-weighted).
    void moveKnob(float amount);
    void openTextEntry();
    void OnPopup(IPopupMenu* chosen);

    // The host link of a Param: the index of its host parameter, -1 when it has none.
    static int hostLink(const Param* p) { return p ? p->hostMark : -1; }
    // Integer map type with range exactly 0..1: toggled by a press, never dragged.
    static bool isToggle(const Param* p);
    // The number a typed text stands for, through the Param's parse mapping when it has one;
    // nothing for text that does not begin with a finite float or maps to a non-finite value.
    static std::optional<float> parseTyped(const char* text, const Param& p);
    // Fills menu with the value names of p: plain names as items, "group|item" names in
    // sub-menus (a new sub-menu whenever the group changes). Tags are min + index.
    static void buildValueMenu(IPopupMenu& menu, const Param& p);

private:
    float position() const;         // position of the Param's base value
    float shownPositionOf() const;  // position of the shown (modulated) value, clamped
    void openValueMenu();
    void endDrag();

    bool forcedRelease = false;     // the release in progress comes from setParam, not the user
};
