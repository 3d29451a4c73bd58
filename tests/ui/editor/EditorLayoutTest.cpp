// The layout's rectangles at scale 1, with the rounding rules of each row of controls.
#include "ui/editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace EditorLayout {
// gtest finds this PrintTo through the Rect's namespace, so a failed EXPECT_EQ prints the
// rectangle as (L, T, R, B) instead of raw bytes.
void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.L << ", " << r.T << ", " << r.R << ", " << r.B << ")";
}
} // namespace EditorLayout

namespace {

using EditorLayout::Rect;
namespace L = EditorLayout;

TEST(EditorLayout, ViewTabsFollowMeasuredWidths)
{
    // Widths round to the nearest integer; tabs are the width plus 16 wide and 12 apart.
    auto tabs = L::viewTabs({60.4f, 91.5f, 99.2f, 30.f});
    // 60.4 rounds to 60 and the tab is 16 wider, giving 76: 172 to 248. 91.5 rounds up to 92, so
    // the second tab is 108 wide, starting 12 after 248.
    EXPECT_EQ(tabs[0], (Rect{172, 2, 248, 38}));
    EXPECT_EQ(tabs[1], (Rect{260, 2, 368, 38}));   // 200 + 60
    EXPECT_EQ(tabs[2], (Rect{380, 2, 495, 38}));   // 228 + 60 + 92
    EXPECT_EQ(tabs[3], (Rect{507, 2, 553, 38}));   // 256 + 60 + 92 + 99
}

TEST(EditorLayout, HeaderTrackColumnAndBottomBar)
{
    struct Row { Rect got, want; };
    // The track rows sit 58 apart from 74 down to 480 and are 56 high, which leaves a 2-point gap.
    // Tone knobs 8 and 9 share the bottom strip at 510, side by side.
    const Row rows[] = {
        {L::trackButton(7), {0, 74, 136, 130}},  // the top row is track 7
        {L::trackButton(0), {0, 480, 136, 536}}, // the bottom row track 0
        {L::muteButton(0), {4, 484, 26, 506}},
        {L::soloButton(0), {4, 510, 26, 532}},
        {L::waveButton(7), {30, 78, 90, 126}},
        {L::toneKnob(0), {6, 78, 74, 122}},
        {L::toneKnob(7), {6, 456, 74, 500}},
        {L::toneKnob(8), {6, 510, 38, 532}},
        {L::toneKnob(9), {40, 510, 72, 532}},
        {L::macroKnob(0), {236, 543, 300, 597}},
        {L::macroKnob(4), {492, 543, 556, 597}}, // "All Density"
        {L::kKitButton, {68, 44, 136, 72}},      // KIT right of TONAL
        {L::kTonalButton, {0, 44, 68, 72}},
        {L::kSettingsMenu, L::kLogo},            // the invisible menu lies over the logo
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.want);
    // The second argument picks the style: 0 gives "label" and 1 gives "label_bg".
    EXPECT_EQ(L::backgroundPanel(5, 0).style, std::string("label"));
    EXPECT_EQ(L::backgroundPanel(5, 1).style, std::string("label_bg"));
    EXPECT_EQ(L::backgroundPanel(1, 0).group, 0);
    EXPECT_TRUE(L::backgroundPanel(1, 0).fade);
    EXPECT_EQ(L::backgroundPanel(0, 1).rect, (Rect{0, 40, 136, 538}));
}

TEST(EditorLayout, SoundView)
{
    EXPECT_EQ(L::kBlobCanvas, (Rect{180, 76, 612, 506}));
    EXPECT_EQ(L::blobSlot(0), (Rect{142, 45, 298, 69}));
    EXPECT_EQ(L::blobSlot(1), (Rect{482, 45, 638, 69}));
    // Tool buttons are 32 square and 34 apart: tops at 76, 110 and 144.
    EXPECT_EQ(L::toolButton(0), (Rect{142, 76, 174, 108}));
    EXPECT_EQ(L::toolButton(2), (Rect{142, 144, 174, 176}));

    using Item = L::SoundColumnItem;
    // Non-knob rows carry offset -1 and are only checked for kind and height.
    struct Row { Item::Kind kind; float top, bottom; int offset; };
    // Knobs are 22 high with 4 between them. A divider is 1 high, 4 below the last knob, and its
    // caption starts 3 below it. Each caption is 16 high, with the first knob 6 below.
    const Row rows[] = {
        {Item::kCaption, 44, 60, -1},
        {Item::kKnob, 66, 88, 8}, {Item::kKnob, 92, 114, 9}, {Item::kKnob, 118, 140, 10}, {Item::kKnob, 144, 166, 14},
        {Item::kDivider, 170, 171, -1},
        {Item::kCaption, 174, 190, -1},
        {Item::kKnob, 196, 218, 15}, {Item::kKnob, 222, 244, 16},
        {Item::kDivider, 248, 249, -1}, // a -1 offset leaves no gap
        {Item::kCaption, 252, 268, -1},
        {Item::kKnob, 274, 296, 17}, {Item::kKnob, 300, 322, 18}, {Item::kKnob, 326, 348, 19},
        {Item::kDivider, 352, 353, -1},
        {Item::kCaption, 356, 372, -1},
        {Item::kKnob, 378, 400, 13}, {Item::kKnob, 404, 426, 12},
        {Item::kVelocityEditor, 430, 532, -1}, // ends 6 above the body's bottom: 102 high
    };
    auto items = L::soundColumn();
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, rows[i].kind) << i;
        EXPECT_EQ(items[i].rect.T, rows[i].top) << i;
        EXPECT_EQ(items[i].rect.B, rows[i].bottom) << i;
        // Only knob rows check offset and x; every knob spans 652 to 784.
        if (rows[i].kind == Item::kKnob) {
            EXPECT_EQ(items[i].offset, rows[i].offset) << i;
            EXPECT_EQ(items[i].rect.L, 652);
            EXPECT_EQ(items[i].rect.R, 784);
        }
    }
    EXPECT_STREQ(items[0].caption, "Modify");
    // Index 15 is the fourth caption: after 1 caption, 4 knobs and a divider, then 1 caption, 2
    // knobs and a divider, then 1 caption, 3 knobs and a divider.
    EXPECT_STREQ(items[15].caption, "Velocity");
}

TEST(EditorLayout, SequenceView)
{
    // 17 columns of 38 points and 8 rows of 58.
    EXPECT_EQ(L::kSequencerGrid.W(), 17 * 38);
    EXPECT_EQ(L::kSequencerGrid.H(), 8 * 58);
    EXPECT_EQ(L::midiDragRect(L::kExportMidi), (Rect{548, 44, 612, 108}));
    // The drag rectangle rounds its corner to the nearest point (10.5 to 11, 3.49 to 3) and is
    // always 64 square from there.
    EXPECT_EQ(L::midiDragRect({10.5f, 3.49f, 20, 20}), (Rect{11, 3, 75, 67}));
}

TEST(EditorLayout, ModulateView)
{
    const float xs[] = {140, 304, 432, 628, 790};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(L::matrixColumnX(c), xs[c]) << c;
    // Cell rows are 24 high on a 26 pitch, so row 7 starts at 74 + 7 × 26 = 256. A cell ends 2
    // before the next column's x.
    EXPECT_EQ(L::matrixCell(0, 0), (Rect{140, 74, 302, 98}));
    EXPECT_EQ(L::matrixCell(7, 3), (Rect{628, 256, 788, 280}));
    EXPECT_EQ(L::matrixCaption(2), (Rect{432, 44, 626, 72}));

    // Each edge rounds on its own, so the knobs come out 61 or 60 wide with 2 between them.
    const Rect envKnobs[] = {{145, 490, 206, 530}, {208, 490, 269, 530}, {271, 490, 331, 530},
                             {333, 490, 394, 530}, {396, 490, 457, 530}};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(L::envKnob(c), envKnobs[c]) << c;
    // Entries 1 and 2 expect the same rectangle.
    const Rect lfoKnobs[] = {{471, 490, 531, 530}, {533, 490, 594, 530}, {533, 490, 594, 530},
                             {596, 490, 657, 530}, {659, 490, 720, 530}, {722, 490, 783, 530}};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(L::lfoKnob(c), lfoKnobs[c]) << c;
    const Rect envTabs[] = {{144, 288, 223, 308}, {223, 288, 301, 308}, {301, 288, 380, 308}, {380, 288, 458, 308}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(L::envTab(i), envTabs[i]) << i;
        // The LFO tabs are the envelope tabs moved 326 to the right.
        EXPECT_EQ(L::lfoTab(i), L::add(envTabs[i], {326, 0, 326, 0})) << i;
    }
}

TEST(EditorLayout, MixView)
{
    auto columns = L::mixColumns();
    ASSERT_EQ(columns.size(), 8u);
    const float lefts[] = {140, 196, 258, 314, 370, 432, 488, 550};
    // Columns do not follow offset order: column 2 holds offset 0.
    const int offsets[] = {2, 3, 0, 1, 7, 4, 5, 6};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(columns[i].left, lefts[i]) << i;
        EXPECT_EQ(columns[i].offset, offsets[i]) << i;
        // The last column is 64 wide and the others 54.
        EXPECT_EQ(columns[i].width, i == 7 ? 64.f : 54.f) << i;
    }
    // Knob rows follow the track rows: track 0 at the bottom (480) and track 7 at the top (74).
    EXPECT_EQ(L::mixKnob(columns[2], 0), (Rect{258, 480, 312, 536})); // Amp, track 0
    EXPECT_EQ(L::mixKnob(columns[2], 7), (Rect{258, 74, 312, 130}));  // Amp, track 7
    EXPECT_EQ(L::mixCaption(columns[7]), (Rect{550, 44, 614, 72}));

    const float tops[] = {74, 170, 308, 404};
    // The slots come in pairs 96 apart (74 and 170, then 308 and 404).
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(L::fxSlotTop(s), tops[s]) << s;
    auto slot = L::fxSlot(2);
    EXPECT_EQ(slot.box, (Rect{624, 308, 788, 400}));
    EXPECT_EQ(slot.type, (Rect{646, 310, 766, 330}));
    EXPECT_EQ(slot.outMeter, (Rect{774, 336, 780, 392}));
    // The main caption starts 8 below the end of slot 1's 96-point span.
    EXPECT_EQ(L::kMainCaption.T, L::fxSlotTop(1) + 96 + 8);
}

} // namespace
