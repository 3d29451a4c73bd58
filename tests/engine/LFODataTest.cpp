// Breakpoint curves: point placement, the end sentinel, reading, serialisation, the segment bend,
// and reads that overlap an edit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/LFOData.h"

namespace
{
using P = LFOData::Point;

// A curve with points at the given x (y = x, shape 0).
LFOData curveAt(std::vector<float> xs, int capacity = 64, int mode = 0)
{
    LFOData c(capacity);
    c.mode = mode;
    c.clear();
    for (float x : xs)
        c.addPoint(P{x, x, 0.0f});
    return c;
}
} // namespace

TEST(ShapeEnv, Values)
{
    struct Case
    {
        float t, shape, expected;
    } cases[] = {
        {0.5f, 0.0f, 0.5f},   {0.5f, 0.5f, 0.75f}, {0.5f, -0.5f, 0.25f}, {0.5f, 1.0f, 0.996711f},
        {0.0f, 1.0f, 0.0f},   {1.0f, 1.0f, 1.0f},  {0.0f, -1.0f, 0.0f},  {1.0f, -1.0f, 1.0f},
        {0.25f, 0.0f, 0.25f}, {0.3f, 0.7f, -1.0f},
    };
    for (const Case& c : cases)
    {
        if (c.expected < 0.0f)
        {
            // Between 0 and 1 and monotone in the shape.
            EXPECT_GT(shapeEnv(c.t, c.shape), shapeEnv(c.t, 0.5f));
            continue;
        }
        EXPECT_NEAR(shapeEnv(c.t, c.shape), c.expected, 1e-5f) << c.t << " " << c.shape;
    }
    EXPECT_NEAR(shapeEnvInv(shapeEnv(0.3f, 0.8f), 2.0f * 0.8f - 1.0f), 0.3f * (2.0f - 0.3f), 1e-5f);
}

TEST(LFOData, Construction)
{
    std::srand(7);
    LFOData c(64);
    EXPECT_EQ(c.numPoints, 3);
    EXPECT_EQ(c.capacity(), 65);
    EXPECT_EQ(c.points[0].x, 0.0f);
    EXPECT_EQ(c.points[0].y, 0.0f);
    EXPECT_GE(c.points[1].x, 0.1f);
    EXPECT_LE(c.points[1].x, 0.9f);
    EXPECT_EQ(c.points[1].y, 1.0f);
    EXPECT_LE(std::fabs(c.points[1].shape), 0.1f);
    EXPECT_EQ(c.points[2].x, 1.0f);
    EXPECT_EQ(c.points[2].y, 0.0f);
    EXPECT_EQ(c.defaultY, 0.5f);
    EXPECT_TRUE(c.dirty);
    EXPECT_TRUE(c.raw);
    LFOData two(2);
    EXPECT_EQ(two.numPoints, 2);
    EXPECT_EQ(two.points[0].x, 0.0f);
    EXPECT_EQ(two.points[1].x, 1.0f);
    EXPECT_EQ(two.points[1].y, 0.0f);
}

TEST(LFOData, SetPointClamps)
{
    struct Case
    {
        int mode, index;
        float x, storedX;
    } cases[] = {
        {0, 0, 0.4f, 0.0f},  {0, 2, 0.1f, 0.31f},  {0, 2, 0.9f, 0.79f}, {0, 3, 1.5f, 1.5f},
        {1, 3, 1.5f, 0.99f}, {1, 3, 0.95f, 0.95f}, {0, 1, 0.7f, 0.59f},
    };
    for (const Case& c : cases)
    {
        LFOData curve = curveAt({0.0f, 0.3f, 0.6f, 0.8f}, 64, c.mode);
        curve.setPoint(c.index, P{c.x, 0.7f, 3.0f});
        EXPECT_NEAR(curve.points[(size_t)c.index].x, c.storedX, 1e-6f)
            << c.mode << " " << c.index << " " << c.x;
        EXPECT_EQ(curve.points[(size_t)c.index].y, 0.7f);
        EXPECT_EQ(curve.points[(size_t)c.index].shape, 3.0f); // stored as given
    }
    LFOData curve = curveAt({0.0f, 0.5f});
    curve.setPoint(5, P{0.2f, 0.2f, 0.0f}); // beyond numPoints: ignored
    curve.setPoint(-1, P{0.2f, 0.2f, 0.0f});
    EXPECT_EQ(curve.numPoints, 2);
    EXPECT_EQ(curve.points[1].x, 0.5f);
}

TEST(LFOData, SentinelAndEnds)
{
    LFOData oneShot = curveAt({0.0f, 0.5f});
    oneShot.setPoint(0, P{0.0f, 0.2f, 0.0f});
    oneShot.setPoint(1, P{0.5f, 0.9f, 0.0f});
    float y = -1.0f;
    oneShot.interpolateX(1.0f, &y);
    EXPECT_FLOAT_EQ(y, 0.9f); // holds the last value
    EXPECT_EQ(oneShot.points[2].x, 1.0f);
    oneShot.setMode(1);
    oneShot.interpolateX(1.0f, &y);
    EXPECT_FLOAT_EQ(y, 0.2f); // a looping curve returns to its start
    EXPECT_FLOAT_EQ(oneShot.interpolateX(0.75f, &y), 1.5f);
    EXPECT_FLOAT_EQ(y, 0.55f);
    oneShot.interpolateX(-3.0f, &y);
    EXPECT_FLOAT_EQ(y, 0.2f);
    LFOData empty(4);
    empty.clear();
    empty.prepare();
    EXPECT_EQ(empty.points[0].y, 0.5f);
    EXPECT_EQ(empty.interpolateX(0.3f, &y), 0.0f);
    EXPECT_EQ(y, 0.5f);
}

TEST(LFOData, AddAndRemove)
{
    LFOData c = curveAt({0.0f, 0.5f}, 3);
    c.addPoint(P{0.25f, 1.0f, 0.0f});
    ASSERT_EQ(c.numPoints, 3);
    EXPECT_EQ(c.points[1].x, 0.25f);
    EXPECT_EQ(c.points[2].x, 0.5f);
    // A full curve keeps its count and loses its last point.
    c.addPoint(P{0.1f, 0.3f, 0.0f});
    ASSERT_EQ(c.numPoints, 3);
    EXPECT_EQ(c.points[1].x, 0.1f);
    EXPECT_EQ(c.points[2].x, 0.25f);
    EXPECT_EQ(c.points[3].x, 1.0f); // sentinel
    c.removePoint(1);
    ASSERT_EQ(c.numPoints, 2);
    EXPECT_EQ(c.points[1].x, 0.25f);
    EXPECT_EQ(c.points[2].x, 1.0f);
    EXPECT_EQ(c.points[2].y, c.points[1].y);
}

TEST(LFOData, SaveAndLoad)
{
    LFOData c = curveAt({0.0f, 0.4f, 0.7f});
    int pos = 0;
    EXPECT_EQ(c.save(nullptr, pos, 0, false), 1 + 12 * 3);
    EXPECT_EQ(pos, 37);
    std::vector<uint8_t> buf(37);
    pos = 0;
    c.save(buf.data(), pos, 37, false);
    EXPECT_EQ(buf[0], 3);
    LFOData d(64);
    pos = 0;
    EXPECT_EQ(d.load(buf.data(), pos, 37, false), 37);
    ASSERT_EQ(d.numPoints, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d.points[(size_t)i].x, c.points[(size_t)i].x);

    // Out-of-range values are clamped on load.
    uint8_t bad[13] = {1};
    const float vals[3] = {1.5f, -0.2f, 3.0f};
    std::memcpy(bad + 1, vals, 12);
    pos = 0;
    d.load(bad, pos, 13, false);
    ASSERT_EQ(d.numPoints, 1);
    EXPECT_EQ(d.points[0].x, 1.0f);
    EXPECT_EQ(d.points[0].y, 0.0f);
    EXPECT_EQ(d.points[0].shape, 1.0f);

    // Non-finite values read as 0.
    const float nans[3] = {NAN, INFINITY, NAN};
    std::memcpy(bad + 1, nans, 12);
    pos = 0;
    d.load(bad, pos, 13, false);
    EXPECT_EQ(d.points[0].x, 0.0f);
    EXPECT_EQ(d.points[0].y, 0.0f);
}

TEST(LFOData, LoadOfMorePointsThanCapacityStaysAligned)
{
    // A two-point velocity curve meeting a stored count of 3 keeps 2 points and skips the third,
    // so whatever follows in the state is read from the right place.
    LFOData src = curveAt({0.0f, 0.4f, 0.7f});
    std::vector<uint8_t> buf(37 + 1);
    int pos = 0;
    src.save(buf.data(), pos, (int)buf.size(), false);
    buf[37] = 0x5a;
    LFOData vel(2);
    pos = 0;
    EXPECT_EQ(vel.load(buf.data(), pos, (int)buf.size(), false), 37);
    EXPECT_EQ(vel.numPoints, 2);
    EXPECT_EQ(buf[(size_t)pos], 0x5a);
    // A truncated buffer never reads past its end and reports the position beyond it.
    pos = 0;
    LFOData t(64);
    t.load(buf.data(), pos, 10, false);
    EXPECT_EQ(pos, 37);
}

TEST(LFOData, TornReadsStayInsideTheCurve)
{
    // Simulate what a reader may meet halfway through an edit: unordered x, a count beyond the
    // capacity, extreme shapes. Every read stays finite and within the entries.
    LFOData c(4);
    c.points[0] = P{0.0f, 0.0f, 0.0f};
    c.points[1] = P{0.8f, 1.0f, 5.0f};
    c.points[2] = P{0.2f, 0.5f, -7.0f};
    c.points[3] = P{0.1f, 0.2f, 0.0f};
    c.points[4] = P{1.0f, 0.3f, 0.0f};
    for (int n : {2, 3, 4, 5, 1000, -3})
    {
        c.numPoints = n;
        for (float x = -0.5f; x <= 1.5f; x += 0.01f)
        {
            float y = NAN;
            const float seg = c.interpolateX(x, &y);
            ASSERT_TRUE(std::isfinite(y)) << n << " " << x;
            ASSERT_TRUE(std::isfinite(seg));
            ASSERT_GE(seg, 0.0f);
            ASSERT_LE(seg, 4.0f);
            ASSERT_GE(y, 0.0f);
            ASSERT_LE(y, 1.0f);
        }
    }
}

TEST(LFOData, MonotoneValsFollowTheCurve)
{
    LFOData c = curveAt({0.0f, 0.5f});
    c.setPoint(0, P{0.0f, 0.0f, 0.0f});
    c.setPoint(1, P{0.5f, 1.0f, 0.0f});
    std::vector<float> xs, out(50);
    for (int i = 0; i < 50; ++i)
        xs.push_back((float)i / 50.0f);
    c.monotoneVals(xs.data(), out.data(), 0, 50, true);
    EXPECT_NEAR(out[10], 0.4f, 1e-5f);
    EXPECT_NEAR(out[40], 1.0f, 1e-5f);
    c.raw = false;
    c.linGain = 2.0f;
    c.monotoneVals(xs.data(), out.data(), 0, 50, false);
    EXPECT_NEAR(out[10], 0.8f, 1e-5f);
}

TEST(LFOData, LoadOfArbitraryBytesStaysBounded)
{
    // Whatever a state chunk holds, load reads inside the buffer, keeps at most capacity - 1
    // points with every value in range, and the curve reads finite values afterwards.
    uint32_t seed = 2024;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 500; ++round)
    {
        const int size = (int)(next() % 200);
        std::vector<uint8_t> buf((size_t)size + 1);
        for (auto& b : buf)
            b = (uint8_t)next();
        for (int cap : {2, 64})
        {
            LFOData c(cap);
            c.mode = (int)(next() & 1);
            int pos = 0;
            const int used = c.load(size ? buf.data() : nullptr, pos, size, false);
            ASSERT_EQ(used, pos);
            ASSERT_GE(c.numPoints, 0);
            ASSERT_LE(c.numPoints, cap);
            for (int i = 0; i < c.numPoints; ++i)
            {
                const P& p = c.points[(size_t)i];
                ASSERT_TRUE(p.x >= 0.0f && p.x <= 1.0f);
                ASSERT_TRUE(p.y >= 0.0f && p.y <= 1.0f);
                ASSERT_TRUE(p.shape >= -1.0f && p.shape <= 1.0f);
            }
            for (float x = 0.0f; x <= 1.0f; x += 0.05f)
            {
                float y = NAN;
                c.interpolateX(x, &y);
                ASSERT_TRUE(std::isfinite(y));
            }
        }
    }
}
