/*
 * Draws and edits the drum sequencer's grid through its SequencerGrid member, which handles
 * gestures, hover, menus and geometry. This control turns the grid's results into redraw regions.
 * shownStep holds, per track, the step last drawn as playing. update compares it with each track's
 * live tick and marks only the old and new cells dirty, unless the grid asks for a whole redraw.
 * Draw paints only what meets the clip: step cells, then each note as a body shaped from its
 * track's wave, with highlight, hover handle and a length resizer.
 */
#include "ui/editor/SequencerEditor.h"

#include "foundation/Relaxed.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/ControlClock.h"
#include "ui/toolkit/StyleData.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace iplug::igraphics;

SequencerEditor::SequencerEditor(const IRECT& bounds, DrumSequencer* sequencer)
    : Widget(bounds, kNoParameter, [](IControl*) {}), grid(*sequencer, bounds.L, bounds.T, bounds.R, bounds.B)
{
    styleName = "sequencer_";
    size_t n = sequencer->tracks.size();
    // Per-track defaults until set: gain 1, velocity exponent 0.5, time scale 1, release 10, not
    // muted, no wave, wave stamp -1.
    trackGain.assign(n, 1.f);
    trackVelocityExponent.assign(n, 0.5f);
    trackTimeScale.assign(n, 1.f);
    trackRelease.assign(n, 10.f);
    trackMute.assign(n, 0.f);
    trackWaves.assign(n, nullptr);
    waveStamps.assign(n, -1.0);
    shownStep.resize(n);
    for (size_t t = 0; t < n; ++t)
        shownStep[t] = livePlayStep((int)t);
}

int SequencerEditor::livePlayStep(int track) const
{
    const DrumSequencer& seq = grid.sequencer;
    // The tick is read through relaxedLoad and divided into whole steps; a track without a state
    // gives -1, which markCell ignores.
    return (size_t)track < seq.trackStates.size() ? relaxedLoad(seq.trackStates[(size_t)track].tick) / DrumSequencer::kTicksPerStep
                                                  : -1;
}

IRECT SequencerEditor::trackReach(int track) const
{
    // Down to the drawn row's bottom and a point more (not the gap under it): the bottom row's
    // area then stays inside the opaque panel under the grid, which spares drawing what is under it.
    float y = grid.rowTop(track);
    return IRECT(mRECT.L, y - 2.f * grid.rowHeight - 1.f, mRECT.R, y + grid.rowHeight - grid.rowGap + 1.f)
        .Intersect(mRECT);
}

void SequencerEditor::trackChanged(int track)
{
    IGraphics* g = GetUI();
    // A bad track or no UI falls back to dirtying the whole control.
    if (track < 0 || track >= grid.numTracks() || !g)
        SetDirty(false);
    else
        g->MarkDirty(trackReach(track));
}

void SequencerEditor::markCell(int track, int step)
{
    IGraphics* g = GetUI();
    if (step < 0 || step >= grid.numSteps() || !g)
        return;
    // The cell's slot, a point wider on each side for its anti-aliased edges.
    float x = (float)(int)(grid.left + (float)step * grid.columnWidth), y = grid.rowTop(track);
    float bottom = y + grid.rowHeight - grid.rowGap + 1.f;
    g->MarkDirty(IRECT(x - 1.f, y - 1.f, x + grid.columnWidth + 1.f, bottom).Intersect(mRECT));
}

double SequencerEditor::now() const
{
    return controlSecond(*this);
}

void SequencerEditor::OnMouseDown(float x, float y, const IMouseMod& mod)
{
    if (mod.R) {
        // The right button opens the grid's menu for the row under the pointer; menuRow keeps that
        // row for the later choice, and each item's tag is its index in menuItems.
        menuRow = grid.menuPress(x, y);
        menu.Clear();
        std::vector<std::string> items = SequencerGrid::menuItems(menuRow);
        for (size_t i = 0; i < items.size(); ++i)
            menu.AddItem(items[i].c_str())->SetTag((int)i);
        menu.SetFunction([this](IPopupMenu* chosen) {
            if (!chosen || !chosen->GetChosenItem())
                return;
            grid.menuChoice(chosen->GetChosenItem()->GetTag(), menuRow);
            SetDirty(false);
        });
        // Without a UI the menu is built but never shown.
        if (GetUI())
            GetUI()->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1, y + 1));
        return;
    }
    grid.press(x, y, now());
    SetDirty(false);
}

void SequencerEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod)
{
    // Right-button drags and releases belong to the menu, so the grid sees no gesture.
    if (mod.R)
        return;
    if (grid.drag(dX, dY))
        SetDirty(false);
}

void SequencerEditor::OnMouseUp(float, float, const IMouseMod& mod)
{
    if (mod.R)
        return;
    grid.release(now());
    SetDirty(false);
}

void SequencerEditor::OnMouseOver(float x, float y, const IMouseMod& mod)
{
    // The base call keeps IControl's own mouse-over state before the grid's hover is updated.
    IControl::OnMouseOver(x, y, mod);
    if (grid.hover(x, y))
        SetDirty(false);
}

void SequencerEditor::OnMouseOut()
{
    IControl::OnMouseOut();
    grid.leave();
    SetDirty(false);
}

void SequencerEditor::update()
{
    int redraw = grid.update(now());
    // Every row's step is looked at, not only when the sequencer's own step moved: a track's
    // position can jump (its length changed, playback restarted).
    for (int t = 0; t < (int)shownStep.size(); ++t) {
        int step = livePlayStep(t);
        if (step == shownStep[(size_t)t])
            continue;
        // When the whole control redraws anyway, cells are not marked, but shownStep still
        // advances.
        if (redraw != SequencerGrid::kWhole) {
            markCell(t, shownStep[(size_t)t]);
            markCell(t, step);
        }
        shownStep[(size_t)t] = step;
    }
    if (redraw == SequencerGrid::kWhole)
        SetDirty(false);
}

void SequencerEditor::Draw(IGraphics& g)
{
    const StyleData& st = theme(g);
    const DrumSequencer& seq = grid.sequencer;
    const int n = grid.numTracks(), steps = grid.numSteps();
    const float L = grid.left, T = grid.top, cw = grid.columnWidth, rh = grid.rowHeight;
    const float nh = rh - grid.rowGap;
    IColor bg = st.getColour("sequencer_bg");
    IColor stepOn = st.getColour("sequencer_step_on");
    IColor stepOff = st.getColour("sequencer_step_off");
    IColor resizer = st.getColour("sequencer_resizer");
    // The hovered row's idle cells are stepOff raised by 10 in each channel.
    IColor hoverColour = addRGB(stepOff, 10);
    IColor tracks[8];
    for (int i = 0; i < 8; ++i)
        tracks[i] = st.getColour("track" + std::to_string(i + 1));

    // Only what meets the clip is drawn: while a pattern plays, most frames redraw a few cells.
    const IRECT clip = g.GetDrawClip();
    if (bg.A > 0)
        g.FillRect(bg, IRECT(L, T, L + (float)steps * cw, T + (float)n * rh));

    for (int t = 0; t < n; ++t) {
        float y = grid.rowTop(t);
        int length = grid.trackLength(t);
        // Rows wholly outside the clip are skipped.
        if (y > clip.B || y + nh < clip.T)
            continue;
        int current = shownStep[(size_t)t];
        for (int s = 0; s < steps; ++s) {
            float x0 = (float)(int)(L + (float)s * cw);
            if (x0 > clip.R || x0 + cw < clip.L)
                continue;
            // Every fourth cell (steps 3, 7, 11, ...) is 2 points narrower, leaving a wider gap
            // between groups of four.
            float gap = s % 4 == 3 ? 2.f : 0.f;
            // The playing step wins over hover, and hover over the plain colour.
            IColor c = s == current ? stepOn : (t == grid.hoverTrack ? hoverColour : stepOff);
            // Cells past the track's length keep a fifth of their alpha.
            if (s >= length)
                c = scaledAlpha(c, 0.2f);
            g.FillRect(c, IRECT(x0, y, x0 + cw - grid.columnGap - gap, y + nh));
        }
    }

    const Param& bpmParam = seq.params[DrumSequencer::kBPM];
    // Points per second: bpm * 4 / 60 steps per second times the column width; 120 BPM with
    // 20-point columns gives 160.
    float pps = bpmParam.getEffective() * 4.f / 60.f * cw;
    for (int t = 0; t < n; ++t) {
        float y = grid.rowTop(t);
        int length = grid.trackLength(t);
        // A valid colourTrack draws every row with that track's colour and settings; otherwise
        // each row uses its own.
        int c = colourTrack >= 0 && colourTrack < n ? colourTrack : t;
        IColor colour = tracks[std::clamp(c, 0, 7)];
        // The row's end is cut 2 points short when the length is a multiple of four, matching the
        // narrower last cell.
        float xe = L + (float)length * cw - grid.columnGap - (length % 4 == 0 ? 2.f : 0.f);
        const std::vector<DrumSequencer::Note>& notes = seq.tracks[(size_t)t].notes;
        float highlight = grid.rowHighlight[(size_t)t];
        const IRECT reach = trackReach(t);
        // Rows whose reach misses the clip end the loop before any note.
        for (size_t k = 0; k < notes.size() && reach.Intersects(clip); ++k) {
            const DrumSequencer::Note& note = notes[k];
            // Positions and lengths are in 1024ths of a step: position 2048 starts at the third
            // column.
            float nx = L + (float)note.position * cw / 1024.f;
            if (nx > clip.R || std::max(xe, nx) < clip.L)
                continue; // the note draws nowhere else: its clip region below
            float lengthPx = (float)note.length * cw / 1024.f;
            float v = (float)note.velocity / 127.f;
            // h is the highlight bar's height from velocity; amp is the body's height from the
            // track's gain and velocity curve.
            float h = 2.f + v * (nh - 4.f);
            float amp = 2.f + trackGain[(size_t)c] * (nh - 4.f) * std::pow(v, trackVelocityExponent[(size_t)c]);
            // A fully muted track keeps 30% alpha, and notes starting past the track's length are
            // dimmed to 30% again.
            float dim = (1.f - 0.7f * trackMute[(size_t)c]) * (note.position >= length * 1024 ? 0.3f : 1.f);

            const std::vector<float>* wave = trackWaves[(size_t)c];
            std::vector<SequencerGrid::Point> p;
            // The body may not reach within 2 points of the next note; the last note has no such
            // limit.
            float limit = k + 1 < notes.size() ? L + (float)notes[k + 1].position * cw / 1024.f - 2.f : 1e9f;
            if (wave && wave->size() >= 2) {
                SequencerGrid::BodyInput in;
                in.wave = wave;
                in.nx = nx;
                in.lengthPx = lengthPx;
                in.limit = limit;
                in.base = y + nh;
                in.rowHeight = nh;
                in.amplitude = amp;
                in.pixelsPerSecond = pps;
                in.timeScale = trackTimeScale[(size_t)c];
                in.release = trackRelease[(size_t)c];
                p = SequencerGrid::noteBody(in);
            }
            // The body ends at its last point (its curve's control points stay left of it), the
            // highlight at the note's end; a point more for anti-aliased edges.
            float right = std::max(p.empty() ? nx : p.back().x, nx + lengthPx) + 1.f;
            if (right < clip.L)
                continue;
            // Drawing is clipped from the note's start to the row's end, full height down to the
            // row's bottom.
            g.PathClipRegion(IRECT(nx, mRECT.T, std::max(xe, nx), y + nh));

            if (!p.empty()) {
                // Of noteBody's points, p[0] starts the outline, P1..PM lie on the curve and
                // p[M+1] closes it.
                size_t m = p.size() - 2; // curve points P1..PM
                g.PathClear();
                g.PathMoveTo(p[0].x, p[0].y);
                // Control points come from one sixth of the difference between neighbours, a
                // Catmull-Rom style curve through the points; the first tangent is vertical,
                // toward p[1].
                auto tangent = [&](size_t j) -> SequencerGrid::Point {
                    if (j == 0)
                        return {0.f, p[1].y - p[0].y};
                    size_t next = j + 1;
                    return {(p[next].x - p[j - 1].x) / 6.f, (p[next].y - p[j - 1].y) / 6.f};
                };
                for (size_t j = 0; j < m; ++j) {
                    SequencerGrid::Point d0 = tangent(j), d1 = tangent(j + 1);
                    // The first control point's x is capped at limit so the curve does not bulge
                    // into the next note.
                    g.PathCubicTo(std::min(p[j].x + d0.x, limit), p[j].y + d0.y, p[j + 1].x - d1.x,
                                  p[j + 1].y - d1.y, p[j + 1].x, p[j + 1].y);
                }
                g.PathLineTo(p[m + 1].x, p[m + 1].y);
                g.PathClose();
                // Body alpha falls from 0.8 to 0.2 as the highlight rises to 1.
                g.PathFill(IPattern(scaledAlpha(colour, (0.8f - 0.6f * highlight) * dim)));
            }
            if (highlight > 0.f) {
                IColor hc = scaledAlpha(colour, dim * highlight);
                g.DrawRect(hc, IRECT(nx + 0.5f, y + 0.5f, nx + lengthPx - 1.5f, y + nh - 0.5f), nullptr, 1.f);
                g.FillRect(hc, IRECT(nx + 2.f, y + nh - h, nx + lengthPx - 3.f, y + nh - 2.f));
                if (t == grid.hoverTrack && (int)k == grid.hoverNote) {
                    // hoverZone 0 puts the handle 3 points in from the note's left, 1 puts it 3
                    // points in from its right.
                    float hx = nx + 3.f + (lengthPx - 9.f) * (float)grid.hoverZone;
                    // The handle is white, with alpha 228 while dragDistance is not negative and
                    // 128 otherwise.
                    IColor handle(grid.dragDistance >= 0.f ? 228 : 128, 255, 255, 255);
                    IRECT r(hx, y + 3.f, hx + 3.f, y + nh - 3.f);
                    g.FillRect(handle, r);
                    g.DrawRect(scaledRGB(handle, 0.f), r, nullptr, 1.2f);
                }
            }
            // The note's clip is lifted before the next note or the resizer.
            g.PathClipRegion();
        }
        float lx = L + (float)length * cw;
        // A half-column resizer bar sits just after the track's last step.
        g.FillRect(resizer, IRECT(lx, y, lx + cw / 2.f, y + nh));
    }
}
