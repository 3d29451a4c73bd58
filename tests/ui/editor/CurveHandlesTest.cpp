// Curve and envelope editor handle geometry and gestures, without drawing. The control
// rectangle (0, 0, 312, 212) gives a plot of 300 x 200 points from (6, 206) up to (306, 6).
#include "ui/editor/CurveHandles.h"
#include "ui/editor/EnvHandles.h"

#include "foundation/Param.h"

#include <gtest/gtest.h>

namespace {

using Pt = CurveHandles::Pt;

struct CurveFixture : ::testing::Test
{
    LFOData curve{8};
    CurveHandles ed;

    void make(std::initializer_list<LFOData::Point> points, int mode = 0)
    {
        curve.clear();
        curve.setMode(mode);
        for (const LFOData::Point& p : points)
            curve.addPoint(p);
        ed.bind(&curve);
        ed.layout(0, 0, 312, 212);
    }
    Pt screen(int i) const { return ed.toScreen(curve.points[(size_t)i].x, curve.points[(size_t)i].y); }
};

TEST_F(CurveFixture, PlotAndHandlesFromTheCurve)
{
    make({{0, 0.5f, 0}, {0.5f, 1.f, 0}});
    EXPECT_EQ(ed.origin.x, 6);
    EXPECT_EQ(ed.origin.y, 206);
    EXPECT_EQ(ed.scale.x, 300);
    EXPECT_EQ(ed.scale.y, -200);
    EXPECT_EQ(ed.drawnPoints, 2);
    EXPECT_EQ(ed.curveHandleCount(), 1); // one-shot: the last point has no bend handle
    EXPECT_FLOAT_EQ(ed.curveHandles[0].x, 81);
    EXPECT_FLOAT_EQ(ed.curveHandles[0].y, 56); // halfway up a straight segment
    EXPECT_EQ(ed.path.front().x, 6);
    EXPECT_FLOAT_EQ(ed.path.back().x, 306); // to the end sentinel at x = 1
    curve.setMode(1);
    ed.layout(0, 0, 312, 212);
    EXPECT_EQ(ed.curveHandleCount(), 2);
}

TEST_F(CurveFixture, PickingPrefersPointsUnlessTheBendIsMoreThanOnePointNearer)
{
    make({{0, 0.5f, 0}, {0.5f, 0.5f, 0}});
    Pt p1 = screen(1);
    struct Row { float pointDist, handleDist; int want; };
    const Row rows[] = {
        {7.5f, 6.f, CurveHandles::kCurveHandleBase}, // the point is not nearer than 6 + 1
        {6.5f, 6.f, 1},
        {6.f, 6.f, 1},
        {30.f, 7.f, -1},                             // a bend handle 7 away is never selected
        {8.f, 30.f, -1},
    };
    for (const Row& row : rows) {
        Pt at{p1.x + row.pointDist, p1.y};
        ed.layout(0, 0, 312, 212);
        ed.curveHandles[0] = {at.x, at.y - row.handleDist};
        EXPECT_EQ(ed.press(at.x, at.y), row.want) << row.pointDist << " " << row.handleDist;
    }
}

TEST_F(CurveFixture, DraggingPointsIsRelativeAndHeldByNeighbours)
{
    make({{0, 0.2f, 0}, {0.5f, 0.5f, 0}, {0.8f, 0.5f, 0}});
    Pt p1 = screen(1);
    ASSERT_EQ(ed.press(p1.x, p1.y), 1);
    EXPECT_TRUE(ed.drag(1, 0));
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f + 1.f / 300.f);
    EXPECT_FALSE(ed.drag(0.3f, 0.3f)); // under half a point: ignored
    ed.drag(200, 0);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.79f); // 0.01 short of the neighbour
    ed.drag(0, -1000);
    EXPECT_FLOAT_EQ(curve.points[1].y, 1.f);   // clamped to 0..1
}

TEST_F(CurveFixture, BendFollowsThePointerVertically)
{
    struct Row { float y0, y1, startShape, dy, want; };
    const Row rows[] = {
        {0.2f, 0.8f, 0.f, 10.f, -0.1f},   // rising segment dragged down
        {0.8f, 0.2f, 0.f, 10.f, 0.1f},    // falling segment dragged down
        {0.2f, 0.8f, -0.95f, 10.f, -1.f}, // never beyond -1..1
        {0.8f, 0.2f, 0.95f, 10.f, 1.f},
    };
    for (const Row& row : rows) {
        make({{0, row.y0, row.startShape}, {0.5f, row.y1, 0}});
        ed.selectedHandle = CurveHandles::kCurveHandleBase;
        ed.drag(0, row.dy);
        EXPECT_NEAR(curve.points[0].shape, row.want, 1e-6f);
    }
}

TEST_F(CurveFixture, LoopingEndSquareMovesPointZeroAndTheEnd)
{
    make({{0, 0.3f, 0}, {0.5f, 0.8f, 0}}, 1);
    Pt end = ed.toScreen(1.f, 0.3f);
    ASSERT_EQ(ed.press(end.x, end.y), 0);
    ed.drag(0, -20); // up by 0.1
    EXPECT_FLOAT_EQ(curve.points[0].y, 0.4f);
    EXPECT_FLOAT_EQ(curve.points[2].y, 0.4f); // the sentinel follows point 0
}

TEST_F(CurveFixture, DoubleClickAddsAndRemoves)
{
    make({{0, 0.3f, 0}, {0.5f, 0.8f, 0}});
    // Point 0 of a one-shot curve stays.
    Pt p0 = screen(0);
    ed.press(p0.x, p0.y);
    EXPECT_FALSE(ed.doubleClick(p0.x, p0.y));
    EXPECT_EQ(ed.pointCount(), 2);
    // Far from every handle: a point with shape 0 at the pointer.
    ed.press(6 + 0.75f * 300, 206 - 0.1f * 200);
    EXPECT_EQ(ed.selectedHandle, -1);
    EXPECT_TRUE(ed.doubleClick(6 + 0.75f * 300, 206 - 0.1f * 200));
    ASSERT_EQ(ed.pointCount(), 3);
    EXPECT_FLOAT_EQ(curve.points[2].x, 0.75f);
    EXPECT_FLOAT_EQ(curve.points[2].y, 0.1f);
    EXPECT_EQ(curve.points[2].shape, 0.f);
    // A pressed point is removed.
    ed.layout(0, 0, 312, 212);
    Pt p1 = screen(1);
    ed.press(p1.x, p1.y);
    EXPECT_TRUE(ed.doubleClick(p1.x, p1.y));
    EXPECT_EQ(ed.pointCount(), 2);
    EXPECT_EQ(ed.selectedHandle, -1);
    // The velocity editor edits nothing by double click.
    ed.editable = false;
    EXPECT_FALSE(ed.doubleClick(100, 100));
    EXPECT_EQ(ed.pointCount(), 2);
}

TEST_F(CurveFixture, EmptiedLoopingCurveIsSafe)
{
    make({{0, 0.3f, 0}}, 1);
    Pt p0 = screen(0);
    ed.press(p0.x, p0.y);
    EXPECT_TRUE(ed.doubleClick(p0.x, p0.y)); // the only point of a looping curve goes
    EXPECT_EQ(ed.pointCount(), 0);
    ed.layout(0, 0, 312, 212);
    EXPECT_EQ(ed.path.size(), 2u); // a flat line at the empty-curve level
    EXPECT_EQ(ed.press(p0.x, p0.y), -1); // no point to pick, no division by the point count
    EXPECT_FALSE(ed.drag(5, 5));
    EXPECT_TRUE(ed.doubleClick(100, 100));
    EXPECT_EQ(ed.pointCount(), 1);
}

TEST(CurveHandlesUnbound, IgnoresEveryGesture)
{
    CurveHandles ed;
    ed.layout(0, 0, 100, 100);
    EXPECT_EQ(ed.press(10, 10), -1);
    EXPECT_FALSE(ed.drag(3, 3));
    EXPECT_FALSE(ed.doubleClick(10, 10));
}

struct EnvFixture : ::testing::Test
{
    Param env[8];
    EnvHandles ed;

    void SetUp() override
    {
        ADSR::setupParams(env, "Env", 0);
        env[ADSR::kAttack].setVal(10);
        env[ADSR::kDecay].setVal(0.3f);
        env[ADSR::kRelease].setVal(0.2f);
        env[ADSR::kSustain].setVal(0.5f);
        ed.envParams = env;
        ed.layout(0, 0, 312, 212);
    }
};

TEST_F(EnvFixture, SquareRootTimeAxis)
{
    EXPECT_NEAR((ed.pointHandles[1].x - 6) / 300, 0.02f, 1e-4f);
    EXPECT_NEAR((ed.pointHandles[2].x - 6) / 300, 0.1114f, 1e-3f);
    EXPECT_NEAR((ed.pointHandles[3].x - 6) / 300, 0.1428f, 1e-3f);
    EXPECT_FLOAT_EQ(ed.pointHandles[1].y, 6);   // level 1
    EXPECT_FLOAT_EQ(ed.pointHandles[2].y, 106); // sustain 0.5
    EXPECT_FLOAT_EQ(ed.pointHandles[3].y, 206);
}

TEST_F(EnvFixture, CornerDrags)
{
    ed.selectedHandle = 2;
    ed.drag(400, 0); // to the right edge and beyond
    EXPECT_FLOAT_EQ(env[ADSR::kDecay].value, 10.f); // 25 s minus the attack, held by the Param
    ed.layout(0, 0, 312, 212);
    ed.selectedHandle = 1;
    float attack = env[ADSR::kAttack].value;
    ed.drag(0, 30); // vertical only: nothing but a redraw
    EXPECT_FLOAT_EQ(env[ADSR::kAttack].value, attack);
    ed.selectedHandle = 0;
    ed.drag(0, -1000);
    EXPECT_FLOAT_EQ(env[ADSR::kInitial].value, 1.f);
    ed.selectedHandle = 3;
    ed.drag(-1000, 0); // left of the previous point: the Param's minimum
    EXPECT_FLOAT_EQ(env[ADSR::kRelease].value, env[ADSR::kRelease].min);
}

TEST_F(EnvFixture, BendDrags)
{
    float a = env[ADSR::kAttackShape].value, d = env[ADSR::kDecayShape].value;
    ed.selectedHandle = EnvHandles::kFirstBend;
    ed.drag(0, 10);
    EXPECT_NEAR(env[ADSR::kAttackShape].value, a - 0.1f, 1e-6f);
    ed.selectedHandle = EnvHandles::kFirstBend + 1;
    ed.drag(0, 10);
    EXPECT_NEAR(env[ADSR::kDecayShape].value, d + 0.1f, 1e-6f);
    ed.drag(0, 1000);
    EXPECT_EQ(env[ADSR::kDecayShape].value, 1.f);
}

TEST_F(EnvFixture, PickingOrderAndRadius)
{
    ed.selectedHandle = -1;
    Pt p3 = ed.pointHandles[3];
    EXPECT_EQ(ed.press(p3.x + 8, p3.y), -1); // 8 points away: nothing
    EXPECT_EQ(ed.press(p3.x + 3, p3.y), 3);
    ed.release();
    // Equally near two handles: the earlier in the order 5, 6, 7, 0, 1, 2, 3 wins.
    ed.shapeHandles[2] = {p3.x + 4, p3.y};
    EXPECT_EQ(ed.press(p3.x + 2, p3.y), 7);
}

TEST_F(EnvFixture, VoiceDots)
{
    ADSR state;
    state.phase = 3.5f;
    ed.addCursorFromADSR(state);
    ASSERT_EQ(ed.cursors.size(), 1u);
    float mid = (ed.pointHandles[2].x + ed.pointHandles[3].x) / 2;
    EXPECT_FLOAT_EQ(ed.cursors[0].x, mid);
    float level = 0.5f * (1.f - shapeEnv(0.5f, env[ADSR::kReleaseShape].value));
    EXPECT_FLOAT_EQ(ed.cursors[0].y, 206 - level * 200);
    state.phase = 4.f; // finished: no dot
    ed.addCursorFromADSR(state);
    state.phase = -1.f;
    ed.addCursorFromADSR(state);
    EXPECT_EQ(ed.cursors.size(), 1u);
}

TEST(EnvHandlesBeforeLayout, DotsStartFromZeroedHandles)
{
    Param env[8];
    ADSR::setupParams(env, "Env", 0);
    EnvHandles ed;
    ed.envParams = env;
    ADSR state;
    state.phase = 1.5f;
    ed.addCursorFromADSR(state); // no layout yet: a harmless dot, nothing read uninitialised
    ASSERT_EQ(ed.cursors.size(), 1u);
    EXPECT_EQ(ed.cursors[0].x, 0.f);
}

} // namespace
