#pragma once
// The blob view's state and arithmetic apart from drawing: the animated copy of the edited
// pad's mixed gram, the mesh and data texture handed to the shader pass, the voice swell,
// the look values, and the drag, attract and repel tools with their zones, layer weights and
// undo on release. The SpectraBlob control owns one, feeds it mouse events and the clock, and
// draws what it computes. Time always comes in as an argument, so tests run on a fake clock.
//
// UI thread only. The pad's layers are edited in place; the engine publishes them to the audio
// thread on its next idle tick.

#include "engine/PadData.h"
#include "model/GridGram.h"
#include "model/V2.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Mixes two knot-line sets: out gets as many lines as a, each sized like a's first line, and
// out[i][j] = wa a[i][j] + wb b[i][j] over a's line lengths (b's missing values count as 0).
void mixMF(const GridGram::Lines& a, const GridGram::Lines& b, float wa, float wb, GridGram::Lines& out);
// Both knot-line sets of two grams with the weights 1 - t and t.
void mixGrams(const GridGram& a, const GridGram& b, float t, GridGram& out);
// Every value moves by k times its distance to the target; returns the largest distance before
// the move (0 for no lines).
float stepMF(GridGram::Lines& lines, const GridGram::Lines& target, float k);
// stepMF over the time lines and then the band lines; the larger result, not below 0.
float stepGrams(GridGram& shown, const GridGram& target, float k);
// Scales v[0..n) to unit length (n > 0).
void normalizeL2(float* v, int n);

class BlobModel
{
public:
    // One sounding voice of the edited pad: play position as a fraction of grid time 96, its
    // strength, and a third value its producer sets to 0. Records compare by position.
    struct VoxData
    {
        float pos = 0.f;
        float amount = 0.f;
        float unused = 0.f;
        bool operator<(const VoxData& o) const { return pos < o.pos; }
    };

    // Drawing grid and data texture sizes: 41 time lines of 49 points; the texture's sides are
    // the next powers of two.
    static constexpr int kLines = 41;
    static constexpr int kPoints = 49;
    static constexpr int kVertices = kLines * kPoints;               // 2009
    static constexpr int kTriangles = (kLines - 1) * (kPoints - 1) * 2; // 3840
    static constexpr int kTexSize = 64;
    static constexpr int kColourColumn = 63;

    // Where the mouse acts: the canvas, the strip below it (frequency only), the strip right of
    // it (time only), elsewhere.
    enum Zone { kCanvas = 0, kBelow = 1, kRight = 2, kElsewhere = 3 };
    enum Tool { kDrag = 0, kAttract = 1, kRepel = 2 };

    struct Canvas
    {
        float L = 0.f, T = 0.f, R = 0.f, B = 0.f;
    };

    // The triangle index list: cell (i, j) with k = 49 i + j gives k, k+1, k+49, k+49, k+1, k+50.
    static std::vector<int32_t> triangleIndices();
    // Flags the mesh's triangles (kTriangles, in index order) where the embedded glass program
    // shows only the bare grid, given the data texture it samples (kTexSize x kTexSize x RGBA):
    // a bound of the smoothed amplitude lookup over the triangle (from the largest weight each
    // texel can get there) stays below the glass's threshold, and the whole texture is finite
    // and moderate, so nothing else in the program can add to the grid. Too little data flags
    // nothing.
    static void gridOnlyTriangles(const std::vector<float>& texture, std::vector<uint8_t>& flags);
    // Whether the mesh (kVertices x (x, y, u, v), as prepareFrame makes it) covers an image of
    // width x height pixels with every pixel inside exactly one triangle: each triangle turns
    // the same way with room to spare for the rasteriser's rounding of its corners, and the
    // outer lines lie on or beyond the image's edges, so the mesh's border goes once round
    // every pixel. Then no triangle is drawn over another.
    static bool meshTiles(const std::vector<float>& vertices, int width, int height);
    // The zone of (x, y) for a canvas (first match: canvas, below, right, elsewhere).
    static int zoneOf(float x, float y, const Canvas& canvas);

    // ---- inputs ----
    // A new pad starts an animation from the shape shown; the same pad changes nothing.
    void setPadData(PadData* pad, double now);
    // Weight of layer B (-1 with both layers off); animates only when the view has drawn.
    void setGramMix(float mix);
    void startAnim(double now);
    // The view was shown after being hidden: its first frame shows the current mix at once.
    void shown() { lastDrawTime = -100.0; }

    // Per display frame. Returns whether the view must be redrawn; sets applyHeldTool when an
    // attract or repel gesture held still must be applied again (more than 0.05 s since the last).
    bool update(double now, bool& applyHeldTool);

    // ---- one drawn frame ----
    // Steps 8 to 13 of a frame: target mix, animation, grid, amplitude scale, line swell, mesh
    // and data texture. playSwell and animateSeconds are the theme values; trackColours the
    // eight pad colours (red, green, blue in 0..1). Needs padData.
    void prepareFrame(double now, float animateSeconds, float playSwell,
                      const std::array<std::array<float, 3>, 8>& trackColours);
    // True when both layers of the pad are off: "<off>" and no shader pass.
    bool bothLayersOff() const;

    // ---- tools ----
    void mouseDown(float x, float y, double now);
    // Applies the current tool for a drag to (x, y) by (dX, dY) points.
    void applyTool(float x, float y, float dX, float dY, double now);
    // The button went up: true when the gesture edited something (store one undo step).
    bool mouseUp();
    void mouseOver(float x, float y);
    void mouseOut();
    // Layer weights of the tools at a mix: (1 - mix^2) / 2 and (1 - (1 - mix)^2) / 2.
    static V2 layerWeights(float mix);

    // ---- blob menu ----
    // The ".blob" bytes of the current mix (the target recomputed from the layers).
    std::vector<uint8_t> mixBytes();
    // Reads ".blob" bytes into layer B when the mix is above 0.5, else A; the bytes must be
    // consumed whole, otherwise the layer is left untouched. Returns whether it was taken.
    bool paste(const uint8_t* bytes, size_t size);
    // Clears layers (int)(mix + 0.01) to (int)(mix + 0.99).
    void clear();
    std::string noteFollowText() const { return std::string(noteFollow ? "Dis" : "En") + "able Note Follow"; }

    GridGram shownGram;
    GridGram targetGram;
    float gramMix = 0.f;
    float brushPhase = 0.f;
    double lastDrawTime = -100.0;
    double animStart = 0.0;
    int32_t lastChangeSum = -1;
    bool animating = false;
    bool swellActive = false;
    PadData* padData = nullptr;
    float toolRadius = 0.2f;
    std::vector<float> lineSwell;
    int tool = kDrag;
    Canvas canvas;
    int toolType = kElsewhere;
    bool mouseHeld = false;
    V2 mousePos;
    std::vector<VoxData> voices;
    double mouseDownTime = -1.0;
    double lastApplyTime = -1.0;
    std::array<float, 4> lookTarget{};
    bool noteFollow = false;
    float sustainSeconds = -1.f;
    std::array<float, 4> look{};
    float editAmount = 0.f;
    bool brushVisible = false;

    // Outputs of prepareFrame.
    std::vector<float> vertices;  // kVertices x (x, y, u, v)
    std::vector<float> texels;    // kTexSize x kTexSize x RGBA
    std::vector<std::vector<V2>> grid;
    GridGram::Lines amps;

private:
    int32_t changeSum() const;
};
