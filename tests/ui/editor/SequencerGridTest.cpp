// The step grid's hit testing and gestures on a real pattern, over the laid-out rectangle
// (140, 74, 786, 538): 17 columns of 38 points, 8 rows of 58 points, track 0 at the bottom.
#include "ui/editor/SequencerGrid.h"

#include <gtest/gtest.h>

namespace {

constexpr float kL = 140, kT = 74, kCw = 38, kRh = 58;

struct GridFixture : ::testing::Test
{
    DrumSequencer seq{8, 16, 64};
    SequencerGrid grid{seq, 140, 74, 786, 538};

    // A point inside step column c of track t (dy points below the row's top).
    static float colX(float c) { return kL + c * kCw; }
    static float rowY(int t, float dy = 20) { return kT + (7 - t) * kRh + dy; }
    void put(int track, int position, int length, int velocity = 100) { seq.addNote(track, position, length, velocity); }
    const DrumSequencer::Note& note(int track, int i) { return seq.tracks[(size_t)track].notes[(size_t)i]; }
    size_t count(int track) { return seq.tracks[(size_t)track].notes.size(); }
    void click(float x, float y, double held = 0.1) { grid.press(x, y, 10.0); grid.release(10.0 + held); }
};

TEST_F(GridFixture, CellSizesFromTheRectangle)
{
    EXPECT_EQ(grid.columnWidth, kCw);
    EXPECT_EQ(grid.rowHeight, kRh);
    EXPECT_EQ(grid.rowTop(7), 74);
    EXPECT_EQ(grid.rowTop(0), 480);
}

TEST_F(GridFixture, HitTestRowsAtEveryEdgeAndOutside)
{
    struct Row { float x, y; int track; float lengthDrag; };
    const Row rows[] = {
        {colX(3.5f), kT, 7, 0},               // the top pixel row belongs to the top track
        {colX(3.5f), kT + kRh - 0.01f, 7, 0},
        {colX(3.5f), kT + kRh, 6, 0},         // a band edge starts the lower row
        {colX(3.5f), 537.9f, 0, 0},           // the bottom pixel row
        {colX(3.5f), 538, -1, 0.001f},        // below the grid: no row
        {colX(3.5f), kT - 0.01f, -1, 0.001f}, // above the grid: no row
        {-1000, -1000, -1, 0.001f},           // mouse out
        {5000, 5000, -1, 0.001f},
        {kL, rowY(2), 2, 0},                  // left edge column
        {colX(16), rowY(2), 2, 0},            // exactly the track's end still inside
        {colX(16) + 0.5f, rowY(2), 2, 0.001f},// right of the end: a length drag
        {kL - 30, rowY(2), 2, 0},             // left of the grid: a row, no note
    };
    for (const Row& row : rows) {
        grid.hitTest(row.x, row.y);
        EXPECT_EQ(grid.hoverTrack, row.track) << row.x << ", " << row.y;
        EXPECT_EQ(grid.lengthDrag, row.lengthDrag) << row.x << ", " << row.y;
        EXPECT_EQ(grid.hoverNote, -1);
    }
}

TEST_F(GridFixture, HitTestFindsNoteAndHalf)
{
    put(3, 2048, 1024);
    seq.tracks[3].lengthSteps = 8;
    struct Row { float x; int note; int zone; float lengthDrag; };
    const Row rows[] = {
        {colX(2) + 5, 0, 0, 0},
        {colX(2) + 30, 0, 1, 0},
        {colX(3) + 5, -1, 0, 0},
        {colX(8) + 1, -1, 0, 0.001f}, // beyond the track's own length
    };
    for (const Row& row : rows) {
        grid.hitTest(row.x, rowY(3));
        EXPECT_EQ(grid.hoverTrack, 3);
        EXPECT_EQ(grid.hoverNote, row.note) << row.x;
        EXPECT_EQ(grid.hoverZone, row.zone) << row.x;
        EXPECT_EQ(grid.lengthDrag, row.lengthDrag) << row.x;
    }
}

TEST_F(GridFixture, ClickAddsANoteOfTheFreeLength)
{
    // Another note on the track (none at -1), and the length of the note a click in step 4 adds
    // (none at -1).
    struct Row { int otherAt, otherLength; int wantLength; };
    const Row rows[] = {
        {-1, 0, 1024},
        {4096 + 700, 300, 700},
        {4096 + 512, 300, 512},
        {4096 + 400, 300, -1},
        {3072, 1024, 1024}, // ends exactly at the step's start: right after it
        {3072, 1025, -1},   // covers the step's start by one tick
        {2048, 1000, 1024},
    };
    for (const Row& row : rows) {
        seq.clearTrack(DrumSequencer::kAllTracks);
        if (row.otherAt >= 0)
            put(1, row.otherAt, row.otherLength);
        click(colX(4) + 10, rowY(1));
        size_t want = (row.otherAt >= 0 ? 1u : 0u) + (row.wantLength > 0 ? 1u : 0u);
        ASSERT_EQ(count(1), want) << row.otherAt;
        if (row.wantLength > 0) {
            const DrumSequencer::Note& added = note(1, row.otherAt >= 0 && row.otherAt < 4096 ? 1 : 0);
            EXPECT_EQ(added.position, 4096) << row.otherAt;
            EXPECT_EQ(added.length, row.wantLength) << row.otherAt;
            EXPECT_EQ(added.velocity, 100) << row.otherAt;
        }
    }
    // A step whose start lies inside a longer earlier note.
    seq.clearTrack(DrumSequencer::kAllTracks);
    put(1, 3000, 2000);
    grid.press(colX(4) + 30, rowY(1), 0); // tick 4096 + 808 is inside the note: hovers it instead
    grid.release(5);
    seq.clearTrack(DrumSequencer::kAllTracks);
    put(1, 3000, 2000);
    seq.tracks[1].notes[0].length = 1200; // covers the step start 4096 only
    grid.press(colX(4) + 20, rowY(1), 0);
    grid.release(5);
    EXPECT_EQ(count(1), 1u);
}

TEST_F(GridFixture, ShortClickOnANoteRemovesIt)
{
    struct Row { double held; float travel; bool removed; };
    const Row rows[] = {{0.1, 0, true}, {0.29, 7, true}, {0.3, 0, false}, {0.1, 8, false}};
    for (const Row& row : rows) {
        seq.clearTrack(DrumSequencer::kAllTracks);
        put(5, 0, 1024);
        grid.press(colX(0) + 10, rowY(5), 1.0);
        if (row.travel > 0)
            grid.drag(0, 0.f), grid.dragDistance += row.travel;
        grid.release(1.0 + row.held);
        EXPECT_EQ(count(5), row.removed ? 0u : 1u) << row.held << " " << row.travel;
        EXPECT_EQ(grid.dragDistance, -1.f);
    }
}

TEST_F(GridFixture, HorizontalDragsLengthenAndMove)
{
    put(2, 1024, 1024);
    put(2, 4096, 1024);
    // Right half: 10 points add 102 ticks; ten events of 1 point add 100.
    grid.press(colX(1) + 30, rowY(2), 0);
    grid.drag(10, 0);
    EXPECT_EQ(note(2, 0).length, 1126);
    for (int i = 0; i < 10; ++i)
        grid.drag(1, 0);
    EXPECT_EQ(note(2, 0).length, 1226);
    grid.drag(-500, 0);
    EXPECT_EQ(note(2, 0).length, 512); // never below half a step
    grid.drag(500, 0);
    EXPECT_EQ(note(2, 0).length, 4096 - 1024); // never past the next note
    grid.release(1);

    // Left half: the first note stops at tick 0, the last where its end meets the pattern's end.
    grid.press(colX(1) + 5, rowY(2), 2);
    grid.drag(-400, 0);
    EXPECT_EQ(note(2, 0).position, 0);
    grid.release(3);
    grid.press(colX(4) + 5, rowY(2), 4);
    grid.drag(2000, 0);
    EXPECT_EQ(note(2, 1).position, 16 * 1024 - 1024);
    grid.drag(-2000, 0);
    EXPECT_EQ(note(2, 1).position, note(2, 0).position + note(2, 0).length); // stops at the previous end
    grid.release(5);

    // Less than half a step of room before the next note: the lower bound wins over the next note.
    seq.clearTrack(DrumSequencer::kAllTracks);
    put(3, 0, 400);
    put(3, 450, 300);
    grid.press(colX(0) + 8, rowY(3), 6); // tick 215 of 400: the right half
    grid.drag(10, 0);
    EXPECT_EQ(note(3, 0).length, 512);
    grid.release(7);
}

TEST_F(GridFixture, VerticalDragSetsVelocity)
{
    put(0, 0, 1024, 100);
    grid.press(colX(0) + 10, rowY(0), 0);
    grid.drag(0, -10);
    EXPECT_EQ(note(0, 0).velocity, 120);
    grid.drag(0, -10);
    EXPECT_EQ(note(0, 0).velocity, 127);
    grid.drag(3, 200);
    EXPECT_EQ(note(0, 0).velocity, 1);
    grid.release(1);
}

TEST_F(GridFixture, LengthDragRightOfTheEnd)
{
    seq.tracks[6].lengthSteps = 8;
    struct Row { float columns; int want; };
    const Row rows[] = {{1.4f, 9}, {1.6f, 10}, {-1.4f, 7}, {20, 16}, {-20, 1}};
    for (const Row& row : rows) {
        seq.tracks[6].lengthSteps = 8;
        grid.press(colX(8) + 5, rowY(6), 0);
        grid.drag(row.columns * kCw, 0);
        EXPECT_EQ(seq.tracks[6].lengthSteps, row.want) << row.columns;
        grid.release(1);
        EXPECT_EQ(grid.lengthDrag, 0.f);
    }
}

TEST_F(GridFixture, GesturesOutsideTheRowsChangeNothing)
{
    int before = seq.changeCount;
    // Top and bottom edges and the mouse-out position: no track is addressed.
    for (float y : {kT - 1.f, 538.f, -1000.f}) {
        grid.press(colX(17) + 5, y, 0);
        grid.drag(100, 0);
        grid.drag(0, 100);
        grid.release(1);
    }
    grid.leave();
    grid.drag(200, 0); // a drag without press
    EXPECT_EQ(seq.changeCount, before);
    for (const DrumSequencer::Track& t : seq.tracks)
        EXPECT_EQ(t.lengthSteps, 16);
    grid.menuChoice(SequencerGrid::kClearTrack, grid.menuPress(colX(2), -1000));
    EXPECT_EQ(seq.changeCount, before);
}

TEST_F(GridFixture, PatternChangedMidGestureIsLeftAlone)
{
    put(4, 0, 1024, 90);
    put(4, 2048, 1024, 90);
    grid.press(colX(2) + 10, rowY(4), 0); // on note 1
    seq.clearTrack(4);                      // the dice or a preset load
    put(4, 0, 1024, 50);
    EXPECT_FALSE(grid.drag(0, -10));
    grid.release(0.1);                      // a short click: would remove note 1
    ASSERT_EQ(count(4), 1u);
    EXPECT_EQ(note(4, 0).velocity, 50);
}

TEST_F(GridFixture, RightClickMenu)
{
    int row = grid.menuPress(colX(3), rowY(2));
    EXPECT_EQ(row, 2);
    auto items = SequencerGrid::menuItems(row);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "Clear Track 3");
    EXPECT_EQ(items[1], "Clear All");
    put(2, 0, 1024);
    put(3, 0, 1024);
    grid.menuChoice(SequencerGrid::kClearTrack, row);
    EXPECT_EQ(count(2), 0u);
    EXPECT_EQ(count(3), 1u);
    grid.menuChoice(SequencerGrid::kClearAll, -1);
    EXPECT_EQ(count(3), 0u);
}

TEST_F(GridFixture, UpdateFadesTheHoverHighlightIn0_2Seconds)
{
    EXPECT_EQ(grid.update(0.0), SequencerGrid::kWhole); // first frame: step and change count taken over
    grid.hover(colX(1), rowY(3));
    EXPECT_EQ(grid.update(0.1), SequencerGrid::kWhole);
    EXPECT_FLOAT_EQ(grid.rowHighlight[3], 0.5f);
    EXPECT_EQ(grid.update(0.2), SequencerGrid::kWhole);
    EXPECT_FLOAT_EQ(grid.rowHighlight[3], 1.f);
    EXPECT_EQ(grid.update(0.3), SequencerGrid::kNothing); // settled, nothing changed
    // The play step alone moves: only its cells change.
    seq.tick = 5 * 1024 + 3;
    EXPECT_EQ(grid.update(0.4), SequencerGrid::kPlayStep);
    EXPECT_EQ(grid.lastStep, 5);
    // An edit of the pattern with it: the whole grid.
    seq.tick = 6 * 1024;
    ++seq.changeCount;
    EXPECT_EQ(grid.update(0.5), SequencerGrid::kWhole);
}

TEST(SequencerGridBody, CurveFollowsTheWaveAndIsCut)
{
    std::vector<float> wave(16, 0.f);
    SequencerGrid::BodyInput in;
    in.wave = &wave;
    in.nx = 100;
    in.lengthPx = 38;
    in.base = 200;
    in.rowHeight = 56;
    in.amplitude = 52;
    in.pixelsPerSecond = 8 * 38; // 120 BPM
    auto silent = SequencerGrid::noteBody(in);
    ASSERT_EQ(silent.size(), 3u); // P0, one point, the closing point
    EXPECT_EQ(silent[0].x, 100);
    EXPECT_GE(silent[1].y, 200); // a silent wave stays at or below the base line
    EXPECT_EQ(silent[2].y, 202);

    for (int i = 0; i < 16; ++i)
        wave[(size_t)i] = i < 10 ? 1.f - i * 0.1f : 0.f;
    auto body = SequencerGrid::noteBody(in);
    ASSERT_EQ(body.size(), (size_t)(9 + 2) + 2); // last value >= 0.02 at index 9: M = 11
    for (size_t i = 1; i < body.size() - 1; ++i) {
        EXPECT_GE(body[i].x, body[i - 1].x + (i > 1 ? 1.f : 0.f)); // x advances at least 1 point
        EXPECT_LE(body[i].y, 203.f); // silent tails sink just below the base
        EXPECT_GE(body[i].y, 200.f - 2.f * 56.f);
    }
    EXPECT_LT(body[1].y, 200); // loud start rises above the base

    in.limit = 110;
    auto cut = SequencerGrid::noteBody(in);
    EXPECT_EQ(cut[cut.size() - 2].x, 110); // the curve ends at the next note
    EXPECT_EQ(cut.back().x, 110);
    for (const auto& p : cut)
        EXPECT_LE(p.x, 110);

    wave.resize(1);
    EXPECT_TRUE(SequencerGrid::noteBody(in).empty()); // fewer than two values: no body
}

} // namespace
