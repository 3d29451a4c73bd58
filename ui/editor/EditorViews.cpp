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
#include <cmath>
#include <set>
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

namespace {

// Theme programs that passed their trial in this process, with the frame size they passed at:
// an editor opened again uses them at once.
std::set<std::string>& provenPrograms()
{
    static std::set<std::string> proven;
    return proven;
}

std::string provenKey(const ShaderTrial::Request& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "\n" + r.fragmentSource;
}

StyleData embeddedTables()
{
    StyleData tables;
    tables.setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data), Binary::style_default_txt.size,
                         true);
    return tables;
}

} // namespace

void PulseGardenGUI::setStyleFromPath(const std::string& name, bool opening)
{
    IGraphics* g = GetUI();
    StyleData* style = g ? StyleOwner::getStyle(*g) : nullptr;
    if (!style)
        return;
    // A theme still on trial gives way to this one.
    themeTrial.stop();
    pendingTheme.reset();
    const std::string folder = plug->getStylesPath();
    bool tooLarge = false;
    const std::string text = readThemeFile(folder, name, kMaxThemeBytes, tooLarge);
    if (tooLarge)
        plug->setErrorMessage(("couldn't open theme: " + folder + name + " (larger than " +
                               std::to_string(kMaxThemeBytes >> 20) + " MB, more than any theme holds)")
                                  .c_str());
    if (text.empty() && !tooLarge && !opening)
        plug->setErrorMessage(("couldn't open theme: " + folder + name).c_str());
    if (text.empty()) {
        // Refused: the look and the setting stay as they were; tables not yet filled (the first
        // opening in this process) get the embedded default. An opening says nothing of a
        // stored theme that is gone (the factory's may never have been installed).
        if (!style->colours.empty() || !style->values.empty())
            return;
        *style = embeddedTables();
        if (blobView)
            blobView->setShader("", "");
        plug->refreshGui();
        return;
    }

    // The look follows the theme alone: the embedded default with the file over it. An editor
    // opened again on the tables of the same theme keeps them as they are.
    const std::string source = name + '\n' + text;
    StyleData tables;
    if (opening && style->source == source) {
        tables = *style;
    } else {
        tables = embeddedTables();
        tables.setFromString(text, false);
        tables.source = source;
    }

    PendingTheme theme{name, std::move(tables), "", "", "", opening, {}, false};
    auto shader = theme.tables.vars.find("var_shader");
    if (shader != theme.tables.vars.end() && blobView) {
        // The theme's program comes from the theme folder only, and never a huge file; anything
        // else selects the embedded program.
        theme.program = readThemeFile(folder, shader->second, kMaxThemeShaderBytes, tooLarge);
        theme.shaderName = folder + shader->second;
        if (tooLarge)
            plug->setErrorMessage(("couldn't use the theme's shader " + theme.shaderName + ": larger than " +
                                   std::to_string(kMaxThemeShaderBytes >> 10) + " KB; the built-in one is used")
                                      .c_str());
    }
    // Any program of the theme's own is compiled here only once it has been proven quick, over a
    // whole frame, in a process of its own: the software renderer's compiler can spend minutes on
    // a few hundred bytes, and this is the host's GUI thread.
    // A program dropped here before for a frame too slow (its trial could not foresee the values
    // of that frame) is not compiled again: the theme draws with the built-in one. Told when it
    // was dropped, and again only to a user who chooses the theme; the record does not say how it
    // was dropped (a frame held, or one beside the built-in one), so only what holds for each.
    if (!theme.program.empty() && SpectraBlob::droppedBefore(*plug, theme.program)) {
        if (!opening)
            plug->setErrorMessage(("couldn't use the theme's shader " + theme.shaderName + ": it took " +
                                   SpectraBlob::slowerThan(SpectraBlob::kFrameLimitSeconds, false) +
                                   " to draw a frame before; the built-in one is used (a changed file is tried again)")
                                      .c_str());
        theme.program.clear();
    }
    ShaderTrial::Request request;
    bool proven = theme.program.empty();
    if (!proven) {
        // The largest size: the editor's at its largest percentage, on this screen.
        const float largest = (float)kEditorSizes.back() / 100.f * g->GetScreenScale();
        request = blobView->trialRequest(theme.program, theme.tables, g->GetTotalScale(), largest);
        request.compileLimitSeconds = themeTrialLimits.compileSeconds;
        request.frameLimitSeconds = themeTrialLimits.frameSeconds;
        theme.trialKey = provenKey(request);
        proven = provenPrograms().count(theme.trialKey) != 0;
    }
    if (proven || opening) {
        // An opening shows the stored theme's look at once, with the built-in program until its
        // own has passed.
        *style = theme.tables;
        if (blobView) {
            blobView->shaderName = theme.shaderName;
            blobView->setShader("", proven ? theme.program : std::string());
        }
        if (!opening)
            plug->setSetting("ui_theme", name);
        plug->refreshGui();
    }
    if (!proven) {
        theme.request = std::move(request);
        pendingTheme = std::move(theme);
        pollThemeTrial(); // started at once when it can be; a helper that cannot start is told at once
    }
}

void PulseGardenGUI::pollThemeTrial()
{
    if (!pendingTheme)
        return;
    if (!pendingTheme->started) {
        // Without OpenGL in the editor there is no renderer to match.
        IGraphics* g = GetUI();
        if (!g || (g->GetDrawContext() && glRenderer.empty()))
            return;
        pendingTheme->request.renderer = glRenderer;
        pendingTheme->started = true;
        themeTrial.start(pendingTheme->request, themeTrialLimits.stallSeconds);
        pendingTheme->request = ShaderTrial::Request();
    }
    if (themeTrial.poll() == ShaderTrial::Verdict::Running)
        return;
    PendingTheme theme = std::move(*pendingTheme);
    pendingTheme.reset();
    const ShaderTrial::Verdict verdict = themeTrial.verdict();
    const bool quick = verdict == ShaderTrial::Verdict::Quick;
    if (quick)
        provenPrograms().insert(theme.trialKey);
    // A program that does not compile is the theme's own fault, not the editor's: the theme is
    // used with the built-in program, as with a missing one.
    const bool compiles = verdict != ShaderTrial::Verdict::Fails;
    if (quick || !compiles) {
        if (!theme.opening) {
            if (StyleData* style = GetUI() ? StyleOwner::getStyle(*GetUI()) : nullptr)
                *style = theme.tables;
            plug->setSetting("ui_theme", theme.name);
        }
        if (blobView) {
            blobView->shaderName = theme.shaderName;
            blobView->setShader("", quick ? theme.program : std::string());
        }
        plug->refreshGui();
    }
    if (quick)
        return;
    std::string why;
    if (verdict == ShaderTrial::Verdict::Fails)
        why = "it does not compile";
    else if (verdict == ShaderTrial::Verdict::Unavailable && !themeTrial.childRenderer.empty())
        why = "it could not be tried on the editor's OpenGL renderer (" + glRenderer + "; only " +
              themeTrial.childRenderer + " without a window)";
    else if (verdict == ShaderTrial::Verdict::Unavailable)
        why = "it could not be tried (kelpa-shader-trial did not run, or found no OpenGL)";
    else if (verdict == ShaderTrial::Verdict::NoAnswer && !themeTrial.unusableAnswer.empty())
        why = "it could not be tried (kelpa-shader-trial answered \"" + themeTrial.unusableAnswer + "\")";
    else if (verdict == ShaderTrial::Verdict::NoAnswer)
        why = "it could not be tried (kelpa-shader-trial did not answer in time)";
    // Said as measured: beside the built-in program's time only when the trial had it.
    else if (themeTrial.compileSeconds < 0.0 ||
             !ShaderTrial::withinLimit(themeTrial.compileSeconds, themeTrialLimits.compileSeconds,
                                       themeTrial.referenceCompileSeconds))
        why = "it takes " +
              SpectraBlob::slowerThan(themeTrialLimits.compileSeconds, themeTrial.referenceCompileSeconds >= 0.0) +
              " to compile";
    else
        why = "it takes " +
              SpectraBlob::slowerThan(themeTrialLimits.frameSeconds, themeTrial.referenceFrameSeconds >= 0.0) +
              " to draw a frame";
    // A theme chosen now is refused whole: the look and the setting stay as they were. A program
    // too slow here may pass another time (the machine less busy): nothing keeps it from its trial.
    const bool keptBefore = compiles && !theme.opening;
    const char* notUsed = verdict == ShaderTrial::Verdict::TooSlow
                              ? "the theme is not used (choosing it again tries it again)"
                              : "the theme is not used";
    plug->setErrorMessage(("couldn't use the theme's shader " + theme.shaderName + ": " + why + "; " +
                           (keptBefore ? notUsed : "the built-in one is used"))
                              .c_str());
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
