/*
 * Draws a die whose face comes from a pip table, and tracks clicks, menu choices and rolling in
 * face, rollCount and mode. A left click starts kRollFrames frames of rolling. Each update while
 * frames remain picks a random face and redraws, and the shaking offset in Draw shrinks with the
 * frames left. A right click instead fills and opens a two-item menu, and the chosen item's tag
 * becomes mode.
 */
#include "ui/toolkit/DiceButton.h"

#include <algorithm>
#include <cstdlib>

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

namespace
{
// Pips of each face on a 3 x 3 grid numbered 0..8 row by row from the top left; -1 ends a row.
constexpr int kPips[6][7] = {
    {4, -1},
    {2, 6, -1},
    {2, 4, 6, -1},
    {0, 2, 6, 8, -1},
    {0, 2, 4, 6, 8, -1},
    {0, 2, 3, 5, 6, 8, -1},
};

// Uniform in (-1, 1].
float jitter()
{
    // Divides by 2^31, so a rand() of 0 gives exactly 1 and values approaching 2^31 give results
    // approaching -1.
    return 1.f - 2.f * (float)std::rand() / 2147483648.f;
}
} // namespace

DiceButton::DiceButton(const IRECT& bounds, IActionFunction action) : Widget(bounds, kNoParameter, std::move(action))
{
    styleName = "dice_";
}

void DiceButton::OnMouseDown(float x, float y, const IMouseMod& mod)
{
    if (!mod.R)
    {
        rollCount = kRollFrames;
        mode = 3;
        SetDirty(true);
        return;
    }
    menu.Clear();
    menu.AddItem("Random sounds")->SetTag(1);
    menu.AddItem("Random sequence")->SetTag(2);
    if (IGraphics* g = GetUI())
        g->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1, y + 1));
}

void DiceButton::OnPopupMenuSelection(IPopupMenu* chosen, int)
{
    // Dismissing the menu does nothing.
    if (!chosen || !chosen->GetChosenItem())
        return;
    mode = chosen->GetChosenItem()->GetTag();
    SetDirty(true);
}

void DiceButton::update()
{
    if (rollCount > 0)
    {
        --rollCount;
        face = std::rand() % 6;
        SetDirty(false);
    }
    mode = 0;
}

void DiceButton::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    const float corner = style.getValueOrDefault(styleName + "corner", 0.f);
    const float border = style.getValueOrDefault(styleName + "border", 0.f);
    g.FillRoundRect(style.getColour(styleName + "bg"), mRECT, corner);
    if (border > 0)
        g.DrawRoundRect(style.getColour(styleName + "border"), mRECT.GetPadded(-border / 2), corner, nullptr, border);

    const float half = mRECT.W() / 2;
    const float spacing = half / 2;
    const float radius = 0.15f * half;
    float cx = mRECT.L + half, cy = mRECT.T + half;
    // The shake radius scales with the frames left. With a 40-wide button, half is 20, so 4 frames
    // shake up to 12 pixels, 1 frame up to 3, and 0 frames not at all.
    const float j = (float)rollCount * 0.15f * half;
    if (j != 0)
    {
        cx += jitter() * j;
        cy += jitter() * j;
    }
    const IColor dots = style.getColour(styleName + "dots");
    for (const int* k = kPips[std::clamp(face, 0, 5)]; *k >= 0; ++k)
        g.FillCircle(dots, cx + (float)(*k % 3 - 1) * spacing, cy + (float)(*k / 3 - 1) * spacing, radius);
}
