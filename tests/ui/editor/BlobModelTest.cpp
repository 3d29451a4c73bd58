// The blob view's arithmetic without pixels: mesh and texture, animation on a fake clock,
// zones, tools on a small gram, undo on release and the blob menu's layer choices.
#include "ui/editor/BlobModel.h"

#include <limits>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using Canvas = BlobModel::Canvas;
const Canvas kCanvas{180, 76, 612, 506};

std::array<std::array<float, 3>, 8> colours()
{
    std::array<std::array<float, 3>, 8> c{};
    for (int i = 0; i < 8; ++i)
        c[(size_t)i] = {i / 10.f, 0.5f, 1.f - i / 10.f};
    return c;
}

// A pad whose layers differ from the even grid: A dragged one way, B the other.
struct BlobFixture : ::testing::Test
{
    PadData pad;
    BlobModel blob;

    void SetUp() override
    {
        pad.a.dragDeform(V2(0.3f, 0.3f), V2(0.1f, 0.1f), V2(0.3f, 0.3f));
        pad.b.dragDeform(V2(0.7f, 0.6f), V2(-0.1f, 0.2f), V2(0.3f, 0.3f));
        blob.canvas = kCanvas;
    }
    static bool same(const GridGram::Lines& x, const GridGram::Lines& y, float tol)
    {
        for (size_t i = 0; i < x.size(); ++i)
            for (size_t j = 0; j < x[i].size(); ++j)
                if (std::fabs(x[i][j] - y[i][j]) > tol)
                    return false;
        return true;
    }
    static float distance(const GridGram& x, const GridGram& y)
    {
        float d = 0;
        for (size_t i = 0; i < x.timeLines.size(); ++i)
            for (size_t j = 0; j < x.timeLines[i].size(); ++j)
                d = std::max(d, std::fabs(x.timeLines[i][j] - y.timeLines[i][j]));
        return d;
    }
};

TEST(BlobMesh, TriangleIndices)
{
    auto idx = BlobModel::triangleIndices();
    ASSERT_EQ(idx.size(), 11520u);
    const int first[] = {0, 1, 49, 49, 1, 50};
    const int last[] = {1958, 1959, 2007, 2007, 1959, 2008};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(idx[(size_t)k], first[k]);
        EXPECT_EQ(idx[idx.size() - 6 + (size_t)k], last[k]);
    }
    for (int i : idx)
        ASSERT_LT(i, BlobModel::kVertices);
}

// The glass program's smoothed amplitude lookup at a texture coordinate, as the program computes
// it: four bilinear taps of a clamped 64 x 64 texture.
float glassAmplitude(const std::vector<float>& texture, float u, float v)
{
    const auto bilinear = [&](float x, float y) {
        const float sx = 64.f * x - 0.5f, sy = 64.f * y - 0.5f;
        const float x0 = std::floor(sx), y0 = std::floor(sy), fx = sx - x0, fy = sy - y0;
        const auto at = [&](float r, float c) {
            const int ri = std::clamp((int)r, 0, 63), ci = std::clamp((int)c, 0, 63);
            return texture[((size_t)ri * 64 + (size_t)ci) * 4];
        };
        return (1.f - fy) * ((1.f - fx) * at(y0, x0) + fx * at(y0, x0 + 1)) +
               fy * ((1.f - fx) * at(y0 + 1, x0) + fx * at(y0 + 1, x0 + 1));
    };
    struct Axis
    {
        float base, dL, dH, wL, wH;
    };
    const auto axis = [](float q) {
        const float p = q * 64.f + 0.5f, f = p - std::floor(p), g = 1.f - f, s = f * g * (0.5f - f);
        const float wH = 0.5f + 0.5f * (f - 0.5f) - 0.22f * s;
        return Axis{std::floor(p) - 0.5f, -0.33f * g * g / (0.15f + 0.85f * g), 1.f + 0.33f * f * f / (0.15f + 0.85f * f),
                    1.f - wH, wH};
    };
    const Axis x = axis(u), y = axis(v);
    return bilinear((x.base + x.dL) / 64.f, (y.base + y.dL) / 64.f) * (x.wL * y.wL) +
           bilinear((x.base + x.dL) / 64.f, (y.base + y.dH) / 64.f) * (x.wL * y.wH) +
           bilinear((x.base + x.dH) / 64.f, (y.base + y.dL) / 64.f) * (x.wH * y.wL) +
           bilinear((x.base + x.dH) / 64.f, (y.base + y.dH) / 64.f) * (x.wH * y.wH);
}

// The largest lookup over a triangle of the mesh, sampled densely (its edges included).
float loudestInTriangle(const std::vector<float>& texture, int t)
{
    const int cell = t / 2, i = cell / 48, j = cell % 48;
    float loudest = -1e30f;
    constexpr int kSteps = 16;
    for (int a = 0; a <= kSteps; ++a)
        for (int b = 0; a + b <= kSteps; ++b) {
            // The first triangle has its right angle at the cell's corner (i, j), the second at (i + 1, j + 1).
            float fx = (float)a / kSteps, fy = (float)b / kSteps;
            if (t % 2 == 1) {
                fx = 1.f - fx;
                fy = 1.f - fy;
            }
            loudest = std::max(loudest, glassAmplitude(texture, (j + 0.5f + fx) / 64.f, (i + 0.5f + fy) / 64.f));
        }
    return loudest;
}

// Which triangles may skip the glass: none whose lookup can pass 0.1 (checked against the
// program's own lookup, sampled), but every one far from energy; anything non-finite or huge
// flags none.
TEST(BlobMesh, GridOnlyTrianglesAreThoseOutOfReachOfEnergy)
{
    constexpr size_t kTexels = (size_t)BlobModel::kTexSize * BlobModel::kTexSize;
    // Pad colours in the last column, as every frame has them, and a little energy everywhere.
    const auto quietTexture = [](float energy) {
        std::vector<float> texture(kTexels * 4, 0.f);
        for (int row = 0; row < 8; ++row)
            texture[((size_t)row * 64 + 63) * 4] = 1.f;
        for (size_t k = 0; k < kTexels; ++k)
            texture[4 * k] += k % 64 < 60 ? energy : 0.f;
        return texture;
    };
    const auto check = [](const std::vector<float>& texture, const std::string& what) {
        std::vector<uint8_t> flags(7, 9);
        BlobModel::gridOnlyTriangles(texture, flags);
        EXPECT_EQ(flags.size(), (size_t)BlobModel::kTriangles) << what;
        for (int t = 0; t < BlobModel::kTriangles && t < (int)flags.size(); ++t) {
            if (flags[(size_t)t] != 0) {
                EXPECT_LE(loudestInTriangle(texture, t), 0.1f) << what << ": triangle " << t;
            }
        }
        return flags;
    };
    // A cell's lookups reach texels one row and column before its first to two after.
    const auto reaches = [](int t, int row, int column) {
        const int i = t / 2 / 48, j = t / 2 % 48;
        return row >= i - 1 && row <= i + 2 && column >= j - 1 && column <= j + 2;
    };

    struct Case
    {
        const char* what;
        int row, column;
        float value, energy;
    };
    // A lone texel's lookups peak at 0.2529 times its value (0.5029 along each axis).
    const Case loud[] = {
        {"silent", 10, 10, 0.f, 0.05f},
        {"at the threshold", 10, 10, 0.0999f, 0.05f},
        {"just above it", 20, 30, 0.101f, 0.05f},
        {"a loud texel inside", 20, 30, 1.f, 0.05f},
        {"a loud texel in a corner", 0, 0, 5.f, 0.05f},
        {"a loud texel on the last line", 40, 48, 1.f, 0.05f},
        {"beyond the mesh's reach", 45, 60, 1.f, 0.05f},
        {"a lone texel peaking at 0.0986", 20, 30, 0.39f, 0.f},
        {"a lone texel peaking at 0.1062", 20, 30, 0.42f, 0.f},
    };
    for (const Case& c : loud) {
        std::vector<float> texture = quietTexture(c.energy);
        float& v = texture[((size_t)c.row * 64 + (size_t)c.column) * 4];
        v = std::max(v, c.value);
        const std::vector<uint8_t> flags = check(texture, c.what);
        size_t glass = 0;
        for (int t = 0; t < BlobModel::kTriangles; ++t) {
            glass += flags[(size_t)t] == 0;
            if (!reaches(t, c.row, c.column)) {
                EXPECT_EQ(flags[(size_t)t], 1) << c.what << ": triangle " << t << " is out of the loud texel's reach";
            }
        }
        // A loud texel keeps at least the cells whose corners lie next to it on the glass.
        if (c.value >= 0.42f && c.row < 40 && c.column < 48) {
            EXPECT_GE(glass, 4u) << c.what;
        }
        if (c.value < 0.4f) {
            EXPECT_EQ(glass, 0u) << c.what;
        }
    }

    // Random energy: sparse loud texels over a quiet floor, the bound checked everywhere.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> floor(0.f, 0.06f), loudness(0.1f, 2.f);
    std::uniform_int_distribution<int> row(0, 42), column(0, 50);
    size_t flagged = 0;
    for (int round = 0; round < 8; ++round) {
        std::vector<float> texture = quietTexture(0.f);
        for (size_t k = 0; k < kTexels; ++k)
            texture[4 * k] = k % 64 < 60 ? floor(random) : texture[4 * k];
        for (int n = 0; n < 3 + 4 * round; ++n)
            texture[((size_t)row(random) * 64 + (size_t)column(random)) * 4] = loudness(random);
        const std::vector<uint8_t> flags = check(texture, "random energy " + std::to_string(round));
        flagged += (size_t)std::count(flags.begin(), flags.end(), 1);
    }
    EXPECT_GT(flagged, (size_t)BlobModel::kTriangles * 8 / 4) << "most quiet triangles skip the glass";

    struct Bad
    {
        const char* what;
        int row, column, channel;
        float value;
    };
    const Bad bad[] = {
        {"a slope near overflow", 5, 5, 2, 2e9f},
        {"no number", 63, 63, 3, std::nanf("")},
        {"infinite light", 30, 2, 3, INFINITY},
    };
    for (const Bad& c : bad) {
        std::vector<float> texture = quietTexture(0.05f);
        texture[((size_t)c.row * 64 + (size_t)c.column) * 4 + (size_t)c.channel] = c.value;
        std::vector<uint8_t> flags;
        BlobModel::gridOnlyTriangles(texture, flags);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), BlobModel::kTriangles) << c.what;
    }
    std::vector<float> steep = quietTexture(0.05f);
    steep[((size_t)5 * 64 + 5) * 4 + 1] = 1e8f;
    std::vector<uint8_t> flags;
    BlobModel::gridOnlyTriangles(steep, flags);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), BlobModel::kTriangles) << "a steep slope alone";
    BlobModel::gridOnlyTriangles(std::vector<float>(kTexels * 4 - 1, 0.f), flags);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0), BlobModel::kTriangles) << "too little data";
}

TEST(BlobZones, EveryEdge)
{
    struct Row { float x, y; int zone; };
    const Row rows[] = {
        {180, 76, BlobModel::kCanvas},     {611.9f, 505.9f, BlobModel::kCanvas},
        {612, 300, BlobModel::kElsewhere}, // exactly on the right edge
        {300, 506, BlobModel::kElsewhere}, // exactly on the bottom edge
        {300, 507, BlobModel::kBelow},     {613, 300, BlobModel::kRight},
        {613, 507, BlobModel::kBelow},     // below and right: below
        {179, 300, BlobModel::kElsewhere}, {300, 75, BlobModel::kElsewhere},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BlobModel::zoneOf(row.x, row.y, kCanvas), row.zone) << row.x << ", " << row.y;
    EXPECT_EQ(BlobModel::zoneOf(0, 0, Canvas{}), BlobModel::kElsewhere); // an all-zero canvas holds nothing
}

TEST_F(BlobFixture, FrameBuildsMeshAndTextureWithTrackColours)
{
    blob.setPadData(&pad, 0.0);
    blob.prepareFrame(0.0, 0.15f, 0.f, colours());
    ASSERT_EQ(blob.vertices.size(), 2009u * 4);
    ASSERT_EQ(blob.texels.size(), 64u * 64 * 4);
    // Vertex (i, j): position from the grid point, texture coordinates of texel (i, j).
    for (int i : {0, 17, 40}) {
        for (int j : {0, 24, 48}) {
            const float* v = &blob.vertices[((size_t)i * 49 + (size_t)j) * 4];
            EXPECT_FLOAT_EQ(v[0], 2 * blob.grid[(size_t)i][(size_t)j].y - 1); // no swell: no widening
            EXPECT_FLOAT_EQ(v[1], 2 * blob.grid[(size_t)i][(size_t)j].x - 1);
            EXPECT_FLOAT_EQ(v[2], (j + 0.5f) / 64);
            EXPECT_FLOAT_EQ(v[3], (i + 0.5f) / 64);
        }
    }
    // Column 63 of rows 0..7: the track colours; the rest of the column and the unused area zero.
    for (int row = 0; row < 64; ++row) {
        const float* t = &blob.texels[((size_t)row * 64 + 63) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t[c], row < 8 ? colours()[(size_t)row][(size_t)c] : 0.f);
        EXPECT_EQ(t[3], 0.f);
    }
    EXPECT_EQ(blob.texels[((size_t)50 * 64 + 10) * 4], 0.f);
    // The amplitudes are scaled so that the loudest texel reaches at least 1.
    float peak = 0;
    for (int i = 0; i < 41; ++i)
        for (int j = 0; j < 49; ++j)
            peak = std::max(peak, blob.texels[((size_t)i * 64 + (size_t)j) * 4]);
    EXPECT_GE(peak, 0.999f);
}

// A mesh tiles its image only when every triangle keeps its turn with room for the rasteriser's
// rounding and the outer lines lie on or beyond the image's edges: each row changes one thing of
// a frame that tiles, at either end of what is allowed.
TEST_F(BlobFixture, MeshTilesOnlyUnfoldedAndCoveringTheWholeImage)
{
    blob.setPadData(&pad, 0.0);
    blob.voices = {{0.4f, 1.f, 0.f}};
    blob.prepareFrame(0.0, 0.15f, 0.1f, colours());
    const std::vector<float> shaped = blob.vertices;
    ASSERT_TRUE(BlobModel::meshTiles(shaped, 432, 430));
    ASSERT_TRUE(BlobModel::meshTiles(shaped, 864, 860));
    const auto at = [](int i, int j, int c) { return ((size_t)i * 49 + (size_t)j) * 4 + (size_t)c; };
    // Point (20, 24) moved in x to where its right neighbour stands, plus a fraction of the cell.
    const auto foldBy = [&](std::vector<float>& v, float cells) {
        const float dx = v[at(20, 25, 0)] - v[at(20, 24, 0)];
        v[at(20, 24, 0)] += cells * dx;
    };
    struct Case
    {
        const char* what;
        std::function<void(std::vector<float>&)> change;
        int width;
        bool tiles;
    };
    const Case cases[] = {
        {"as prepared", [](std::vector<float>&) {}, 432, true},
        {"a point moved most of the way to its neighbour", [&](std::vector<float>& v) { foldBy(v, 0.9f); }, 432, true},
        {"a point moved onto its neighbour", [&](std::vector<float>& v) { foldBy(v, 1.f); }, 432, false},
        {"a point moved past its neighbour", [&](std::vector<float>& v) { foldBy(v, 1.5f); }, 432, false},
        {"left edge on the image's edge", [&](std::vector<float>& v) { v[at(7, 0, 0)] = -1.f; }, 432, true},
        {"left edge inside", [&](std::vector<float>& v) { v[at(7, 0, 0)] = -0.999f; }, 432, false},
        {"right edge on the image's edge", [&](std::vector<float>& v) { v[at(40, 48, 0)] = 1.f; }, 432, true},
        {"right edge inside", [&](std::vector<float>& v) { v[at(40, 48, 0)] = 0.999f; }, 432, false},
        {"bottom edge inside", [&](std::vector<float>& v) { v[at(0, 48, 1)] = -0.999f; }, 432, false},
        {"top edge inside", [&](std::vector<float>& v) { v[at(40, 0, 1)] = 0.999f; }, 432, false},
        {"a point not a number", [&](std::vector<float>& v) { v[at(3, 3, 1)] = std::nanf(""); }, 432, false},
        // Half a pixel's width of a cell squeezed to a sliver thinner than the rounding allows.
        {"a sliver", [&](std::vector<float>& v) { v[at(20, 24, 0)] = v[at(20, 25, 0)] - 1e-4f; }, 432, false},
        {"an image of no pixels", [](std::vector<float>&) {}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<float> v = shaped;
        c.change(v);
        EXPECT_EQ(BlobModel::meshTiles(v, c.width, 430), c.tiles) << c.what;
    }
    EXPECT_FALSE(BlobModel::meshTiles(std::vector<float>(shaped.begin(), shaped.end() - 1), 432, 430));
}

TEST_F(BlobFixture, CoincidingKnotsGiveNoNaN)
{
    // Lines squeezed together without regularising: neighbouring points coincide.
    for (auto& line : pad.a.bandLines)
        for (size_t j = 1; j + 1 < line.size(); ++j)
            line[j] = 40.f;
    for (auto& line : pad.a.timeLines)
        for (size_t j = 1; j + 1 < line.size(); ++j)
            line[j] = 50.f;
    blob.setPadData(&pad, 0.0);
    blob.prepareFrame(1.0, 0.15f, 0.1f, colours());
    for (float v : blob.texels)
        ASSERT_TRUE(std::isfinite(v));
    for (float v : blob.vertices)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(BlobFixture, AnimationArrivesAfterTheThemeSecondsWhateverTheFrameRate)
{
    for (double fps : {60.0, 23.0}) {
        BlobModel b;
        PadData other;
        b.setPadData(&other, 0.0);
        b.prepareFrame(0.0, 0.15f, 0.f, colours()); // shows the even grid
        b.setPadData(&pad, 1.0);                    // another pad: animate from the old shape
        double now = 1.0;
        b.prepareFrame(now, 0.15f, 0.f, colours());
        EXPECT_TRUE(b.animating);
        EXPECT_GT(distance(b.shownGram, b.targetGram), 0.01f);
        while (now < 1.15 - 1e-9) {
            now = std::min(now + 1.0 / fps, 1.15);
            b.prepareFrame(now, 0.15f, 0.f, colours());
        }
        EXPECT_TRUE(same(b.shownGram.timeLines, b.targetGram.timeLines, 1e-4f)) << fps;
        now += 1.0 / fps;
        b.prepareFrame(now, 0.15f, 0.f, colours());
        EXPECT_FALSE(b.animating) << fps; // ends on the following frame
    }
}

// The picture at rest (no frame asked for any more) is the same whatever frames led to it, and a
// redraw then (an exposure, a new size) draws it again: its mesh, its texture and the look values
// the pass is drawn with.
TEST_F(BlobFixture, APictureAtRestIsTheSameHoweverManyFramesLedToIt)
{
    std::vector<std::vector<float>> vertices, texels;
    std::vector<std::array<float, 4>> looks;
    for (double fps : {60.0, 23.0, 7.0}) {
        BlobModel b;
        b.canvas = kCanvas;
        PadData other;
        b.setPadData(&other, 0.0);
        b.prepareFrame(0.0, 0.15f, 0.f, colours());
        b.setPadData(&pad, 1.0);
        double now = 1.0;
        bool applyTool = false;
        const auto drawUntilAtRest = [&] {
            for (int frames = 0; frames < 1000 && (frames == 0 || b.update(now, applyTool)); ++frames) {
                b.prepareFrame(now, 0.15f, 0.f, colours());
                now += 1.0 / fps;
            }
        };
        drawUntilAtRest(); // the new shape's animation
        b.lookTarget = {0.3f, -0.2f, 0.7f, 0.1f};
        drawUntilAtRest(); // the look values alone
        ASSERT_FALSE(b.update(now, applyTool)) << fps;
        const std::vector<float> restVertices = b.vertices, restTexels = b.texels;
        const std::array<float, 4> restLook = b.look;
        b.prepareFrame(now + 1.0, 0.15f, 0.f, colours()); // a redraw at rest
        EXPECT_EQ(b.vertices, restVertices) << fps;
        EXPECT_EQ(b.texels, restTexels) << fps;
        EXPECT_EQ(b.look, restLook) << fps;
        vertices.push_back(b.vertices);
        texels.push_back(b.texels);
        looks.push_back(b.look);
    }
    for (size_t i = 1; i < vertices.size(); ++i) {
        EXPECT_EQ(vertices[i], vertices[0]);
        EXPECT_EQ(texels[i], texels[0]);
        EXPECT_EQ(looks[i], looks[0]);
    }
}

TEST_F(BlobFixture, LongStallJumpsToTheTarget)
{
    PadData other;
    blob.setPadData(&other, 0.0);
    blob.prepareFrame(0.0, 0.15f, 0.f, colours());
    blob.setPadData(&pad, 0.0);
    blob.prepareFrame(5.0, 0.15f, 0.f, colours());
    EXPECT_TRUE(same(blob.shownGram.timeLines, blob.targetGram.timeLines, 1e-5f));
    EXPECT_TRUE(blob.animating);
    blob.prepareFrame(5.02, 0.15f, 0.f, colours());
    EXPECT_FALSE(blob.animating);
}

TEST_F(BlobFixture, LookValuesHalveTheirDistanceWhenSettled)
{
    blob.setPadData(&pad, 0.0);
    blob.prepareFrame(0.0, 0.15f, 0.f, colours());
    blob.prepareFrame(1.0, 0.15f, 0.f, colours());
    blob.prepareFrame(1.1, 0.15f, 0.f, colours());
    ASSERT_FALSE(blob.animating);
    blob.lookTarget = {1.f, -1.f, 0.5f, 0.f};
    blob.look = {0, 0, 0, 0};
    blob.prepareFrame(1.2, 0.15f, 0.f, colours());
    EXPECT_FLOAT_EQ(blob.look[0], 0.5f);
    EXPECT_FLOAT_EQ(blob.look[1], -0.5f);
    bool applyTool = false;
    EXPECT_TRUE(blob.update(1.3, applyTool)); // looks still moving: redraw
}

TEST_F(BlobFixture, ChangesAnimateOnlyOnceDrawn)
{
    blob.setPadData(&pad, 0.0);
    blob.animating = false;
    bool applyTool = false;
    pad.a.clear(); // a change before the first frame since the view was shown
    EXPECT_FALSE(blob.update(0.1, applyTool));
    EXPECT_FALSE(blob.animating);
    blob.prepareFrame(0.2, 0.15f, 0.f, colours());
    blob.prepareFrame(0.3, 0.15f, 0.f, colours());
    blob.prepareFrame(0.5, 0.15f, 0.f, colours());
    ASSERT_FALSE(blob.animating);
    pad.b.clear();
    EXPECT_TRUE(blob.update(0.6, applyTool));
    EXPECT_TRUE(blob.animating);
    blob.setGramMix(0.7f);
    EXPECT_TRUE(blob.animating);
    blob.shown(); // hidden and shown again: a new mix shows at once
    blob.animating = false;
    blob.setGramMix(0.2f);
    EXPECT_FALSE(blob.animating);
}

TEST_F(BlobFixture, VoicesSwellTheLinesAndKeepRedrawing)
{
    blob.setPadData(&pad, 0.0);
    blob.voices = {{0.2f, 1.f, 0.f}};
    blob.prepareFrame(0.0, 0.15f, 0.1f, colours());
    float most = 0;
    for (float s : blob.lineSwell)
        most = std::max(most, s);
    EXPECT_GT(most, 0.5f);
    EXPECT_TRUE(blob.swellActive);
    blob.voices.clear();
    blob.animating = false;
    // Without voices each line's swell falls to 0.8 of itself less 0.01 per frame.
    std::vector<float> swell = blob.lineSwell;
    blob.prepareFrame(0.5, 0.15f, 0.1f, colours());
    for (size_t i = 0; i < swell.size(); ++i)
        EXPECT_NEAR(blob.lineSwell[i], std::max(0.8f * swell[i] - 0.01f, 0.f), 1e-6f) << i;
    for (int f = 0; f < 60; ++f)
        blob.prepareFrame(1.0 + f * 0.016, 0.15f, 0.1f, colours());
    EXPECT_FALSE(blob.swellActive); // decayed to 0
}

TEST_F(BlobFixture, ToolsEditTheLayersByTheirWeights)
{
    struct Row { float mix; bool aChanges, bChanges; };
    const Row rows[] = {{0.f, true, false}, {1.f, false, true}, {0.5f, true, true}, {-1.f, false, false}};
    for (const Row& row : rows) {
        PadData p;
        p.copyFrom(pad);
        PadData before;
        before.copyFrom(pad);
        BlobModel b;
        b.canvas = kCanvas;
        b.setPadData(&p, 0);
        b.gramMix = row.mix;
        b.mouseDown(400, 300, 1.0);
        b.applyTool(410, 290, 10, -10, 1.05);
        EXPECT_EQ(!same(p.a.timeLines, before.a.timeLines, 1e-6f), row.aChanges) << row.mix;
        EXPECT_EQ(!same(p.b.timeLines, before.b.timeLines, 1e-6f), row.bChanges) << row.mix;
        if (row.mix == 0.f) {
            // The drag moves layer a by the pointer's movement (up is up), times its weight 0.5.
            PadData want;
            want.copyFrom(before);
            const float W = kCanvas.R - kCanvas.L, H = kCanvas.B - kCanvas.T;
            want.a.dragDeform(V2((410 - kCanvas.L) / W, (kCanvas.B - 290) / H), V2(10 / W * 0.5f, 10 / H * 0.5f),
                              V2(b.toolRadius, b.toolRadius));
            EXPECT_TRUE(same(p.a.timeLines, want.a.timeLines, 1e-6f));
        }
        EXPECT_EQ(b.mouseUp(), row.mix >= 0.f) << row.mix; // an edit stores one undo step
    }
    EXPECT_FLOAT_EQ(BlobModel::layerWeights(0.5f).x, 0.375f);
    EXPECT_FLOAT_EQ(BlobModel::layerWeights(0.5f).y, 0.375f);
    EXPECT_FLOAT_EQ(BlobModel::layerWeights(0.f).x, 0.5f);
    EXPECT_FLOAT_EQ(BlobModel::layerWeights(0.f).y, 0.f);
}

TEST_F(BlobFixture, StripsRestrictTheDirection)
{
    PadData before;
    before.copyFrom(pad);
    blob.setPadData(&pad, 0);
    // The strip below the canvas moves only frequencies (band lines); the time lines stay.
    blob.mouseDown(400, 520, 1.0);
    blob.applyTool(420, 510, 20, -10, 1.1);
    EXPECT_TRUE(same(pad.a.timeLines, before.a.timeLines, 1e-6f));
    EXPECT_FALSE(same(pad.a.bandLines, before.a.bandLines, 1e-6f));
    blob.mouseUp();
    // The strip right of the canvas moves only times.
    pad.copyFrom(before);
    blob.mouseDown(620, 300, 2.0);
    blob.applyTool(630, 280, 10, -20, 2.1);
    EXPECT_TRUE(same(pad.a.bandLines, before.a.bandLines, 1e-6f));
    EXPECT_FALSE(same(pad.a.timeLines, before.a.timeLines, 1e-6f));
}

TEST_F(BlobFixture, AttractAndRepelActWhileHeld)
{
    blob.setPadData(&pad, 0);
    blob.tool = BlobModel::kAttract;
    blob.mouseDown(400, 300, 10.0);
    bool apply = false;
    blob.update(10.0, apply);
    EXPECT_TRUE(apply); // the last application lies more than 0.05 s back
    blob.applyTool(400, 300, 0, 0, 10.0);
    // First step: dc = 0.2, hold factor 0.5, weight 0.5.
    EXPECT_FLOAT_EQ(blob.editAmount, 0.5f * 0.5f * 0.2f);
    blob.update(10.03, apply);
    EXPECT_FALSE(apply);
    blob.update(10.06, apply);
    EXPECT_TRUE(apply);
    float phase = blob.brushPhase;
    blob.applyTool(400, 300, 0, 0, 10.06);
    // Attract closes the rings inward: the phase falls by the time times the hold factor.
    float want = phase - 0.06f * (0.06f / 4.06f + 0.5f);
    EXPECT_NEAR(blob.brushPhase, want - std::floor(want), 1e-4f);
    // Held 4 s, the hold factor has grown to 1: a step of at most 0.2 s adds 1 x 0.5 x 0.2.
    float before = blob.editAmount;
    blob.applyTool(400, 300, 0, 0, 14.0);
    EXPECT_NEAR(blob.editAmount - before, 0.1f, 1e-5f);
    EXPECT_TRUE(blob.mouseUp());      // even a short click edits and stores one undo step

    blob.tool = BlobModel::kDrag;
    blob.mouseDown(400, 300, 20.0);
    bool dragApply = true;
    blob.update(20.1, dragApply);
    EXPECT_FALSE(dragApply);         // the drag tool acts only on movement
    EXPECT_FALSE(blob.mouseUp());    // no movement: no undo step
}

TEST_F(BlobFixture, PasteNeedsTheWholeFile)
{
    blob.setPadData(&pad, 0);
    GridGram source;
    source.dragDeform(V2(0.5f, 0.5f), V2(0.2f, 0.f), V2(0.5f, 0.5f));
    std::vector<uint8_t> bytes = source.serializeToVec();

    PadData before;
    before.copyFrom(pad);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(7);
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 3);
    for (const auto* bad : {&longer, &shorter}) {
        EXPECT_FALSE(blob.paste(bad->data(), bad->size()));
        EXPECT_TRUE(same(pad.a.timeLines, before.a.timeLines, 0.f));
    }
    // A size past what an int holds is refused before anything is read: cut to 32 bits,
    // 4 GiB + the size of a sound would look like exactly one sound.
    for (size_t size : {(size_t(1) << 32) + bytes.size(), size_t(std::numeric_limits<int>::max()) + 1}) {
        EXPECT_FALSE(blob.paste(bytes.data(), size)) << size;
        EXPECT_TRUE(same(pad.a.timeLines, before.a.timeLines, 0.f));
    }
    blob.gramMix = 0.5f;
    ASSERT_TRUE(blob.paste(bytes.data(), bytes.size())); // up to 0.5: layer A
    EXPECT_TRUE(same(pad.a.bandLines, source.bandLines, 0.02f));
    EXPECT_TRUE(same(pad.b.timeLines, before.b.timeLines, 0.f));
    blob.gramMix = 0.51f;
    ASSERT_TRUE(blob.paste(bytes.data(), bytes.size())); // above: layer B
    EXPECT_TRUE(same(pad.b.bandLines, source.bandLines, 0.02f));
}

TEST_F(BlobFixture, ClearChoosesLayersByMix)
{
    struct Row { float mix; bool a, b; };
    const Row rows[] = {{0.f, true, false}, {0.0099f, true, false}, {0.01f, true, true},
                        {0.98f, true, true}, {0.99f, false, true}, {1.f, false, true}, {-1.f, true, false}};
    GridGram even;
    for (const Row& row : rows) {
        PadData p;
        p.copyFrom(pad);
        BlobModel b;
        b.setPadData(&p, 0);
        b.gramMix = row.mix;
        b.clear();
        EXPECT_EQ(same(p.a.timeLines, even.timeLines, 1e-4f), row.a) << row.mix;
        EXPECT_EQ(same(p.b.timeLines, even.timeLines, 1e-4f), row.b) << row.mix;
    }
}

TEST_F(BlobFixture, MenuTextsAndCopyBytes)
{
    EXPECT_EQ(blob.noteFollowText(), "Enable Note Follow");
    blob.noteFollow = true;
    EXPECT_EQ(blob.noteFollowText(), "Disable Note Follow");
    blob.setPadData(&pad, 0);
    blob.gramMix = 0.f;
    GridGram read;
    auto bytes = blob.mixBytes();
    EXPECT_EQ(read.unserialize(bytes.data(), (int)bytes.size()), (int)bytes.size());
    EXPECT_TRUE(same(read.timeLines, pad.a.timeLines, 0.01f));
}

TEST(BlobHelpers, MixStepAndNormalise)
{
    GridGram::Lines a{{1, 2, 3}, {4, 5, 6}}, b{{3, 2, 1}, {0, 0, 0}}, out;
    mixMF(a, b, 0.75f, 0.25f, out);
    EXPECT_EQ(out, (GridGram::Lines{{1.5f, 2, 2.5f}, {3, 3.75f, 4.5f}}));
    GridGram::Lines lines{{0, 0}}, target{{1, -3}};
    EXPECT_EQ(stepMF(lines, target, 0.5f), 3.f);
    EXPECT_EQ(lines, (GridGram::Lines{{0.5f, -1.5f}}));
    GridGram::Lines none;
    EXPECT_EQ(stepMF(none, target, 1.f), 0.f);
    float v[2] = {3, 4};
    normalizeL2(v, 2);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
}

} // namespace
