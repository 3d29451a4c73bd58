// The styled box (shadow, fill, border, shine) and the two controls that show it: StyledRect
// and StyledLabel, checked on the recording back-end.

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/StyledRect.h"
#include "ui/toolkit/TabButton.h"

using namespace iplug::igraphics;
using Nums = std::vector<double>;

namespace
{
// The numbers of a pattern record: type, two stops (A, R, G, B, offset), then x1, y1, x2, y2.
Nums tail(const Nums& n, size_t count)
{
    return Nums(n.end() - (long)count, n.end());
}

struct BoxRow
{
    const char* what;
    float shadow, offset, feather, corner, border, shine;
    const char* fill;  // theme colour of the fill
};
} // namespace

TEST(StyledBox, ShadowFillBorderShine)
{
    const IRECT box(10, 10, 50, 30);
    struct Expect { int shadows, fills, borders, shines; };
    const std::pair<BoxRow, Expect> rows[] = {
        {{"no shadow at strength 0", 0, 3, -1, 0, 0, 0, "#fff"}, {0, 1, 0, 0}},
        {{"no shadow at a negative strength", -1, 3, 6, 0, 0, 0, "#fff"}, {0, 1, 0, 0}},
        {{"shadow", 0.5f, 3, -1, 0, 0, 0, "#fff"}, {1, 1, 0, 0}},
        {{"transparent fill: no fill, border and shine still", 0, 0, 0, 0, 2, 1, "#0000"}, {0, 0, 1, 1}},
        {{"border width 0 draws no border", 0, 0, 0, 0, 0, 0, "#fff"}, {0, 1, 0, 0}},
        {{"shine 0.003 is alpha 0: none", 0, 0, 0, 0, 0, 0.003f, "#fff"}, {0, 1, 0, 0}},
    };
    for (const auto& [row, expect] : rows)
    {
        ControlHarness h;
        h.host.style.setFromString(std::string("color_box_bg: ") + row.fill + "\ncolor_box_border: #123\n", true);
        h.value("box_shadow", row.shadow);
        h.value("box_border", row.border);
        h.value("box_shine", row.shine);
        h.value("box_corner", row.corner);
        auto* rect = h.attach(new StyledRect(box, "box", row.offset, row.feather));
        h.draw(*rect);
        EXPECT_EQ(h.rec->Count("BoxShadow"), expect.shadows) << row.what;
        EXPECT_EQ(h.rec->Count("FillRoundRect"), expect.fills) << row.what;
        EXPECT_EQ(h.rec->Count("DrawRoundRect"), expect.borders) << row.what;
        EXPECT_EQ(h.rec->Count("PathStroke") - expect.borders, expect.shines) << row.what;
    }
}

// Where the box is surely opaque: only with an opaque fill, inside the corners' arcs and a point
// in from the anti-aliased edge; the style's "on" variant when the rectangle is on.
TEST(StyledRect, OpaqueAreaKeepsInsideTheCornersOfAnOpaqueFill)
{
    const IRECT box(10, 10, 110, 60);
    struct Row
    {
        const char* what;
        const char* fill;
        float corner;
        bool on;
        IRECT expect;
    };
    const Row rows[] = {
        {"square corners", "#fff", 0, false, IRECT(11, 11, 109, 59)},
        {"corner 10: 3 in, and 1", "#fff", 10, false, IRECT(14, 14, 106, 56)},
        {"translucent fill", "#fffe", 0, false, IRECT()},
        {"no fill", "#0000", 0, false, IRECT()},
        {"on: the on style's translucent fill", "#fff", 0, true, IRECT()},
        {"corners too large for the box", "#fff", 200, false, IRECT()},
    };
    for (const Row& row : rows)
    {
        ControlHarness h;
        h.host.style.setFromString(std::string("color_box_bg: ") + row.fill + "\ncolor_boxOn_bg: #fff8\n", true);
        h.value("box_corner", row.corner);
        auto* rect = h.attach(new StyledRect(box, "box", 0.f, 0.f));
        rect->styleNameOn = "boxOn";
        rect->SetValue(row.on ? 1.0 : 0.0);
        const IRECT got = rect->OpaqueArea(*h.g);
        EXPECT_EQ(got, row.expect) << row.what << ": " << got.L << " " << got.T << " " << got.R << " " << got.B;
    }
}

TEST(StyledBox, Geometry)
{
    ControlHarness h;
    h.colour("box_bg", IColor(255, 1, 2, 3));
    h.colour("box_border", IColor(255, 9, 9, 9));
    h.value("box_shadow", 0.5f);
    h.value("box_border", 2);
    h.value("box_shine", 1);
    h.value("box_corner", 4);
    auto* rect = h.attach(new StyledRect(IRECT(10, 10, 50, 30), "box", 3, -1));
    h.draw(*rect);

    // Feather -1 with offset 3: feather 6, the shadow rectangle 3 beyond the moved box, T to B + 6.
    const DrawRecord shadow = h.rec->Find("BoxShadow").at(0);
    EXPECT_EQ(shadow.num, (Nums{10, 13, 40, 20, 4, 6, 0.5, 7, 10, 53, 36}));
    // The control's drawing area holds the whole shadow, so clipping cuts none of it.
    EXPECT_EQ(rect->GetRECT(), IRECT(7, 10, 53, 36));
    // The fill on the box, with the theme's corner.
    EXPECT_EQ(h.rec->Find("FillRoundRect").at(0).num, (Nums{255, 1, 2, 3, 10, 10, 50, 30, 4}));
    // Border 2: 2 thick, its outer edge on the box edge.
    EXPECT_EQ(h.rec->Find("DrawRoundRect").at(0).num, (Nums{255, 9, 9, 9, 11, 11, 49, 29, 4, 2}));
    // Shine 1: white at alpha 255 from T + 1 fading to alpha 0 at T + corner + 1, stroked 1 thick
    // along the box shrunk by 0.5.
    const std::vector<DrawRecord> strokes = h.rec->Find("PathStroke");
    const DrawRecord& shine = strokes.back();
    EXPECT_EQ(shine.num.at(0), 1);  // linear
    EXPECT_EQ(Nums(shine.num.begin() + 1, shine.num.begin() + 11), (Nums{255, 255, 255, 255, 0, 0, 255, 255, 255, 1}));
    EXPECT_EQ(Nums(shine.num.begin() + 11, shine.num.begin() + 15), (Nums{10, 11, 10, 15}));
    EXPECT_EQ(shine.num.at(15), 1);  // thickness
    const std::vector<DrawRecord> paths = h.rec->Find("PathRoundRect");
    EXPECT_EQ(Nums(paths.back().num.begin(), paths.back().num.begin() + 4), (Nums{10.5, 10.5, 49.5, 29.5}));
}

TEST(StyledBox, SquareCornersShineEndsTwoBelowTheTop)
{
    ControlHarness h;
    h.value("box_shine", 1);
    auto* rect = h.attach(new StyledRect(IRECT(10, 10, 50, 30), "box", 0, 0));
    h.draw(*rect);  // no corner in the theme: the rect's default -1, square
    const DrawRecord shine = h.rec->Find("PathStroke").at(0);
    EXPECT_EQ(tail(shine.num, 7 /* x1 y1 x2 y2 thickness miter blend */), (Nums{10, 11, 10, 12, 1, 10, 1}));
    EXPECT_EQ(h.rec->Count("PathRoundRect"), 0);
}

TEST(StyledRect, BoundsHitsAndStyles)
{
    ControlHarness h;
    int below = 0, clicks = 0;
    h.attach(new TabButton(IRECT(0, 0, 100, 100), "x", "mainFont", [&](IControl*) { ++below; }));
    auto* rect = h.attach(new StyledRect(IRECT(10, 10, 50, 30), "panel", 2, 0));
    rect->SetActionFunction([&](IControl*) { ++clicks; });

    // Offset 2, feather 0: drawn bounds reach 2 lower, hits stay in the box.
    EXPECT_EQ(rect->GetRECT(), IRECT(10, 10, 50, 32));
    EXPECT_EQ(rect->box, IRECT(10, 10, 50, 30));

    // Not clickable: transparent to the mouse.
    h.g->OnMouseDown(20, 20, IMouseMod(true));
    h.g->OnMouseUp(20, 20, IMouseMod(true));
    EXPECT_EQ(below, 1);
    EXPECT_EQ(clicks, 0);

    rect->clickable = true;
    h.now += 1;
    h.g->OnMouseDown(20, 20, IMouseMod(true));
    h.g->OnMouseUp(20, 20, IMouseMod(true));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(below, 1);
    EXPECT_FALSE(rect->IsHit(20, 31));  // in the shadow, outside the box
    EXPECT_TRUE(rect->IsHit(10, 10));
    EXPECT_FALSE(rect->IsHit(50, 20));

    // The second style shows while the value is above 0 and the name is set.
    h.colour("panel_bg", IColor(255, 1, 1, 1));
    h.colour("panelOn_bg", IColor(255, 2, 2, 2));
    struct Row { double value; const char* on; int red; };
    const Row rows[] = {{0.5, "panelOn", 2}, {0, "panelOn", 1}, {1, "", 1}};
    for (const Row& r : rows)
    {
        rect->SetValue(r.value);
        rect->styleNameOn = r.on;
        h.draw(*rect);
        EXPECT_EQ(h.rec->Find("FillRoundRect").at(0).num.at(1), r.red) << r.value << " " << r.on;
    }
}

TEST(StyledLabel, TextSizeColourAndFiring)
{
    struct Row { IRECT bounds; float size; };
    const Row rows[] = {{IRECT(0, 0, 100, 20), 16}, {IRECT(0, 0, 12, 40), 9.6f}};
    for (const Row& r : rows)
    {
        ControlHarness h;
        h.colour("lab_text", IColor(255, 200, 200, 200));
        auto* label = h.attach(new StyledLabel(r.bounds, "Hi", "lab", 0, EAlign::Center, EVAlign::Middle, 0, ""));
        EXPECT_EQ(label->font, "mainFont");
        h.draw(*label);
        const std::vector<DrawRecord> texts = h.rec->Find("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FLOAT_EQ((float)texts[0].num.at(8), r.size);
    }

    ControlHarness h;
    auto* label = h.attach(new StyledLabel(IRECT(0, 0, 100, 20), "Hi", "lab", 0, EAlign::Near, EVAlign::Top, 3, "f"));
    h.colour("lab_bg", IColor(255, 5, 5, 5));
    h.draw(*label);
    EXPECT_EQ(h.rec->Count("DrawText"), 0);  // no "_text" colour: the box only
    EXPECT_EQ(h.rec->Count("FillRoundRect"), 1);

    h.colour("lab_text", IColor(255, 200, 200, 200));
    label->textAngle = 90;
    label->setString("Other");
    EXPECT_TRUE(label->IsDirty());
    h.draw(*label);
    const DrawRecord text = h.rec->Find("DrawText").at(0);
    EXPECT_EQ(text.text, "Other");
    EXPECT_EQ(Nums(text.num.begin() + 4, text.num.begin() + 8), (Nums{3, 3, 97, 17}));  // inset by the margin
    EXPECT_EQ(text.num.at(11), 90);

    // Clickable, firing on release only.
    int fired = 0;
    label->SetActionFunction([&](IControl*) { ++fired; });
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(fired, 0);  // not clickable: never hit
    label->clickable = true;
    label->fireOnPress = false;
    label->fireOnRelease = true;
    h.now += 1;
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    EXPECT_EQ(fired, 0);
    h.g->OnMouseUp(10, 10, IMouseMod(true));
    EXPECT_EQ(fired, 1);

    // The text's measured rectangle, inside the bounds narrowed by the margin on the sides only.
    label->textSize = 10;
    const IRECT tr = label->getTextRect();
    EXPECT_FLOAT_EQ(tr.W(), 25);  // recorder: 0.5 x size per character
    EXPECT_FLOAT_EQ(tr.L, 3);
    EXPECT_FLOAT_EQ(tr.T, 0);
}
