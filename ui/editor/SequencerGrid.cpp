/*
 * Turns mouse positions and gestures on the step grid into edits of the DrumSequencer's pattern
 * and computes the outline of each note's body for drawing. A press runs hitTest, which sets the
 * hover fields that drag and release read, so the three must arrive in that order. A press beyond
 * a row's length starts a track-length drag; a press on a note moves it, lengthens it or sets its
 * velocity; a short click removes it. gestureChangeCount holds the sequencer's change counter
 * after the gesture's own last edit, so an edit made elsewhere in between makes heldNote return
 * null and ends the note drag.
 */
#include "ui/editor/SequencerGrid.h"

#include "foundation/Relaxed.h"
#include "model/GridGram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr int kTicks = DrumSequencer::kTicksPerStep;
constexpr int kMinNoteTicks = 512;   // half a step: shorter notes are neither added nor dragged to
constexpr double kClickSeconds = 0.3;
constexpr float kClickTravel = 8.f;
constexpr float kTicksPerPoint = 10.24f; // note drags move by ticks per point, whatever the column width

} // namespace

SequencerGrid::SequencerGrid(DrumSequencer& seq, float l, float t, float r, float b)
    : sequencer(seq)
{
    // Whole-point origin so that the cell edges in press match the laid-out grid.
    left = (float)(int)l;
    top = (float)(int)t;
    width = r - l;
    height = b - t;
    // One column more than the steps: the last one holds the length handles.
    columnWidth = width / (float)(numSteps() + 1);
    rowHeight = height / (float)std::max(numTracks(), 1);
    rowHighlight.assign((size_t)numTracks(), 0.f);
}

float SequencerGrid::rowTop(int track) const
{
    // Track 0 is the bottom row: with 8 tracks, track 7 starts at top and track 0 at top + 7 *
    // rowHeight.
    return top + (float)(numTracks() - 1 - track) * rowHeight;
}

int SequencerGrid::trackLength(int track) const
{
    if (!rowValid(track))
        return 1;
    return std::clamp(sequencer.tracks[(size_t)track].lengthSteps, 1, std::max(numSteps(), 1));
}

void SequencerGrid::hitTest(float x, float y)
{
    // Half-open row bands from the top edge: the top pixel row belongs to the top track.
    int row = numTracks() - 1 - (int)std::floor((y - top) / rowHeight);
    float f = -1.f;
    // Only x inside the track's current length hits notes; anything else, including points on no
    // row, marks a length drag with lengthDrag = 0.001, so that it is non-zero before any
    // movement.
    if (rowValid(row) && x <= left + (float)trackLength(row) * columnWidth) {
        int tick = (int)((x - left) * (float)kTicks / columnWidth);
        f = sequencer.getNoteIndexForPos(row, tick);
        lengthDrag = 0.f;
    } else {
        lengthDrag = 0.001f;
    }
    hoverTrack = rowValid(row) ? row : -1;
    hoverNote = (int)f;
    // The fractional part of the index returned by getNoteIndexForPos picks the half of the note:
    // above 0.5 is the right half.
    hoverZone = f - (float)(int)f > 0.5f ? kRightHalf : kLeftHalf;
    if (hoverNote < 0)
        hoverNote = -1;
}

bool SequencerGrid::hover(float x, float y)
{
    int track = hoverTrack, note = hoverNote, zone = hoverZone;
    hitTest(x, y);
    return track != hoverTrack || note != hoverNote || zone != hoverZone;
}

void SequencerGrid::press(float x, float y, double now)
{
    hitTest(x, y);
    if (lengthDrag == 0.f && hoverNote < 0) {
        // Whole-point cell sizes, equal to columnWidth and rowHeight for the laid-out grid.
        int cw = (int)width / (numSteps() + 1);
        int rh = (int)height / std::max(numTracks(), 1);
        int column = cw > 0 ? (int)((x - left) / (float)cw) : -1;
        int row = rh > 0 ? numTracks() - 1 - (int)((y - top) / (float)rh) : -1;
        if (rowValid(row) && column >= 0 && column < numSteps()) {
            int position = column * kTicks;
            // free starts at one whole step; a note that straddles the cell start blocks the add,
            // and a note starting inside the cell cuts free down to its start.
            int free = kTicks;
            for (const DrumSequencer::Note& note : sequencer.tracks[(size_t)row].notes) {
                if (note.position < position && note.position + note.length > position)
                    free = -1;
                else if (note.position >= position && note.position < position + free)
                    free = note.position - position;
            }
            // For example, a note starting 300 ticks after the cell start leaves free = 300, which
            // is under kMinNoteTicks, so nothing is added.
            if (free >= kMinNoteTicks)
                sequencer.addNote(row, position, free, 100);
        }
    }
    pressTime = now;
    // dragDistance 0 marks a gesture as started; it stays -1 from release until the next press.
    dragDistance = 0.f;
    // Taken after any addNote, so that edits made by this gesture are not mistaken for outside
    // ones.
    gestureChangeCount = sequencer.changeCount;
}

int SequencerGrid::menuPress(float x, float y)
{
    hitTest(x, y);
    return hoverTrack;
}

std::vector<std::string> SequencerGrid::menuItems(int row)
{
    char text[32];
    std::snprintf(text, sizeof text, "Clear Track %d", row + 1);
    return {text, "Clear All"};
}

void SequencerGrid::menuChoice(int tag, int row)
{
    if (tag == kClearTrack && rowValid(row))
        sequencer.clearTrack(row);
    else if (tag == kClearAll)
        sequencer.clearTrack(DrumSequencer::kAllTracks);
}

DrumSequencer::Note* SequencerGrid::heldNote()
{
    // Returns null when the change counter has moved since the gesture's last own edit, because
    // the index may then point to another note.
    if (!rowValid(hoverTrack) || hoverNote < 0 || sequencer.changeCount != gestureChangeCount)
        return nullptr;
    std::vector<DrumSequencer::Note>& notes = sequencer.tracks[(size_t)hoverTrack].notes;
    return hoverNote < (int)notes.size() ? &notes[(size_t)hoverNote] : nullptr;
}

bool SequencerGrid::drag(float dx, float dy)
{
    if (dragDistance < 0.f)
        return false; // no press started this gesture
    dragDistance += std::fabs(dx) + std::fabs(dy);

    if (lengthDrag != 0.f) {
        if (!rowValid(hoverTrack))
            return false;
        lengthDrag += dx;
        // The remainder carries across events: with columnWidth 40 and 25.001 points dragged, v is
        // about 0.63, k = 1, and lengthDrag becomes about -15 for the next event.
        float v = lengthDrag / columnWidth;
        // Nearest whole number, halves toward zero.
        int k = (int)std::copysign(std::ceil(std::fabs(v) - 0.5f), v);
        if (k == 0)
            return false;
        {
            std::lock_guard<std::mutex> lock(sequencer.mutex);
            DrumSequencer::Track& track = sequencer.tracks[(size_t)hoverTrack];
            track.lengthSteps = std::max(std::min(trackLength(hoverTrack) + k, numSteps()), 1);
            ++sequencer.changeCount;
        }
        lengthDrag -= (float)k * columnWidth;
        return true;
    }

    // heldNote and the note edits below run under this lock, and it is held until the function
    // returns.
    std::lock_guard<std::mutex> lock(sequencer.mutex);
    DrumSequencer::Note* note = heldNote();
    if (!note)
        return false;
    std::vector<DrumSequencer::Note>& notes = sequencer.tracks[(size_t)hoverTrack].notes;
    if (std::fabs(dx) > std::fabs(dy)) {
        int d = (int)(dx * kTicksPerPoint);
        // lo is the end of the previous note and hi the start of the next one (or the pattern
        // end), so a move cannot overlap a neighbour.
        int lo = hoverNote > 0 ? notes[(size_t)hoverNote - 1].position + notes[(size_t)hoverNote - 1].length : 0;
        int hi = hoverNote + 1 < (int)notes.size() ? notes[(size_t)hoverNote + 1].position : numSteps() * kTicks;
        int position = note->position, length = note->length;
        // The lower bound is applied last: when the range is empty it wins.
        if (hoverZone == kRightHalf)
            length = std::max(std::min(length + d, hi - position), kMinNoteTicks);
        else
            position = std::max(std::min(position + d, hi - length), lo);
        note->position = (uint16_t)std::clamp(position, 0, 0xffff);
        note->length = (uint16_t)std::clamp(length, 0, 0xffff);
    } else {
        // Dragging up gives a negative dy and raises the velocity by 2 per point, kept within
        // 1..127.
        note->velocity = (uint8_t)std::clamp((int)note->velocity - (int)(2.f * dy), 1, 127);
    }
    // Storing the new count keeps heldNote valid for the gesture's next events.
    gestureChangeCount = ++sequencer.changeCount;
    return true;
}

void SequencerGrid::release(double now)
{
    if (hoverNote >= 0 && dragDistance >= 0.f && now - pressTime < kClickSeconds && dragDistance < kClickTravel) {
        bool exists;
        {
            // The lock is released before removeNote, which takes the mutex itself.
            std::lock_guard<std::mutex> lock(sequencer.mutex);
            exists = heldNote() != nullptr;
        }
        if (exists)
            sequencer.removeNote(hoverTrack, hoverNote);
    }
    dragDistance = -1.f;
    lengthDrag = 0.f;
}

int SequencerGrid::update(double now)
{
    int redraw = kNothing;
    // A relaxed load is enough: tick is only compared with lastStep to decide what to redraw.
    int step = relaxedLoad(sequencer.tick) / kTicks;
    if (step != lastStep) {
        lastStep = step;
        redraw = kPlayStep;
    }
    if (sequencer.changeCount != lastChangeCount) {
        lastChangeCount = sequencer.changeCount;
        // Assigned after kPlayStep, so a pattern change asks for the whole grid.
        redraw = kWhole;
    }
    float dt = (float)(now - lastUpdateTime);
    lastUpdateTime = now;
    for (int t = 0; t < (int)rowHighlight.size(); ++t) {
        float target = t == hoverTrack ? 1.f : 0.f;
        float& h = rowHighlight[(size_t)t];
        if (h != target) {
            redraw = kWhole;
            // The highlight moves at 5 units per second, so a full fade takes 0.2 s; on the first
            // call dt is over 100 s and the highlight jumps to its target.
            float stepSize = 5.f * std::max(dt, 0.f);
            h = h < target ? std::min(h + stepSize, target) : std::max(h - stepSize, target);
        }
    }
    return redraw;
}

std::vector<SequencerGrid::Point> SequencerGrid::noteBody(const BodyInput& in)
{
    std::vector<Point> points;
    if (!in.wave || in.wave->size() < 2)
        return points;
    const std::vector<float>& w = *in.wave;
    const int n = (int)w.size();
    int last = -1;
    for (int i = 0; i < n; ++i)
        if (w[(size_t)i] >= 0.02f)
            last = i;
    // One point past the last value at or above 0.02 lets the curve come back down to the
    // baseline; a wave with no such value gives a single point.
    int m = last >= 0 ? last + 2 : 1;
    float end = in.nx + in.lengthPx;
    float fade = in.release * in.pixelsPerSecond + 0.1f;

    points.reserve((size_t)m + 2);
    points.push_back({in.nx, in.base});
    float prevX = in.nx;
    for (int i = 0; i < m; ++i) {
        // Each x lies at least one point right of the one before, so x keeps increasing even where
        // the time mapping bunches values.
        float x = std::max(in.nx + GridGram::unitPosToSecond(((float)i + 0.5f) / (float)n) * in.pixelsPerSecond *
                                       in.timeScale,
                           prevX + 1.f);
        float a = i < n ? w[(size_t)i] : 0.f;
        bool cut = x >= in.limit;
        if (cut) {
            // Cut at the next note: the wave value where the curve reaches the limit.
            float fi = (in.limit - prevX) / std::max(x - prevX, 1e-9f) + (float)i - 1.f;
            fi = std::clamp(fi, 0.f, (float)n - 1.001f);
            int k = std::min((int)std::floor(fi), n - 2);
            float t = fi - (float)k;
            a = std::clamp(w[(size_t)k] * (1.f - t) + w[(size_t)k + 1] * t, 0.f, 1.f);
            x = in.limit;
        }
        // Past the note end, the height fades to zero over the release time in points; the 0.1
        // stops a zero release from dividing by zero.
        float g = x < end ? 1.f : 1.f - std::min((x - end) / fade, 1.f);
        float u = g * g * in.amplitude * (a - 0.02f);
        // The soft limit keeps the rise under 2 * rowHeight: for u = rowHeight the point lies one
        // rowHeight above the baseline.
        points.push_back({x, in.base - 2.f * u / (1.f + std::fabs(u) / in.rowHeight)});
        prevX = x;
        if (cut)
            break;
    }
    // Closes the outline two points below the baseline under the last curve point.
    points.push_back({points.back().x, in.base + 2.f});
    return points;
}
