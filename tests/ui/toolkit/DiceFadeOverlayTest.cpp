// The dice button (roll, menu, pips), the fade box and the tool-size overlay.

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/FadeBox.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/ToolSizeOverlay.h"

using namespace iplug::igraphics;
using Nums = std::vector<double>;

namespace
{
// Reads each FillCircle record's fifth and sixth numbers as a pip centre, kept in drawing order,
// so the comparisons below also check the order in which the button draws its pips.
std::vector<std::pair<double, double>> pips(const RecordingBackend& rec)
{
    std::vector<std::pair<double, double>> out;
    for (const DrawRecord& r : rec.Find("FillCircle"))
        out.emplace_back(r.num.at(4), r.num.at(5));
    return out;
}
} // namespace

TEST(DiceButton, ClickRollsAndFiresWithModeThree)
{
    ControlHarness h;
    std::vector<int> modes, counts, faces;
    DiceButton* dice = nullptr;
    dice = h.attach(new DiceButton(IRECT(0, 0, 40, 40), [&](IControl*) {
        modes.push_back(dice->mode);
        counts.push_back(dice->rollCount);
        faces.push_back(dice->face);
    }));
    EXPECT_EQ(dice->styleName, "dice_");
    // IMouseMod(true) is a left press. The action runs inside the press and sees mode 3, a roll
    // count of 4 and face 2 before any update has run.
    h.g->OnMouseDown(20, 20, IMouseMod(true));
    EXPECT_EQ(modes, std::vector<int>{3});   // fired at once, before any animation frame
    EXPECT_EQ(counts, std::vector<int>{4});
    EXPECT_EQ(faces, std::vector<int>{2});
    // The first update clears the mode. The three updates that follow make four in all, and they
    // bring the roll count from 4 to 0.
    dice->update();
    EXPECT_EQ(dice->mode, 0);
    for (int i = 0; i < 3; ++i)
        dice->update();
    EXPECT_EQ(dice->rollCount, 0);

    // At rest: no jitter, the pips of its face on the grid (spacing 10 around the centre 20, 20).
    dice->face = 5;
    h.draw(*dice);
    const std::vector<std::pair<double, double>> six = {{10, 10}, {30, 10}, {10, 20}, {30, 20}, {10, 30}, {30, 30}};
    EXPECT_EQ(pips(*h.rec), six);
    EXPECT_FLOAT_EQ((float)h.rec->Find("FillCircle").at(0).num.at(6), 3.f);  // 0.15 x half
    // Once the roll count is 0, an update neither marks the button dirty nor changes the face, so
    // a resting die stays as it was set.
    dice->SetClean();
    dice->update();
    EXPECT_FALSE(dice->IsDirty());
    EXPECT_EQ(dice->face, 5);
}

// Face numbers start at 0, so face 0 shows one pip and face 4 shows five, while face 5 in the test
// above shows six. Each list is in drawing order.
TEST(DiceButton, PipTable)
{
    const std::vector<std::vector<std::pair<double, double>>> faces = {
        {{20, 20}},
        {{30, 10}, {10, 30}},
        {{30, 10}, {20, 20}, {10, 30}},
        {{10, 10}, {30, 10}, {10, 30}, {30, 30}},
        {{10, 10}, {30, 10}, {20, 20}, {10, 30}, {30, 30}},
    };
    for (int f = 0; f < (int)faces.size(); ++f)
    {
        ControlHarness h;
        auto* dice = h.attach(new DiceButton(IRECT(0, 0, 40, 40), nullptr));
        dice->face = f;
        h.draw(*dice);
        EXPECT_EQ(pips(*h.rec), faces[f]) << "face " << f;
    }
}

TEST(DiceButton, RollingJittersWithinItsCount)
{
    ControlHarness h;
    auto* dice = h.attach(new DiceButton(IRECT(0, 0, 40, 40), nullptr));
    // Face 0 draws a single pip, so the jitter shows on that one centre.
    dice->face = 0;
    dice->rollCount = 4;
    h.draw(*dice);
    const auto centre = pips(*h.rec).at(0);
    // Jitter up to rollCount x 0.15 x half = 12 on each axis.
    EXPECT_LE(std::abs(centre.first - 20), 12);
    EXPECT_LE(std::abs(centre.second - 20), 12);
}

TEST(DiceButton, MenuChoosesModeWithoutRolling)
{
    ControlHarness h;
    std::vector<int> modes;
    DiceButton* dice = nullptr;
    dice = h.attach(new DiceButton(IRECT(0, 0, 40, 40), [&](IControl*) { modes.push_back(dice->mode); }));
    // IMouseMod(false, true) is a right press. It opens the menu but fires no action.
    h.g->OnMouseDown(20, 20, IMouseMod(false, true));
    EXPECT_TRUE(modes.empty());
    EXPECT_TRUE(h.g->IsPopupMenuOpen());
    ASSERT_EQ(dice->menu.NItems(), 2);
    EXPECT_STREQ(dice->menu.GetItemText(0), "Random sounds");
    EXPECT_EQ(dice->menu.GetItem(0)->GetTag(), 1);
    EXPECT_STREQ(dice->menu.GetItemText(1), "Random sequence");
    EXPECT_EQ(dice->menu.GetItem(1)->GetTag(), 2);

    // The chosen index 1 carries tag 2. The selection fires the action with mode 2, leaves the
    // roll count at 0 and sets face 2.
    dice->menu.SetChosenItemIdx(1);
    dice->OnPopupMenuSelection(&dice->menu, 0);
    EXPECT_EQ(modes, std::vector<int>{2});
    EXPECT_EQ(dice->rollCount, 0);
    EXPECT_EQ(dice->face, 2);
    dice->OnPopupMenuSelection(nullptr, 0);  // dismissed: nothing
    EXPECT_EQ(modes.size(), 1u);
}

TEST(FadeBox, EdgesColoursAndBorders)
{
    // Edges is a bit mask: 1 is left, 3 is left and right, 12 is top and bottom, and 15 is all
    // four. A negative fade picks black at its magnitude as alpha, and a positive fade picks
    // white. A fade or a size of 0 draws no gradient.
    struct Row { float fade, fadeSize; int edges; int gradients; int alpha, level; };
    const Row rows[] = {
        {-20, 16, 12, 2, 20, 0},   // black edges at alpha 20
        {5, 16, 1, 1, 5, 255},     // white from the left
        {0, 16, 15, 0, 0, 0},      // no fade, borders still
        {5, 0, 15, 0, 0, 0},
    };
    for (const Row& r : rows)
    {
        ControlHarness h;
        h.value("top_fade", r.fade);
        h.value("top_fade_size", r.fadeSize);
        h.value("top_border", 0.7f);
        h.colour("top_bg", IColor(255, 1, 1, 1));
        h.colour("top_border", IColor(255, 2, 2, 2));
        auto* box = h.attach(new FadeBox(IRECT(0, 0, 100, 40), "top", r.edges));
        h.draw(*box);
        EXPECT_EQ(h.rec->Count("FillRect"), 1);
        std::vector<DrawRecord> fills;
        // Only fills whose first number, the pattern type, is 1 are kept, which are the gradient
        // fills. The solid fill is left out of the count.
        for (const DrawRecord& f : h.rec->Find("PathFill"))
            if (f.num.at(0) == 1)
                fills.push_back(f);
        ASSERT_EQ((int)fills.size(), r.gradients) << r.fade << " " << r.edges;
        for (const DrawRecord& f : fills)
        {
            EXPECT_EQ(Nums(f.num.begin() + 1, f.num.begin() + 5), (Nums{(double)r.alpha, (double)r.level, (double)r.level, (double)r.level}));
            EXPECT_EQ(f.num.at(6), 0);  // same colour at alpha 0
        }
        int lines = 0;
        // Each chosen edge gets one border line, even when there is no fade.
        for (int bit : {1, 2, 4, 8})
            lines += (r.edges & bit) != 0;
        EXPECT_EQ(h.rec->Count("DrawLine"), lines);
    }

    // Edges 12: top from y = 0.35 to 16, bottom from 39.65 to 24; lines 0.35 inside those edges.
    ControlHarness h;
    h.value("top_fade", 5);
    h.value("top_fade_size", 16);
    h.value("top_border", 0.7f);
    auto* box = h.attach(new FadeBox(IRECT(0, 0, 100, 40), "top", 12));
    h.draw(*box);
    const std::vector<DrawRecord> fills = h.rec->Find("PathFill");
    ASSERT_EQ(fills.size(), 2u);
    // The gradient starts half the border width inside the edge (0.7 / 2 = 0.35). Its far point,
    // 16, is the fade size counted from the edge itself and not from the line.
    EXPECT_EQ(Nums(fills[0].num.begin() + 11, fills[0].num.end() - 2), (Nums{0, 0.35f, 0, 16}));
    EXPECT_EQ(Nums(fills[1].num.begin() + 11, fills[1].num.end() - 2), (Nums{0, 40 - 0.35f, 0, 24}));
    const std::vector<DrawRecord> lines = h.rec->Find("DrawLine");
    // From the fifth number on, the record holds x1, y1, x2, y2 and then the thickness, which is
    // top_border.
    EXPECT_EQ(Nums(lines[0].num.begin() + 4, lines[0].num.end()), (Nums{0, 0.35f, 100, 0.35f, 0.7f}));
    EXPECT_EQ(Nums(lines[1].num.begin() + 4, lines[1].num.end()), (Nums{0, 40 - 0.35f, 100, 40 - 0.35f, 0.7f}));

    // Edges 3, the other two: left from x = 0.35 to 16, right from 99.65 to 84; lines along them.
    ControlHarness hs;
    hs.value("top_fade", 5);
    hs.value("top_fade_size", 16);
    hs.value("top_border", 0.7f);
    auto* sides = hs.attach(new FadeBox(IRECT(0, 0, 100, 40), "top", FadeBox::kLeft | FadeBox::kRight));
    hs.draw(*sides);
    const std::vector<DrawRecord> sideFills = hs.rec->Find("PathFill");
    ASSERT_EQ(sideFills.size(), 2u);
    EXPECT_EQ(Nums(sideFills[0].num.begin() + 11, sideFills[0].num.end() - 2), (Nums{0.35f, 0, 16, 0}));
    EXPECT_EQ(Nums(sideFills[1].num.begin() + 11, sideFills[1].num.end() - 2), (Nums{100 - 0.35f, 0, 84, 0}));
    const std::vector<DrawRecord> sideLines = hs.rec->Find("DrawLine");
    ASSERT_EQ(sideLines.size(), 2u);
    EXPECT_EQ(Nums(sideLines[0].num.begin() + 4, sideLines[0].num.end()), (Nums{0.35f, 0, 0.35f, 40, 0.7f}));
    EXPECT_EQ(Nums(sideLines[1].num.begin() + 4, sideLines[1].num.end()), (Nums{100 - 0.35f, 0, 100 - 0.35f, 40, 0.7f}));

    // Clicks reach the control underneath.
    int below = 0;
    ControlHarness hc;
    // The FadeBox is attached after the TabButton and covers it entirely. The press still fires
    // the TabButton's action, so the box takes no mouse input.
    hc.attach(new TabButton(IRECT(0, 0, 100, 40), "x", "mainFont", [&](IControl*) { ++below; }));
    hc.attach(new FadeBox(IRECT(0, 0, 100, 40), "top", 12));
    hc.g->OnMouseDown(50, 20, IMouseMod(true));
    EXPECT_EQ(below, 1);
}

TEST(ToolSizeOverlay, SetShowsHidesAndDrawsTwoRings)
{
    ControlHarness h;
    auto* overlay = h.attach(new ToolSizeOverlay(IRECT(0, 0, 792, 602)));
    // The overlay starts hidden and only appears once set is called with a positive radius.
    EXPECT_TRUE(overlay->IsHidden());
    h.colour("toolBrush_on", IColor(153, 255, 255, 255));
    overlay->set(100, 120, 30);
    EXPECT_FALSE(overlay->IsHidden());
    h.draw(*overlay);
    const std::vector<DrawRecord> rings = h.rec->Find("DrawCircle");
    ASSERT_EQ(rings.size(), 2u);
    // Two rings share the centre and radius. The first is drawn in black at alpha 100 and 7.5
    // wide, and under it in drawing order comes the second in the theme's toolBrush_on colour, 5
    // wide.
    EXPECT_EQ(rings[0].num, (Nums{100, 0, 0, 0, 100, 120, 30, 7.5}));
    EXPECT_EQ(rings[1].num, (Nums{153, 255, 255, 255, 100, 120, 30, 5}));
    // A radius of 0 hides the overlay again, and a hidden overlay does not take a hit even at its
    // centre.
    overlay->set(100, 120, 0);
    EXPECT_TRUE(overlay->IsHidden());
    EXPECT_FALSE(overlay->IsHit(100, 120));
}
