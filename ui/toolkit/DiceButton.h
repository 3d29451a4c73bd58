#pragma once
// The dice of the header: a left click rolls (four frames of random faces with shrinking jitter,
// driven by update) and fires the action with mode 3 (sounds and sequence); a right click opens a
// menu of "Random sounds" (mode 1) and "Random sequence" (mode 2), which fires the action without
// rolling. `mode` is meaningful only while the action runs; update sets it back to 0.
// Theme keys: "dice_bg", "dice_border" (colour and width), "dice_corner", "dice_dots". UI thread.

#include "platform/graphics/IPopupMenu.h"
#include "ui/toolkit/Widget.h"

class DiceButton : public Widget
{
public:
    static constexpr int kRollFrames = 4;

    DiceButton(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action);

    int face = 2;       // 0..5: one to six pips
    int rollCount = 0;  // frames of rolling still to come
    int mode = 0;       // 1 sounds, 2 sequence, 3 both; 0 between events
    iplug::igraphics::IPopupMenu menu;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* chosen, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    void update() override;
};
