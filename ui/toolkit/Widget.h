#pragma once
// The base of every own control of the editor: a style prefix from which the control forms its
// theme keys (prefix + "_bg", "_text", ...), a help id for the editor's help box, a handler for
// files dropped on the control, and the per-frame hook `update` that the editor's display tick
// calls on every visible Widget. UI thread only.

#include <functional>
#include <string>

#include "platform/graphics/IControl.h"
#include "ui/toolkit/StyleOwner.h"

class Widget : public iplug::igraphics::IControl
{
public:
    using DropHandler = std::function<void(Widget* control, const std::string& path)>;

    // Subclasses build the framework control from their rectangle, no parameter and their action.
    using IControl::IControl;

    DropHandler dropHandler;  // set by the editor; empty: the control takes no drops
    std::string styleName;    // prefix of the control's theme keys
    std::string helpId;       // key into the help texts

    // A control with a dropHandler takes drops. The handler gets one path a drop: of several
    // dropped files only the first arrives here (the framework's OnDropMultiple), unless a
    // subclass overrides OnDropMultiple to see them all.
    bool TakesDrops() const override { return static_cast<bool>(dropHandler); }
    void OnDrop(const char* path) override;
    void SetDirty(bool triggerAction = true, int valIdx = iplug::igraphics::kNoValIdx) override;

    // Once per display frame while visible; animations and polling redraw only on change.
    virtual void update() {}
    virtual std::string getHelpId() { return helpId; }

protected:
    // The theme tables behind the control's graphics context (empty tables when there are none).
    static const StyleData& theme(iplug::igraphics::IGraphics& g) { return StyleOwner::getStyleOrEmpty(g); }
};
