// Golden pictures of the styled box and the controls built on it (buttons, label, text box,
// meters, dice, fade box, overlay, analysis dialog) in the embedded default theme, drawn by the
// NanoVG back-end on Mesa's software OpenGL (no display) at scale 1 and 2, through the drawing
// layer's pixel harness. KELPA_REGENERATE_GOLDEN=1 rewrites the pictures on purpose.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ControlHarness.h"
#include "ToolkitResources.h"
#include "foundation/Param.h"
#include "platform/graphics/GLTestContext.h"
#include "platform/graphics/NanoVGBackend.h"
#include "ui/toolkit/AnalyzeWizard.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/FadeBox.h"
#include "ui/toolkit/LevelMeterUI.h"
#include "ui/toolkit/OnButton.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/StyledRect.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/TextButton.h"
#include "ui/toolkit/ToolSizeOverlay.h"

using namespace iplug::igraphics;
using namespace kelpa_test;

namespace
{
const char* kRobotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The harness keeps its golden pictures beside its own tests; ours live in tests/ui/toolkit/golden.
std::string golden(const std::string& name)
{
    return "../../../ui/toolkit/golden/" + name;
}

struct WidgetPixels : ::testing::Test
{
    GLTestContext gl;
    std::unique_ptr<ControlHarness> h;
    NanoVGBackend* backend = nullptr;
    Param onParam, offParam;
    float levels[2] = {0.81f, 0.3f};
    float fxLevels[2] = {1.21f, 0.f};

    void SetUp() override
    {
        ASSERT_TRUE(gl.Ok()) << gl.Error();
        onParam.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "On");
        onParam.setVal(1.f);
        offParam.set(Param::kLinear, 0.f, 1.f, 1.f, "%.2f", "Off");
    }
    void TearDown() override { h.reset(); }

    void make(float scale)
    {
        h = std::make_unique<ControlHarness>(1.f, 400, 470);
        h->host.style.setFromString((const char*)Binary::style_default_txt.data, Binary::style_default_txt.size, true);
        h->g->SetScreenScale(scale);
        auto b = NanoVGBackend::Create();
        ASSERT_TRUE(b);
        backend = b.get();
        h->g->SetBackend(std::move(b));
        const std::string font = readFile(kRobotoPath);
        ASSERT_FALSE(font.empty()) << kRobotoPath;
        ASSERT_TRUE(h->g->LoadFont("mainFont", font.data(), (int)font.size()));
    }

    // Every control type of this part of the toolkit, in its states, on the editor's dark ground.
    void buildScene()
    {
        // A lighter ground than the editor's, so that shadows show.
        h->host.style.setColour("page_bg", IColor(255, 70, 72, 78));
        h->g->AttachControl(new StyledRect(IRECT(0, 0, 400, 470), "page", 0, 0));
        auto* panel = new StyledRect(IRECT(10, 10, 110, 60), "macroParam", 2, 4);
        h->g->AttachControl(panel);
        h->host.style.setColour("panel_bg", IColor(255, 60, 60, 70));
        h->host.style.values["panel_shadow"] = 0.8f;
        h->host.style.values["panel_border"] = 1;
        h->host.style.values["panel_corner"] = 6;
        h->host.style.values["panel_shine"] = 0.5f;
        h->host.style.setColour("panel_border", IColor(255, 120, 120, 140));
        panel->styleName = "panel";

        auto* label = new StyledLabel(IRECT(120, 10, 220, 30), "Label", "seqParam", 0, EAlign::Center, EVAlign::Middle,
                                      0, "");
        label->textSize = 14;
        h->g->AttachControl(label);
        h->g->AttachControl(new TabButton(IRECT(230, 10, 300, 30), "SOUND", "mainFont", nullptr))->SetValue(0);
        auto* tabOff = static_cast<TabButton*>(h->g->AttachControl(new TabButton(IRECT(310, 10, 390, 30), "MIX", "mainFont", nullptr)));
        tabOff->styleName = "topTab_off";

        h->g->AttachControl(new OnButton(IRECT(10, 70, 30, 90), &onParam, "fxToggle"));
        h->g->AttachControl(new OnButton(IRECT(40, 70, 60, 90), &offParam, "fxToggle"));

        auto* muteOn = new TextButton(IRECT(70, 70, 110, 90), "M", "mutebutton", nullptr, 1);
        muteOn->SetValue(1);
        h->g->AttachControl(muteOn);
        h->g->AttachControl(new TextButton(IRECT(120, 70, 160, 90), "M", "mutebutton", nullptr, 1));
        auto* pressed = new TextButton(IRECT(170, 70, 250, 100), "two\nlines", "preset", nullptr, 0);
        pressed->pressed = true;
        h->g->AttachControl(pressed);
        h->g->AttachControl(new TextButton(IRECT(260, 70, 300, 90), "SHRINKING", "preset", nullptr, 0));

        auto* help = new TextBox(IRECT(10, 110, 190, 170), "helpBox", 13, 4, 6);
        h->g->AttachControl(help);
        h->host.style.values["helpBox_shadow"] = 0.6f;
        h->host.style.setColour("helpBox_bg", IColor(255, 40, 40, 46));
        help->setString("A help text that wraps greedily at its spaces.\nSecond paragraph.", false, EVAlign::Top);

        auto* mainMeter = new LevelMeterUI(IRECT(200, 110, 396, 120), levels, 2, "main_meter");
        mainMeter->barGap = 4;
        mainMeter->segmentGap = 2;
        h->g->AttachControl(mainMeter);
        auto* fxMeter = new LevelMeterUI(IRECT(380, 130, 386, 186), fxLevels, 2, "fxMeter");
        fxMeter->barGap = 2;
        fxMeter->segmentGap = 2;
        h->g->AttachControl(fxMeter);

        auto* dice = new DiceButton(IRECT(200, 130, 230, 160), nullptr);
        dice->face = 4;
        h->g->AttachControl(dice);
        auto* fade = new FadeBox(IRECT(240, 130, 370, 190), "top", FadeBox::kTop | FadeBox::kBottom);
        h->g->AttachControl(fade);
        auto* overlay = new ToolSizeOverlay(IRECT(0, 0, 400, 470));
        h->g->AttachControl(overlay);
        overlay->set(300, 160, 20);

        // Tall enough for its title band, 140 above START.
        auto* dialog = new AnalyzeWizard(IRECT(0, 190, 400, 470), nullptr);
        dialog->state = AnalyzeWizard::kStarted;
        dialog->numFiles = 3;
        dialog->fileIndex = 1;
        dialog->fileName = "snare.wav";
        h->g->AttachControl(dialog);
    }

    Picture frame()
    {
        IRECT dirty;
        if (h->g->IsDirty(dirty))
            h->g->Draw(dirty);
        Picture p;
        backend->ReadCanvas(p.rgba, p.width, p.height);
        return p;
    }
};
} // namespace

TEST_F(WidgetPixels, StyledBoxesButtonsMetersAndDialogMatchGoldenAtScale1And2)
{
    for (float scale : {1.f, 2.f})
    {
        make(scale);
        buildScene();
        const Picture p = frame();
        ASSERT_EQ(p.width, (int)(400 * scale));
        EXPECT_EQ(CompareWithGolden(p, golden("toolkit_controls_x" + std::to_string((int)scale))), "");
        // The styled box's shadow (drawn on the NanoVG context directly) darkens the ground below
        // the panel; the ground away from it keeps its colour.
        const auto red = [&](float x, float y) { return p.At((int)(x * scale), (int)(y * scale), 0); };
        EXPECT_EQ(red(150, 62), 70);
        EXPECT_LT(red(60, 62), 60);
        h.reset();
    }
}
