// The display tick: once per frame, the one path by which live engine and plug-in state reaches
// the controls. The engine's scalars that the audio thread writes are read as relaxed atomics;
// a value may be one block old. Redraws happen only where an input changed.
#include "ui/editor/PulseGardenGUI.h"

#include "engine/BandSynth.h"
#include "foundation/FileIO.h"
#include "foundation/Relaxed.h"
#include "foundation/StringUtils.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/HelpStrings.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/AnalyzeWizard.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"

#include <algorithm>
#include <cmath>

using namespace iplug::igraphics;
using Cats = EngineCats;

namespace {

// The parameter's shown value passed through the parameter's own unit conversion; callers that
// need 0..1 clamp the result themselves.
float shownUnit(const Param& p)
{
    return p.convertValToUnit(p.getShown());
}

// A voice counts only when its state is nonzero and it belongs to this pad; the two fields are
// read separately, so they may come from different audio blocks.
bool voiceActive(const BandSynth::Vox& v, int pad)
{
    return relaxedLoad(v.state) != 0 && relaxedLoad(v.pad) == pad;
}

// Release progress scales the level down linearly: progress 0.25 at level 0.8 gives 0.75 × 0.8 =
// 0.6, and a finished release gives 0.
float voiceStrength(const BandSynth::Vox& v)
{
    return (1.f - relaxedLoad(v.releaseProgress)) * v.getLevel();
}

// The voice count is held to 0..kVoicesPerPad, so every voice loop below stays inside the voices
// array whatever count the audio thread has written.
int voiceSlots(const BandSynth::Pad& pad)
{
    return std::clamp(relaxedLoad(pad.numVoices), 0, BandSynth::kVoicesPerPad);
}

} // namespace

void PulseGardenGUI::updateOnDisplayTick()
{
    // One time is taken for the whole frame, so the error threshold and every wave stamp set below
    // agree.
    const double now = getSecond();
    IGraphics* g = GetUI();
    // Without a graphics context there is nothing to draw to, and no step runs.
    if (!g)
        return;
    // The theme trial is polled before the error step, so a finished trial is applied even on a
    // frame that ends early with a message box.
    pollThemeTrial();
    // The current pad is clamped here once, and every later synth->pads[pad] relies on it.
    const int pad = std::clamp(plug->currentPad, 0, BandSynth::kNumPads - 1);
    const int mask = relaxedLoad(synth->muteMask);
    const int solo = relaxedLoad(synth->soloPad);
    // A solo pad overrides the mute mask: with solo -1 and mask 0b101, pads 0 and 2 are silent and
    // pad 1 sounds; with solo 1, only pad 1 sounds whatever the mask holds.
    auto audible = [&](int t) { return solo >= 0 ? t == solo : (mask & (1 << t)) == 0; };

    // 1. A pending error, shown once.
    double threshold = std::max(lastErrorTime, now - 2.0);
    // An error must be newer than the last one shown and than two seconds ago: with lastErrorTime
    // 0, now 10 and errorTime 7, the threshold is 8 and the error is dropped unseen.
    if (plug->errorTime > threshold) {
        lastErrorTime = plug->errorTime;
        g->ShowMessageBox(plug->errorText, "Error", kMB_OK, [](EMsgBoxResult) {});
        // Clearing the text after the box opens keeps it from being shown again.
        plug->errorText[0] = '\0';
        // The frame ends here; every later step waits for the next tick.
        return;
    }

    // 2. Preset label and its modified mark.
    if (presetMenu && !plug->presetName.empty()) {
        presetMenu->setString(plug->presetName);
        bool modified = plug->isModified();
        // The name is set every tick, but the modified mark is redrawn only when it flips.
        if (presetMenu->modified != modified) {
            presetMenu->modified = modified;
            presetMenu->SetDirty(false);
        }
    }

    // A state loaded since the last tick (the host's own among them, which must not reach the
    // editor inside the host's call): the pad it selects, with its sounds and knobs, and the rest.
    const int loads = plug->stateLoads.load(std::memory_order_relaxed);
    // stateLoads only counts up, so any number of loads between two ticks ends in one refresh.
    if (loads != lastStateLoads) {
        lastStateLoads = loads;
        // userClick false keeps a load from switching to tab 0 in KIT mode.
        setEditPad(plug->currentPad, false);
        Refresh();
    }

    // 3. Three refreshes after a change of view or of the display's backing scale.
    float screen = g->GetScreenScale();
    if (plug->currentTab != lastTab || screen != lastScreenScale) {
        // The countdown starts at 3 and one refresh runs at once; the next two ticks do the other
        // two, three in all.
        refreshCountdown = 3;
        lastTab = plug->currentTab;
        lastScreenScale = screen;
        Refresh();
        --refreshCountdown;
    } else if (refreshCountdown > 0) {
        Refresh();
        --refreshCountdown;
    }

    // 4.
    updateKeysMode();
    // Read after updateKeysMode, so it agrees with the track column as just laid out.
    const bool tonal = tonalMode();
    PadData& sound = synth->pads[pad].sound;

    // 5. Blob view.
    if (blobView && !blobView->IsHidden()) {
        BlobModel& m = blobView->model;
        int last = relaxedLoad(synth->lastNotePad);
        // Note follow moves the edit pad to the latest note's pad only when that pad has voice
        // slots and differs from the current one, so setEditPad is not called every frame.
        if (m.noteFollow && last >= 0 && last < BandSynth::kNumPads && voiceSlots(synth->pads[last]) > 0 &&
            last != plug->currentPad)
            setEditPad(last, true);
        // In KIT mode -1 stands for no sustain position; the 1e-5 tolerance keeps float noise from
        // redrawing the view.
        float sustain = tonal ? param(Cats::kSynth, 0, Cats::Synth::kSustainPos).getEffective() : -1.f;
        if (std::fabs(m.sustainSeconds - sustain) > 1e-5f) {
            m.sustainSeconds = sustain;
            blobView->SetDirty(false);
        }
        float mix = std::clamp(shownUnit(param(Cats::kTracks, pad, Cats::Track::kTransform)), 0.f, 1.f);
        float width = blobView->canvas().W();
        // The tool radius is a fraction of the canvas width; a zero width keeps the old radius
        // instead of dividing by zero.
        m.toolRadius = width > 0.f ? toolSize / width : m.toolRadius;
        m.tool = plug->blobTool;
        m.voices.clear();
        blobView->setPadData(&sound);
        bool a = relaxedLoad(sound.a.enabled) != 0, b = relaxedLoad(sound.b.enabled) != 0;
        // Neither layer gives -1, A alone 0, B alone 1, and both the Transform knob's mix.
        blobView->setGramMix(!a && !b ? -1.f : (a && !b ? 0.f : (!a && b ? 1.f : mix)));
        // warp maps 0..1 to about -0.56..0.56, steepest at the middle: u = 0.75 gives 0.25 / 0.65
        // ≈ 0.38, and u = 1 gives 0.5 / 0.9 ≈ 0.56. unit maps 0..1 linearly to -1..1.
        auto warp = [](float u) { return (u - 0.5f) / (std::fabs(u - 0.5f) + 0.4f); };
        auto unit = [](float u) { return std::clamp(2.f * u - 1.f, -1.f, 1.f); };
        auto u = [&](int offset) { return shownUnit(param(Cats::kTracks, pad, offset)); };
        m.lookTarget = {warp(u(Cats::Track::kFrequency)), warp(u(Cats::Track::kTimescale)),
                        unit(u(Cats::Track::kContrast)), unit(u(Cats::Track::kDensity))};
        const BandSynth::Pad& p = synth->pads[pad];
        for (int k = 0; k < voiceSlots(p); ++k) {
            const BandSynth::Vox& v = p.voices[k];
            // A negative grid position is skipped, so only voices with a place on the grid are
            // drawn.
            float pos = relaxedLoad(v.reader.gridPos);
            if (voiceActive(v, pad) && pos >= 0.f)
                m.voices.push_back({pos / 96.f, voiceStrength(v), 0.f});
        }
        std::sort(m.voices.begin(), m.voices.end());
    }

    // 6. Sound selector marks: edited by the blob tools since loading.
    for (size_t s = 0; s < soundSelectors.size(); ++s) {
        // Selector 0 shows layer a; every other selector shows layer b.
        bool modified = (s == 0 ? sound.a : sound.b).editCount > 0;
        if (soundSelectors[s]->modified != modified) {
            soundSelectors[s]->modified = modified;
            soundSelectors[s]->SetDirty(false);
        }
    }

    // 7. Track column waves, voices and mutes.
    const StyleData& st = StyleOwner::getStyleOrEmpty(*g);
    float resolution = st.getValueOrDefault("wave_resolution", 16.f);
    // Held to 0..64 before the conversion: a negative or overflowing theme value stays harmless.
    int res = std::isnan(resolution) ? 16 : (int)std::clamp(resolution, 0.f, 64.f);
    for (int t = 0; t < (int)trackButtons.size() && t < BandSynth::kNumPads; ++t) {
        const PadData& ts = synth->pads[t].sound;
        float uT = std::clamp(shownUnit(param(Cats::kTracks, t, Cats::Track::kTransform)), 0.f, 1.f);
        bool A = relaxedLoad(ts.a.enabled) != 0, B = relaxedLoad(ts.b.enabled) != 0;
        // B off gives 0. B on with A off gives 1. Both on give 1 - |uT - 1| = uT, so uT 0.3 gives
        // 0.3.
        float weight = (1.f - std::fabs(uT - 1.f) * (A ? 1.f : 0.f)) * (B ? 1.f : 0.f);
        // With no layer enabled the wave is emptied.
        int n = A || B ? res : 0;
        // The sum of both layers' change counts serves as the wave's version; any edit to either
        // layer moves it.
        int version = ts.a.changeCount + ts.b.changeCount;
        WaveButton* wb = waveButtons[(size_t)t];
        // The wave is recomputed on a new version, a morph change above 0.001, or a new
        // resolution.
        if (version != wb->waveVersion || std::fabs(weight - wb->waveMorph) > 0.001f || n != (int)wb->wave.size()) {
            wb->wave.resize((size_t)n);
            if (n > 0)
                GridGram::getMixWaveform(&ts.a, &ts.b, weight, wb->wave);
            wb->SetDirty(false);
            wb->waveVersion = version;
            // Step 13 copies this stamp into the sequencer, so a recomputed wave also redraws that
            // track's rows.
            wb->waveStamp = now;
            wb->waveMorph = weight;
        } else if (wb->active) {
            wb->SetDirty(false);
        }
        const BandSynth::Pad& p = synth->pads[t];
        for (int k = 0; k < voiceSlots(p); ++k) {
            const BandSynth::Vox& v = p.voices[k];
            if (voiceActive(v, t))
                wb->addVoice(relaxedLoad(v.reader.gridPos) / 96.f, 0.f, voiceStrength(v));
        }
        bool muted = !audible(t);
        DrumTrackUI* tb = trackButtons[(size_t)t];
        if (tb->muted != muted) {
            tb->muted = muted;
            tb->SetDirty(false);
        }
        // Unlike the track button, the wave button is told its mute every tick, with no
        // comparison.
        wb->setMute(muted);
    }

    // 8. Velocity curve cursors (steps 8 to 10 redraw only when the dots moved: an idle editor
    // must not redraw every frame for a global LFO standing still).
    if (velocityEditor && !velocityEditor->IsHidden() && velocityEditor->curve()) {
        // The last frame's cursors move to lastCursors and a fresh list is built;
        // redrawMovedCursors compares the two.
        velocityEditor->lastCursors.swap(velocityEditor->cursors);
        velocityEditor->cursors.clear();
        const BandSynth::Pad& p = synth->pads[pad];
        for (int k = 0; k < voiceSlots(p); ++k) {
            const BandSynth::Vox& v = p.voices[k];
            if (!voiceActive(v, pad))
                continue;
            float x = relaxedLoad(v.velocity), y = 0.f;
            // The cursor sits on the curve at the voice's velocity, its height read from the
            // curve.
            velocityEditor->curve()->interpolateX(x, &y);
            velocityEditor->cursors.push_back({x, y, 0.f});
        }
        velocityEditor->redrawMovedCursors();
    }

    // 9. LFO cursors.
    if (lfoEditor && !lfoEditor->IsHidden() && lfoEditor->curveIndex >= 0 && lfoEditor->curveIndex < 4) {
        int i = lfoEditor->curveIndex;
        lfoEditor->lastCursors.swap(lfoEditor->cursors);
        lfoEditor->cursors.clear();
        // A parameter at 0.5 or above shows one cursor per active voice of every pad; otherwise a
        // single cursor shows the global LFO. Each value is mapped from -1..1 to 0..1, so -0.5
        // becomes 0.25.
        if (param(Cats::kLfos, i, 5).getEffective() >= 0.5f) {
            for (int q = 0; q < BandSynth::kNumPads; ++q) {
                const BandSynth::Pad& p = synth->pads[q];
                for (int k = 0; k < voiceSlots(p); ++k) {
                    const BandSynth::Vox& v = p.voices[k];
                    if (voiceActive(v, q))
                        lfoEditor->cursors.push_back(
                            {relaxedLoad(v.mod.lfo[i].phase), (relaxedLoad(v.mod.lfo[i].value) + 1.f) / 2.f, 0.f});
                }
            }
        } else {
            const LFO& lfo = synth->globalMod.lfo[i];
            lfoEditor->cursors.push_back({relaxedLoad(lfo.phase), (relaxedLoad(lfo.value) + 1.f) / 2.f, 0.f});
        }
        lfoEditor->redrawMovedCursors();
    }

    // 10. Envelope cursors.
    if (envEditor && !envEditor->IsHidden() && envEditor->envIndex >= 0 && envEditor->envIndex < 4) {
        int e = envEditor->envIndex;
        envEditor->handles.lastCursors.swap(envEditor->handles.cursors);
        envEditor->handles.cursors.clear();
        for (int q = 0; q < BandSynth::kNumPads; ++q) {
            const BandSynth::Pad& p = synth->pads[q];
            for (int k = 0; k < voiceSlots(p); ++k) {
                const BandSynth::Vox& v = p.voices[k];
                if (!voiceActive(v, q))
                    continue;
                // Only the envelope phase is copied into a fresh ADSR for the cursor.
                ADSR state;
                state.phase = relaxedLoad(v.mod.env[e].phase);
                envEditor->addCursorFromADSR(state);
            }
        }
        // The envelope editor is redrawn only when the cursor list differs from the last frame's.
        if (envEditor->handles.cursors != envEditor->handles.lastCursors)
            envEditor->SetDirty(false);
    }

    // 11. Help box.
    if (helpBox) {
        int h = g->GetMouseOver();
        // Help text is looked up only when the hovered control changes.
        if (h != lastHoverIndex) {
            std::string text, styleText;
            // The index is range-checked before GetControl; a control that is not a Widget leaves
            // both texts empty.
            if (auto* w = h >= 0 && h < g->NControls() ? dynamic_cast<Widget*>(g->GetControl(h)) : nullptr) {
                std::string id = w->getHelpId();
                auto entry = id.empty() ? s_helpstrings.end() : s_helpstrings.find(id);
                if (entry != s_helpstrings.end())
                    text = id + ": " + entry->second;
                styleText = w->styleName;
            }
            helpBox->setString(text, false, EVAlign::Top);
            if (styleHelpLabel)
                styleHelpLabel->setString(styleText);
            lastHoverIndex = h;
        }
        // A status newer than the last one shown replaces the hover text, and stays until the
        // hover changes.
        if (plug->statusTime > lastStatusTime) {
            helpBox->setString(plug->statusText, false, EVAlign::Top);
            lastStatusTime = plug->statusTime;
        }
    }

    // 12. Play button.
    if (playButton)
        playButton->SetValue(plug->sequencerPlaying.load(std::memory_order_relaxed) ? 1.0 : 0.0);

    // 13. Sequencer grid inputs: a change redraws only the rows the track's notes reach. With
    // one colour track every row draws from its inputs: any change redraws the whole grid.
    if (sequencerEditor && !sequencerEditor->IsHidden()) {
        SequencerEditor& se = *sequencerEditor;
        // put assigns only a changed value and reports whether it did; auto lets one lambda serve
        // float and double slots.
        auto put = [](auto& slot, auto value) {
            if (slot == value)
                return false;
            slot = value;
            return true;
        };
        // A new colour track alone already means the whole grid redraws.
        bool whole = put(se.colourTrack, synthTrack());
        for (int t = 0; t < BandSynth::kNumPads && t < (int)se.trackGain.size(); ++t) {
            const size_t i = (size_t)t;
            // Every input is taken over: no short-circuit.
            bool changed = put(se.trackGain[i], std::max(param(Cats::kTracks, t, Cats::Track::kAmp).getShown(), 0.f));
            changed |= put(se.trackTimeScale[i], param(Cats::kTracks, t, Cats::Track::kTimescale).getShown());
            // Dynamics is shown in percent; the exponent is that value / 100.
            changed |= put(se.trackVelocityExponent[i], param(Cats::kTracks, t, Cats::Track::kDynamics).getShown() / 100.f);
            changed |= put(se.trackMute[i], audible(t) ? 0.f : 1.f);
            changed |= put(se.trackRelease[i], param(Cats::kTracks, t, Cats::Track::kRelease).getShown());
            changed |= put(se.waveStamps[i], waveButtons[i]->waveStamp);
            // With a colour track, changes collect into one whole-grid redraw at the end instead
            // of one per track.
            if (changed && se.colourTrack >= 0)
                whole = true;
            else if (changed)
                se.trackChanged(t);
        }
        if (whole)
            se.trackChanged(-1);
    }

    // 14. Mix view dimming.
    if (plug->currentTab == 3) {
        int st = synthTrack();
        for (int t = 0; t < (int)mixRows.size(); ++t) {
            std::vector<KnobWidget*>& row = mixRows[(size_t)t];
            // Full opacity only for an audible track that is either the synth track or in a view
            // with no synth track; every other row is dimmed to 0.33.
            float alpha = audible(t) && (st < 0 || t == st) ? 1.f : 0.33f;
            // The first knob's alpha stands for its row, so a row is touched only when its alpha
            // changes; empty rows are skipped.
            if (row.empty() || row[0]->barAlpha == alpha)
                continue;
            for (KnobWidget* k : row) {
                k->barAlpha = alpha;
                k->SetDirty(false);
            }
        }
    }

    // 15. Undo and redo buttons.
    auto undoLabel = [](SvgButton* b, int n, int& last) {
        // A hidden button keeps its old count, so it is brought up to date as soon as it is shown.
        if (!b || b->IsHidden() || n == last)
            return;
        last = n;
        // With no levels the button is dimmed and its label emptied.
        b->dimmed = n == 0;
        b->label = n == 0 ? "" : std::to_string(n);
        b->SetDirty(false);
    };
    // The argument -1 asks for undo levels and 1 for redo levels.
    undoLabel(undoButton, plug->numUndoLevels(-1), lastUndoCount);
    undoLabel(redoButton, plug->numUndoLevels(1), lastRedoCount);

    // 16. The analysis dialog follows the import queue.
    if (analyzeWizard) {
        AnalyzeWizard& w = *analyzeWizard;
        // Index and count are copied every tick, visible or not.
        w.fileIndex = plug->importIndex;
        w.numFiles = (int)plug->importQueue.size();
        if (w.IsHidden()) {
            // A hidden wizard appears in the waiting state as soon as the queue has files.
            if (!plug->importQueue.empty()) {
                w.Hide(false);
                w.state = AnalyzeWizard::kWaiting;
                w.SetDirty(false);
            }
        } else {
            // A cancel empties the queue, and the same tick then hides the wizard. A start with no
            // file chosen begins at index 0.
            if (w.state == AnalyzeWizard::kCancelled)
                plug->importQueue.clear();
            else if (w.state == AnalyzeWizard::kStarted && plug->importIndex < 0)
                plug->importIndex = 0;
            if (plug->importQueue.empty())
                w.Hide(true);
            int i = plug->importIndex;
            // An index outside the queue leaves the file name empty.
            w.fileName = i >= 0 && i < (int)plug->importQueue.size()
                             ? getFilenameFromPath(plug->importQueue[(size_t)i].file)
                             : std::string();
        }
    }

    // 17. Every visible Widget's own per-frame work.
    for (IControl* c : GetChildren())
        if (!c->IsHidden())
            if (auto* w = dynamic_cast<Widget*>(c))
                w->update();
}
