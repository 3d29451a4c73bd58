// SVG icon buttons and views: the fitting rule, a picture that failed to load, the box and
// two-icon looks, pressed and dimmed colours, drag reporting, and the mouse-transparent view.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ControlHarness.h"
#include "ui/toolkit/SvgButton.h"

using namespace iplug::igraphics;

namespace
{
// A 16 by 16 picture whose view box matches its size, so its width and height both read 16.
const char kSquare[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<path d=\"M2 2H14V14H2Z\"/></svg>";
// A picture four times wider than high, so the width limits its fit and the height is centred.
const char kWide[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\" viewBox=\"0 0 40 10\">"
    "<path d=\"M0 0H40V10H0Z\"/></svg>";

ISVG load(ControlHarness& h, const char* text)
{
    // The length passed is that of the text without its terminating null; every load here uses the
    // same name.
    return h.g->LoadSVG("test", text, (int)std::strlen(text));
}
} // namespace

TEST(SvgButton, FitInsideRect)
{
    ControlHarness h;
    const ISVG square = load(h, kSquare), wide = load(h, kWide);
    ASSERT_EQ(square.W(), 16.f);
    struct Case
    {
        const ISVG* svg;
        IRECT r;
        // Multiplies the largest factor at which the picture still fits inside the rectangle.
        float scale;
        IRECT expected;
    } cases[] = {
        // k = min(2, 1.5) x 0.8 = 1.2: 19.2 square, centred
        {&square, IRECT(0, 0, 32, 24), 0.8f, IRECT(6.4f, 2.4f, 25.6f, 21.6f)},
        {&square, IRECT(0, 0, 32, 24), 0.5f, IRECT(10, 6, 22, 18)},
        {&wide, IRECT(10, 10, 30, 30), 1.f, IRECT(10, 17.5f, 30, 22.5f)},
    };
    // Worked wide case: factor min(20/40, 20/10) × 1 = 0.5 gives 20 by 5, centred at T = 10 + (20
    // − 5)/2 = 17.5; the half-scale square case gives min(2, 1.5) × 0.5 = 0.75, a 12 square at L =
    // (32 − 12)/2 = 10, T = 6.
    for (const Case& c : cases)
    {
        const IRECT got = fitSvgInsideRect(*c.svg, c.r, c.scale);
        EXPECT_NEAR(got.L, c.expected.L, 1e-4f);
        EXPECT_NEAR(got.T, c.expected.T, 1e-4f);
        EXPECT_NEAR(got.R, c.expected.R, 1e-4f);
        EXPECT_NEAR(got.B, c.expected.B, 1e-4f);
    }
}

TEST(SvgButton, FailedPictureHasNoSizeAndDrawsNothing)
{
    ControlHarness h;
    // The text ends partway through the opening tag, so loading fails and the picture reports
    // width 0.
    const ISVG broken = load(h, "<svg this is not");
    EXPECT_EQ(broken.W(), 0.f);
    const IRECT fitted = fitSvgInsideRect(broken, IRECT(0, 0, 32, 24), 0.8f);
    EXPECT_EQ(fitted.W(), 0.f);
    EXPECT_EQ(fitted.H(), 0.f);
    // A zero-sized picture must still fit to finite coordinates, not NaN.
    EXPECT_FALSE(std::isnan(fitted.L));
    SvgButton* b = h.attach(new SvgButton(IRECT(0, 0, 32, 24), broken, "tool", nullptr));
    SvgView* v = h.attach(new SvgView(IRECT(40, 0, 72, 24), broken, "logo", 0.8f));
    h.draw(*b);
    h.draw(*v);
    EXPECT_EQ(h.rec->Count("DrawSVG"), 0);
}

TEST(SvgButton, BoxLookColoursCornerPressedAndDimmed)
{
    ControlHarness h;
    // Only the "_on" colours are set; the value 1.0 given to each button below selects them.
    h.colour("tool_bg_on", IColor(255, 200, 100, 50));
    h.colour("tool_icon_on", IColor(255, 200, 100, 50));
    h.colour("tool_border_on", IColor(255, 1, 2, 3));
    struct Case
    {
        float corner;
        int pressed, dimmed;
        // Corner −1 gives radius 12, half the 24-point height of the 32 by 24 button; 0 and 3 are
        // used as given.
        double radius;
        IColor fill, icon;
    } cases[] = {
        {-1.f, 0, 0, 12.0, IColor(255, 200, 100, 50), IColor(255, 200, 100, 50)},
        {3.f, 1, 0, 3.0, IColor(255, 140, 70, 35), IColor(255, 140, 70, 35)},
        {0.f, 0, 1, 0.0, IColor(255, 200, 100, 50), IColor(128, 200, 100, 50)},
    };
    // Pressed scales colour channels by 0.7 (200, 100, 50 to 140, 70, 35); dimmed halves only the
    // icon's alpha to 128 and leaves the fill as it is.
    for (const Case& c : cases)
    {
        h.value("tool_corner", c.corner);
        SvgButton* b = h.attach(new SvgButton(IRECT(0, 0, 32, 24), load(h, kSquare), "tool", nullptr));
        b->SetValue(1.0);
        b->pressed = c.pressed;
        b->dimmed = c.dimmed;
        b->label = "3";
        b->labelRect = IRECT(0, 20, 32, 30);
        h.draw(*b);
        const auto fills = h.rec->Find("FillRoundRect");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].num, (std::vector<double>{(double)c.fill.A, (double)c.fill.R, (double)c.fill.G,
                                                     (double)c.fill.B, 0, 0, 32, 24, c.radius}));
        const auto borders = h.rec->Find("DrawRoundRect");
        ASSERT_EQ(borders.size(), 1u);
        // The border rectangle is inset by 0.5 on each side, so its 1-thick stroke lies inside the
        // 0..32 by 0..24 box.
        EXPECT_EQ(std::vector<double>(borders[0].num.begin() + 4, borders[0].num.end()),
                  (std::vector<double>{0.5, 0.5, 31.5, 23.5, c.radius, 1.0}));
        const auto svgs = h.rec->Find("DrawSVG");
        ASSERT_EQ(svgs.size(), 1u);
        // Destination, stroke colour, fill colour: the icon colour for both.
        const std::vector<double> icon{(double)c.icon.A, (double)c.icon.R, (double)c.icon.G, (double)c.icon.B};
        EXPECT_EQ(std::vector<double>(svgs[0].num.begin() + 4, svgs[0].num.begin() + 8), icon);
        EXPECT_EQ(std::vector<double>(svgs[0].num.begin() + 8, svgs[0].num.begin() + 12), icon);
        // The label in the icon colour, 0.8 of its box high.
        const auto texts = h.rec->Find("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(std::vector<double>(texts[0].num.begin(), texts[0].num.begin() + 9),
                  (std::vector<double>{icon[0], icon[1], icon[2], icon[3], 0, 20, 32, 30, 8}));
        // Removing each button before the next case keeps only one of them attached at a time.
        h.g->RemoveControl(b);
    }
}

TEST(SvgButton, DragModeReportsVerticalMovementAndTheRelease)
{
    ControlHarness h;
    std::vector<std::pair<int, float>> seen;
    // Each button built here records its pressed state and drag delta every time its action fires.
    auto make = [&](int dragMode) {
        SvgButton* b = h.attach(new SvgButton(IRECT(0, 0, 32, 24), load(h, kSquare), "tool", [&](IControl* c) {
            auto* s = static_cast<SvgButton*>(c);
            seen.emplace_back(s->pressed, s->dragDelta);
        }));
        b->dragMode = dragMode;
        return b;
    };
    SvgButton* plain = make(0);
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    h.g->OnMouseDrag(10, 13, 1.f, 3.f, IMouseMod(true));
    h.g->OnMouseUp(10, 13, IMouseMod(true));
    // Drag mode 0 fires once on the press with delta 0; the drag and the release add nothing.
    EXPECT_EQ(seen, (std::vector<std::pair<int, float>>{{1, 0.f}}));
    h.g->RemoveControl(plain);

    seen.clear();
    h.now += 1.0;
    make(1);
    h.g->OnMouseDown(10, 10, IMouseMod(true));
    h.g->OnMouseDrag(10, 13, 1.f, 3.f, IMouseMod(true));
    h.g->OnMouseDrag(10, 11, 0.f, -2.f, IMouseMod(true));
    h.g->OnMouseUp(10, 11, IMouseMod(true));
    // Drag mode 1 fires on the press with delta 0, then on each drag with its vertical movement
    // (3, then −2), and on release with pressed 0 and delta 0.
    EXPECT_EQ(seen, (std::vector<std::pair<int, float>>{{1, 0.f}, {1, 3.f}, {1, -2.f}, {0, 0.f}}));
}

TEST(SvgButton, TwoIconLookAndUpdate)
{
    ControlHarness h;
    h.colour("playbutton_on", IColor(255, 9, 9, 9));
    SvgButton* b = h.attach(new SvgButton(IRECT(0, 0, 32, 24), load(h, kSquare), "playbutton", nullptr));
    b->look = SvgButton::kTwoIconLook;
    b->iconOn = load(h, kWide);
    // 0.5 is "on" for the colour, but its truncation 0 picks the plain icon.
    b->SetValue(0.5);
    h.draw(*b);
    // The icon is chosen by the value cut down to a whole number, while the colour treats 0.5 as
    // on; the two-icon look fills no box.
    EXPECT_EQ(b->shownValue, 0);
    EXPECT_EQ(h.rec->Count("FillRoundRect"), 0);
    b->SetClean();
    b->update();
    EXPECT_TRUE(b->IsDirty());  // 0.5 never equals 0: redrawn every frame

    // Bounds with top equal to bottom give a button of zero height.
    SvgButton* flat = h.attach(new SvgButton(IRECT(80, 0, 112, 0), load(h, kSquare), "x", nullptr));
    h.rec->Clear();
    // Drawn directly after clearing, so any record at all would come from this button.
    flat->Draw(*h.g);
    EXPECT_TRUE(h.rec->records.empty());
}

TEST(SvgView, MousePassesThroughToTheControlBelow)
{
    ControlHarness h;
    int presses = 0;
    h.attach(new SvgButton(IRECT(0, 0, 50, 50), load(h, kSquare), "tool", [&](IControl*) { ++presses; }));
    h.attach(new SvgView(IRECT(0, 0, 50, 50), load(h, kSquare), "logo", 0.8f));
    h.g->OnMouseDown(25, 25, IMouseMod(true));
    // The view lies over the button, yet the press reaches the button exactly once.
    EXPECT_EQ(presses, 1);
}

TEST(SimpleRect, FillsWithItsThemeColourOrGrey)
{
    ControlHarness h;
    h.colour("tracks_bg", IColor(255, 1, 2, 3));
    auto* known = h.attach(new SimpleRect(IRECT(0, 0, 10, 10), "tracks_bg"));
    auto* missing = h.attach(new SimpleRect(IRECT(20, 0, 30, 10), "nothing"));
    h.draw(*known);
    EXPECT_EQ(h.rec->Find("FillRect").at(0).num, (std::vector<double>{255, 1, 2, 3, 0, 0, 10, 10}));
    h.draw(*missing);
    // A name missing from the theme falls back to grey 150, 150, 150 at full alpha.
    EXPECT_EQ(h.rec->Find("FillRect").at(0).num, (std::vector<double>{255, 150, 150, 150, 20, 0, 30, 10}));
}

TEST(PathArray, BuildsClosedBezierPathsInsideItsCoordinates)
{
    ControlHarness h;
    PathArray paths;
    // Path 0: start point and one segment; path 1: a start point with an incomplete segment.
    paths.coords = {0, 0, 1, 1, 2, 2, 3, 3, 10, 10, 11, 11};
    // Starts are coordinate indices bounding each path: 0..8 holds four points (a move plus one
    // three-point cubic); 8..12 holds two points, a move with too few left for a cubic; both are
    // closed.
    paths.starts = {0, 8, 12};
    h.rec->Clear();
    paths.Draw(*h.g);
    EXPECT_EQ(h.rec->Count("PathMoveTo"), 2);
    EXPECT_EQ(h.rec->Count("PathCubicTo"), 1);
    EXPECT_EQ(h.rec->Count("PathClose"), 2);
    PathArray none;
    // A single start with no coordinates yields no path, so nothing is recorded.
    none.starts = {0};
    h.rec->Clear();
    none.Draw(*h.g);
    EXPECT_TRUE(h.rec->records.empty());
}
