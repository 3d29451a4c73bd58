// Controls that cover their rectangle with their fill let a redraw inside them skip the panels
// under them, but only while that fill is wholly opaque: a theme may make any of them translucent,
// and then the panel must show through. Checked on the recording back-end: a redraw of an area
// inside the cover draws the panel under it exactly when the cover's colour lets it show.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ControlHarness.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/FadeBox.h"
#include "ui/toolkit/StyledRect.h"

using namespace iplug::igraphics;

namespace
{
// A panel that fills its rectangle with a colour no theme key gives.
const IColor kPanelColour(255, 1, 2, 3);

struct Panel : IControl
{
    explicit Panel(const IRECT& r) : IControl(r) {}
    void Draw(IGraphics& g) override { g.FillRect(kPanelColour, mRECT); }
};

// Whether the panel was drawn: a fill in its colour among the calls controls made.
bool panelDrawn(const RecordingBackend& rec)
{
    for (const DrawRecord& r : rec.TopLevel())
        if (r.op == "FillRect" && r.num.size() >= 4 && r.num[0] == 255 && r.num[1] == 1 && r.num[2] == 2 && r.num[3] == 3)
            return true;
    return false;
}

// Each cover as the editor places it: over a panel that is larger than it.
struct Cover
{
    const char* what;
    std::function<IControl*(const IRECT&)> make;
    std::string colourKey; // the theme colour its fill takes
};

const Cover kCovers[] = {
    {"fade box", [](const IRECT& r) { return new FadeBox(r, "bottom", FadeBox::kTop); }, "bottom_bg"},
    {"track button",
     [](const IRECT& r) {
         auto* t = new DrumTrackUI(r, 0, 12, nullptr);
         t->colourKey = "track1";
         return t;
     },
     "track1"},
    {"styled rectangle", [](const IRECT& r) { return new StyledRect(r, "box", 0.f, 0.f); }, "box_bg"},
};
} // namespace

TEST(OpaqueCover, PanelUnderATranslucentCoverIsDrawn)
{
    const IRECT panel(0, 0, 200, 100), cover(20, 20, 120, 80);
    // Alpha at both ends of its range and just inside each.
    const struct { int alpha; bool panelShows; } rows[] = {{0, true}, {1, true}, {254, true}, {255, false}};
    for (float scale : {1.f, 1.25f, 2.f})
        for (const Cover& c : kCovers)
            for (const auto& r : rows)
            {
                SCOPED_TRACE(testing::Message() << c.what << " alpha " << r.alpha << " scale " << scale);
                ControlHarness h(scale);
                h.colour(c.colourKey, IColor(r.alpha, 200, 100, 50));
                h.attach(new Panel(panel));
                IControl* top = h.attach(c.make(cover));
                EXPECT_EQ(top->OpaqueArea(*h.g).Empty(), r.panelShows);
                // An area well inside it (clear of a rounded box's corners and edge pixels).
                h.rec->Clear();
                h.g->Draw(cover.GetPadded(-10.f));
                EXPECT_EQ(panelDrawn(*h.rec), r.panelShows);
                // An area reaching past the cover's edge always draws the panel.
                h.rec->Clear();
                h.g->Draw(IRECT(cover.L - 5.f, cover.T + 5.f, cover.L + 5.f, cover.T + 15.f));
                EXPECT_TRUE(panelDrawn(*h.rec));
            }
}

// The track button's overlay tints its fill: it never makes a translucent fill cover, nor an
// opaque one stop covering.
TEST(OpaqueCover, TrackButtonOverlaysKeepTheFillsCover)
{
    const IRECT panel(0, 0, 200, 100), cover(20, 20, 120, 80);
    const struct { int fillAlpha; int overlay; bool panelShows; } rows[] = {
        {255, DrumTrackUI::kOverlayOff, false}, {255, DrumTrackUI::kOverlayNeutral, false},
        {255, DrumTrackUI::kOverlayOn, false},  {254, DrumTrackUI::kOverlayOff, true},
        {254, DrumTrackUI::kOverlayNeutral, true}, {254, DrumTrackUI::kOverlayOn, true},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "fill alpha " << r.fillAlpha << " overlay " << r.overlay);
        ControlHarness h;
        h.colour("track1", IColor(r.fillAlpha, 200, 100, 50));
        h.colour("track_overlay_off", IColor(0x33, 0x11, 0x11, 0x33));
        h.colour("track_overlay_neutral", IColor(0x22, 0x88, 0x88, 0x88));
        h.colour("track_overlay_on", IColor(0, 0, 0, 0));
        h.attach(new Panel(panel));
        auto* track = h.attach(new DrumTrackUI(cover, 0, 12, nullptr));
        track->colourKey = "track1";
        track->overlayState = r.overlay;
        h.rec->Clear();
        h.g->Draw(cover);
        EXPECT_EQ(panelDrawn(*h.rec), r.panelShows);
    }
}
