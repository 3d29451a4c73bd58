// What the editor's controls do: the actions and menu callbacks the layout installs. Each runs on
// the UI thread and acts on the plug-in, the engine or the sequencer directly.
#include "ui/editor/PulseGardenGUI.h"

#include "engine/BandSynth.h"
#include "foundation/FileIO.h"
#include "foundation/StringUtils.h"
#include "platform/graphics/IGraphics.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/window/PlatformTools.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextButton.h"
#include "ui/toolkit/ToolSizeOverlay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

using namespace iplug::igraphics;
using Cats = EngineCats;

namespace {

int editedPad(const PulseGarden& plug) { return std::clamp(plug.currentPad, 0, BandSynth::kNumPads - 1); }

GridGram& layerOf(PulseGarden& plug, int pad, int slot)
{
    PadData& sound = plug.engine.pads[pad].sound;
    return slot == 0 ? sound.a : sound.b;
}

GridGram& layerOf(PulseGarden& plug, int slot) { return layerOf(plug, editedPad(plug), slot); }

// A layer saved at file is named by the path without the file name's ending (a dot in a folder
// name stays), relative to the sounds folder when inside it, else by the file name alone.
std::string savedSoundName(const std::string& file, const std::string& sounds)
{
    std::string folder, name;
    splitPathAndFilename(file, &folder, &name);
    const std::string stem = folder + stripFileEnding(name);
    if (!sounds.empty() && stem.compare(0, sounds.size(), sounds) == 0)
        return stem.substr(sounds.size());
    return getFilenameFromPath(stem);
}

} // namespace

void PulseGardenGUI::settingsMenuOpen(DirDropDown* menu)
{
    menu->extraEntries.clear();
    menu->disabledEntries.clear();
    menu->extraEntries.push_back(kManualLinkString);
    menu->extraEntries.push_back(kShowDebugInfoString);
    menu->extraEntries.push_back(kShowThemesString);
    IGraphics* g = GetUI();
    int current = g ? (int)(g->GetDrawScale() * 100.f) : 0;
    for (int size : kEditorSizes) {
        std::string entry = kResizePrefix + std::to_string(size) + "%";
        if (size == current)
            entry += " (current)";
        menu->extraEntries.push_back(entry);
        // A window taller or wider than the screen's free area would put controls out of reach.
        if (g && !g->FitsScreen((float)size / 100.f))
            menu->disabledEntries.push_back(entry);
    }
}

void PulseGardenGUI::settingsMenuChoice(DirDropDown* menu)
{
    const std::string& name = menu->name;
    IGraphics* g = GetUI();
    StyleData* style = g ? StyleOwner::getStyle(*g) : nullptr;
    if (name == kShowThemesString) {
        revealPath(menu->dir);
    } else if (name == kInvertColorString) {
        if (style)
            style->invertColours();
        plug->refreshGui();
    } else if (name == kRandomColorString) {
        if (style)
            style->setRandomColours();
        plug->refreshGui();
    } else if (name == kManualLinkString) {
        // The browser runs apart from the editor: without one nothing would show at all.
        PulseGarden* p = plug;
        auto failed = [p] {
            p->setErrorMessage((std::string("couldn't open the manual at ") + kManualUrl +
                                ": no program to show web pages (xdg-open failed)")
                                   .c_str());
        };
        if (g && !g->OpenURL(kManualUrl, nullptr, nullptr, nullptr, failed))
            failed();
    } else if (name == kShowDebugInfoString) {
        if (g)
            g->ShowMessageBox(plug->getDebugInfo().c_str(), "Product Info", kMB_OK, [](EMsgBoxResult) {});
    } else if (name.compare(0, std::strlen(kResizePrefix), kResizePrefix) == 0) {
        // Only the offered sizes: a theme file named like a size entry must not give scale 0.
        int percent = resizeEntryPercent(name);
        if (percent > 0) {
            if (g)
                g->Resize((int)EditorLayout::kWidth, (int)EditorLayout::kHeight, (float)percent / 100.f);
            plug->setSetting("ui_size_percent", std::to_string(percent));
        }
    } else if (!menu->dir.empty()) {
        std::string theme = themeNameFromPath(menu->path, menu->filter);
        if (!theme.empty())
            setStyleFromPath(theme);
    }
}

void PulseGardenGUI::presetMenuChoice(DirDropDown* menu)
{
    const std::string& name = menu->name;
    if (name == kSavePresetString) {
        if (GetUI()) {
            // The file holds the preset as it is now, whatever the host loads or automates while
            // the dialog is open.
            PulseGarden* p = plug;
            GetUI()->PromptForFile("", plug->getPresetPath(), EFileAction::Save, "kelpa",
                                   [p, snapshot = plug->presetSnapshot()](const std::string& file) {
                                       if (!file.empty())
                                           p->writePreset(file, snapshot);
                                   });
        }
    } else if (name == kOrganizeString) {
        revealPath(menu->dir);
    } else if (!menu->dir.empty() && !menu->path.empty()) {
        plug->readPreset(menu->dir + menu->path);
        if (GetUI())
            GetUI()->SetAllControlsDirty();
    }
}

void PulseGardenGUI::diceRolled(IControl* control)
{
    if (auto* dice = dynamic_cast<DiceButton*>(control))
        if (dice->mode > 0)
            plug->makeRandomPreset(dice->mode);
}

void PulseGardenGUI::keysModeChosen(int mode)
{
    param(Cats::kSynth, 0, Cats::Synth::kSynthTrack).setVal(mode == 0 ? -1.f : (float)plug->currentPad);
    updatePads();
}

void PulseGardenGUI::muteClicked(int track, TextButton* button)
{
    int16_t& mask = synth->muteMask;
    int16_t value = std::atomic_ref<int16_t>(mask).load(std::memory_order_relaxed);
    value = button->GetValue() != 0.0 ? (int16_t)(value | (1 << track)) : (int16_t)(value & ~(1 << track));
    std::atomic_ref<int16_t>(mask).store(value, std::memory_order_relaxed);
}

void PulseGardenGUI::soloClicked(int track, TextButton* button)
{
    std::atomic_ref<int16_t>(synth->soloPad)
        .store(button->GetValue() != 0.0 ? (int16_t)track : (int16_t)-1, std::memory_order_relaxed);
    updateMuteSolo();
}

void PulseGardenGUI::wavePreview(int track, WaveButton* button)
{
    iplug::IMidiMsg msg;
    if (button->pressed)
        msg.MakeNoteOnMsg(36 + track, 100, 0);
    else
        msg.MakeNoteOffMsg(36 + track, 0);
    plug->SendMidiMsgFromUI(msg);
}

void PulseGardenGUI::blobSlotOpen(int slot, DirDropDown* menu)
{
    menu->extraEntries.clear();
    menu->extraEntries.push_back(kSaveSoundString);
    menu->extraEntries.push_back(kFitBlobString);
    menu->extraEntries.push_back(kOrganizeString);
    menu->extraEntries.push_back(layerOf(*plug, slot).enabled != 0 ? kDisableString : kEnableString);
}

void PulseGardenGUI::blobSlotChoice(int slot, DirDropDown* menu)
{
    const std::string& name = menu->name;
    GridGram& layer = layerOf(*plug, slot);
    if (name == kSaveSoundString) {
        if (!GetUI())
            return;
        // The file holds this layer's sound as it is now, and only this layer takes its name,
        // whatever the host loads while the dialog is open.
        PulseGarden* p = plug;
        const int pad = editedPad(*plug);
        std::vector<uint8_t> bytes;
        if (!PulseGarden::soundBytes(layer, bytes))
            bytes.clear();
        GetUI()->PromptForFile("", plug->getSoundPath(), EFileAction::Save, "blob",
                               [p, pad, slot, menu, bytes](const std::string& file) {
                                   if (file.empty())
                                       return;
                                   errno = EINVAL;
                                   if (bytes.empty() || !bufferToFile(bytes.data(), bytes.size(), file.c_str(), true)) {
                                       p->setErrorMessage(
                                           ("couldn't save sound: " + file + " (" + fileErrorText(errno) + ")").c_str());
                                       return;
                                   }
                                   // A layer that holds another sound by now is not the file's.
                                   GridGram& target = layerOf(*p, pad, slot);
                                   std::vector<uint8_t> now;
                                   if (!PulseGarden::soundBytes(target, now) || now != bytes)
                                       return;
                                   target.name = savedSoundName(file, p->getSoundPath());
                                   // The sound now is the saved file: no longer an edit of the one
                                   // it was loaded from.
                                   target.editCount = 0;
                                   if (editedPad(*p) == pad)
                                       menu->setString(target.name);
                               });
    } else if (name == kFitBlobString) {
        if (!GetUI())
            return;
        // The files go into the pad the import was asked for, shown again if a state the host
        // loaded meanwhile moved the editor to another.
        PulseGarden* p = plug;
        PulseGardenGUI* editor = this;
        const int pad = editedPad(*plug);
        PlatformTools::openFiles(*GetUI(), "", importDialogTypes(), true,
                                 [p, editor, pad, slot](std::vector<std::string>& paths) {
                                     if (!paths.empty() && editedPad(*p) != pad)
                                         editor->setEditPad(pad, false);
                                     p->analyzeWavFiles(paths, slot);
                                 });
    } else if (name == kOrganizeString) {
        revealPath(menu->dir);
    } else if (name == kDisableString) {
        layer.name = "<off>";
        menu->shownText = "<off>";
        relaxedStore(layer.enabled, (decltype(layer.enabled))0); // the audio thread reads it
        plug->addBlobUndo(false);
    } else if (name == kEnableString) {
        layer.name = "init";
        menu->shownText = "init";
        layer.clear();
        relaxedStore(layer.enabled, (decltype(layer.enabled))1);
        plug->addBlobUndo(false);
    } else if (!menu->path.empty()) {
        plug->loadSoundFromPath(menu->path, slot);
        drawSpectrum();
        menu->path.clear();
    }
}

void PulseGardenGUI::blobSlotDrop(int slot, const std::vector<std::string>& paths)
{
    // One layer, one file: the rest of the drop is named as left out, not lost without a word.
    plug->analyzeWavFiles(paths, slot, true);
}

void PulseGardenGUI::toolChosen(int tool, SvgButton* button)
{
    plug->blobTool = tool;
    toolSize = std::clamp(toolSize - button->dragDelta, 16.f, 128.f);
    if (toolSizeOverlay) {
        IRECT r = button->GetRECT();
        toolSizeOverlay->set(r.MW(), r.MH(), button->pressed ? toolSize : 0.f);
    }
    for (size_t i = 0; i < toolButtons.size(); ++i) {
        toolButtons[i]->SetValue((int)i == tool ? 1.0 : 0.0);
        toolButtons[i]->SetDirty(false);
    }
}

void PulseGardenGUI::midiExport(TextButton* button)
{
    std::string path = plug->exportMidi();
    // A failed export has no file to drag: say so instead.
    if (path.empty()) {
        plug->setErrorMessage("The MIDI file could not be written, so there is nothing to drag.");
        return;
    }
    if (GetUI())
        GetUI()->InitiateExternalFileDragDrop(path.c_str(), rect(EditorLayout::midiDragRect(
                                                                 {button->GetRECT().L, button->GetRECT().T, 0, 0})));
}

namespace {

// The envelope and LFO tab rows share the envelope tabs' styles.
void selectTab(std::vector<TabButton*>& tabs, int chosen)
{
    for (size_t j = 0; j < tabs.size(); ++j) {
        bool on = (int)j == chosen;
        tabs[j]->SetValue(on ? 1.0 : 0.0);
        tabs[j]->styleName = on ? "envTab_on" : "envTab_off";
        tabs[j]->SetDirty(false);
    }
}

} // namespace

void PulseGardenGUI::envTabChosen(int env)
{
    selectTab(envTabs, env);
    Param* first = &param(Cats::kEnvelopes, env, 0);
    envEditor->handles.envParams = first;
    envEditor->envIndex = env;
    envEditor->SetDirty(false);
    for (size_t k = 0; k < envKnobs.size(); ++k) {
        envKnobs[k]->setParam(first + k);
        envKnobs[k]->SetDirty(false);
    }
}

void PulseGardenGUI::lfoTabChosen(int lfo)
{
    selectTab(lfoTabs, lfo);
    lfoEditor->setCurve(&synth->lfoShapes[(size_t)lfo]);
    lfoEditor->curveIndex = lfo;
    for (size_t k = 0; k < lfoKnobs.size(); ++k) {
        lfoKnobs[k]->setParam(&param(Cats::kLfos, lfo, (int)k));
        lfoKnobs[k]->SetDirty(false);
    }
    if (!lfoKnobs.empty() && lfoKnobs[0]->GetActionFunction())
        lfoKnobs[0]->GetActionFunction()(lfoKnobs[0]);
    lfoEditor->SetDirty(false);
}

void PulseGardenGUI::beatsyncChanged(IControl* control)
{
    auto* knob = dynamic_cast<KnobWidget*>(control);
    if (!knob || !knob->param || lfoKnobs.size() < 3)
        return;
    float v = knob->param->getEffective();
    KnobWidget* rate = lfoKnobs[1];
    KnobWidget* beatRate = lfoKnobs[2];
    if (rate->enabled != (v <= 0.f)) {
        rate->enabled = v <= 0.f;
        rate->SetDirty(false);
    }
    if (beatRate->enabled != (v > 0.f)) {
        beatRate->enabled = v > 0.f;
        beatRate->SetDirty(false);
    }
}

void PulseGardenGUI::playClicked(SvgButton* button)
{
    int playing = button->GetValue() == 0.0 ? 1 : 0;
    button->SetValue((double)playing);
    plug->setSequencerPlay(playing);
}

void PulseGardenGUI::hostSyncClicked(SvgButton* button, Param* hostSync)
{
    hostSync->toggle();
    button->SetValue(hostSync->getEffective() > 0.5f ? 1.0 : 0.0);
}
