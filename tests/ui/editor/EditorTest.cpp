// The whole editor on a real plug-in object with a temporary data folder, a scripted platform and
// the recording back-end: the layout's state after opening, the callbacks and menus, the edited
// pad, views and themes, and the display tick on controlled engine and plug-in state.
#include "EditorTestKit.h"
#include "foundation/FifoRelease.h"

#include <cmath>
#include <limits>

#include "engine/BandSynth.h"
#include "foundation/FileIO.h"
#include "platform/graphics/Overlays.h"
#include "platform/iplug/IByteChunk.h"
#include "plugin/EditorLink.h"
#include "plugin/KelpaPaths.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/AnalyzeWizard.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/TextButton.h"
#include "ui/toolkit/ToolSizeOverlay.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include <sys/stat.h>

namespace {

using namespace iplug::igraphics;
using Cats = EngineCats;

// A mono 16-bit WAV file of a decaying 70 Hz thump, 0.2 s at 44.1 kHz.
void writeHit(const std::string& path)
{
    const uint32_t frames = 8820, bytes = frames * 2;
    std::string f = "RIFF";
    auto put = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f += (char)((v >> (8 * i)) & 0xFF);
    };
    put(36 + bytes, 4);
    f += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
    f += "data";
    put(bytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const float t = (float)i / 44100.f;
        put((uint32_t)(uint16_t)(int16_t)(20000.f * std::exp(-t * 18.f) * std::sin(6.2831853f * 70.f * t)), 2);
    }
    plugintest::writeFile(path, f);
}

struct EditorFixture : plugintest::FolderTest
{
    plugintest::PlugHolder plug;
    editortest::EditorGraphics eg;
    PulseGardenGUI* ed = nullptr;

    void SetUp() override
    {
        plugintest::FolderTest::SetUp();
        open();
    }
    void open()
    {
        kelpaEditorLayout(*plug.plug, eg.g.get());
        ed = dynamic_cast<PulseGardenGUI*>(eg.g->GetControlWithTag(0));
        ASSERT_NE(ed, nullptr);
    }
    Param& param(int group, int instance, int index) { return ed->param(group, instance, index); }
    bool groupShown(int g)
    {
        for (IControl* c : ed->groups[(size_t)g])
            if (c->IsHidden())
                return false;
        return true;
    }
    bool groupHidden(int g)
    {
        for (IControl* c : ed->groups[(size_t)g])
            if (!c->IsHidden())
                return false;
        return true;
    }
    // Chooses an entry of a drop-down as a menu choice would: its name (and path), then its action.
    void choose(DirDropDown* d, const std::string& name, const std::string& path = "")
    {
        d->name = name;
        d->path = path;
        d->GetActionFunction()(d);
    }
};

TEST_F(EditorFixture, OpeningBuildsTheViewsInThePluginsState)
{
    ASSERT_EQ(ed->groups.size(), 5u);
    EXPECT_TRUE(groupHidden(4));
    EXPECT_TRUE(groupShown(0)); // currentTab 0
    for (int g = 1; g < 4; ++g)
        EXPECT_TRUE(groupHidden(g)) << g;
    EXPECT_EQ(ed->tabButtons.size(), 4u);
    EXPECT_EQ(ed->trackButtons.size(), 8u);
    EXPECT_EQ(ed->soundKnobs.size(), 1u + 11u);
    EXPECT_EQ(ed->toolSize, 64.f);
    EXPECT_TRUE(plug->engine.meter.enabled);
    // The recording back-end measures 8.5 points per character at size 17: "SOUND" is 42.5 -> 43.
    EXPECT_EQ(ed->tabButtons[0]->GetRECT(), IRECT(172, 2, 231, 38));
    EXPECT_EQ(ed->tabButtons[1]->GetRECT().L, 172 + 43 + 28);
    // Track 7 at the top, colour key "track8".
    EXPECT_EQ(ed->trackButtons[7]->GetRECT().T, 74);
    EXPECT_EQ(ed->trackButtons[7]->colourKey, "track8");
    // Every control is a child of the editor, in attachment order.
    EXPECT_EQ(ed->NChildren(), eg.g->NControls() - 1);
    EXPECT_EQ(ed->GetChild(ed->NChildren() - 1), (IControl*)ed->analyzeWizard);
}

TEST_F(EditorFixture, OpeningRestoresPadTabToolAndMutes)
{
    eg.g->RemoveAllControls();
    EXPECT_FALSE(plug->engine.meter.enabled); // the editor's destructor turned the meters off
    plug->currentTab = 3;
    plug->currentPad = 4;
    plug->blobTool = 2;
    plug->engine.muteMask = 1 << 5;
    open();
    EXPECT_TRUE(groupShown(3));
    EXPECT_TRUE(groupHidden(0));
    EXPECT_EQ(ed->toolButtons[2]->GetValue(), 1.0);
    EXPECT_EQ(ed->toolButtons[0]->GetValue(), 0.0);
    EXPECT_EQ(ed->muteButtons[5]->GetValue(), 32.0);
    EXPECT_EQ(ed->soloButtons[5]->GetValue(), 0.0);
    EXPECT_EQ(ed->soundKnobs[0]->param, &param(Cats::kTracks, 4, Cats::Track::kTransform));
}

TEST_F(EditorFixture, ShowGroupIgnoresUnknownGroups)
{
    ed->showGroup(5, true);
    ed->showGroup(-1, true);
    EXPECT_TRUE(groupHidden(4));
    EXPECT_TRUE(groupHidden(1));
}

TEST_F(EditorFixture, EditedPadRebindsAndRestartsTheUndoRing)
{
    ed->setTab(3);
    plug->engine.pads[2].sound.a.name = "kicks/deep.blob";
    plug->engine.pads[2].sound.b.name = "Kick v1.2"; // a dot of the user's own stays
    ed->setEditPad(2, true); // KIT mode and a click: the sound view
    EXPECT_EQ(plug->currentPad, 2);
    EXPECT_EQ(plug->currentTab, 0);
    EXPECT_EQ(ed->soundSelectors[0]->shownText, "kicks/deep");
    EXPECT_EQ(ed->soundSelectors[1]->shownText, "Kick v1.2");
    EXPECT_EQ(ed->velocityEditor->curve(), &plug->engine.pads[2].velocityCurve);
    for (KnobWidget* k : ed->soundKnobs)
        EXPECT_EQ(k->param, &param(Cats::kTracks, 2, k->paramOffset));
    // The pad's Release knob tells itself apart from the envelope's Release.
    int voiceRelease = 0;
    for (KnobWidget* k : ed->soundKnobs)
        voiceRelease += k->getHelpId() == "Voice Release";
    EXPECT_EQ(voiceRelease, 1);
    EXPECT_EQ(ed->envKnobs[4]->getHelpId(), "Release");
    EXPECT_EQ(ed->trackButtons[2]->overlayState, DrumTrackUI::kOverlayOn);
    EXPECT_EQ(ed->trackButtons[3]->overlayState, DrumTrackUI::kOverlayOff);

    // TONAL: the view stays, SynthTrack follows the edited pad.
    ed->setTab(3);
    ed->keysModeChosen(1);
    EXPECT_EQ(param(Cats::kSynth, 0, 0).value, 2.f);
    ed->setEditPad(5, true);
    EXPECT_EQ(plug->currentTab, 3);
    EXPECT_EQ(param(Cats::kSynth, 0, 0).value, 5.f);
    ed->keysModeChosen(0);
    EXPECT_EQ(param(Cats::kSynth, 0, 0).value, -1.f);
}

TEST_F(EditorFixture, KeysModeSwitchesTheTrackColumnOnce)
{
    eg.frame();
    EXPECT_EQ(ed->keysMode, 0);
    ed->keysModeChosen(1);
    eg.frame();
    EXPECT_EQ(ed->keysMode, 1);
    int hidden = 0;
    for (int t = 0; t < 8; ++t)
        hidden += ed->muteButtons[(size_t)t]->IsHidden() + ed->soloButtons[(size_t)t]->IsHidden() +
                  ed->waveButtons[(size_t)t]->IsHidden();
    EXPECT_EQ(hidden, 24);
    EXPECT_FALSE(ed->tonalPanel->IsHidden());
    for (KnobWidget* k : ed->toneKnobs)
        EXPECT_FALSE(k->IsHidden());
    EXPECT_EQ(ed->trackButtons[0]->GetRECT().L, 80);
    EXPECT_EQ(ed->trackButtons[0]->GetTargetRECT().L, 0); // the hit area does not move
    EXPECT_EQ(ed->keysModeButtons[1]->styleName, "topTab_on");
}

TEST_F(EditorFixture, MuteAndSolo)
{
    ed->muteButtons[2]->SetValue(1);
    ed->muteClicked(2, ed->muteButtons[2]);
    EXPECT_EQ(plug->engine.muteMask, 4);
    ed->updateMuteSolo();
    EXPECT_EQ(ed->muteButtons[2]->GetValue(), 4.0);
    ed->soloButtons[5]->SetValue(1);
    ed->soloClicked(5, ed->soloButtons[5]);
    ed->soloButtons[3]->SetValue(1);
    ed->soloClicked(3, ed->soloButtons[3]);
    EXPECT_EQ(plug->engine.soloPad, 3);
    EXPECT_EQ(ed->soloButtons[5]->GetValue(), 0.0);
    ed->soloButtons[3]->SetValue(0);
    ed->soloClicked(3, ed->soloButtons[3]);
    EXPECT_EQ(plug->engine.soloPad, -1);
    // Unmuting clears the track's bit, also when it is clear already.
    ed->muteButtons[2]->SetValue(0);
    ed->muteClicked(2, ed->muteButtons[2]);
    EXPECT_EQ(plug->engine.muteMask, 0);
    ed->muteClicked(2, ed->muteButtons[2]);
    EXPECT_EQ(plug->engine.muteMask, 0);
}

// A press on a pad's wave plays the pad through the editor-to-audio queue and the release lets it
// go: the voice is held between the two and released after, for tracks whose keys differ.
TEST_F(EditorFixture, WavePressPlaysThePadAndReleaseLetsItGo)
{
    vst3test::Instance inst;
    ASSERT_TRUE(inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid))));
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, 48000.0};
    ASSERT_EQ(vst3test::vt(inst.processor)->setup_processing(inst.processor, &setup), V3_OK);
    ASSERT_EQ(vst3test::vt(inst.component)->set_active(inst.component, 1), V3_OK);
    // A fresh kit is practically silent until the idle tick publishes its regularised sounds.
    for (auto& pad : plug->engine.pads) {
        pad.sound.a.clear();
        pad.sound.b.clear();
    }
    plug->OnIdle();
    // Editor input reaches the engine at the first tick at least 64 frames after it.
    auto run = [&] {
        vst3test::Outputs out(9, 128);
        ASSERT_EQ(vst3test::processBlock(inst, 128, &out), V3_OK);
    };
    auto held = [&](int pad) {
        const auto& p = plug->engine.pads[(size_t)pad];
        for (int v = 0; v < p.numVoices; ++v)
            if (p.voices[v].state == 1)
                return true;
        return false;
    };
    eg.frame(); // the first tick sets the kit's track column up
    const IMouseMod left(true);
    for (int track : {2, 5}) {
        const IRECT r = ed->waveButtons[(size_t)track]->GetRECT();
        eg.g->OnMouseDown(r.MW(), r.MH(), left);
        run();
        for (int pad = 0; pad < 8; ++pad)
            EXPECT_EQ(held(pad), pad == track) << track << " " << pad;
        eg.g->OnMouseUp(r.MW(), r.MH(), left);
        run();
        for (int pad = 0; pad < 8; ++pad)
            EXPECT_FALSE(held(pad)) << track << " " << pad;
    }
    vst3test::vt(inst.component)->set_active(inst.component, 0);
    inst.release();
}

TEST_F(EditorFixture, SettingsMenu)
{
    DirDropDown* menu = ed->settingsMenu;
    menu->openCallback(menu);
    ASSERT_EQ(menu->extraEntries.size(), 8u);
    EXPECT_EQ(menu->extraEntries[3], "Resize UI|100% (current)");
    choose(menu, "Resize UI|150%");
    EXPECT_EQ(eg.g->GetDrawScale(), 1.5f);
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "150");
    menu->openCallback(menu);
    EXPECT_EQ(menu->extraEntries[5], "Resize UI|150% (current)");
    // Only the offered sizes: a theme file named "Resize UI|0.txt" changes nothing.
    choose(menu, "Resize UI|0", "Theme/Resize UI|0.txt");
    choose(menu, "Resize UI|999");
    EXPECT_EQ(eg.g->GetDrawScale(), 1.5f);
    EXPECT_EQ(plug->getSettingForKey("ui_size_percent", false), "150");

    choose(menu, "Open Manual");
    EXPECT_EQ(eg.platform.calls.back(), std::string("url ") + kManualUrl);
    choose(menu, "Show Theme Folder");
    EXPECT_EQ(eg.platform.calls.back(), "reveal " + plug->getDataPath());
    EXPECT_STREQ(plug->errorText, "");
    // The browser or file manager runs apart from the editor: its failure is told in words.
    eg.platform.openFails = true;
    choose(menu, "Open Manual");
    EXPECT_EQ(std::string(plug->errorText),
              std::string("couldn't open the manual at ") + kManualUrl + ": no program to show web pages (xdg-open failed)");
    plug->errorText[0] = 0;
    choose(menu, "Show Theme Folder");
    EXPECT_EQ(std::string(plug->errorText),
              "couldn't show the folder " + plug->getDataPath() + ": no program to show folders (xdg-open failed)");
    plug->errorText[0] = 0;
    choose(ed->presetMenu, "Show Folder");
    EXPECT_EQ(std::string(plug->errorText),
              "couldn't show the folder " + ed->presetMenu->dir + ": no program to show folders (xdg-open failed)");
    plug->errorText[0] = 0;
    eg.platform.openFails = false;
    choose(menu, "Show Product Info");
    EXPECT_TRUE(eg.g->IsMessageBoxOpen());
}

// A size whose window does not fit the screen is shown but cannot be chosen: the screen at both
// ends of each size (exactly its window, a pixel less in either direction) and unknown.
TEST_F(EditorFixture, SettingsMenuOffersOnlySizesWhoseWindowFitsTheScreen)
{
    DirDropDown* menu = ed->settingsMenu;
    const struct
    {
        int width, height;
        std::vector<int> offered;
    } rows[] = {
        {0, 0, {100, 125, 150, 175, 200}},    {1584, 1204, {100, 125, 150, 175, 200}},
        {1583, 1204, {100, 125, 150, 175}},   {1584, 1203, {100, 125, 150, 175}},
        {1188, 903, {100, 125, 150}},         {1188, 902, {100, 125}},
        {1187, 903, {100, 125}},              {792, 602, {100}},
        {791, 602, {}},                       {792, 601, {}},
    };
    for (const auto& r : rows) {
        eg.platform.screenWidth = r.width;
        eg.platform.screenHeight = r.height;
        menu->buildMenu();
        IPopupMenu* sizes = nullptr;
        for (int i = 0; i < menu->menu.NItems(); ++i)
            if (std::string(menu->menu.GetItem(i)->GetText()) == "Resize UI")
                sizes = menu->menu.GetItem(i)->GetSubmenu();
        ASSERT_NE(sizes, nullptr);
        ASSERT_EQ(sizes->NItems(), (int)kEditorSizes.size());
        std::vector<int> offered;
        for (int i = 0; i < sizes->NItems(); ++i)
            if (sizes->GetItem(i)->GetIsChoosable())
                offered.push_back(kEditorSizes[(size_t)i]);
        EXPECT_EQ(offered, r.offered) << r.width << " x " << r.height;
    }
}

// The sizes the settings menu offers, at both ends of their range and just past them.
TEST(EditorSizes, MenuEntriesNameOnlyTheOfferedSizes)
{
    const struct { const char* entry; int percent; } rows[] = {
        {"Resize UI|100%", 100}, {"Resize UI|100% (current)", 100}, {"Resize UI|125%", 125},
        {"Resize UI|175%", 175}, {"Resize UI|200%", 200},           {"Resize UI|200% (current)", 200},
        {"Resize UI|99%", 0},    {"Resize UI|75%", 0},              {"Resize UI|201%", 0},
        {"Resize UI|225%", 0},   {"Resize UI|0%", 0},               {"Resize UI|", 0},
        {"Resize UI", 0},        {"resize ui|100%", 0},             {"", 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(resizeEntryPercent(r.entry), r.percent) << r.entry;
}

TEST_F(EditorFixture, ThemesLoadFromTheThemeFolderOnly)
{
    std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "dark.txt", "color_main: #123456\nvar_shader: ../../escape.frag\n");
    plugintest::writeFile(plug->getDataPath() + "secret.txt", "color_main: #ff0000\n");
    choose(ed->settingsMenu, "dark", "Theme/dark.txt");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "dark.txt");
    EXPECT_EQ(eg.host.style.getColour("main"), IColor(255, 0x12, 0x34, 0x56));
    // The escaping shader name gives the embedded program.
    EXPECT_EQ(ed->blobView->render.fragmentShader,
              std::string((const char*)Binary::blob_glass_frag.data, (size_t)Binary::blob_glass_frag.size));
    // Paths that do not lie in the theme folder load nothing; an empty path is harmless.
    choose(ed->settingsMenu, "secret", "secret.txt");
    choose(ed->settingsMenu, "x", "");
    choose(ed->settingsMenu, "x", "Theme/../secret.txt");
    EXPECT_EQ(eg.host.style.getColour("main"), IColor(255, 0x12, 0x34, 0x56));
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "dark.txt");
    // A missing theme changes nothing: the look and the setting stay as they were.
    ed->setStyleFromPath("missing.txt");
    EXPECT_EQ(eg.host.style.getColour("main"), IColor(255, 0x12, 0x34, 0x56));
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "dark.txt");
    EXPECT_TRUE(isPlainRelativeName("a/b.txt"));
    EXPECT_FALSE(isPlainRelativeName("/etc/passwd"));
    EXPECT_FALSE(isPlainRelativeName("a/../../b"));
    EXPECT_EQ(themeNameFromPath("Theme/sub/x.txt", "Theme/"), "sub/x.txt");
    EXPECT_EQ(themeNameFromPath("", "Theme/"), "");
}

TEST_F(EditorFixture, ThemeShaderFilesAreCapped)
{
    std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "glow.frag", "#version 150 core\nvoid main() {}\n");
    plugintest::writeFile(themes + "huge.frag", std::string((size_t)kMaxThemeShaderBytes + 1, ' '));
    plugintest::writeFile(themes + "a.txt", "var_shader: glow.frag\n");
    plugintest::writeFile(themes + "b.txt", "var_shader: huge.frag\n");
    editortest::GenerousThemeTrial generous;
    ed->setStyleFromPath("a.txt");
    editortest::awaitThemeTrial(*ed);
    EXPECT_EQ(ed->blobView->render.fragmentShader, "#version 150 core\nvoid main() {}\n");
    ed->setStyleFromPath("b.txt");
    EXPECT_EQ(ed->blobView->render.fragmentShader.substr(0, 18), "#version 150 core\n");
    EXPECT_NE(ed->blobView->render.fragmentShader.find("uTexBG"), std::string::npos);
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes + "huge.frag: larger than " +
                                                std::to_string(kMaxThemeShaderBytes >> 10) +
                                                " KB; the built-in one is used");
}

// No theme comes near a megabyte: a larger file is refused before it is read, with a message,
// and the editor keeps the embedded default (a 256 MB theme took 14.6 s and 539 MB to open).
TEST_F(EditorFixture, ThemeFilesAreCappedWithAMessage)
{
    const std::string themes = plug->getStylesPath();
    const std::string head = "color_main: #123456\n";
    plugintest::writeFile(themes + "edge.txt", head + std::string(kMaxThemeBytes - head.size(), '\n'));
    plugintest::writeFile(themes + "over.txt", head + std::string(kMaxThemeBytes + 1 - head.size(), '\n'));
    ed->setStyleFromPath("edge.txt");
    EXPECT_EQ(eg.host.style.getColour("main"), IColor(255, 0x12, 0x34, 0x56));
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "edge.txt");
    EXPECT_STREQ(plug->errorText, "");
    ed->setStyleFromPath("over.txt");
    EXPECT_EQ(eg.host.style.getColour("main"), IColor(255, 0x12, 0x34, 0x56)); // as it was
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "edge.txt");
    EXPECT_EQ(std::string(plug->errorText), "couldn't open theme: " + themes + "over.txt (larger than " +
                                                std::to_string(kMaxThemeBytes >> 20) + " MB, more than any theme holds)");
}

TEST_F(EditorFixture, PresetSaveAndLoad)
{
    std::string path = plug->getPresetPath() + "mine.kelpa";
    eg.platform.filesToReturn.push_back(path);
    choose(ed->presetMenu, "Save Preset");
    ASSERT_TRUE(fileExists(path));
    param(Cats::kTracks, 0, Cats::Track::kAmp).setVal(0.123f);
    choose(ed->presetMenu, "mine", "mine.kelpa");
    EXPECT_NE(param(Cats::kTracks, 0, Cats::Track::kAmp).value, 0.123f);
    choose(ed->presetMenu, "Show Folder");
    EXPECT_EQ(eg.platform.calls.back(), "reveal " + plug->getPresetPath());
    // A cancelled dialog writes nothing.
    choose(ed->presetMenu, "Save Preset");
    // A failed save keeps the label and says why.
    plugintest::writeFile(plugintest::dataHome() + "/plain", "x");
    const std::string bad = plugintest::dataHome() + "/plain/theirs.kelpa";
    eg.platform.filesToReturn.push_back(bad);
    choose(ed->presetMenu, "Save Preset");
    EXPECT_EQ(plug->presetName, "mine");
    EXPECT_EQ(std::string(plug->errorText), "couldn't save preset: " + bad + " (Not a directory)");
}

TEST_F(EditorFixture, BlobSlotMenus)
{
    DirDropDown* slot = ed->soundSelectors[0];
    GridGram& a = plug->engine.pads[0].sound.a;
    plug->addBlobUndo(true);
    a.enabled = 1;
    slot->openCallback(slot);
    EXPECT_EQ(slot->extraEntries, (std::vector<std::string>{"Save Blob", "Import Audio File(s)", "Show Folder", "Disable"}));
    int undo = plug->numUndoLevels(-1);
    choose(slot, "Disable");
    EXPECT_EQ(a.enabled, 0);
    EXPECT_EQ(a.name, "<off>");
    EXPECT_EQ(slot->shownText, "<off>");
    slot->openCallback(slot);
    EXPECT_EQ(slot->extraEntries.back(), "Enable");
    choose(slot, "Enable");
    EXPECT_EQ(a.enabled, 1);
    EXPECT_EQ(a.name, "init");
    EXPECT_EQ(plug->numUndoLevels(-1), undo + 2);
    // The other slot's menu follows its own layer.
    plug->engine.pads[0].sound.b.enabled = 0;
    ed->soundSelectors[1]->openCallback(ed->soundSelectors[1]);
    EXPECT_EQ(ed->soundSelectors[1]->extraEntries.back(), "Enable");

    // Save Blob below the sound folder names the layer by its relative path, elsewhere by its file
    // name; an edited sound, once saved, is no longer marked edited.
    a.editCount = 2;
    eg.frame();
    EXPECT_TRUE(slot->modified);
    eg.platform.filesToReturn.push_back(plug->getSoundPath() + "mine/snare.blob");
    choose(slot, "Save Blob");
    EXPECT_EQ(a.name, "mine/snare");
    eg.frame();
    EXPECT_FALSE(slot->modified);
    std::string outside = plugintest::dataHome() + "/elsewhere/tom.blob";
    eg.platform.filesToReturn.push_back(outside);
    choose(slot, "Save Blob");
    EXPECT_EQ(a.name, "tom");
    EXPECT_TRUE(fileExists(outside));
    // Only the file name loses its ending: dots in folder names stay.
    const struct {
        std::string file;
        std::string name;
    } rows[] = {
        {plug->getSoundPath() + "kit.v2/snare.blob", "kit.v2/snare"},
        {plug->getSoundPath() + "kit.v2/rim", "kit.v2/rim"},
        {plugintest::dataHome() + "/user.name/hat.x.blob", "hat.x"},
        {plugintest::dataHome() + "/user.name/shaker", "shaker"},
    };
    for (const auto& row : rows) {
        eg.platform.filesToReturn.push_back(row.file);
        choose(slot, "Save Blob");
        EXPECT_EQ(a.name, row.name) << row.file;
        EXPECT_EQ(slot->shownText, row.name) << row.file;
        EXPECT_TRUE(fileExists(row.file)) << row.file;
    }
    // A failed save changes nothing and says why.
    plugintest::writeFile(plugintest::dataHome() + "/plain", "x");
    const std::string bad = plugintest::dataHome() + "/plain/kick.blob";
    eg.platform.filesToReturn.push_back(bad);
    plug->errorText[0] = 0;
    a.editCount = 1;
    choose(slot, "Save Blob");
    EXPECT_EQ(a.editCount, 1);
    EXPECT_EQ(a.name, "shaker");
    EXPECT_EQ(slot->shownText, "shaker");
    EXPECT_EQ(std::string(plug->errorText), "couldn't save sound: " + bad + " (Not a directory)");

    // Choosing a file loads it into the slot's own layer of the edited pad.
    GridGram& b = plug->engine.pads[0].sound.b;
    ASSERT_TRUE(plug->writeSound(GridGram(), "kit/hat", false));
    for (int s : {1, 0}) {
        a.name = "A";
        b.name = "B";
        choose(ed->soundSelectors[(size_t)s], "hat", "kit/hat.blob");
        EXPECT_EQ(a.name, s == 0 ? "kit/hat" : "A") << s;
        EXPECT_EQ(b.name, s == 1 ? "kit/hat" : "B") << s;
    }

    // A drop of an audio file on a slot analyses it into that slot's layer.
    const std::string wav = plugintest::dataHome() + "/in/drum.wav";
    writeHit(wav);
    a.name = "A";
    b.name = "B";
    ed->soundSelectors[1]->dropHandler(ed->soundSelectors[1], {wav});
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(b.name, "0 User/drum");
}

namespace {

// File dialogs that stay open until the test answers them, as the real ones do: the editor and
// the host go on meanwhile. Installed on the editor's context for its scope.
struct LaterDialogs : kelpa_test::FakePlatform
{
    editortest::EditorGraphics& eg;
    std::deque<IFileDialogCompletionHandlerFunc> open;
    explicit LaterDialogs(editortest::EditorGraphics& graphics) : eg(graphics) { eg.g->SetPlatform(this); }
    ~LaterDialogs() override { eg.g->SetPlatform(&eg.platform); }
    void PromptForFile(EFileAction, const std::string&, const std::string&, const std::string&,
                       IFileDialogCompletionHandlerFunc completion) override
    {
        open.push_back(std::move(completion));
    }
    void answer(const std::string& path)
    {
        ASSERT_FALSE(open.empty());
        IFileDialogCompletionHandlerFunc done = std::move(open.front());
        open.pop_front();
        done(path);
    }
};

} // namespace

// A preset saved holds the kit as it was when Save Preset was chosen, whatever is loaded or
// edited before the dialog answers; the instance takes the file's name only for the kit it saved.
TEST_F(EditorFixture, APresetSaveWritesTheKitAsItWasWhenAsked)
{
    LaterDialogs dialogs(eg);
    Param& amp = param(Cats::kTracks, 0, Cats::Track::kAmp);
    amp.setVal(0.2f);
    const std::string other = plug->getPresetPath() + "Other.kelpa";
    ASSERT_TRUE(plug->writePreset(other));
    amp.setVal(0.7f); // the kit not saved yet
    const float walkAmp = amp.value;
    choose(ed->presetMenu, "Save Preset");
    ASSERT_EQ(dialogs.open.size(), 1u);
    // What a save at this moment writes.
    const std::string reference = plugintest::dataHome() + "/reference/Walk Kit.kelpa";
    ASSERT_TRUE(plug->writePreset(reference));

    // Another kit chosen while the dialog is open (the host's preset menu does the same).
    choose(ed->presetMenu, "Other", "Other.kelpa");
    ASSERT_NE(amp.value, walkAmp);
    const std::string walk = plug->getPresetPath() + "Walk Kit.kelpa";
    dialogs.answer(walk);
    EXPECT_EQ(plugintest::readFile(walk), plugintest::readFile(reference));
    EXPECT_EQ(plug->presetName, "Other");
    EXPECT_NE(amp.value, walkAmp);
    choose(ed->presetMenu, "Walk Kit", "Walk Kit.kelpa");
    EXPECT_NEAR(amp.value, walkAmp, 1e-6f);
    EXPECT_EQ(plug->presetName, "Walk Kit");
    plug->OnIdle(); // past the load: edits count again

    // Edits made while the dialog is open are not in the file and leave the saved kit modified;
    // without any, it is saved as it is.
    struct Case
    {
        bool editMeanwhile;
        std::string name;
    };
    for (const Case& c : {Case{true, "Edited"}, Case{false, "Kept"}}) {
        choose(ed->presetMenu, "Save Preset");
        const float asked = amp.value;
        if (c.editMeanwhile)
            amp.setVal(asked > 0.5f ? 0.3f : 0.6f);
        dialogs.answer(plug->getPresetPath() + c.name + ".kelpa");
        EXPECT_EQ(plug->presetName, c.name);
        EXPECT_EQ(plug->isModified(), c.editMeanwhile) << c.name;
        choose(ed->presetMenu, c.name, c.name + ".kelpa");
        EXPECT_NEAR(amp.value, asked, 1e-6f) << c.name;
        plug->OnIdle();
    }
}

// Only what takes files takes a drop: the blob view and the two sound selectors. Over the rest of
// the editor (a pad tile, a knob, the step grid, every place of the Mix view) a drag source hears
// that nothing is taken, at each position: before, every control said yes and the files came to
// nothing. Every fourth point of every view.
TEST_F(EditorFixture, OnlyTheBlobViewAndTheSoundSelectorsTakeDrops)
{
    const IControl* takers[] = {ed->blobView, ed->soundSelectors[0], ed->soundSelectors[1]};
    // The control the pointer reaches at x, y: the last attached that is shown, enabled and hit.
    const auto under = [&](float x, float y) -> const IControl* {
        for (int i = eg.g->NControls() - 1; i >= 0; --i) {
            const IControl* c = eg.g->GetControl(i);
            if (!c->IsHidden() && !c->IsDisabled() && !c->GetIgnoreMouse() && c->IsHit(x, y))
                return c;
        }
        return nullptr;
    };
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(testing::Message() << "view " << tab);
        ed->setTab(tab);
        eg.frame();
        int taking = 0;
        for (float y = 0.5f; y < 602.f; y += 4.f)
            for (float x = 0.5f; x < 792.f; x += 4.f) {
                const bool taker = std::find(std::begin(takers), std::end(takers), under(x, y)) != std::end(takers);
                ASSERT_EQ(eg.g->CanDropAt(x, y), taker) << x << ", " << y;
                taking += taker;
            }
        EXPECT_EQ(taking > 0, tab == 0);
    }
    // The Sound view's takers at their middles and their last points, a pad tile beside them.
    ed->setTab(0);
    eg.frame();
    for (const IControl* c : takers) {
        const IRECT r = c->GetTargetRECT();
        EXPECT_TRUE(eg.g->CanDropAt(r.MW(), r.MH()));
        EXPECT_TRUE(eg.g->CanDropAt(r.L, r.T));
        EXPECT_TRUE(eg.g->CanDropAt(r.R - 0.01f, r.B - 0.01f));
    }
    for (const DrumTrackUI* tile : ed->trackButtons) {
        const IRECT r = tile->GetTargetRECT();
        EXPECT_FALSE(eg.g->CanDropAt(r.MW(), r.MH()));
    }
    // A message box open over the blob view: nothing takes a drop.
    eg.g->ShowMessageBox("Something went wrong", "Error", kMB_OK);
    EXPECT_FALSE(eg.g->CanDropAt(390, 280));
}

// A sound selector fills one layer: of several files dropped on it the first becomes that
// layer's sound, and the rest is named as left out, in the words of any other drop that leaves
// something out; none of it is imported.
TEST_F(EditorFixture, ASoundSelectorTakesOneFileAndNamesTheOthers)
{
    const std::string in = plugintest::dataHome() + "/in/";
    for (const char* name : {"first.wav", "second.wav", "third.wav"})
        writeHit(in + name);
    plugintest::writeFile(in + "notes.txt", "x");
    GridGram& b = plug->engine.pads[0].sound.b;
    const struct
    {
        std::vector<std::string> files;
        std::string message;
    } rows[] = {
        {{"first.wav"}, ""},
        {{"first.wav", "second.wav"}, "left out second.wav (a sound selector takes one file)"},
        {{"first.wav", "second.wav", "notes.txt", "Kit/"},
         "left out 3 files (a sound selector takes one file): second.wav, notes.txt, Kit"},
        {{"notes.txt", "third.wav"}, "left out notes.txt (only .wav, .aif, .aiff and .flac files are read); "
                                     "left out third.wav (a sound selector takes one file)"},
    };
    const IRECT slot = ed->soundSelectors[1]->GetTargetRECT();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.files.size());
        std::vector<std::string> paths;
        for (const std::string& f : r.files)
            paths.push_back(in + f);
        b.name = "B";
        plug->errorText[0] = 0;
        ASSERT_TRUE(eg.g->OnDrop(paths, slot.MW(), slot.MH()));
        EXPECT_EQ(std::string(plug->errorText), r.message);
        EXPECT_EQ(b.name, r.files[0] == "first.wav" ? "0 User/first" : "B");
        EXPECT_TRUE(plug->importQueue.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(plug->getSoundPath() + "0 User/second.blob"));
    EXPECT_FALSE(std::filesystem::exists(plug->getSoundPath() + "0 User/third.blob"));
}

// While one of the editor's pop-up menus is open it takes no drop, as while a message box is: the
// drag source hears it refused (not taken and then lost), and neither what lies under the menu
// (the blob view below a sound selector's list) nor a control beside it acts on the files; the
// menu stays open. Once it is closed, the same drops are taken.
TEST_F(EditorFixture, WhileAPopupMenuIsOpenNoDropIsTaken)
{
    const std::string wav = plugintest::dataHome() + "/in/drum.wav";
    writeHit(wav);
    GridGram& a = plug->engine.pads[0].sound.a;
    GridGram& b = plug->engine.pads[0].sound.b;
    a.name = "A";
    b.name = "B";
    DirDropDown* opened = ed->soundSelectors[0];
    eg.g->OnMouseDown(opened->textRect.MW(), opened->textRect.MH(), IMouseMod(true));
    eg.g->OnMouseUp(opened->textRect.MW(), opened->textRect.MH(), IMouseMod(true));
    ASSERT_TRUE(eg.g->IsPopupMenuOpen());
    const IRECT menu = eg.g->GetPopupMenuView()->Bounds();
    const IRECT blob = ed->blobView->GetTargetRECT();
    const IRECT other = ed->soundSelectors[1]->GetTargetRECT();
    // On the menu over the blob view, the blob view beside the menu, the other selector, and the
    // selector whose menu it is.
    const IRECT under = menu.Intersect(blob);
    ASSERT_FALSE(under.Empty());
    const struct
    {
        float x, y;
        const char* where;
    } points[] = {{under.MW(), under.MH(), "the menu over the blob view"},
                  {menu.R < blob.R - 20 ? blob.R - 10 : blob.L + 10, blob.B - 10, "the blob view beside the menu"},
                  {other.MW(), other.MH(), "the other sound selector"},
                  {opened->GetTargetRECT().MW(), opened->GetTargetRECT().MH(), "the selector whose menu is open"}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.where);
        EXPECT_FALSE(eg.g->CanDropAt(p.x, p.y));
        EXPECT_FALSE(eg.g->OnDrop({wav}, p.x, p.y));
        EXPECT_TRUE(eg.g->IsPopupMenuOpen());
    }
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(b.name, "B");
    EXPECT_TRUE(plug->importQueue.empty());
    EXPECT_EQ(std::string(plug->errorText), "");
    EXPECT_FALSE(std::filesystem::exists(plug->getSoundPath() + "0 User/drum.blob"));

    eg.g->OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE));
    ASSERT_FALSE(eg.g->IsPopupMenuOpen());
    EXPECT_TRUE(eg.g->CanDropAt(under.MW(), under.MH()));
    EXPECT_TRUE(eg.g->OnDrop({wav}, other.MW(), other.MH()));
    EXPECT_EQ(b.name, "0 User/drum");
}

// Save Blob writes the layer it was chosen on, as it was then, and names only that layer, even
// when another pad is edited or the layer holds another sound by the time the dialog answers.
TEST_F(EditorFixture, ASoundSaveWritesTheLayerAskedForAndNamesOnlyIt)
{
    LaterDialogs dialogs(eg);
    const std::string wav = plugintest::dataHome() + "/in/drum.wav";
    writeHit(wav);
    ed->setEditPad(3, true);
    ed->soundSelectors[0]->dropHandler(ed->soundSelectors[0], {wav});
    GridGram& asked = plug->engine.pads[3].sound.a;
    GridGram& beside = plug->engine.pads[1].sound.a;
    ASSERT_EQ(asked.name, "0 User/drum");
    beside.name = "one";
    beside.editCount = 3;
    asked.editCount = 2;
    choose(ed->soundSelectors[0], "Save Blob");
    ASSERT_EQ(dialogs.open.size(), 1u);
    const std::string reference = plugintest::dataHome() + "/reference/walk.blob";
    ASSERT_TRUE(plug->writeSound(asked, reference, true));
    std::vector<uint8_t> besideBytes;
    ASSERT_TRUE(PulseGarden::soundBytes(beside, besideBytes));

    // Pad 1 selected beside the dialog.
    ed->setEditPad(1, true);
    const std::string walk = plug->getSoundPath() + "mine/walk.blob";
    dialogs.answer(walk);
    EXPECT_EQ(plugintest::readFile(walk), plugintest::readFile(reference));
    EXPECT_EQ(asked.name, "mine/walk");
    EXPECT_EQ(asked.editCount, 0);
    EXPECT_EQ(beside.name, "one");
    EXPECT_EQ(beside.editCount, 3);
    EXPECT_EQ(ed->soundSelectors[0]->shownText, "one");
    std::vector<uint8_t> besideNow;
    ASSERT_TRUE(PulseGarden::soundBytes(beside, besideNow));
    EXPECT_EQ(besideNow, besideBytes);

    // The layer gets another sound before the answer (a state the host loads): the file holds
    // the sound asked for, and the layer keeps the name of the sound it holds.
    ed->setEditPad(3, true);
    choose(ed->soundSelectors[0], "Save Blob");
    ASSERT_TRUE(plug->writeSound(GridGram(), "kit/flat", false));
    plug->loadSoundFromPath("kit/flat", 0);
    ASSERT_EQ(asked.name, "kit/flat");
    const std::string again = plug->getSoundPath() + "mine/again.blob";
    dialogs.answer(again);
    EXPECT_EQ(plugintest::readFile(again), plugintest::readFile(reference));
    EXPECT_EQ(asked.name, "kit/flat");
}

TEST_F(EditorFixture, ToolButtonsClampTheSizeAndShowIt)
{
    SvgButton* attract = ed->toolButtons[1];
    attract->pressed = 1;
    attract->dragDelta = -500;
    ed->toolChosen(1, attract);
    EXPECT_EQ(ed->toolSize, 128.f);
    EXPECT_FALSE(ed->toolSizeOverlay->IsHidden());
    EXPECT_EQ(plug->blobTool, 1);
    attract->pressed = 0;
    attract->dragDelta = 500;
    ed->toolChosen(1, attract);
    EXPECT_EQ(ed->toolSize, 16.f);
    EXPECT_TRUE(ed->toolSizeOverlay->IsHidden());
    EXPECT_EQ(ed->toolButtons[1]->GetValue(), 1.0);
    EXPECT_EQ(ed->toolButtons[0]->GetValue(), 0.0);
}

TEST_F(EditorFixture, MidiExportDragsTheFileOrSaysWhyNot)
{
    ed->setTab(1);
    TextButton* exportButton = nullptr;
    for (IControl* c : ed->groups[1])
        if (auto* b = dynamic_cast<TextButton*>(c))
            exportButton = b;
    ASSERT_NE(exportButton, nullptr);
    ed->midiExport(exportButton);
    EXPECT_EQ(eg.platform.calls.back(), "drag " + KelpaPaths::get().midiExportPath + " 548,44");

    // A file where the export's folder should be: the export fails, no drag starts.
    std::filesystem::path folder = std::filesystem::path(KelpaPaths::get().midiExportPath).parent_path();
    std::filesystem::remove_all(folder);
    plugintest::writeFile(folder.string(), "not a folder");
    size_t calls = eg.platform.calls.size();
    ed->midiExport(exportButton);
    EXPECT_EQ(eg.platform.calls.size(), calls);
    EXPECT_NE(std::string(plug->errorText).find("MIDI"), std::string::npos);
    std::filesystem::remove(folder);
}

TEST_F(EditorFixture, LfoTabsFollowBeatsync)
{
    param(Cats::kLfos, 2, 0).setVal(1.f);
    ed->lfoTabChosen(2);
    EXPECT_EQ(ed->lfoEditor->curve(), &plug->engine.lfoShapes[2]);
    EXPECT_EQ(ed->lfoTabs[2]->styleName, "envTab_on");
    EXPECT_FALSE(ed->lfoKnobs[1]->enabled);
    EXPECT_TRUE(ed->lfoKnobs[2]->enabled);
    param(Cats::kLfos, 2, 0).setVal(0.f);
    ed->lfoTabChosen(2);
    EXPECT_TRUE(ed->lfoKnobs[1]->enabled);
    EXPECT_FALSE(ed->lfoKnobs[2]->enabled);
    ed->envTabChosen(3);
    EXPECT_EQ(ed->envEditor->handles.envParams, &param(Cats::kEnvelopes, 3, 0));
    EXPECT_EQ(ed->envKnobs[1]->param, &param(Cats::kEnvelopes, 3, 1));
}

TEST_F(EditorFixture, PlayHostSyncAndDice)
{
    ed->playClicked(ed->playButton);
    EXPECT_EQ(plug->sequencerPlaying.load(), 1);
    ed->playClicked(ed->playButton);
    EXPECT_EQ(plug->sequencerPlaying.load(), 0);
    Param& sync = plug->sequencer.params[DrumSequencer::kHostSync];
    float before = sync.value;
    SvgButton button(IRECT(0, 0, 10, 10), ISVG(), "syncbutton", nullptr);
    ed->hostSyncClicked(&button, &sync);
    EXPECT_NE(sync.value, before);
    EXPECT_EQ(button.GetValue(), sync.value > 0.5f ? 1.0 : 0.0);
    int changes = plug->sequencer.changeCount;
    ed->diceButton->mode = 2;
    ed->diceRolled(ed->diceButton);
    EXPECT_NE(plug->sequencer.changeCount, changes);
}

TEST_F(EditorFixture, AMovingLfoDotRedrawsOnlyAroundItAndAStillOneNothing)
{
    ed->setTab(2);
    for (int i = 0; i < 6; ++i)
        eg.frame();
    EXPECT_FALSE(eg.frame()); // the dot stands still: nothing is drawn

    // The free-running LFO moves on: only where its dot was and is now is drawn again.
    ed->synth->globalMod.lfo[0].phase += 0.25f;
    eg.g->OnDisplayTick();
    EXPECT_FALSE(ed->lfoEditor->IsDirty());
    iplug::igraphics::IRECTList areas;
    ASSERT_TRUE(eg.g->IsDirty(areas));
    ASSERT_EQ(areas.Size(), 2);
    for (const iplug::igraphics::IRECT& r : areas) {
        EXPECT_TRUE(ed->lfoEditor->GetRECT().Contains(r));
        EXPECT_LE(r.W(), 10.f);
        EXPECT_LE(r.H(), 10.f);
    }
    eg.g->Draw(areas);
    EXPECT_FALSE(eg.frame());
}

// A sounding voice animates only the blob's canvas: the drop-downs, knob and tool buttons in the
// view's margin are not drawn again for it, while the sustain marker beside the canvas still
// redraws the whole view.
TEST_F(EditorFixture, AnAnimatingBlobRedrawsOnlyItsCanvas)
{
    ed->setTab(0);
    for (int i = 0; i < 6; ++i)
        eg.frame();
    ASSERT_FALSE(eg.frame());
    SpectraBlob& blob = *ed->blobView;
    blob.startAnim();
    eg.g->OnDisplayTick();
    EXPECT_FALSE(blob.IsDirty());
    iplug::igraphics::IRECTList areas;
    ASSERT_TRUE(eg.g->IsDirty(areas));
    ASSERT_EQ(areas.Size(), 1);
    EXPECT_EQ(*areas.begin(), blob.canvas());
    eg.g->Draw(areas);

    blob.model.sustainSeconds = 0.5f; // the display tick puts it back to -1 (no synth track)
    eg.g->OnDisplayTick();
    EXPECT_TRUE(blob.IsDirty());
}

TEST_F(EditorFixture, HostAutomationMarksEveryKnobOfTheParam)
{
    Param& transform = param(Cats::kTracks, 0, Cats::Track::kTransform);
    ASSERT_GE(transform.hostMark, 0);
    ed->paramChangeWithHostId(transform.hostMark);
    EXPECT_GE(ed->soundKnobs[0]->automationTime, 0.0);
}

TEST_F(EditorFixture, CtrlZActsOncePerPress)
{
    GridGram& a = plug->engine.pads[0].sound.a;
    plug->addBlobUndo(true);
    for (int i = 0; i < 3; ++i) {
        a.dragDeform(V2(0.5f, 0.5f), V2(0.05f, 0.f), V2(0.3f, 0.3f));
        plug->addBlobUndo(false);
    }
    ASSERT_EQ(plug->numUndoLevels(-1), 3);
    IKeyPress z("z", kVK_Z, false, true);
    eg.g->OnKeyDown(0, 0, z);
    EXPECT_EQ(plug->numUndoLevels(-1), 2);
    z.isRepeat = true;
    eg.g->OnKeyDown(0, 0, z);
    eg.g->OnKeyDown(0, 0, z);
    EXPECT_EQ(plug->numUndoLevels(-1), 2); // auto-repeats do nothing
    eg.g->OnKeyUp(0, 0, z);
    EXPECT_EQ(plug->numUndoLevels(-1), 2); // neither does the release
    IKeyPress redo("Z", kVK_Z, true, true);
    eg.g->OnKeyDown(0, 0, redo);
    EXPECT_EQ(plug->numUndoLevels(-1), 3);
}

// ---- display tick ----

TEST_F(EditorFixture, TickShowsAPendingErrorOnce)
{
    eg.frame();
    plug->setErrorMessage("Cannot read that preset");
    plug->errorTime = getSecond() - 1.0;
    // The frame that shows the error does nothing else: the new preset name waits a frame.
    plug->presetName = "Later";
    eg.frame();
    EXPECT_TRUE(eg.g->IsMessageBoxOpen());
    EXPECT_EQ(plug->errorText[0], '\0');
    EXPECT_NE(ed->presetMenu->shownText, "Later");
    eg.g->OnKeyDown(0, 0, IKeyPress("", kVK_RETURN)); // OK
    eg.frame();
    EXPECT_FALSE(eg.g->IsMessageBoxOpen());
    EXPECT_EQ(ed->presetMenu->shownText, "Later");
    plug->setErrorMessage("Too old");
    plug->errorTime = getSecond() - 3.0;
    eg.frame();
    EXPECT_FALSE(eg.g->IsMessageBoxOpen());
}

TEST_F(EditorFixture, TickKeepsPresetLabelUndoButtonsAndRefreshes)
{
    plug->savedChangeCount = plug->sequencer.changeCount;
    plug->modifiedCount = 0;
    plug->presetName = "Groove";
    eg.frame();
    EXPECT_EQ(ed->presetMenu->shownText, "Groove");
    EXPECT_FALSE(ed->presetMenu->modified);
    plug->modifiedCount = 1;
    eg.frame();
    EXPECT_TRUE(ed->presetMenu->modified);
    plug->presetName.clear();
    plug->modifiedCount = 0;
    eg.frame();
    EXPECT_TRUE(ed->presetMenu->modified); // an empty name changes neither text nor mark

    plug->addBlobUndo(true);
    GridGram& a = plug->engine.pads[0].sound.a;
    for (int i = 0; i < 3; ++i) {
        a.dragDeform(V2(0.5f, 0.5f), V2(0.02f, 0.f), V2(0.3f, 0.3f));
        plug->addBlobUndo(false);
    }
    eg.frame();
    EXPECT_EQ(ed->undoButton->label, "3");
    EXPECT_FALSE(ed->undoButton->dimmed);
    EXPECT_EQ(ed->redoButton->label, "");
    EXPECT_TRUE(ed->redoButton->dimmed);
    plug->undo(-2);
    eg.frame();
    EXPECT_EQ(ed->undoButton->label, "1");
    EXPECT_FALSE(ed->undoButton->dimmed);
    EXPECT_EQ(ed->redoButton->label, "2");
    EXPECT_FALSE(ed->redoButton->dimmed);
    plug->undo(2);

    // Three ticks refresh after a view change, then none.
    eg.frame();
    eg.frame();
    EXPECT_EQ(ed->refreshCountdown, 0);
    ed->setTab(2);
    eg.frame();
    EXPECT_EQ(ed->refreshCountdown, 2);
    eg.frame();
    eg.frame();
    EXPECT_EQ(ed->refreshCountdown, 0);
    // A resize from the settings menu does not refresh.
    choose(ed->settingsMenu, "Resize UI|125%");
    eg.frame();
    EXPECT_EQ(ed->refreshCountdown, 0);

    // The modulate view's LFO shows a global LFO's phase and its value mapped to 0..1.
    ASSERT_NE(ed->lfoEditor, nullptr);
    ASSERT_GE(ed->lfoEditor->curveIndex, 0);
    LFO& lfo = plug->engine.globalMod.lfo[(size_t)ed->lfoEditor->curveIndex];
    lfo.phase = 0.25f;
    lfo.value = 0.5f;
    eg.frame();
    ASSERT_EQ(ed->lfoEditor->cursors.size(), 1u);
    EXPECT_FLOAT_EQ(ed->lfoEditor->cursors[0].x, 0.25f);
    EXPECT_FLOAT_EQ(ed->lfoEditor->cursors[0].y, 0.75f);

    // The sequence view's grid gets each track's shown dynamics as an exponent, percent / 100.
    ed->setTab(1);
    Param& dynamics = param(Cats::kTracks, 3, Cats::Track::kDynamics);
    dynamics.setVal(50.f);
    eg.frame();
    EXPECT_FLOAT_EQ(ed->sequencerEditor->trackVelocityExponent[3], dynamics.value / 100.f);
}

// A state the host loads (a project, the host's own preset menu) reaches the open editor at its
// next display tick, not inside the host's call: the pad the state selects with its sound names
// and knobs; the load leaves the preset unmodified.
TEST_F(EditorFixture, AHostsStateLoadReachesTheEditorAtTheNextTick)
{
    PadData& three = plug->engine.pads[3].sound;
    three.a.name = "kit/one";
    three.b.name = "Kick v1.2";
    param(Cats::kSynth, 0, Cats::Synth::kSynthTrack).setVal(3.f); // TONAL on pad 3
    plug->presetName = "p1";
    plug->modifiedCount = 0; // saved unmodified
    plug->savedChangeCount = plug->sequencer.changeCount;
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));

    param(Cats::kSynth, 0, Cats::Synth::kSynthTrack).setVal(-1.f);
    three.a.name = "old a";
    three.b.name = "old b";
    ed->setEditPad(0, false);
    for (int i = 0; i < 4; ++i) // past the refreshes of a new editor
        eg.frame();
    ASSERT_EQ(ed->soundSelectors[0]->shownText, plug->engine.pads[0].sound.a.name);

    ASSERT_GT(plug->UnserializeState(chunk, 0), 0);
    EXPECT_EQ(ed->soundKnobs[0]->param, &param(Cats::kTracks, 0, ed->soundKnobs[0]->paramOffset));
    eg.frame();
    EXPECT_EQ(plug->currentPad, 3);
    EXPECT_EQ(ed->soundSelectors[0]->shownText, "kit/one");
    EXPECT_EQ(ed->soundSelectors[1]->shownText, "Kick v1.2");
    for (KnobWidget* k : ed->soundKnobs)
        EXPECT_EQ(k->param, &param(Cats::kTracks, 3, k->paramOffset));
    EXPECT_EQ(ed->velocityEditor->curve(), &plug->engine.pads[3].velocityCurve);
    EXPECT_FALSE(plug->isModified());
    eg.frame();
    EXPECT_FALSE(plug->isModified());
}

TEST_F(EditorFixture, TickFeedsBlobViewAndWaves)
{
    PadData& pad = plug->engine.pads[0].sound;
    pad.a.enabled = 0;
    pad.b.enabled = 1;
    eg.frame();
    EXPECT_EQ(ed->blobView->model.gramMix, 1.f);
    EXPECT_EQ(ed->blobView->model.padData, &pad);
    EXPECT_FLOAT_EQ(ed->blobView->model.toolRadius, 64.f / 432.f);
    // With both layers off the mix is -1 and the wave is emptied.
    pad.b.enabled = 0;
    eg.frame();
    EXPECT_EQ(ed->blobView->model.gramMix, -1.f);
    EXPECT_TRUE(ed->waveButtons[0]->wave.empty());
    pad.a.enabled = 1;
    eg.frame();
    EXPECT_EQ(ed->waveButtons[0]->wave.size(), 12u); // the default theme's wave resolution

    // The track wave mixes the layers by the Transform, or shows the one enabled layer.
    Param& transform = param(Cats::kTracks, 0, Cats::Track::kTransform);
    const struct { int a, b; float unit, morph; } rows[] = {{1, 0, 0.5f, 0.f}, {0, 1, 0.5f, 1.f}, {1, 1, 0.25f, 0.25f}};
    for (const auto& r : rows) {
        pad.a.enabled = r.a;
        pad.b.enabled = r.b;
        transform.setFromUnit(r.unit);
        eg.frame();
        EXPECT_FLOAT_EQ(ed->waveButtons[0]->waveMorph, r.morph) << r.a << r.b;
    }

    // The blob view's look follows the pad's knobs: frequency warped, contrast stretched.
    Param& frequency = param(Cats::kTracks, 0, Cats::Track::kFrequency);
    Param& contrast = param(Cats::kTracks, 0, Cats::Track::kContrast);
    const struct { float unit, warped, stretched; } looks[] = {
        {1.f, 5.f / 9.f, 1.f}, {0.25f, -0.25f / 0.65f, -0.5f}, {0.5f, 0.f, 0.f}};
    for (const auto& l : looks) {
        frequency.setFromUnit(l.unit);
        contrast.setFromUnit(l.unit);
        eg.frame();
        EXPECT_NEAR(ed->blobView->model.lookTarget[0], l.warped, 1e-5f) << l.unit;
        EXPECT_NEAR(ed->blobView->model.lookTarget[2], l.stretched, 1e-5f) << l.unit;
    }

    // Each sound selector marks its own layer as edited.
    pad.a.editCount = 1;
    pad.b.editCount = 0;
    eg.frame();
    EXPECT_TRUE(ed->soundSelectors[0]->modified);
    EXPECT_FALSE(ed->soundSelectors[1]->modified);
}

TEST_F(EditorFixture, TickHoldsTheWaveResolutionToItsRange)
{
    struct Row { float value; size_t size; };
    const Row rows[] = {{-5.f, 0}, {std::numeric_limits<float>::infinity(), 64}, {200.f, 64}, {7.9f, 7}};
    for (const Row& row : rows) {
        eg.host.style.values["wave_resolution"] = row.value;
        eg.frame();
        EXPECT_EQ(ed->waveButtons[1]->wave.size(), row.size) << row.value;
    }
}

TEST_F(EditorFixture, TickShowsHelpForTheHoveredControl)
{
    ed->setTab(1);
    eg.frame();
    eg.g->OnMouseOver(200, 57, IMouseMod()); // the Swing knob
    eg.frame();
    EXPECT_EQ(ed->helpBox->text, "Swing: Controls the amount swing/shuffle in the sequence");
    EXPECT_EQ(ed->styleHelpLabel->text, "seqParam");
    eg.g->OnMouseOver(20, 20, IMouseMod()); // the logo's menu: "Logo"
    eg.frame();
    EXPECT_EQ(ed->helpBox->text, "Logo: Click to enter settings");
}

TEST_F(EditorFixture, TickFollowsTheImportQueue)
{
    eg.frame();
    EXPECT_TRUE(ed->analyzeWizard->IsHidden());
    for (int i = 0; i < 4; ++i)
        plug->importQueue.push_back({"/tmp/", "hit" + std::to_string(i) + ".wav"});
    plug->importIndex = -1;
    eg.frame();
    EXPECT_FALSE(ed->analyzeWizard->IsHidden());
    EXPECT_EQ(ed->analyzeWizard->state, AnalyzeWizard::kWaiting);
    EXPECT_EQ(ed->analyzeWizard->numFiles, 4);
    ed->analyzeWizard->state = AnalyzeWizard::kStarted;
    eg.frame();
    EXPECT_EQ(plug->importIndex, 0);
    EXPECT_EQ(ed->analyzeWizard->fileName, "hit0.wav");
    ed->analyzeWizard->state = AnalyzeWizard::kCancelled;
    eg.frame();
    EXPECT_TRUE(plug->importQueue.empty());
    EXPECT_TRUE(ed->analyzeWizard->IsHidden());
}

TEST_F(EditorFixture, TickDimsMixRowsOfSilencedTracks)
{
    ed->setTab(3);
    plug->engine.soloPad = 5;
    eg.frame();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(ed->mixRows[(size_t)t][0]->barAlpha, t == 5 ? 1.f : 0.33f) << t;
    plug->engine.soloPad = -1;
    plug->currentPad = 2; // in TONAL mode the refreshes make SynthTrack follow the edited pad
    param(Cats::kSynth, 0, 0).setVal(2.f);
    eg.frame();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(ed->mixRows[(size_t)t][0]->barAlpha, t == 2 ? 1.f : 0.33f) << t;
}

// Solo and mute of the first and the last track, through their buttons: the engine, the buttons,
// the track buttons' muted look and the mix rows' dimming all follow, also after the editor is
// closed and opened again on the same plug-in.
TEST_F(EditorFixture, SoloAndMuteOfTheFirstAndLastTrack)
{
    ed->setTab(3);
    auto expectAudible = [&](int audibleMask, const char* what) {
        eg.frame();
        for (int t = 0; t < 8; ++t) {
            const bool audible = (audibleMask >> t) & 1;
            EXPECT_EQ(ed->trackButtons[(size_t)t]->muted, !audible) << what << " track " << t;
            EXPECT_EQ(ed->mixRows[(size_t)t][0]->barAlpha, audible ? 1.f : 0.33f) << what << " track " << t;
        }
    };
    const struct { int track; int audible; } solos[] = {{0, 0x01}, {7, 0x80}};
    for (const auto& s : solos) {
        ed->soloButtons[(size_t)s.track]->SetValue(1);
        ed->soloClicked(s.track, ed->soloButtons[(size_t)s.track]);
        EXPECT_EQ(plug->engine.soloPad, s.track);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(ed->soloButtons[(size_t)t]->GetValue(), t == s.track ? 1.0 : 0.0) << s.track << " " << t;
        expectAudible(s.audible, "solo");
        // Closed and opened again: the solo is shown as it is.
        eg.g->RemoveAllControls();
        open();
        ed->setTab(3);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(ed->soloButtons[(size_t)t]->GetValue(), t == s.track ? 1.0 : 0.0) << s.track << " " << t;
        expectAudible(s.audible, "solo, opened again");
        ed->soloButtons[(size_t)s.track]->SetValue(0);
        ed->soloClicked(s.track, ed->soloButtons[(size_t)s.track]);
        EXPECT_EQ(plug->engine.soloPad, -1);
    }
    for (int track : {0, 7}) {
        ed->muteButtons[(size_t)track]->SetValue(1);
        ed->muteClicked(track, ed->muteButtons[(size_t)track]);
    }
    EXPECT_EQ(plug->engine.muteMask, 0x81);
    expectAudible(0x7E, "mute");
    eg.g->RemoveAllControls();
    open();
    ed->setTab(3);
    EXPECT_EQ(ed->muteButtons[0]->GetValue(), 1.0);
    EXPECT_EQ(ed->muteButtons[7]->GetValue(), 128.0);
    expectAudible(0x7E, "mute, opened again");
}

TEST_F(EditorFixture, ContainerPaintsBarsOnlyWithAMainColour)
{
    auto bars = [&] {
        eg.rec->Clear();
        eg.g->Draw(IRECT(0, 0, 792, 602));
        int n = 0;
        for (const DrawRecord& r : eg.rec->Find("FillRect"))
            n += r.num.size() >= 8 && r.num[4] == 0 && r.num[6] == 792 && (r.num[5] == 0 || r.num[5] == 538) &&
                 (r.num[7] == 40 || r.num[7] == 602) && r.num[1] == 0x12;
        return n;
    };
    EXPECT_EQ(bars(), 0);
    eg.host.style.colours["main"] = IColor(255, 0x12, 0x34, 0x56);
    EXPECT_EQ(bars(), 2);
}

} // namespace

namespace {

// With nothing changing, the open editor draws nothing, in every view.
TEST_F(EditorFixture, IdleEditorDoesNotRedraw)
{
    for (int view = 0; view < 4; ++view) {
        ed->setTab(view);
        for (int i = 0; i < 10; ++i) {
            eg.now += 0.5;
            eg.frame();
        }
        int redraws = 0;
        for (int i = 0; i < 30; ++i) {
            eg.now += 1.0 / 60.0;
            redraws += eg.frame();
        }
        EXPECT_EQ(redraws, 0) << view;
    }
}

} // namespace

namespace {

// The plug-in reaches the open editor only as the graphics context's control with tag 0.
TEST_F(EditorFixture, PluginFindsItsEditorThroughTagZero)
{
    EXPECT_EQ(getGuiPtr(*plug.plug), nullptr); // the plug-in shows no graphics context yet
    plug->SetUI(eg.g.get());
    EXPECT_EQ(getGuiPtr(*plug.plug), static_cast<EditorLink*>(ed));
    Param& transform = param(Cats::kTracks, 0, Cats::Track::kTransform);
    plug->OnParamChangeUI(transform.hostMark, iplug::kUnknown);
    EXPECT_GE(ed->soundKnobs[0]->automationTime, 0.0);
    plug->engine.pads[0].sound.a.name = "renamed";
    plug->refreshGui();
    EXPECT_EQ(ed->soundSelectors[0]->shownText, "renamed");
    plug->SetUI(nullptr);
    plug->refreshGui(); // no editor: nothing happens
}

} // namespace

// In the plug-in's own window the delegate holds no theme tables: the editor's root control keeps
// them, so controls still draw with the theme instead of the missing-colour grey.
struct EditorTheme : plugintest::FolderTest
{
};

TEST_F(EditorTheme, RootControlKeepsTheTablesWhenTheDelegateHasNone)
{
    plugintest::PlugHolder plug;
    kelpa_test::FakeDelegate host;
    kelpa_test::FakePlatform platform;
    IGraphics g(&host, 792, 602, 60, 1.f);
    g.SetBackend(std::make_unique<RecordingBackend>());
    g.SetPlatform(&platform);
    EXPECT_EQ(StyleOwner::getStyle(g), nullptr);
    kelpaEditorLayout(*plug.plug, &g);
    auto* ed = dynamic_cast<PulseGardenGUI*>(g.GetControlWithTag(0));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(StyleOwner::getStyle(g), &ed->style);
    EXPECT_NE(ed->style.getColour("text"), IColor(255, 150, 150, 150));
}

namespace {

// The plug-in's own window, as a host shows it: the delegate holds no tables.
struct EditorWindow
{
    kelpa_test::FakeDelegate host;
    kelpa_test::FakePlatform platform;
    IGraphics g{&host, 792, 602, 60, 1.f};
    PulseGardenGUI* ed = nullptr;

    explicit EditorWindow(PulseGarden& plug)
    {
        g.SetBackend(std::make_unique<RecordingBackend>());
        g.SetPlatform(&platform);
        kelpaEditorLayout(plug, &g);
        ed = dynamic_cast<PulseGardenGUI*>(g.GetControlWithTag(0));
    }
    StyleData& style() { return *StyleOwner::getStyle(g); }
    void choose(DirDropDown* d, const std::string& name)
    {
        d->name = name;
        d->path = "";
        d->GetActionFunction()(d);
    }
};

StyleData embeddedDefault()
{
    StyleData style;
    style.setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data), Binary::style_default_txt.size,
                        true);
    return style;
}

} // namespace

// A theme that sets only some keys, chosen in an earlier session, lies over the embedded default
// when a new process opens the editor; the tables live as long as the plug-in, so the colours
// changed from the menu survive closing and opening the editor again.
TEST_F(EditorTheme, PartialThemeLiesOverTheDefaultAndTheTablesOutliveTheEditor)
{
    plugintest::PlugHolder plug;
    plugintest::writeFile(plug->getStylesPath() + "Partial.txt", "color_main: #123456\n");
    plug->setSetting("ui_theme", "Partial.txt");
    const StyleData defaults = embeddedDefault();
    ASSERT_TRUE(defaults.hasColour("text"));
    const IColor main(255, 0x12, 0x34, 0x56);
    IColor inverted;
    {
        EditorWindow w(*plug.plug);
        ASSERT_NE(w.ed, nullptr);
        EXPECT_EQ(w.style().getColour("main"), main);
        EXPECT_EQ(w.style().getColour("text"), defaults.getColour("text"));
        EXPECT_EQ(w.style().values, defaults.values);
        w.choose(w.ed->settingsMenu, "Invert Colors");
        inverted = w.style().getColour("text");
        EXPECT_NE(inverted, defaults.getColour("text"));
    }
    {
        // Reopened with the same theme: the kept tables as they were, inverted.
        EditorWindow w(*plug.plug);
        EXPECT_EQ(w.style().getColour("main"), IColor(255, 255 - 0x12, 255 - 0x34, 255 - 0x56));
        EXPECT_EQ(w.style().getColour("text"), inverted);
    }
}

// Links inside the theme folder may lead anywhere: the theme and its shader are read only when
// their real paths lie inside the real theme folder, which may itself be reached through a link.
TEST_F(EditorTheme, ThemeAndShaderLinksMustStayInsideTheThemeFolder)
{
    plugintest::PlugHolder plug;
    namespace fs = std::filesystem;
    const std::string themes = plug->getStylesPath();
    const std::string outside = plugintest::dataHome() + "/outside/";
    plugintest::writeFile(outside + "evil.txt", "color_main: #ff0000\n");
    plugintest::writeFile(outside + "evil.frag", "#version 150 core\n// outside\nvoid main() {}\n");
    plugintest::writeFile(themes + "real/glow.frag", "#version 150 core\nvoid main() {}\n");
    plugintest::writeFile(themes + "ok.txt", "color_main: #123456\nvar_shader: inner.frag\n");
    plugintest::writeFile(themes + "leaky.txt", "color_main: #654321\nvar_shader: out.frag\n");
    fs::create_symlink(outside + "evil.txt", themes + "link.txt");
    fs::create_symlink(outside + "evil.frag", themes + "out.frag");
    fs::create_symlink(themes + "real/glow.frag", themes + "inner.frag"); // a link that stays inside

    EditorWindow w(*plug.plug);
    editortest::GenerousThemeTrial generous;
    const std::string embedded((const char*)Binary::blob_glass_frag.data, (size_t)Binary::blob_glass_frag.size);
    w.ed->setStyleFromPath("ok.txt");
    editortest::awaitThemeTrial(*w.ed);
    EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x12, 0x34, 0x56));
    EXPECT_EQ(w.ed->blobView->render.fragmentShader, "#version 150 core\nvoid main() {}\n");
    w.ed->setStyleFromPath("leaky.txt");
    EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x65, 0x43, 0x21));
    EXPECT_EQ(w.ed->blobView->render.fragmentShader, embedded);
    w.ed->setStyleFromPath("link.txt");
    EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x65, 0x43, 0x21)); // unreadable: as it was
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "leaky.txt");

    // The theme folder itself reached through a link: its themes and shaders still load.
    const std::string elsewhere = plugintest::dataHome() + "/elsewhere/";
    plugintest::writeFile(elsewhere + "moved.txt", "color_main: #abcdef\nvar_shader: moved.frag\n");
    plugintest::writeFile(elsewhere + "moved.frag", "#version 150 core\n// moved\nvoid main() {}\n");
    fs::remove_all(themes);
    fs::create_directory_symlink(elsewhere, themes.substr(0, themes.size() - 1));
    w.ed->setStyleFromPath("moved.txt");
    editortest::awaitThemeTrial(*w.ed);
    EXPECT_EQ(w.style().getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
    EXPECT_EQ(w.ed->blobView->render.fragmentShader, "#version 150 core\n// moved\nvoid main() {}\n");
}

// A FIFO named as the theme, or as a theme's shader, must not freeze the editor while it opens.
TEST_F(EditorTheme, AFifoAsThemeOrShaderIsNoFileAndNeverWaitedOn)
{
    plugintest::PlugHolder plug;
    const std::string themes = plug->getStylesPath();
    std::filesystem::create_directories(themes);
    ASSERT_EQ(::mkfifo((themes + "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((themes + "pipe.frag").c_str(), 0600), 0);
    plugintest::writeFile(themes + "shaded.txt", "color_main: #123456\nvar_shader: pipe.frag\n");
    const std::string embedded((const char*)Binary::blob_glass_frag.data, (size_t)Binary::blob_glass_frag.size);

    plug->setSetting("ui_theme", "pipe.txt");
    EXPECT_TRUE(fifotest::returnsWithoutWaiting(themes + "pipe.txt", [&] {
        EditorWindow w(*plug.plug);
        EXPECT_FALSE(w.style().hasColour("main"));
        EXPECT_TRUE(w.style().hasColour("text"));
    }));
    plug->setSetting("ui_theme", "shaded.txt");
    EXPECT_TRUE(fifotest::returnsWithoutWaiting(themes + "pipe.frag", [&] {
        EditorWindow w(*plug.plug);
        EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x12, 0x34, 0x56));
        EXPECT_EQ(w.ed->blobView->render.fragmentShader, embedded);
    }));
}

// With the default theme installed as "Default.txt" (the factory library does), choosing it
// from the settings menu brings back the default look after a user theme.
TEST_F(EditorTheme, ChoosingTheInstalledDefaultThemeRestoresTheDefaultLook)
{
    plugintest::PlugHolder plug;
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "Default.txt", std::string(reinterpret_cast<const char*>(Binary::style_default_txt.data),
                                                              (size_t)Binary::style_default_txt.size));
    plugintest::writeFile(themes + "Dark.txt", "color_text: #010203\nvalue_knob_size: 3\n");
    EditorWindow w(*plug.plug);
    w.ed->setStyleFromPath("Dark.txt");
    EXPECT_EQ(w.style().getColour("text"), IColor(255, 1, 2, 3));
    DirDropDown* menu = w.ed->settingsMenu;
    menu->name = "Default";
    menu->path = "Theme/Default.txt";
    menu->GetActionFunction()(menu);
    const StyleData defaults = embeddedDefault();
    EXPECT_EQ(w.style().colours, defaults.colours);
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "Default.txt");
}

// The look follows the theme setting alone: a theme chosen after another gives exactly the
// tables it gives in a fresh process. A theme that is refused (missing, too large, a folder)
// leaves the setting and the look as they were.
TEST_F(EditorTheme, TheLookFollowsTheSettingAloneWhateverCameBefore)
{
    plugintest::PlugHolder plug;
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "A.txt", "color_main: #112233\ncolor_text: #445566\nvalue_blob_opacity: 0.7\n"
                                            "var_headers_bg: #010101\nvar_shader: nothing.frag\n");
    plugintest::writeFile(themes + "B.txt", "color_main: #778899\nvalue_knob_size: 3\n");
    plugintest::writeFile(themes + "huge.txt", std::string(kMaxThemeBytes + 1, '\n'));
    std::filesystem::create_directories(themes + "folder.txt");
    StyleData chosenAfterA;
    {
        EditorWindow w(*plug.plug);
        w.choose(w.ed->settingsMenu, "Invert Colors");
        for (const char* name : {"A.txt", "B.txt"})
            w.ed->setStyleFromPath(name);
        chosenAfterA = w.style();
        ASSERT_EQ(plug->getSettingForKey("ui_theme", false), "B.txt");

        for (const char* refused : {"missing.txt", "huge.txt", "folder.txt", "../B.txt"}) {
            w.ed->setStyleFromPath(refused);
            EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "B.txt") << refused;
            EXPECT_EQ(w.style().colours, chosenAfterA.colours) << refused;
            EXPECT_EQ(w.style().values, chosenAfterA.values) << refused;
            EXPECT_EQ(w.style().vars, chosenAfterA.vars) << refused;
        }
        EXPECT_EQ(std::string(plug->errorText).substr(0, 20), "couldn't open theme:");
    }
    plugintest::PlugHolder fresh;
    fresh->setSetting("ui_theme", "B.txt");
    EditorWindow w(*fresh.plug);
    EXPECT_EQ(w.style().colours, chosenAfterA.colours);
    EXPECT_EQ(w.style().values, chosenAfterA.values);
    EXPECT_EQ(w.style().vars, chosenAfterA.vars);
    EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x77, 0x88, 0x99));
    EXPECT_EQ(w.style().vars.at("var_shader"), embeddedDefault().vars.at("var_shader"));
}

// A theme whose own program passes its trial takes effect, look and setting together, only
// then; an editor opened again uses the proven program at once.
TEST_F(EditorTheme, AThemeWithItsOwnProgramTakesEffectWhenTheProgramHasPassed)
{
    editortest::GenerousThemeTrial generous;
    plugintest::PlugHolder plug;
    const std::string themes = plug->getStylesPath();
    const std::string glow = "#version 150 core\nout vec4 o;\nvoid main() { o = vec4(0.5, 0.25, 0.0, 1.0); }\n";
    plugintest::writeFile(themes + "glow.frag", glow);
    plugintest::writeFile(themes + "Glow.txt", "color_main: #abcdef\nvar_shader: glow.frag\n");
    plugintest::writeFile(themes + "Plain.txt", "color_main: #123456\n");
    const std::string embedded((const char*)Binary::blob_glass_frag.data, (size_t)Binary::blob_glass_frag.size);
    {
        EditorWindow w(*plug.plug);
        w.ed->setStyleFromPath("Plain.txt");
        w.ed->setStyleFromPath("Glow.txt");
        ASSERT_TRUE(w.ed->pendingTheme);
        EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "Plain.txt");
        EXPECT_EQ(w.style().getColour("main"), IColor(255, 0x12, 0x34, 0x56));
        EXPECT_EQ(w.ed->blobView->render.fragmentShader, embedded);
        editortest::awaitThemeTrial(*w.ed);
        EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "Glow.txt");
        EXPECT_EQ(w.style().getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
        EXPECT_EQ(w.ed->blobView->render.fragmentShader, glow);
        EXPECT_STREQ(plug->errorText, "");
    }
    EditorWindow w(*plug.plug);
    EXPECT_FALSE(w.ed->pendingTheme);
    EXPECT_EQ(w.ed->blobView->render.fragmentShader, glow);
}
