// Golden pictures of the knob types, the drop-down, the SVG buttons and the track buttons in the
// embedded default theme, drawn by the NanoVG back-end on Mesa's software OpenGL at scale 1 and 2.
// KELPA_REGENERATE_GOLDEN=1 rewrites the pictures (tests/ui/toolkit/golden/) on purpose.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ControlHarness.h"
#include "ToolkitResources.h"
#include "platform/graphics/GLTestContext.h"
#include "platform/graphics/NanoVGBackend.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/SvgButton.h"

using namespace iplug::igraphics;

namespace
{
// The test reads this font and stops at once if the result is empty, since no label in the
// pictures could be drawn without it.
const char* kRobotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
// One 16 by 16 icon is shared by all three SvgButtons and the SvgView, so the pictures differ
// between them only by button state.
const char kToolIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<path d=\"M8 1L15 8L8 15L1 8Z\"/></svg>";

// Reads the whole file as bytes; a missing file yields an empty string rather than an exception,
// which the caller checks.
std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The drawing layer's comparison keeps its pictures in its own folder; ours live beside this test.
std::string goldenName(const std::string& name)
{
    // The names passed in already carry the scale suffix, e.g. "controls_x2" for scale 2.
    return "../../../ui/toolkit/golden/" + name;
}

// One parameter per scene control, held by value so the controls can point at them for the whole
// drawing pass; row backs two knobs.
struct Params
{
    Param rotary, centred, bar, box, row, slider, toggle;
    Params()
    {
        rotary.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "Drive", 0.f, false);
        rotary.setVal(0.65f);
        centred.set(Param::kLinear, -1.f, 1.f, 1.f, "%.2f", "Pan", 0.f, false);
        centred.setVal(-0.4f);
        bar.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "Level", 0.f, false);
        bar.setVal(0.7f);
        // The shown value 0.5 differs from the set value 0.7, with the modulated flag raised.
        bar.displayValue = 0.5f;
        bar.displayModulated = 1;
        box.set(Param::kLinear, 20.f, 300.f, 1.f, "%.0f", "Tempo", 120.f, false);
        row.set(Param::kLinear, 0.f, 100.f, 1.f, "%.0f %%", "Swing", 0.f, false);
        row.setVal(35.f);
        slider.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "Mix", 0.f, false);
        slider.setVal(0.3f);
        toggle.set(Param::kInteger, 0.f, 1.f, 1.f, "Off|On", "Sync", 0.f, false);
        toggle.setVal(1.f);
    }
};

// Every control of this file in a few of its states, on the editor's background.
void buildScene(ControlHarness& h, Params& p)
{
    IGraphics& g = *h.g;
    const ISVG icon = g.LoadSVG("tool", kToolIcon, (int)std::strlen(kToolIcon));
    struct Background : IControl
    {
        using IControl::IControl;
        void Draw(IGraphics& g) override { g.FillRect(IColor(255, 0x1b, 0x1c, 0x1e), mRECT); }
    };
    // Attached before every other control and covering the whole graphics bounds.
    h.attach(new Background(g.GetBounds()));

    // Knobs sit in columns along the top band y 8..78; the value box and value-over-label pair
    // share the 164..224 column.
    h.attach(new KnobWidget(IRECT(8, 8, 68, 78), &p.rotary, KnobWidget::kRotary, "macroParam", nullptr));
    auto* pan = h.attach(new KnobWidget(IRECT(72, 8, 132, 78), &p.centred, KnobWidget::kRotary, "fxParam", nullptr));
    pan->dragging = true;  // the value in place of the label
    auto* bar = h.attach(new KnobWidget(IRECT(136, 8, 160, 78), &p.bar, KnobWidget::kVerticalBar, "mixParam", nullptr));
    bar->trackColourKey = "track3";
    bar->SetMouseIsOver(true);
    h.attach(new KnobWidget(IRECT(164, 8, 224, 28), &p.box, KnobWidget::kValueBox, "bpmParam", nullptr));
    h.attach(new KnobWidget(IRECT(164, 34, 224, 74), &p.row, KnobWidget::kValueOverLabel, "soundParam", nullptr));
    h.attach(new KnobWidget(IRECT(232, 8, 392, 28), &p.row, KnobWidget::kLabelBeside, "seqParam", nullptr));
    h.attach(new KnobWidget(IRECT(232, 34, 392, 74), &p.slider, KnobWidget::kSlider, "soundfader", nullptr));

    // The two drop-downs fill the band y 88..112 with their two arrow layouts.
    auto* preset = h.attach(new DirDropDown(IRECT(8, 88, 208, 112), "preset", nullptr, DirDropDown::kArrowsRight));
    preset->ext = ".kelpa";
    preset->setString("Kit 01.kelpa");
    preset->modified = true;
    preset->lastArrow = 1;  // held: drawn larger
    auto* sound = h.attach(new DirDropDown(IRECT(216, 88, 392, 112), "soundselector", nullptr, DirDropDown::kArrowsApart));
    sound->setString("Snares/Rim Shot");

    auto* on = h.attach(new SvgButton(IRECT(8, 120, 40, 144), icon, "tool", nullptr));
    on->SetValue(1.0);
    h.attach(new SvgButton(IRECT(44, 120, 76, 144), icon, "tool", nullptr));
    auto* pressed = h.attach(new SvgButton(IRECT(80, 120, 112, 144), icon, "tool", nullptr));
    // Three buttons side by side give on, off and pressed states of the same icon.
    pressed->pressed = 1;
    h.attach(new SvgView(IRECT(116, 120, 148, 144), icon, "logo", 0.8f));

    // Two track rows 40 apart: i = 0 spans y 152..188 and i = 1 spans 192..228, inside the
    // 232-high canvas; row 0 has its overlay on, row 1 is muted.
    for (int i = 0; i < 2; ++i)
    {
        const float y = 152.f + 40.f * (float)i;
        auto* pad = h.attach(new DrumTrackUI(IRECT(8, y, 144, y + 36), i, 18, nullptr));
        pad->colourKey = "track" + std::to_string(i + 1);
        pad->overlayState = i == 0 ? DrumTrackUI::kOverlayOn : DrumTrackUI::kOverlayOff;
        pad->muted = i == 1;
        auto* wave = h.attach(new WaveButton(IRECT(152, y, 272, y + 36), nullptr));
        wave->wave = {0.2f, 0.9f, 1.f, 0.8f, 0.6f, 0.45f, 0.3f, 0.2f, 0.12f, 0.06f, 0.02f, 0.f};
        wave->over = i;
        wave->setMute(i == 1);
    }
}
} // namespace

TEST(KnobAndButtonPixels, MatchGoldenAtScale1And2)
{
    // One GL context serves both scales; if it fails, the test ends with its error text.
    kelpa_test::GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << gl.Error();
    const std::string font = readFile(kRobotoPath);
    ASSERT_FALSE(font.empty()) << kRobotoPath;
    for (float scale : {1.f, 2.f})
    {
        // Fresh parameters and harness for each scale, so nothing set while drawing at scale 1
        // carries into scale 2.
        Params params;
        ControlHarness h(1.f, 400, 232);
        // The embedded default style must be in place before buildScene, whose controls take their
        // colours from it.
        h.host.style.setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data),
                                   Binary::style_default_txt.size, true);
        h.g->SetScreenScale(scale);
        auto backend = NanoVGBackend::Create();
        ASSERT_TRUE(backend);
        // The raw pointer is kept before ownership moves into the graphics, and stays usable while
        // h lives, for reading the canvas.
        NanoVGBackend* nvg = backend.get();
        h.g->SetBackend(std::move(backend));
        // The font is registered after the back-end is set.
        ASSERT_TRUE(h.g->LoadFont("mainFont", font.data(), (int)font.size()));
        buildScene(h, params);
        // Draws the full 400 by 232 logical area in one pass.
        h.g->Draw(IRECT(0, 0, 400, 232));
        kelpa_test::Picture p;
        ASSERT_TRUE(nvg->ReadCanvas(p.rgba, p.width, p.height));
        // CompareWithGolden returns an empty string on a match, so any message is the failure
        // text; scale 1 compares against controls_x1, scale 2 against controls_x2.
        EXPECT_EQ(kelpa_test::CompareWithGolden(p, goldenName("controls_x" + std::to_string((int)scale))), "");
    }
}
