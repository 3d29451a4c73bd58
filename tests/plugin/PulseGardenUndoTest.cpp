#include "PulseGardenTestEnv.h"

#include "engine/EngineCats.h"

using namespace plugintest;

namespace
{
struct UndoTest : FolderTest
{
    PlugHolder plug;

    PadData& pad() { return plug->engine.pads[plug->currentPad].sound; }
    // An edit the ring can tell apart: the layer's edit count carries the edit's number.
    void edit(int mark)
    {
        pad().a.editCount = mark;
        plug->addBlobUndo(false);
    }
    int mark() { return pad().a.editCount; }
    Param& transform()
    {
        return plug->engine.params[static_cast<size_t>(
            plug->engine.cats.id(EngineCats::kTracks, plug->currentPad, EngineCats::Track::kTransform))];
    }
};
} // namespace

TEST_F(UndoTest, ThreeEditsUndoneAndRedone)
{
    pad().a.editCount = 0;
    plug->addBlobUndo(true);
    for (int i = 1; i <= 3; ++i)
        edit(i);
    EXPECT_EQ(plug->numUndoLevels(-1), 3);
    EXPECT_EQ(plug->numUndoLevels(1), 0);
    EXPECT_EQ(plug->numUndoLevels(0), -1);
    plug->undo(-3);
    EXPECT_EQ(mark(), 0);
    EXPECT_EQ(plug->numUndoLevels(-1), 0);
    EXPECT_EQ(plug->numUndoLevels(1), 3);
    plug->undo(2);
    EXPECT_EQ(mark(), 2);
    plug->undo(2); // beyond the newest: ignored
    EXPECT_EQ(mark(), 2);
    // An edit after undos drops the redo branch.
    plug->undo(-2);
    edit(7);
    EXPECT_EQ(plug->numUndoLevels(1), 0);
    EXPECT_EQ(plug->numUndoLevels(-1), 1);
}

TEST_F(UndoTest, RingWrapsAfter88Levels)
{
    pad().a.editCount = 0;
    plug->addBlobUndo(true);
    const int before = plug->modifiedCount.load();
    for (int i = 1; i <= 100; ++i)
        edit(i);
    EXPECT_EQ(plug->modifiedCount.load(), before + 100);
    EXPECT_EQ(plug->numUndoLevels(-1), 88);
    plug->undo(-89);
    EXPECT_EQ(mark(), 100);
    // Part of the way back with a redo branch: one step beyond the oldest level is refused.
    plug->undo(-50);
    EXPECT_EQ(mark(), 50);
    EXPECT_EQ(plug->numUndoLevels(-1), 38);
    plug->undo(-39);
    EXPECT_EQ(mark(), 50);
    plug->undo(-38);
    EXPECT_EQ(mark(), 12);
    // From the oldest level, a further undo must not reach the slot that now holds the newest.
    plug->undo(-1);
    EXPECT_EQ(mark(), 12);
    EXPECT_EQ(plug->numUndoLevels(-1), 0);
    EXPECT_EQ(plug->numUndoLevels(1), 88);
    plug->undo(88);
    EXPECT_EQ(mark(), 100);
    // Undo and redo across the wrap, one step at a time.
    for (int i = 99; i >= 12; --i)
    {
        plug->undo(-1);
        ASSERT_EQ(mark(), i);
    }
    plug->undo(-1);
    EXPECT_EQ(mark(), 12);
    for (int i = 13; i <= 100; ++i)
    {
        plug->undo(1);
        ASSERT_EQ(mark(), i);
    }

    // An edit part of the way back drops the redo branch; the slots the wrap gave to positions
    // 89 to 100 stay out of reach, so the oldest level is still 12.
    plug->undo(-50);
    edit(200);
    EXPECT_EQ(plug->numUndoLevels(-1), 39);
    EXPECT_EQ(plug->numUndoLevels(1), 0);
    plug->undo(-40);
    EXPECT_EQ(mark(), 200);
    plug->undo(-39);
    EXPECT_EQ(mark(), 12);
    plug->undo(-1);
    EXPECT_EQ(mark(), 12);
    plug->undo(39);
    EXPECT_EQ(mark(), 200);
}

TEST_F(UndoTest, RingNeverStartedOrRestarted)
{
    // Nothing to undo, and undo(0) reads no slot of the empty ring.
    EXPECT_LE(plug->numUndoLevels(-1), 0);
    EXPECT_LE(plug->numUndoLevels(1), 0);
    plug->undo(0);
    plug->undo(-1);
    plug->undo(1);
    EXPECT_TRUE(plug->undoRing.empty());

    // A sound load records a snapshot; the first one starts the ring.
    ASSERT_TRUE(plug->writeSound(GridGram(), "kick 1", false));
    plug->loadSoundFromPath("kick 1", 0);
    EXPECT_EQ(plug->undoRing.size(), 89u);
    plug->loadSoundFromPath("kick 1", 1);
    EXPECT_EQ(plug->numUndoLevels(-1), 1);

    // A state load restarts the ring with the loaded sound.
    const int n = plug->serializeState(nullptr, 0);
    std::vector<uint8_t> state(static_cast<size_t>(n));
    plug->serializeState(state.data(), n);
    edit(5);
    ASSERT_EQ(plug->unserializeState(state.data(), n), n);
    EXPECT_EQ(plug->numUndoLevels(-1), 0);
    EXPECT_EQ(plug->numUndoLevels(1), 0);
}

TEST_F(UndoTest, ControlZ)
{
    constexpr int kZ = 90;
    pad().a.editCount = 0;
    plug->addBlobUndo(true);
    edit(1);
    edit(2);
    const struct { int key; bool up, control, shift, alt, taken; int markAfter; } rows[] = {
        {kZ, false, true, false, true, false, 2},  // with Alt: not ours
        {kZ + 1, false, true, false, false, false, 2},
        {kZ, false, false, false, false, false, 2},
        {kZ, false, true, false, false, true, 1},  // undo
        {kZ, true, true, false, false, true, 1},   // its key-up does nothing more
        {kZ, false, true, true, false, true, 2},   // redo
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(plug->onKeypress(r.key, r.up, r.control, r.shift, r.alt), r.taken) << r.key;
        EXPECT_EQ(mark(), r.markAfter) << r.key;
    }
}

TEST_F(UndoTest, ReflectMirrorsTheLayersTheMixHears)
{
    const struct { float unit; bool a, b; } rows[] = {{0.f, true, false}, {0.5f, true, true}, {1.f, false, true}};
    for (const auto& r : rows)
    {
        for (GridGram* layer : {&pad().a, &pad().b})
        {
            layer->clear();
            layer->dragDeform(V2(20.f, 20.f), V2(6.f, 9.f), V2(15.f, 15.f));
        }
        transform().setFromUnit(r.unit);
        plug->addBlobUndo(true);
        const std::vector<float> a = pad().a.vectorize();
        const std::vector<float> b = pad().b.vectorize();
        const int levels = plug->numUndoLevels(-1);
        plug->reflect(0);
        EXPECT_EQ(pad().a.vectorize() != a, r.a) << r.unit;
        EXPECT_EQ(pad().b.vectorize() != b, r.b) << r.unit;
        EXPECT_EQ(plug->numUndoLevels(-1), levels + 1);
    }
}
