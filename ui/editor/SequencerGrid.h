#pragma once
// The step grid's geometry and mouse gestures on the pattern, apart from drawing: hit testing,
// adding, removing, moving and lengthening notes, velocity and track-length drags and the
// right-click commands. The grid control (SequencerEditor) owns one and draws from its state.
//
// Rows: track 0 is the bottom row. Every row and note index is checked where it is used: the
// pattern can change between a press and its release (dice, preset load), and the mouse can
// leave the grid in any direction.
//
// UI thread only. In-place edits of notes and lengths are made under the sequencer's mutex;
// addNote, removeNote and clearTrack take it themselves.

#include "plugin/DrumSequencer.h"

#include <vector>

class SequencerGrid
{
public:
    // Handle hit of a note: 0 left half (moves it), 1 right half (lengthens it).
    enum Zone { kLeftHalf = 0, kRightHalf = 1 };
    // Commands of the right-click menu.
    enum MenuTag { kClearTrack = 0, kClearAll = 1 };

    // The grid over (left, top, right, bottom) in points: steps + 1 columns (the last holds the
    // length handles) and one row per track.
    SequencerGrid(DrumSequencer& sequencer, float left, float top, float right, float bottom);

    int numTracks() const { return (int)sequencer.tracks.size(); }
    int numSteps() const { return sequencer.numSteps; }
    // Top of track t's row band; its drawn height is rowHeight - rowGap.
    float rowTop(int track) const;
    // The track's length in steps, held to 1..steps (1 for a track that does not exist).
    int trackLength(int track) const;

    // Sets hoverTrack (-1 when the point lies on no row), hoverNote, hoverZone and lengthDrag.
    void hitTest(float x, float y);
    // Mouse over: hit test; true when the hovered row, note or zone changed.
    bool hover(float x, float y);
    // Mouse out: nothing hovered.
    void leave() { hitTest(-1000.f, -1000.f); }

    // Left press at (x, y) at time now: adds a one-step note on free space (shortened to the
    // next note, none when less than half a step is free) and starts a gesture.
    void press(float x, float y, double now);
    // Right press: hit test; returns the row the menu acts on (-1: no row, "Clear Track" does nothing).
    int menuPress(float x, float y);
    // The menu's text for the row: "Clear Track <row + 1>".
    static std::vector<std::string> menuItems(int row);
    // A menu choice for the row of the press.
    void menuChoice(int tag, int row);
    // One drag event of (dx, dy) points. Returns whether the pattern changed.
    bool drag(float dx, float dy);
    // Release at time now: a short click on a note (under 0.3 s, under 8 points) removes it.
    void release(double now);

    // What a frame's update asks to redraw.
    enum Redraw { kNothing = 0, kPlayStep = 1, kWhole = 2 };
    // Per frame: the play step, the change counter and the hover highlight fade (0.2 s).
    // kPlayStep when only the play step moved (its cells alone change), kWhole for any other change.
    int update(double now);

    // The note body: the pad's sound envelope on the time axis, as the points P0..P(M+1) of the
    // filled outline (P0 the note start on the baseline, P1..PM the curve, P(M+1) below PM).
    struct BodyInput
    {
        const std::vector<float>* wave = nullptr; // the track wave, N values over unit time
        float nx = 0.f;          // note start x
        float lengthPx = 0.f;    // note length in points
        float limit = 1e9f;      // x where the next note starts, minus 2
        float base = 0.f;        // baseline y (bottom of the row)
        float rowHeight = 0.f;   // drawn row height nh
        float amplitude = 0.f;   // body height A
        float pixelsPerSecond = 0.f;
        float timeScale = 1.f;
        float release = 10.f;    // seconds of fade after the note end
    };
    struct Point
    {
        float x, y;
    };
    static std::vector<Point> noteBody(const BodyInput& in);

    DrumSequencer& sequencer;
    float left = 0.f, top = 0.f;        // truncated to whole points
    float width = 0.f, height = 0.f;    // the rectangle's size
    float columnWidth = 0.f;
    float rowHeight = 0.f;
    float columnGap = 1.f;
    float rowGap = 1.f;

    int hoverTrack = -1;
    int hoverNote = -1;
    int hoverZone = kLeftHalf;
    float lengthDrag = 0.f;     // non-zero: a track-length drag (0.001 plus the unused drag)
    float dragDistance = -1.f;  // pointer travel since the press; -1 while no button is held
    double pressTime = 0.0;
    int lastStep = -1;
    int lastChangeCount = -1;
    double lastUpdateTime = -100.0;
    std::vector<float> rowHighlight;

private:
    // The note the gesture holds, or null when its track or index no longer exists or the
    // pattern was changed by someone else since the gesture's last own edit.
    DrumSequencer::Note* heldNote();
    bool rowValid(int row) const { return row >= 0 && row < numTracks(); }

    int gestureChangeCount = -1; // the sequencer's change count after the gesture's last edit
};
