// The plug-in's side of the editor: the stored size setting and the graphics context it makes.

#include "PulseGardenTestEnv.h"

#include "platform/graphics/IGraphics.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace plugintest;

TEST_F(FolderTest, EditorSizeComesFromTheStoredPercent)
{
    struct Case
    {
        const char* setting; // null: no setting
        float scale;
        int windowWidth; // window pixels: 792 points at the scale, within 2000
    };
    // The sizes here are the stored setting's alone: a screen too small for them (a developer's
    // DISPLAY) would cap the window, which the window tests check on a screen of known size.
    struct NoDisplay
    {
        std::optional<std::string> saved;
        NoDisplay()
        {
            if (const char* d = std::getenv("DISPLAY"))
                saved = d;
            unsetenv("DISPLAY");
        }
        ~NoDisplay()
        {
            if (saved)
                setenv("DISPLAY", saved->c_str(), 1);
        }
    } noDisplay;
    const Case cases[] = {{"150", 1.5f, 1188},  {"100", 1.f, 792},  {"10", 0.1f, 79},   {"1000", 10.f, 2000},
                          {"5", 1.f, 792},      {"2000", 1.f, 792}, {"abc", 1.f, 792},  {"-150", 1.f, 792},
                          {"99999999999999999999", 1.f, 792},       {nullptr, 1.f, 792}};
    for (const Case& c : cases)
    {
        PlugHolder plug;
        if (c.setting)
            plug->settings["ui_size_percent"] = c.setting;
        else
            plug->settings.erase("ui_size_percent");
        EXPECT_FLOAT_EQ(plug->editorScaleSetting(), c.scale) << (c.setting ? c.setting : "none");
        std::unique_ptr<iplug::igraphics::IGraphics> g(plug->CreateGraphics());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Width(), 792);
        EXPECT_EQ(g->Height(), 602);
        EXPECT_EQ(g->FPS(), 60);
        // A stored 1000 percent would make a 7920 x 6020 window: the scale stops at the maximum.
        EXPECT_EQ(g->WindowWidth(), c.windowWidth) << (c.setting ? c.setting : "none");
        EXPECT_LE(g->WindowHeight(), 2000);
        EXPECT_EQ(plug->GetUI(), nullptr); // nothing is open until the host attaches the view
    }
}
