// The editor's layout: every control of the fixed 792 x 602 interface, built in drawing order
// (a later control draws over an earlier one), placed from EditorLayout, bound and given its
// action. Positions live in EditorLayout.cpp; what the actions do in EditorCallbacks.cpp.
#include "ui/editor/PulseGardenGUI.h"

#include "engine/BandSynth.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/AnalyzeWizard.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/FadeBox.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/LevelMeterUI.h"
#include "ui/toolkit/OnButton.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/StyledRect.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/TextButton.h"
#include "ui/toolkit/ToolSizeOverlay.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace iplug::igraphics;
namespace L = EditorLayout;
using Cats = EngineCats;

namespace {

// Tab labels in tab order; they are drawn upper-cased.
constexpr const char* kTabTxts[4] = {"sound", "sequence", "modulate", "mix"};
// Help ids of the four tabs, in the same order as kTabTxts.
constexpr const char* kTabIds[4] = {"Sound View", "Sequence View", "Modulate View", "Mix View"};
// Captions of the modulation matrix's four columns, indexed by column c in buildModulateView.
constexpr const char* kMatrixCaptions[4] = {"Source", "Scaler", "Amount", "Target"};
// An action that does nothing, for controls built without one of their own.
const IActionFunction kNoAction = [](IControl*) {};

// A sound selector fills one layer from one file, yet sees the whole of a drop: the files it
// leaves out are named to the user, not lost without a word. Its drop handler (one path) serves
// a drop of one file.
class SoundSelector final : public DirDropDown
{
public:
    using DirDropDown::DirDropDown;
    // Receives every non-null path of a multi-file drop when set.
    std::function<void(const std::vector<std::string>& paths)> wholeDrop;

    void OnDropMultiple(const std::vector<const char*>& paths) override
    {
        std::vector<std::string> list;
        for (const char* p : paths)
            if (p)
                list.emplace_back(p);
        // With no whole-drop handler or no usable path, the base class handles the drop as before.
        if (wholeDrop && !list.empty())
            wholeDrop(list);
        else
            DirDropDown::OnDropMultiple(paths);
    }
};

// Sets the help id and returns the widget, so construction, help id and attach fit in one
// expression.
template <typename T>
T* withHelp(T* widget, const std::string& id)
{
    widget->helpId = id;
    return widget;
}

} // namespace

void PulseGardenGUI::OnAttached()
{
    // Build order is drawing order: each builder's controls draw over those of the builders before
    // it.
    buildHeader();
    buildPanels();
    buildTrackColumn();
    buildSoundView();
    buildSequenceView();
    buildModulateView();
    buildMixView();
    buildBottomBar();
    // The analyze wizard is added last, over the whole editor, so it draws above every other
    // control; group 4 is then hidden until needed.
    addToGroup(analyzeWizard = new AnalyzeWizard(rect(L::kEditor), kNoAction), 4);
    showGroup(4, false);

    // The edited pad and the tab are restored from the plugin only after every control exists.
    setEditPad(plug->currentPad, false);
    setTab(plug->currentTab);
    for (int t = 0; t < (int)muteButtons.size(); ++t) {
        // The mask and the soloed pad are read with relaxed atomic loads; a mute button is on
        // where bit t of the mask is set, and only the soloed pad's solo button is on.
        int mask = std::atomic_ref<int16_t>(synth->muteMask).load(std::memory_order_relaxed);
        int solo = std::atomic_ref<int16_t>(synth->soloPad).load(std::memory_order_relaxed);
        muteButtons[(size_t)t]->SetValue((double)(mask & (1 << t)));
        soloButtons[(size_t)t]->SetValue(solo == t ? 1.0 : 0.0);
        // In iPlug2, SetDirty(false) redraws without running the control's action, so restoring
        // state sends no clicks back.
        muteButtons[(size_t)t]->SetDirty(false);
        soloButtons[(size_t)t]->SetDirty(false);
    }
    // Applies the saved theme setting.
    setStyleFromPath(plug->getSettingForKey("ui_theme", false), true);
    // Turns on the synth's main meter with a relaxed atomic store.
    std::atomic_ref<bool>(synth->meter.enabled).store(true, std::memory_order_relaxed);
    refreshCountdown = 3;
    // From here on updateOnDisplayTick runs once per display frame.
    GetUI()->SetDisplayTickFunc([this]() { updateOnDisplayTick(); });
}

void PulseGardenGUI::buildHeader()
{
    IGraphics& g = *GetUI();
    // Top and bottom fades come first, so all later controls draw over them.
    attach(new FadeBox(rect(L::kTopFade), "top", FadeBox::kTop | FadeBox::kBottom));
    attach(new FadeBox(rect(L::kBottomFade), "bottom", FadeBox::kTop | FadeBox::kBottom));
    logo = new SvgView(rect(L::kLogo), getSVG(g, Binary::kelpaLogo_svg), "logo", 0.8f);
    logo->helpId = "Logo";
    attach(logo);
    attach(new StyledRect(rect(L::kLabelStrip), "label", 0.f, 0.f));

    // The settings menu shows no arrows and, with background, frame and text transparent, draws
    // nothing of its own over the logo; its help id is the logo's.
    settingsMenu = new DirDropDown(rect(L::kSettingsMenu), "",
                                   [this](IControl* c) { settingsMenuChoice(static_cast<DirDropDown*>(c)); },
                                   DirDropDown::kNoArrows);
    // Lists the data folder's .txt files, with filter set to "Theme/".
    settingsMenu->setDir(plug->getDataPath(), ".txt");
    settingsMenu->filter = "Theme/";
    settingsMenu->openCallback = [this](DirDropDown* d) { settingsMenuOpen(d); };
    settingsMenu->bgColour = settingsMenu->frameColour = settingsMenu->textColour = COLOR_TRANSPARENT;
    settingsMenu->helpId = "Logo";
    attach(settingsMenu);

    std::array<float, 4> widths{};
    // Each tab label is measured in the font and size it will be drawn in (17-point bigFont, upper
    // case), so viewTabs can size the tabs to their text.
    for (int i = 0; i < 4; ++i) {
        std::string label = StyleData::toUpper(kTabTxts[i]);
        IRECT measured;
        widths[(size_t)i] = g.MeasureText(IText(17.f, COLOR_WHITE, "bigFont"), label.c_str(), measured);
    }
    std::array<L::Rect, 4> tabs = L::viewTabs(widths);
    for (int i = 0; i < 4; ++i) {
        auto* tab = new TabButton(rect(tabs[(size_t)i]), StyleData::toUpper(kTabTxts[i]), "bigFont",
                                  [this, i](IControl*) { setTab(i); });
        tab->textSize = 17.f;
        tab->helpId = kTabIds[i];
        tabButtons.push_back(tab);
        attach(tab);
    }

    presetMenu = new DirDropDown(rect(L::kPresetMenu), "preset",
                                 [this](IControl* c) { presetMenuChoice(static_cast<DirDropDown*>(c)); },
                                 DirDropDown::kArrowsRight);
    presetMenu->setDir(plug->getPresetPath(), ".kelpa");
    // Saving and organizing are offered as extra entries after the preset files.
    presetMenu->extraEntries = {kSavePresetString, kOrganizeString};
    presetMenu->shownText = "Preset";
    presetMenu->helpId = "Preset Selector";
    attach(presetMenu);

    // The dice passes itself to diceRolled.
    diceButton = withHelp(new DiceButton(rect(L::kDice), [this](IControl* c) { diceRolled(c); }), "Random Dice");
    attach(diceButton);
}

void PulseGardenGUI::buildPanels()
{
    // All panels of pass 0 are attached before any of pass 1, so second-pass panels draw over
    // first-pass ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < L::kNumPanels; ++i) {
            L::Panel panel = L::backgroundPanel(i, pass);
            IControl* control;
            if (panel.fade) {
                control = new FadeBox(rect(panel.rect), panel.style, FadeBox::kLeft);
            } else {
                auto* box = new StyledRect(rect(panel.rect), panel.style, 0.f, 0.f);
                // Panel 0 of pass 1 is kept as tracksPanel.
                if (i == 0 && pass == 1)
                    tracksPanel = box;
                control = box;
            }
            // A panel with a group shows only with that view; group -1 means it is attached and
            // shown in every view.
            if (panel.group >= 0)
                addToGroup(control, panel.group);
            else
                attach(control);
        }
    }
}

void PulseGardenGUI::buildTrackColumn()
{
    const L::Rect keyRects[2] = {L::kKitButton, L::kTonalButton};
    const char* keyLabels[2] = {"KIT", "TONAL"};
    for (int k = 0; k < 2; ++k) {
        // Kit is mode 0, tonal mode 1, passed to keysModeChosen.
        auto* b = new TabButton(rect(keyRects[k]), keyLabels[k], "bigFont", [this, k](IControl*) { keysModeChosen(k); });
        b->textSize = 15.f;
        keysModeButtons.push_back(b);
        attach(b);
    }

    // Sized to 8 first, so the loop below can fill them by index while running from track 7 down.
    trackButtons.assign(8, nullptr);
    muteButtons.assign(8, nullptr);
    soloButtons.assign(8, nullptr);
    // Rows are built from track 7 to 0, so track 0's controls are attached last and draw over any
    // overlap with later tracks.
    for (int t = 7; t >= 0; --t) {
        // Clicking a track makes it the edited pad.
        auto* track = new DrumTrackUI(rect(L::trackButton(t)), t, 18, [this, t](IControl*) { setEditPad(t, true); });
        track->fontName = "mainFont";
        // Colour keys run "track1" to "track8" for tracks 0 to 7.
        track->colourKey = "track" + std::to_string(t + 1);
        track->helpId = "Track";
        trackButtons[(size_t)t] = track;
        attach(track);

        // The "M" and "S" toggles of the row.
        auto toggle = [this](const L::Rect& r, const char* text, const char* help, TextButton::Action action) {
            auto* b = new TextButton(rect(r), text, "mutebutton", std::move(action), 1);
            b->font = "bigFont";
            b->helpId = help;
            attach(b);
            return b;
        };
        muteButtons[(size_t)t] =
            toggle(L::muteButton(t), "M", "Mute Button", [this, t](TextButton* b) { muteClicked(t, b); });
        soloButtons[(size_t)t] =
            toggle(L::soloButton(t), "S", "Solo Button", [this, t](TextButton* b) { soloClicked(t, b); });

        // The wave button passes its track and itself to wavePreview.
        auto* wave = new WaveButton(rect(L::waveButton(t)),
                                    [this, t](IControl* c) { wavePreview(t, static_cast<WaveButton*>(c)); });
        wave->helpId = "Track Waveform";
        waveButtons[(size_t)t] = wave;
        attach(wave);
    }

    // Attached before the tone knobs, so it draws beneath them.
    tonalPanel = new SimpleRect(rect(L::kTonalPanel), "");
    attach(tonalPanel);
    // Synth parameter offsets in knob order; knob i of the tonal panel uses toneOffsets[i].
    const int toneOffsets[10] = {Cats::Synth::kOscillator, Cats::Synth::kStretch,      Cats::Synth::kUnison,
                                 Cats::Synth::kKeyTrack,   Cats::Synth::kSustainPos,   Cats::Synth::kLegato,
                                 Cats::Synth::kGlideTime,  Cats::Synth::kDetune,       Cats::Synth::kPitchbendDown,
                                 Cats::Synth::kPitchbendUp};
    for (int i = 0; i < 10; ++i) {
        // The first eight knobs show their value over the label; the last two, the pitch bend
        // ranges, are value boxes.
        auto type = i < 8 ? KnobWidget::kValueOverLabel : KnobWidget::kValueBox;
        // Every tone knob is bound to row 0 of the synth category.
        auto* knob = new KnobWidget(rect(L::toneKnob(i)), &param(Cats::kSynth, 0, toneOffsets[i]), type, "toneParam",
                                    kNoAction);
        toneKnobs.push_back(knob);
        attach(knob);
    }
}

void PulseGardenGUI::buildSoundView()
{
    IGraphics& g = *GetUI();
    // Every control of this view goes into group 0.
    blobView = new SpectraBlob(rect(L::kBlobView), *plug, kNoAction);
    blobView->setCanvas(rect(L::kBlobCanvas));
    blobView->helpId = "Blob Editor";
    addToGroup(blobView, 0);

    soundSelectors.assign(2, nullptr);
    // Two selectors, A and B, one per blob layer, listing the sound folder's .blob files.
    for (int s = 0; s < 2; ++s) {
        auto* slot = new SoundSelector(rect(L::blobSlot(s)), "soundselector",
                                       [this, s](IControl* c) { blobSlotChoice(s, static_cast<DirDropDown*>(c)); },
                                       DirDropDown::kArrowsRight);
        // A single-file drop and a whole multi-file drop both reach blobSlotDrop with the slot
        // index.
        slot->dropHandler = [this, s](Widget*, const std::string& path) { blobSlotDrop(s, {path}); };
        slot->wholeDrop = [this, s](const std::vector<std::string>& paths) { blobSlotDrop(s, paths); };
        slot->helpId = std::string("Blob Selector ") + (char)('A' + s);
        slot->setDir(plug->getSoundPath(), ".blob");
        soundSelectors[(size_t)s] = slot;
        addToGroup(slot, 0);
        // In iPlug2, SetDirty(true) also runs the control's action, unlike the SetDirty(false)
        // calls used elsewhere.
        slot->SetDirty(true);
        slot->openCallback = [this, s](DirDropDown* d) { blobSlotOpen(s, d); };
    }

    // Built with no Param; like every knob in soundKnobs it carries only a paramOffset here.
    auto* transform = new KnobWidget(rect(L::kTransformSlider), nullptr, KnobWidget::kSlider, "soundfader", kNoAction);
    transform->paramOffset = L::kTransformOffset;
    transform->showLabel = transform->showValue = false;
    soundKnobs.push_back(transform);
    addToGroup(transform, 0);

    toolSize = L::kToolSizeStart;
    const Binary::Obj* toolIcons[3] = {&Binary::finger_drag_svg, &Binary::magnet_svg, &Binary::eraser_svg};
    const char* toolIds[3] = {"Drag Tool", "Attract Tool", "Repel Tool"};
    // The three tool buttons follow the order of BlobModel's Tool values (drag, attract, repel);
    // the plugin's current tool starts switched on.
    for (int i = 0; i < 3; ++i) {
        auto* tool = new SvgButton(rect(L::toolButton(i)), getSVG(g, *toolIcons[i]), "tool",
                                   [this, i](IControl* c) { toolChosen(i, static_cast<SvgButton*>(c)); });
        tool->dragMode = 1;
        tool->SetValue(plug->blobTool == i ? 1.0 : 0.0);
        tool->helpId = toolIds[i];
        toolButtons.push_back(tool);
        addToGroup(tool, 0);
    }
    // Mirror X calls reflect(1), mirror Y reflect(0).
    auto* mirrorX = new SvgButton(rect(L::kMirrorX), getSVG(g, Binary::reflectHori_svg), "tool",
                                  [this](IControl*) { plug->reflect(1); });
    mirrorX->helpId = "Mirror X Button";
    addToGroup(mirrorX, 0);
    auto* mirrorY = new SvgButton(rect(L::kMirrorY), getSVG(g, Binary::reflectVert_svg), "tool",
                                  [this](IControl*) { plug->reflect(0); });
    mirrorY->helpId = "Mirror Y Button";
    addToGroup(mirrorY, 0);
    // Undo steps back with -1, redo forward with 1; each has its own label rectangle.
    undoButton = new SvgButton(rect(L::kUndo), getSVG(g, Binary::undo_svg), "tool", [this](IControl*) { plug->undo(-1); });
    undoButton->labelRect = rect(L::kUndoLabel);
    undoButton->helpId = "Undo Button";
    addToGroup(undoButton, 0);
    redoButton = new SvgButton(rect(L::kRedo), getSVG(g, Binary::unundo_svg), "tool", [this](IControl*) { plug->undo(1); });
    redoButton->labelRect = rect(L::kRedoLabel);
    redoButton->helpId = "Redo Button";
    addToGroup(redoButton, 0);

    // The sound column is built from layout items, each item's kind choosing what is created.
    for (const L::SoundColumnItem& item : L::soundColumn()) {
        switch (item.kind) {
        case L::SoundColumnItem::kDivider:
            addToGroup(new StyledRect(rect(item.rect), "soundCol_divider", 0.f, 0.f), 0);
            break;
        case L::SoundColumnItem::kCaption:
            addToGroup(new StyledLabel(rect(item.rect), item.caption, "soundCol_label", 15.f, EAlign::Near,
                                       EVAlign::Middle, 2.f, "boldFont"),
                       0);
            break;
        case L::SoundColumnItem::kKnob: {
            auto* knob = new KnobWidget(rect(item.rect), nullptr, KnobWidget::kLabelBeside, "soundParam", kNoAction);
            knob->paramOffset = item.offset;
            knob->labelAlign = (int)EAlign::Near;
            soundKnobs.push_back(knob);
            addToGroup(knob, 0);
            break;
        }
        case L::SoundColumnItem::kVelocityEditor:
            // Built with no curve; with handles not editable, CurveHandles::doubleClick adds and
            // removes no points.
            velocityEditor = new WaveEditor(item.rect.L, item.rect.T, item.rect.W(), item.rect.H(), nullptr,
                                            "velocityEditor");
            velocityEditor->gridDivisionsX = velocityEditor->gridDivisionsY = 2;
            velocityEditor->handles.editable = false;
            velocityEditor->helpId = "Velocity Curve";
            addToGroup(velocityEditor, 0);
            break;
        }
    }
}

void PulseGardenGUI::buildSequenceView()
{
    // Every control of this view goes into group 1.
    sequencerEditor = new SequencerEditor(rect(L::kSequencerGrid), &plug->sequencer);
    sequencerEditor->grid.columnGap = 1.f;
    sequencerEditor->grid.rowGap = 2.f;
    sequencerEditor->helpId = "Sequencer";
    // Each track's lane shows the same wave object as its track-column wave button; this relies on
    // buildTrackColumn having run first.
    for (int t = 0; t < 8 && t < (int)sequencerEditor->trackWaves.size(); ++t)
        sequencerEditor->trackWaves[(size_t)t] = &waveButtons[(size_t)t]->wave;
    addToGroup(sequencerEditor, 1);

    const L::Rect knobRects[3] = {L::kSwingKnob, L::kLooseTimeKnob, L::kLooseVeloKnob};
    const int seqParams[3] = {DrumSequencer::kSwing, DrumSequencer::kLooseTime, DrumSequencer::kLooseVelo};
    // Swing and the two looseness knobs are bound straight to sequencer parameters.
    for (int i = 0; i < 3; ++i) {
        auto* knob = new KnobWidget(rect(knobRects[i]), &plug->sequencer.params[(size_t)seqParams[i]],
                                    KnobWidget::kLabelBeside, "seqParam", kNoAction);
        knob->valueBoxHeight = 22.f;
        knob->valueRightInset = 2.f;
        addToGroup(knob, 1);
    }
    auto* exportButton = new TextButton(rect(L::kExportMidi), "Export MIDI", "seqParam",
                                        [this](TextButton* b) { midiExport(b); }, 0);
    exportButton->textSize = 15.f;
    exportButton->helpId = "Export MIDI";
    addToGroup(exportButton, 1);
}

void PulseGardenGUI::buildModulateView()
{
    // Every control of this view goes into group 2; the captions head the matrix's four columns.
    for (int c = 0; c < 4; ++c)
        addToGroup(new StyledLabel(rect(L::matrixCaption(c)), kMatrixCaptions[c], "label", 15.f, EAlign::Near,
                                   EVAlign::Middle, 4.f, "boldFont"),
                   2);
    // One matrix row per modulation slot; column c binds offset kMatrixOffsets[c] of slot r.
    for (int r = 0; r < Cats::kNumModSlots; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The amount column is a bare slider with no label or value; the other columns are
            // value boxes aligned left.
            auto type = c == 2 ? KnobWidget::kSlider : KnobWidget::kValueBox;
            auto* knob = new KnobWidget(rect(L::matrixCell(r, c)), &param(Cats::kModSlots, r, L::kMatrixOffsets[(size_t)c]),
                                        type, "mod", kNoAction);
            if (c == 2)
                knob->showLabel = knob->showValue = false;
            else
                knob->valueAlign = (int)EAlign::Near;
            addToGroup(knob, 2);
        }
    }

    // The envelope box is added before the editor so it draws beneath it.
    addToGroup(new StyledRect(rect(L::kEnvBox), "envBox", 0.f, 0.f), 2);
    // The editor and the five envelope knobs redraw each other through SetDirty(false), which runs
    // no action, so neither can set off the other's action in a loop.
    envEditor = new EnvEditor(rect(L::kEnvEditor), [this](IControl*) {
        for (KnobWidget* k : envKnobs)
            k->SetDirty(false);
    });
    // The editor starts on envelope 0's parameters.
    envEditor->handles.envParams = &param(Cats::kEnvelopes, 0, 0);
    envEditor->envIndex = 0;
    envEditor->helpId = "Env Editor";
    addToGroup(envEditor, 2);
    for (int i = 0; i < 4; ++i) {
        auto* tab = new TabButton(rect(L::envTab(i)), "Env" + std::to_string(i + 1), "mainFont",
                                  [this, i](IControl*) { envTabChosen(i); });
        tab->helpId = "Env Selector";
        envTabs.push_back(tab);
        addToGroup(tab, 2);
    }
    // Selects envelope 1 once its four tabs exist.
    envTabChosen(0);
    for (int c = 0; c < 5; ++c) {
        auto* knob = new KnobWidget(rect(L::envKnob(c)), &param(Cats::kEnvelopes, 0, c), KnobWidget::kValueOverLabel,
                                    "envParam", [this](IControl*) { envEditor->SetDirty(false); });
        envKnobs.push_back(knob);
        addToGroup(knob, 2);
    }

    addToGroup(new StyledRect(rect(L::kLfoBox), "envBox", 0.f, 0.f), 2);
    // The LFO editor starts on the synth's first LFO shape.
    lfoEditor = new WaveEditor(L::kLfoEditor.L, L::kLfoEditor.T, L::kLfoEditor.W(), L::kLfoEditor.H(),
                               &synth->lfoShapes[0], "envEditor");
    lfoEditor->gridDivisionsX = 4;
    lfoEditor->gridDivisionsY = 2;
    lfoEditor->fillBase = 0.5f;
    lfoEditor->curveIndex = 0;
    lfoEditor->helpId = "LFO Editor";
    addToGroup(lfoEditor, 2);
    for (int i = 0; i < 4; ++i) {
        auto* tab = new TabButton(rect(L::lfoTab(i)), "LFO" + std::to_string(i + 1), "mainFont",
                                  [this, i](IControl*) { lfoTabChosen(i); });
        tab->helpId = "LFO Selector";
        lfoTabs.push_back(tab);
        addToGroup(tab, 2);
    }
    for (int c = 0; c < 6; ++c) {
        auto* knob = new KnobWidget(rect(L::lfoKnob(c)), &param(Cats::kLfos, 0, c), KnobWidget::kValueOverLabel,
                                    "envParam", [this](IControl*) { lfoEditor->SetDirty(false); });
        knob->enumPopup = false;
        lfoKnobs.push_back(knob);
        addToGroup(knob, 2);
    }
    // Selects LFO 1 once its tabs and knobs exist.
    lfoTabChosen(0);
    // Replaces the first LFO knob's redraw action with beatsyncChanged, then runs it once so the
    // view starts in step with the current value.
    lfoKnobs[0]->SetActionFunction([this](IControl* c) { beatsyncChanged(c); });
    beatsyncChanged(lfoKnobs[0]);
}

void PulseGardenGUI::buildMixView()
{
    // Eight rows, one per track, each collecting that track's mix knobs column by column; every
    // control of this view goes into group 3.
    mixRows.assign(8, {});
    for (const L::MixColumn& column : L::mixColumns()) {
        // A column's caption is its parameter's name from track 0, or empty when the name is null.
        const char* name = param(Cats::kTracks, 0, column.offset).name;
        std::string caption = name ? name : "";
        addToGroup(new StyledLabel(rect(L::mixCaption(column)), caption, "label", 15.f, EAlign::Center,
                                   EVAlign::Middle, 4.f, "boldFont"),
                   3);
        // The output column uses value boxes; every other column uses vertical bars.
        bool output = column.offset == Cats::Track::kOutput;
        for (int r = 0; r < 8; ++r) {
            auto* knob = new KnobWidget(rect(L::mixKnob(column, r)), &param(Cats::kTracks, r, column.offset),
                                        output ? KnobWidget::kValueBox : KnobWidget::kVerticalBar, "mixParam", kNoAction);
            knob->showTrack = true;
            knob->centredDisplay = false;
            // Each knob takes its track's colour, "track1" to "track8".
            knob->trackColourKey = "track" + std::to_string(r + 1);
            mixRows[(size_t)r].push_back(knob);
            addToGroup(knob, 3);
        }
    }
    addToGroup(new FadeBox(rect(L::kFxShade), "top", FadeBox::kLeft), 3);
    addToGroup(new StyledLabel(rect(L::kSendCaption), "Send FX", "fxLabel", 15.f, EAlign::Near, EVAlign::Middle, 4.f,
                               "boldFont"),
               3);
    addToGroup(new StyledLabel(rect(L::kMainCaption), "Main FX", "fxLabel", 15.f, EAlign::Near, EVAlign::Middle, 4.f,
                               "boldFont"),
               3);
    // Each effect slot gets a box, an enable toggle, input and output meters, a type selector, a
    // number label and two parameter knobs.
    for (int s = 0; s < Cats::kNumFxSlots; ++s) {
        L::FxSlotRects r = L::fxSlot(s);
        auto* box = new StyledRect(rect(r.box), "fx", 2.f, 0.f);
        addToGroup(box, 3);
        auto* enable = new OnButton(rect(r.enable), &param(Cats::kFxSlots, s, Cats::FxSlot::kPower), "fxToggle");
        enable->helpId = "FX Enable";
        addToGroup(enable, 3);
        auto* inMeter = new LevelMeterUI(rect(r.inMeter), synth->fxSlots[s].inPeak, 2, "fxMeter");
        inMeter->barGap = inMeter->segmentGap = 2.f;
        addToGroup(inMeter, 3);
        auto* type = new KnobWidget(rect(r.type), &param(Cats::kFxSlots, s, Cats::FxSlot::kType), KnobWidget::kValueBox,
                                    "fxParam", [box](IControl*) { box->SetDirty(true); });
        type->valueAlign = (int)EAlign::Near;
        type->helpId = "FX Type";
        addToGroup(type, 3);
        // Even slots show "1" and odd slots "2": slot 3 shows "2".
        auto* number = new StyledLabel(rect(r.number), s % 2 == 0 ? "1" : "2", "fxIndex", 15.f, EAlign::Near,
                                       EVAlign::Middle, 4.f, "");
        number->textSize = 14.f;
        addToGroup(number, 3);
        addToGroup(new KnobWidget(rect(r.param1), &param(Cats::kFxSlots, s, Cats::FxSlot::kParam1), KnobWidget::kRotary,
                                  "fxParam", kNoAction),
                   3);
        addToGroup(new KnobWidget(rect(r.param2), &param(Cats::kFxSlots, s, Cats::FxSlot::kParam2), KnobWidget::kRotary,
                                  "fxParam", kNoAction),
                   3);
        auto* outMeter = new LevelMeterUI(rect(r.outMeter), synth->fxSlots[s].outPeak, 2, "fxMeter");
        outMeter->barGap = outMeter->segmentGap = 2.f;
        addToGroup(outMeter, 3);
    }
}

void PulseGardenGUI::buildBottomBar()
{
    IGraphics& g = *GetUI();
    // The bottom bar is attached, not grouped, so it shows in every view.
    attach(new StyledRect(rect(L::kKnobTray), "bottomKnobs", 2.f, 0.f));
    for (int k = 0; k < 5; ++k) {
        Param& p = param(Cats::kGlobal, 0, L::kMacroOffsets[(size_t)k]);
        auto* knob = new KnobWidget(rect(L::macroKnob(k)), &p, KnobWidget::kRotary, "macroParam", nullptr);
        // The help id is "All " followed by the parameter's name, or "All " alone when the name is
        // null.
        knob->helpId = std::string("All ") + (p.name ? p.name : "");
        attach(knob);
    }
    // The main meter reads the synth's meter, the one OnAttached enables.
    auto* meter = new LevelMeterUI(rect(L::kMainMeter), synth->meter, 2, "main_meter");
    meter->barGap = 4.f;
    meter->segmentGap = 2.f;
    attach(meter);
    attach(new StyledLabel(rect(L::kBpmCaption), "BPM", "bpmLabel", 28.f, EAlign::Center, EVAlign::Middle, 0.f,
                           "bigFont"));
    // The tempo box is bound to the sequencer's BPM parameter.
    auto* bpm = new KnobWidget(rect(L::kBpmKnob), &plug->sequencer.params[DrumSequencer::kBPM], KnobWidget::kValueBox,
                               "bpmParam", nullptr);
    bpm->textHeight = 32;
    bpm->textSize = 28.f;
    bpm->showTrack = false;
    bpm->valueAlign = (int)EAlign::Far;
    bpm->valueFont = "bigFont";
    attach(bpm);

    // Shows the pause icon while on; its starting state comes from whether the sequencer is
    // playing.
    playButton = new SvgButton(rect(L::kPlayButton), getSVG(g, Binary::playIcon_svg), "playbutton",
                               [this](IControl* c) { playClicked(static_cast<SvgButton*>(c)); });
    playButton->iconOn = getSVG(g, Binary::pauseIcon_svg);
    playButton->look = SvgButton::kTwoIconLook;
    playButton->setScale(0.58f);
    playButton->SetValue(plug->sequencerPlaying.load() ? 1.0 : 0.0);
    playButton->helpId = "Play Button";
    attach(playButton);

    // The host sync parameter is captured by pointer for the click handler; the lock shows closed
    // when its effective value is above 0.5.
    Param* hostSync = &plug->sequencer.params[DrumSequencer::kHostSync];
    auto* sync = new SvgButton(rect(L::kHostSyncButton), getSVG(g, Binary::lock_open_svg), "syncbutton",
                               [this, hostSync](IControl* c) { hostSyncClicked(static_cast<SvgButton*>(c), hostSync); });
    sync->iconOn = getSVG(g, Binary::lock_svg);
    sync->look = SvgButton::kTwoIconLook;
    sync->setScale(0.64f);
    sync->SetValue(hostSync->getEffective() > 0.5f ? 1.0 : 0.0);
    sync->helpId = "Host Sync";
    attach(sync);

    helpBox = new TextBox(rect(L::kHelpBox), "helpBox", 15.f, 4.f, 6.f);
    helpBox->helpId = "Help View";
    attach(helpBox);
    // The overlay spans the whole editor and, attached near the end, draws over every earlier
    // control.
    toolSizeOverlay = new ToolSizeOverlay(rect(L::kEditor));
    attach(toolSizeOverlay);
    // The style help label is attached after the overlay; only the analyze wizard, added in
    // OnAttached, draws above it.
    styleHelpLabel = new StyledLabel(rect(L::kStyleHelpLabel), "", "style_help", -1.f, EAlign::Far, EVAlign::Middle,
                                     4.f, "");
    attach(styleHelpLabel);
}
