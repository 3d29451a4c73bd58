/*
 * Checks the GridGram editing tools: conversion between grid indices and positions, dragDeform,
 * attract and reflect. Time lines run from 0 to 96 over 41 points and band lines from 0 to 80 over
 * 49 points. The tests pin the rules every edit must keep: a tool moves only the axis that has a
 * nonzero amount, each line keeps its end values, time lines stay non-decreasing, and reflecting
 * twice restores the lines. Each edit call adds one to editCount, even when nothing moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/GridGram.h"

namespace {

// A default blob regularized once, so every test starts from evenly spaced lines.
GridGram regularBlob() {
    GridGram g;
    g.regularize();
    return g;
}

void expectEndsKept(const GridGram& g, const char* what) {
    for (const auto& v : g.timeLines) {
        EXPECT_EQ(v.front(), 0.f) << what;
        EXPECT_EQ(v.back(), 96.f) << what;
    }
    for (const auto& v : g.bandLines) {
        EXPECT_EQ(v.front(), 0.f) << what;
        EXPECT_EQ(v.back(), 80.f) << what;
    }
}

// Compares two line sets point by point within tol. ASSERT returns from this helper at the first
// mismatch, and the index loop runs over a[k], so b[k] must be at least as long.
void expectNear(const GridGram::Lines& a, const GridGram::Lines& b, float tol) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        for (size_t i = 0; i < a[k].size(); ++i)
            ASSERT_NEAR(a[k][i], b[k][i], tol) << k << "," << i;
}

TEST(GridGramEdit, CoordsOnTheRegularGrid) {
    const GridGram g = regularBlob();
    // ji holds (band index, time index) and pos holds (band position, time position). On the even
    // grid band index 48 maps to 80 and time index 40 maps to 96, so 7.5 gives 12.5 and 33.25
    // gives 79.8.
    struct Row {
        V2 ji, pos;
    };
    const std::vector<Row> rows = {
        {{0.f, 0.f}, {0.f, 0.f}},
        {{48.f, 40.f}, {80.f, 96.f}},
        {{24.f, 20.f}, {40.f, 48.f}},
        {{7.5f, 33.25f}, {12.5f, 79.8f}},
        {{-1.f, 41.f}, {-80.f / 48.f, 98.4f}}, // extrapolates beyond the ends
    };
    for (const auto& r : rows) {
        const V2 p = g.getCoords(r.ji);
        EXPECT_NEAR(p.x, r.pos.x, 1e-3f);
        EXPECT_NEAR(p.y, r.pos.y, 1e-3f);
    }
    for (V2 pos : {V2(0.f, 0.f), V2(10.f, 20.f), V2(40.f, 48.f), V2(79.f, 95.f), V2(33.3f, 1.f)}) {
        // With 10 as the second argument the inverse is exact on the even grid: a band position of
        // 40 gives index 24, and a time position of 48 gives 20.
        const V2 ji = g.coordToGridIndices(pos, 10);
        EXPECT_NEAR(ji.x, pos.x * 48.f / 80.f, 1e-3f);
        EXPECT_NEAR(ji.y, pos.y * 40.f / 96.f, 1e-3f);
    }
    // With 0 the band index comes out as 40*49/80 = 24.5, scaled by the point count 49 rather than
    // the gap count 48.
    const V2 guess = g.coordToGridIndices(V2(40.f, 48.f), 0);
    EXPECT_NEAR(guess.x, 40.f * 49.f / 80.f, 1e-5f);
}

TEST(GridGramEdit, ZeroDragMovesNothing) {
    GridGram g = regularBlob();
    const GridGram before = g;
    // A zero drag reports no movement and leaves every point bit-identical, yet editCount still
    // rises to 1.
    EXPECT_EQ(g.dragDeform(V2(0.5f, 0.5f), V2(0.f, 0.f), V2(0.1f, 0.1f)), 0.f);
    EXPECT_EQ(g.timeLines, before.timeLines);
    EXPECT_EQ(g.bandLines, before.bandLines);
    EXPECT_EQ(g.editCount, 1);
}

TEST(GridGramEdit, DragAxesAreSeparate) {
    GridGram g = regularBlob();
    const GridGram before = g;
    // A drag with only a y component changes only the time lines; index 12 of 40 sits at 0.3, the
    // tool's y, and moves up with the drag.
    g.dragDeform(V2(0.4f, 0.3f), V2(0.f, 0.05f), V2(0.1f, 0.1f));
    EXPECT_NE(g.timeLines, before.timeLines);
    EXPECT_EQ(g.bandLines, before.bandLines);
    // Values near the tool move most, in the drag direction.
    EXPECT_GT(g.timeLines[3][12], before.timeLines[3][12]);

    GridGram h = regularBlob();
    h.dragDeform(V2(0.4f, 0.3f), V2(-0.05f, 0.f), V2(0.1f, 0.1f));
    EXPECT_EQ(h.timeLines, before.timeLines);
    EXPECT_NE(h.bandLines, before.bandLines);
    EXPECT_LT(h.bandLines[1][20], before.bandLines[1][20]);
    expectEndsKept(g, "drag y");
    expectEndsKept(h, "drag x");
}

TEST(GridGramEdit, AttractOnOneAxis) {
    GridGram g = regularBlob();
    const GridGram before = g;
    // With (10, 0.05) as the second argument only the time lines change; with (0.05, 10) and a
    // negative amount only the band lines change.
    g.attract(V2(0.5f, 0.5f), V2(10.f, 0.05f), 0.3f);
    EXPECT_EQ(g.bandLines, before.bandLines);
    EXPECT_NE(g.timeLines, before.timeLines);
    EXPECT_EQ(g.editCount, 1);
    GridGram h = regularBlob();
    h.attract(V2(0.5f, 0.5f), V2(0.05f, 10.f), -0.3f);
    EXPECT_EQ(h.timeLines, before.timeLines);
    EXPECT_NE(h.bandLines, before.bandLines);
    // Attracting pulls values toward the tool.
    GridGram t = regularBlob();
    // The tool is at y 0.5, which is index 20. Index 17 below it moves up and index 23 above it
    // moves down, both toward the tool.
    t.attract(V2(0.5f, 0.5f), V2(10.f, 0.1f), 0.5f);
    EXPECT_GT(t.timeLines[3][17], before.timeLines[3][17]);
    EXPECT_LT(t.timeLines[3][23], before.timeLines[3][23]);
}

TEST(GridGramEdit, LineEndsNeverMove) {
    // A fixed seed makes the 300 random edits repeatable; the steps cycle through drag, attract,
    // reflect(0) and reflect(1).
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    GridGram g = regularBlob();
    for (int step = 0; step < 300; ++step) {
        const V2 pos(u(rng), u(rng));
        const V2 radius(0.02f + 0.3f * u(rng), 0.02f + 0.3f * u(rng));
        switch (step % 4) {
        case 0: g.dragDeform(pos, V2(0.2f * u(rng) - 0.1f, 0.2f * u(rng) - 0.1f), radius); break;
        case 1: g.attract(pos, radius, 2.f * u(rng) - 1.f); break;
        case 2: g.reflect(0); break;
        default: g.reflect(1); break;
        }
        expectEndsKept(g, "edit");
        // After every edit, each time line must still be non-decreasing.
        for (const auto& v : g.timeLines)
            for (size_t i = 1; i < v.size(); ++i)
                ASSERT_GE(v[i], v[i - 1]);
    }
}

TEST(GridGramEdit, ReflectTwiceIsTheIdentity) {
    GridGram g = regularBlob();
    // Six overlapping drags followed by five regularize passes give an uneven grid, so the mirror
    // has a non-trivial shape to invert.
    for (int i = 0; i < 6; ++i)
        g.dragDeform(V2(0.2f + 0.1f * float(i), 0.3f), V2(0.03f, 0.04f), V2(0.15f, 0.15f));
    for (int i = 0; i < 5; ++i)
        g.regularize();
    const GridGram before = g;
    g.reflect(1);
    EXPECT_NE(g.bandLines, before.bandLines);
    g.reflect(1);
    // The round trip only holds within 1e-3, which allows for float rounding in each mirror.
    expectNear(g.timeLines, before.timeLines, 1e-3f);
    expectNear(g.bandLines, before.bandLines, 1e-3f);

    // In time, the regular grid has its tail at index 41: the whole line mirrors.
    GridGram r = regularBlob();
    // Bending one band line and then regularizing makes the six band lines differ, so a reversal
    // of their order can be seen.
    r.bandLines[0][10] = 20.f;
    r.regularize();
    const GridGram rb = r;
    r.reflect(0);
    // reflect(0) reverses the order of the six band lines.
    expectNear(r.bandLines, {rb.bandLines[5], rb.bandLines[4], rb.bandLines[3], rb.bandLines[2], rb.bandLines[1], rb.bandLines[0]}, 1e-4f);
    r.reflect(0);
    expectNear(r.timeLines, rb.timeLines, 1e-3f);
    expectNear(r.bandLines, rb.bandLines, 1e-3f);
}

TEST(GridGramEdit, ReflectInTimeWithShortTailOnlyReversesBandLines) {
    GridGram g = regularBlob();
    g.bandLines[0][10] = 20.f;
    g.regularize();
    g.tailIndex = 2;
    const GridGram before = g;
    g.reflect(0);
    EXPECT_EQ(g.timeLines, before.timeLines);
    EXPECT_EQ(g.bandLines[0], before.bandLines[5]);
    EXPECT_EQ(g.bandLines[5], before.bandLines[0]);
}

} // namespace
