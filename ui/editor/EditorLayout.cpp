/*
 * Computes every rectangle of the fixed editor layout from plain arithmetic on constants, with no
 * drawing state. Several functions keep a running x or y that each item advances, so an item's
 * position depends on everything placed before it in the same call. Rows are indexed from the
 * bottom: track 7 sits highest, which is why track and mix rows subtract from fixed tops.
 */
#include "ui/editor/EditorLayout.h"

#include <algorithm>
#include <cmath>

namespace EditorLayout {

namespace {

// Halves always go up, even below zero: 2.5 gives 3 and -2.5 gives -2.
float roundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

} // namespace

std::array<Rect, 4> viewTabs(const std::array<float, 4>& labelWidths)
{
    std::array<Rect, 4> tabs;
    float x = 172.f;
    for (int i = 0; i < 4; ++i) {
        // The width is rounded before x advances, so tabs with labels 40.3 and 51.6 wide span
        // 172..228 and 240..308.
        float w = (float)(int)(labelWidths[(size_t)i] + 0.5f);
        tabs[(size_t)i] = {roundHalfUp(x), 2.f, roundHalfUp(x + w + 16.f), 38.f};
        x += w + 28.f;
    }
    return tabs;
}

Panel backgroundPanel(int i, int pass)
{
    switch (i) {
    case 0: return {{0, 40, 136, 538}, "tracks", -1, false};
    case 1: return {{644, 40, 792, 538}, "soundCol", 0, true};
    case 2: return {{136, 40, 792, 538}, "sequenceView", 1, false};
    case 3: return {{136, 40, 792, 538}, "modulateView", 2, false};
    case 4: return {{136, 40, 792, 538}, "mixView", 3, false};
    // Index 5, and any index outside 0..5, is the label strip; only this panel's style depends on
    // the pass.
    default: return {{0, 40, 136, 72}, pass == 0 ? "label" : "label_bg", -1, false};
    }
}

float trackRowTop(int track)
{
    // Track 7 starts at 74 and track 0 at 480; the 58-point pitch leaves 2 points under each
    // 56-point button.
    return 74.f + 58.f * (float)(7 - track);
}

Rect trackButton(int track)
{
    float y = trackRowTop(track);
    return {0, y, 136, y + 56};
}

Rect muteButton(int track)
{
    float y = trackRowTop(track);
    return {4, y + 4, 26, y + 26};
}

Rect soloButton(int track)
{
    float y = trackRowTop(track);
    return {4, y + 30, 26, y + 52};
}

Rect waveButton(int track)
{
    float y = trackRowTop(track);
    return {30, y + 4, 90, y + 52};
}

Rect toneKnob(int i)
{
    if (i == 8)
        return {6, 510, 38, 532};
    if (i == 9)
        return {40, 510, 72, 532};
    float fi = (float)i;
    // Knobs 0..7 stack 54 apart, from 78..122 down to 456..500, and stay above the two bend knobs
    // at 510.
    return {6, 78 + 54 * fi, 74, 122 + 54 * fi};
}

Rect macroKnob(int k)
{
    float fk = (float)k;
    return {236 + 64 * fk, 543, 300 + 64 * fk, 597};
}

Rect blobSlot(int slot)
{
    return slot == 0 ? Rect{142, 45, 298, 69} : Rect{482, 45, 638, 69};
}

Rect toolButton(int i)
{
    float fi = (float)i;
    return {142, 76 + 34 * fi, 174, 108 + 34 * fi};
}

std::vector<SoundColumnItem> soundColumn()
{
    struct Column
    {
        const char* caption;
        int offsets[4];
    };
    static constexpr Column kColumns[4] = {
        {"Modify", {8, 9, 10, 14}},
        {"Variation", {15, 16, -1, -1}},
        {"Voicing", {17, 18, 19, -1}},
        {"Velocity", {13, 12, -1, -1}},
    };
    std::vector<SoundColumnItem> items;
    // Traced: the Modify column ends at y 170, Variation at 248 and Voicing at 352, and the
    // Velocity knobs end at 430.
    float y = 44.f;
    for (int c = 0; c < 4; ++c) {
        const Column& column = kColumns[c];
        if (c > 0) {
            items.push_back({SoundColumnItem::kDivider, {644, y, 792, y + 1}});
            y += 4.f;
        }
        items.push_back({SoundColumnItem::kCaption, {650, y, 782, y + 16}, column.caption});
        y += 22.f;
        for (int offset : column.offsets) {
            if (offset < 0)
                continue;
            items.push_back({SoundColumnItem::kKnob, {652, y, 784, y + 22}, nullptr, offset});
            y += 26.f;
        }
        // The Velocity column is recognised by its first offset. Here h = min(132, 538 - 430 - 6)
        // = 102, so the editor spans 430..532.
        if (column.offsets[0] == 13) {
            float h = std::fmin(132.f, (float)(int)(538.f - y - 6.f));
            items.push_back({SoundColumnItem::kVelocityEditor, {652, y, 784, y + h}});
            y += h + 2.f;
        }
    }
    return items;
}

Rect midiDragRect(Rect button)
{
    return {roundHalfUp(button.L), roundHalfUp(button.T), roundHalfUp(button.L + 64.f), roundHalfUp(button.T + 64.f)};
}

float matrixColumnX(int c)
{
    // Columns in the proportions 100 : 80 : 120 : 100 of the 648 points from x 142, on even points.
    static constexpr float kBoundaries[5] = {140, 304, 432, 628, 790};
    // An out-of-range column is clamped onto the first or last boundary and so gives an empty
    // cell.
    return kBoundaries[std::clamp(c, 0, 4)];
}

Rect matrixCaption(int c)
{
    // The 2 points taken off each right edge leave a gap between neighbouring columns.
    return {matrixColumnX(c), 44, matrixColumnX(c + 1) - 2, 72};
}

Rect matrixCell(int slot, int column)
{
    float y = 74.f + 26.f * (float)slot;
    return {matrixColumnX(column), y, matrixColumnX(column + 1) - 2, y + 24};
}

namespace {

Rect boxTab(float left, int i)
{
    // Neighbouring tabs share an edge, and their widths alternate between 79 and 78 points: 0..79,
    // 79..157.
    return {left + roundHalfUp(78.5f * (float)i), 288, left + roundHalfUp(78.5f * (float)(i + 1)), 308};
}

} // namespace

Rect envTab(int i)
{
    return boxTab(144.f, i);
}

Rect lfoTab(int i)
{
    return boxTab(470.f, i);
}

Rect envKnob(int c)
{
    // The +1 and -1 leave a 2-point gap. For c = 1 this gives 208..269, because 125.6 rounds to
    // 126.
    return {144 + roundHalfUp(62.8f * (float)c) + 1, 490, 144 + roundHalfUp(62.8f * (float)(c + 1)) - 1, 530};
}

Rect lfoKnob(int c)
{
    // Columns 1 and 2 both map to place 1, and the later columns each move down one place.
    int p = c < 2 ? c : c - 1;
    // The LFO knobs truncate where the envelope knobs round.
    return {471 + std::floor(62.8f * (float)p), 490, 469 + std::floor(62.8f * (float)(p + 1)), 530};
}

std::vector<MixColumn> mixColumns()
{
    std::vector<MixColumn> columns;
    // Traced: Filter starts at 140, Amp at 258, Send 1 at 432 and Output at 550, so the last
    // column ends at 614, left of the FX shade.
    float x = 140.f;
    for (int c = 0; c < kNumMixEntries; ++c) {
        int offset = kMixColumns[(size_t)c];
        if (offset < 0) {
            x += 6.f;
            continue;
        }
        float w = c == kNumMixEntries - 1 ? 64.f : 54.f;
        columns.push_back({offset, x, w});
        x += w + 2.f;
    }
    return columns;
}

Rect mixCaption(const MixColumn& column)
{
    return {column.left, 44, column.left + column.width, 72};
}

Rect mixKnob(const MixColumn& column, int track)
{
    float ft = (float)track;
    // Rows match trackRowTop: track 0 spans 480..536 and track 7 spans 74..130.
    return {column.left, 480 - 58 * ft, column.left + column.width, 536 - 58 * ft};
}

float fxSlotTop(int slot)
{
    // Slots 96 apart; the "Main FX" caption takes 42 more before slot 2.
    return 74.f + 96.f * (float)slot + (slot >= 2 ? 42.f : 0.f);
}

FxSlotRects fxSlot(int slot)
{
    float y = fxSlotTop(slot);
    // The order here must match the field order of FxSlotRects. The 92-point box leaves 4 points
    // before the next slot.
    return {
        {624, y, 788, y + 92},       {628, y + 5, 642, y + 19},   {632, y + 28, 638, y + 84},
        {646, y + 2, 766, y + 22},   {770, y + 5, 784, y + 19},   {640, y + 32, 704, y + 86},
        {708, y + 32, 772, y + 86},  {774, y + 28, 780, y + 84},
    };
}

} // namespace EditorLayout
