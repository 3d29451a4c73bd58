// Keeping the editor consistent with the model: the edited pad, the shown view, the KIT and
// TONAL track column, mute and solo, themes, and the plug-in's calls into the editor.
#include "ui/editor/PulseGardenGUI.h"

#include "engine/BandSynth.h"
#include "foundation/FileIO.h"
#include "foundation/StringUtils.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/StyledRect.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextButton.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

using namespace iplug::igraphics;
using Cats = EngineCats;

namespace {

// The real path of path, empty when it cannot be resolved.
std::string resolvedPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real ? real : "";
    std::free(real);
    return out;
}

// A theme file, refused when it leaves the theme folder; empty when it cannot be read or holds
// more than maxBytes (then tooLarge is set). Links inside the folder may lead anywhere, so the
// name is resolved and compared with the resolved folder (a data folder that is itself a link
// keeps working). A file larger than maxBytes is not read at all, and no more than its size
// when opened is read of one that grows.
std::string readThemeFile(const std::string& folder, const std::string& name, size_t maxBytes, bool& tooLarge)
{
    tooLarge = false;
    if (!isPlainRelativeName(name))
        return "";
    std::string root = resolvedPath(folder);
    std::string path = resolvedPath(folder + name);
    if (root.empty() || path.empty())
        return "";
    if (root.back() != '/')
        root += '/';
    if (path.compare(0, root.size(), root) != 0)
        return "";
    errno = 0;
    std::string text = fileToString(path.c_str(), maxBytes);
    tooLarge = text.empty() && errno == EFBIG;
    return text;
}

} // namespace

void PulseGardenGUI::setEditPad(int pad, bool userClick)
{
    pad = std::clamp(pad, 0, BandSynth::kNumPads - 1);
    if (plug->currentPad != pad) {
        plug->currentPad = pad;
        plug->addBlobUndo(true);
    }
    if (tonalMode())
        param(Cats::kSynth, 0, Cats::Synth::kSynthTrack).setVal((float)pad);
    else if (userClick)
        setTab(0);
    updatePads();
    drawSpectrum();

    std::string key = "track" + std::to_string(pad + 1);
    if (blobView)
        blobView->trackColourKey = key;
    if (tonalPanel)
        tonalPanel->colourKey = key;
    PadData& sound = synth->pads[pad].sound;
    // A layer's name carries no file ending, only dots of the user's own ("Kick v1.2"), unless it
    // was set to a file name: only a sound file's ending goes.
    for (size_t s = 0; s < soundSelectors.size(); ++s)
        soundSelectors[s]->setString(stripEnding((s == 0 ? sound.a : sound.b).name, ".blob"));
    for (KnobWidget* knob : soundKnobs) {
        if (!knob)
            continue;
        knob->setParam(&param(Cats::kTracks, pad, knob->paramOffset));
        knob->SetDirty(false);
        if (knob->getHelpId() == "Release")
            knob->helpId = "Voice Release";
    }
    if (velocityEditor) {
        velocityEditor->setCurve(&synth->pads[pad].velocityCurve);
        velocityEditor->SetDirty(false);
    }
}

void PulseGardenGUI::setTab(int tab)
{
    for (int g = 0; g < (int)tabButtons.size(); ++g) {
        bool on = g == tab;
        if (g < (int)groups.size()) {
            for (IControl* c : groups[(size_t)g]) {
                c->Hide(!on);
                if (on)
                    c->SetDirty(false);
            }
        }
        tabButtons[(size_t)g]->styleName = on ? "topTab_on" : "topTab_off";
        tabButtons[(size_t)g]->SetValue(on ? 1.0 : 0.0);
        tabButtons[(size_t)g]->SetDirty(false);
    }
    plug->currentTab = tab;
    updatePads();
    if (GetUI())
        GetUI()->SetAllControlsDirty();
}

void PulseGardenGUI::updatePads()
{
    bool perPad = plug->currentTab == 0 || tonalMode();
    for (int t = 0; t < (int)trackButtons.size(); ++t) {
        DrumTrackUI* b = trackButtons[(size_t)t];
        if (perPad)
            b->overlayState = t == plug->currentPad ? DrumTrackUI::kOverlayOn : DrumTrackUI::kOverlayOff;
        else
            b->overlayState = DrumTrackUI::kOverlayNeutral;
        b->SetDirty(false);
    }
    if (tonalPanel)
        tonalPanel->SetDirty(true);
}

void PulseGardenGUI::updateKeysMode()
{
    int mode = tonalMode() ? 1 : 0;
    if (mode == keysMode)
        return;
    keysMode = mode;
    for (int i = 0; i < (int)keysModeButtons.size(); ++i) {
        keysModeButtons[(size_t)i]->SetValue(i == mode ? 1.0 : 0.0);
        keysModeButtons[(size_t)i]->SetDirty(false);
        keysModeButtons[(size_t)i]->styleName = std::string("topTab_") + (i == mode ? "on" : "off");
    }
    float x = mode == 1 ? EditorLayout::kTonalTrackLeft : 0.f;
    for (int t = 0; t < (int)trackButtons.size(); ++t) {
        bool kit = mode == 0;
        soloButtons[(size_t)t]->Hide(!kit);
        muteButtons[(size_t)t]->Hide(!kit);
        waveButtons[(size_t)t]->Hide(!kit);
        DrumTrackUI* b = trackButtons[(size_t)t];
        IRECT r = b->GetRECT();
        r.L = x;
        IRECT hit = b->GetTargetRECT();
        b->SetRECT(r);
        b->SetTargetRECT(hit);
        b->SetMouseIsOver(false);
        b->OnResize();
    }
    if (tonalPanel)
        tonalPanel->Hide(mode == 0);
    for (KnobWidget* k : toneKnobs)
        k->Hide(mode == 0);
    if (tracksPanel)
        tracksPanel->SetDirty(true);
}

void PulseGardenGUI::updateMuteSolo()
{
    int mask = std::atomic_ref<int16_t>(synth->muteMask).load(std::memory_order_relaxed);
    int solo = std::atomic_ref<int16_t>(synth->soloPad).load(std::memory_order_relaxed);
    for (int t = 0; t < (int)muteButtons.size(); ++t) {
        muteButtons[(size_t)t]->SetValue((double)(mask & (1 << t)));
        muteButtons[(size_t)t]->SetDirty(false);
        soloButtons[(size_t)t]->SetValue(solo == t ? 1.0 : 0.0);
        soloButtons[(size_t)t]->SetDirty(false);
    }
}

void PulseGardenGUI::Refresh()
{
    PadData& sound = synth->pads[std::clamp(plug->currentPad, 0, BandSynth::kNumPads - 1)].sound;
    for (size_t s = 0; s < soundSelectors.size(); ++s) {
        soundSelectors[s]->setString((s == 0 ? sound.a : sound.b).name);
        soundSelectors[s]->SetDirty(false);
    }
    drawSpectrum();
    updateMuteSolo();
    if (tonalMode())
        setEditPad(plug->currentPad, true);
    if (!lfoKnobs.empty() && lfoKnobs[0]->GetActionFunction())
        lfoKnobs[0]->GetActionFunction()(lfoKnobs[0]);
    if (GetUI())
        GetUI()->SetAllControlsDirty();
}

void PulseGardenGUI::setStyleFromPath(const std::string& name)
{
    IGraphics* g = GetUI();
    StyleData* style = g ? StyleOwner::getStyle(*g) : nullptr;
    if (!style)
        return;
    bool tooLarge = false;
    std::string text = readThemeFile(plug->getStylesPath(), name, kMaxThemeBytes, tooLarge);
    if (tooLarge)
        plug->setErrorMessage(("couldn't open theme: " + plug->getStylesPath() + name + " (larger than " +
                               std::to_string(kMaxThemeBytes >> 20) + " MB, more than any theme holds)")
                                  .c_str());
    if (!text.empty()) {
        // A theme is laid over the current tables; tables still empty (the first opening in this
        // process) get the embedded default first, so that a theme that sets only some keys
        // leaves none of the others missing.
        if (style->colours.empty() && style->values.empty())
            style->setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data),
                                 Binary::style_default_txt.size, true);
        style->setFromString(text, false);
        plug->setSetting("ui_theme", name);
    } else {
        style->setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data),
                             Binary::style_default_txt.size, true);
    }
    auto shader = style->vars.find("var_shader");
    if (shader != style->vars.end() && blobView) {
        // The theme's program comes from the theme folder only, and never a huge file; anything
        // else selects the embedded program.
        std::string program = readThemeFile(plug->getStylesPath(), shader->second, kMaxThemeShaderBytes, tooLarge);
        blobView->shaderName = plug->getStylesPath() + shader->second;
        if (tooLarge)
            plug->setErrorMessage(("couldn't use the theme's shader " + blobView->shaderName + ": larger than " +
                                   std::to_string(kMaxThemeShaderBytes >> 10) + " KB; the built-in one is used")
                                      .c_str());
        blobView->setShader("", program);
    }
    plug->refreshGui();
}

void PulseGardenGUI::drawSpectrum()
{
    if (blobView)
        blobView->SetDirty(false);
}

void PulseGardenGUI::paramChangeWithHostId(int hostIndex)
{
    for (IControl* c : GetChildren())
        if (auto* knob = dynamic_cast<KnobWidget*>(c))
            if (knob->param && KnobWidget::hostLink(knob->param) == hostIndex)
                knob->didAutomate();
}

void PulseGardenGUI::padNoteEvent(int, int)
{
}
