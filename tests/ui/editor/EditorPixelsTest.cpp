// Pixels on Mesa's software OpenGL 3.2 core (EGL, no display): the blob programs compile, link and
// draw the warped grid where there is no energy, and the whole editor and each of its views
// compared with golden pictures at scale 1 and 2 (KELPA_REGENERATE_GOLDEN=1 rewrites them).
#include "EditorTestKit.h"
#include "GLTestContext.h"

#include "engine/BandSynth.h"
#include "platform/graphics/NanoVGBackend.h"
#include "platform/graphics/GLProgram.h"
#include "platform/graphics/RenderGL.h"
#include "ui/editor/BlobModel.h"
#include "ui/editor/HelpStrings.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/toolkit/DropDown.h"
#include "ui/toolkit/DrumPad.h"
#include "ui/toolkit/FadeBox.h"
#include "ui/toolkit/Knob.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TabButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/TextButton.h"
#include "DrumHit.h"

#include <gtest/gtest.h>

#include "foundation/FileIO.h"
#include "plugin/EditorLink.h"
#include "plugin/KelpaPaths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace iplug::igraphics;
using kelpa_test::Picture;

std::string resourceText(const Binary::Obj& obj)
{
    return std::string(reinterpret_cast<const char*>(obj.data), (size_t)obj.size);
}

// A control that draws with a function.
struct DrawControl : IControl
{
    std::function<void(IGraphics&, const IRECT&)> draw;
    DrawControl(const IRECT& r, std::function<void(IGraphics&, const IRECT&)> f) : IControl(r), draw(std::move(f)) {}
    void Draw(IGraphics& g) override { draw(g, mRECT); }
};

// The embedded programs and the sound view's two textures, once per pass.
void makeBlobPass(RenderGL& pass)
{
    pass.setShader(resourceText(Binary::blob_vert), resourceText(Binary::blob_glass_frag));
    pass.createTexture(64, 64, 4, false);
    int bg = pass.createTexture(512, 512, 4, true);
    SpectraBlob::loadImage(pass.textures[(size_t)bg]);
}

// A prepared model's mesh and data texture, before initDraw.
void feedBlobPass(RenderGL& pass, const BlobModel& model, const std::vector<uint32_t>& indices)
{
    std::copy(model.texels.begin(), model.texels.end(), pass.textures[0].data.begin());
    pass.indices = indices.data();
    pass.numVertices = BlobModel::kVertices;
    pass.numTriangles = BlobModel::kTriangles;
    pass.vertices = model.vertices.data();
}

// The uniforms as the sound view sets them, with the test's colours, then the pass drawn.
void finishBlobPass(IGraphics& g, RenderGL& pass, const BlobModel& model, const IColor& grid)
{
    pass.setUniformColor("uColBg", IColor(255, 20, 24, 30), 1.f, false);
    pass.setUniformColor("uColGrid", grid, 1.f, false);
    float dim[2] = {(float)pass.pixelWidth, (float)pass.pixelHeight};
    pass.setUniformVec2("uDim2", dim);
    float warp[2] = {model.look[0], model.look[1]};
    pass.setUniformVec2("uGridWarp2", warp);
    pass.setUniformInt("uTexMap", 0);
    pass.setUniformInt("uTexBG", 1);
    float light[3] = {1.f, 1.f, 0.5f};
    pass.setUniformVec3("uLightPos", light);
    pass.setUniformFloat("uDensity", model.look[3]);
    pass.setUniformFloat("uOpacity", 0.1f);
    pass.finishDraw(g);
}

struct BlobPass : ::testing::Test
{
    kelpa_test::GLTestContext gl;
    std::unique_ptr<IGraphics> g;
    NanoVGBackend* backend = nullptr;
    RenderGL* render = nullptr;
    BlobModel model;
    std::vector<uint32_t> indices;

    void SetUp() override
    {
        ASSERT_TRUE(gl.Ok()) << gl.Error();
        g = std::make_unique<IGraphics>(nullptr, 300, 300, 60, 1.f);
        auto b = NanoVGBackend::Create();
        ASSERT_TRUE(b);
        backend = b.get();
        g->SetBackend(std::move(b));
        PadData pad;
        model.setPadData(&pad, 0.0);
        model.prepareFrame(0.0, 0.1f, 0.f, {});
        model.padData = nullptr;
        std::vector<int32_t> idx = BlobModel::triangleIndices();
        indices.assign(idx.begin(), idx.end());
    }
    void TearDown() override { g.reset(); }

    // One frame of the embedded programs over the whole 300 x 300 canvas with an all-zero data
    // texture (no energy anywhere), black background and white grid.
    Picture drawEmpty(float warpX, float warpY, bool* linked)
    {
        auto* c = new DrawControl(IRECT(0, 0, 300, 300), [&](IGraphics& gr, const IRECT& r) {
            RenderGL& pass = *render;
            if (pass.textures.empty()) {
                pass.setShader(resourceText(Binary::blob_vert), resourceText(Binary::blob_glass_frag));
                pass.createTexture(64, 64, 4, false);
                int bg = pass.createTexture(512, 512, 4, true);
                SpectraBlob::loadImage(pass.textures[(size_t)bg]);
            }
            pass.setRect(gr, r);
            pass.indices = indices.data();
            pass.numVertices = BlobModel::kVertices;
            pass.numTriangles = BlobModel::kTriangles;
            pass.vertices = model.vertices.data();
            pass.initDraw(gr);
            pass.setUniformColor("uColBg", COLOR_BLACK, 1.f, false);
            pass.setUniformColor("uColGrid", COLOR_WHITE, 1.f, false);
            float dim[2] = {(float)pass.pixelWidth, (float)pass.pixelHeight};
            pass.setUniformVec2("uDim2", dim);
            float warp[2] = {warpX, warpY};
            pass.setUniformVec2("uGridWarp2", warp);
            pass.setUniformInt("uTexMap", 0);
            pass.setUniformInt("uTexBG", 1);
            float light[3] = {1.f, 1.f, 0.5f};
            pass.setUniformVec3("uLightPos", light);
            pass.setUniformFloat("uDensity", 0.f);
            pass.setUniformFloat("uOpacity", 0.1f);
            pass.finishDraw(gr);
            *linked = pass.programReady;
        });
        g->AttachControl(c);
        static RenderGL* keep = nullptr;
        (void)keep;
        IRECT dirty;
        g->IsDirty(dirty);
        g->Draw(IRECT(0, 0, 300, 300));
        Picture p;
        backend->ReadCanvas(p.rgba, p.width, p.height);
        g->RemoveControl(c);
        return p;
    }
};

TEST_F(BlobPass, EmbeddedProgramsLinkAndDrawOnlyTheWarpedGrid)
{
    RenderGL pass;
    render = &pass;
    bool linked = false;
    Picture p = drawEmpty(0.f, 0.f, &linked);
    ASSERT_TRUE(linked);
    ASSERT_EQ(p.width, 300);
    // Row 25 lies between two horizontal lines; vertical lines every 50 pixels.
    auto bright = [&](int x, int y) { return p.At(x, y, 0) + p.At(x, y, 1) + p.At(x, y, 2); };
    for (int k = 1; k < 6; ++k) {
        EXPECT_GT(bright(50 * k, 25), 500) << k;      // on a line: the grid colour
        EXPECT_LT(bright(50 * k + 25, 25), 60) << k;  // between lines: the background
    }
    // A warp of 0.5 draws the lines together toward 0: inner lines at 0.0625, 0.143, 0.25, 0.4, 0.625.
    Picture w = drawEmpty(0.5f, 0.f, &linked);
    auto wbright = [&](int x) { return w.At(x, 25, 0) + w.At(x, 25, 1) + w.At(x, 25, 2); };
    for (float f : {0.0625f, 0.1428f, 0.25f, 0.4f, 0.625f}) {
        int x = (int)std::lround(f * 300.f);
        EXPECT_GT(std::max({wbright(x - 1), wbright(x), wbright(x + 1)}), 400) << f;
    }
    EXPECT_LT(wbright(150), 60); // the unwarped middle line has moved away
}

// The pass over a sounding drum hit (warped grid, lit glass, swelling lines), with the silent
// cells drawn by the grid-only program or all by the glass: the very same pixels, at scale 1
// and 2, while a fair share of the cells goes to the cheap program.
TEST(BlobPassSplit, GridOnlyCellsGiveTheSamePixelsAsTheGlass)
{
    kelpa_test::GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << gl.Error();
    PadData pad;
    ASSERT_TRUE(pad.a.adaptFromPcm(editortest::drumHit(), 44100.f, true, false, 0));
    BlobModel model;
    model.setPadData(&pad, 0.0);
    model.look = {0.3f, -0.2f, 0.1f, -0.4f};
    model.lookTarget = model.look;
    model.voices = {{0.3f, 1.f, 0.f}};
    model.prepareFrame(10.0, 0.1f, 0.1f, {});
    const std::vector<int32_t> idx = BlobModel::triangleIndices();
    const std::vector<uint32_t> indices(idx.begin(), idx.end());
    for (float scale : {1.f, 2.f}) {
        IGraphics g(nullptr, 260, 240, 60, scale);
        auto b = NanoVGBackend::Create();
        ASSERT_TRUE(b);
        NanoVGBackend* backend = b.get();
        g.SetBackend(std::move(b));
        RenderGL pass;
        std::vector<uint8_t> flags;
        bool split = true;
        size_t plain = 0;
        g.AttachControl(new DrawControl(IRECT(10, 20, 250, 230), [&](IGraphics& gr, const IRECT& r) {
            if (pass.textures.empty())
                makeBlobPass(pass);
            pass.setPlainShader(split ? SpectraBlob::gridOnlyShader() : std::string());
            if (pass.rect != r)
                pass.setRect(gr, r);
            feedBlobPass(pass, model, indices);
            pass.initDraw(gr);
            const std::vector<float>* sampled = pass.sampledData(0);
            if (sampled)
                BlobModel::gridOnlyTriangles(*sampled, flags);
            plain = sampled ? (size_t)std::count(flags.begin(), flags.end(), 1) : 0;
            pass.plainTriangles = sampled ? flags.data() : nullptr;
            finishBlobPass(gr, pass, model, IColor(255, 90, 96, 110));
        }));
        auto draw = [&] {
            g.Draw(g.GetBounds());
            Picture p;
            backend->ReadCanvas(p.rgba, p.width, p.height);
            return p;
        };
        draw(); // the first pass uploads the data texture the next one samples
        const Picture both = draw();
        const size_t plainCells = plain;
        split = false;
        const Picture glass = draw();
        EXPECT_GT(plainCells, (size_t)BlobModel::kTriangles / 20) << scale;
        EXPECT_LT(plainCells, (size_t)BlobModel::kTriangles * 19 / 20) << scale;
        ASSERT_EQ(both.rgba.size(), glass.rgba.size());
        size_t differing = 0;
        for (size_t k = 0; k < both.rgba.size(); ++k)
            differing += both.rgba[k] != glass.rgba[k];
        EXPECT_EQ(differing, 0u) << scale;
    }
}

// The pass with the grid-only triangles copied from the grid program's image wherever the mesh
// tiles the canvas, against the same pass drawing every triangle: the same pixels frame after
// frame of a random script that changes what each frame depends on (voices and swell, which fold
// the mesh now and then; the grid's warp and colours, which the image is drawn with; the canvas's
// size and the scale; redraws of a part), while most frames take the image.
TEST(BlobPassSplit, GridOnlyCellsFromTheGridImageGiveThePixelsOfDrawingThem)
{
    kelpa_test::GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << gl.Error();
    PadData pad;
    ASSERT_TRUE(pad.a.adaptFromPcm(editortest::drumHit(), 44100.f, true, false, 0));
    const std::vector<int32_t> idx = BlobModel::triangleIndices();
    const std::vector<uint32_t> indices(idx.begin(), idx.end());

    // One editor drawing the pass into its canvas, the mesh's tiling used or not.
    struct Scene
    {
        std::unique_ptr<IGraphics> g;
        NanoVGBackend* backend = nullptr;
        RenderGL pass;
        std::vector<uint8_t> flags;
        bool useTiling = false;
        int tiledFrames = 0;
    };
    BlobModel model;
    model.setPadData(&pad, 0.0);
    IColor grid(255, 90, 96, 110);
    IRECT canvas(10, 20, 250, 230);
    auto make = [&](Scene& sc, float scale) {
        sc.g = std::make_unique<IGraphics>(nullptr, 300, 260, 60, scale);
        auto b = NanoVGBackend::Create();
        ASSERT_TRUE(b);
        sc.backend = b.get();
        sc.g->SetBackend(std::move(b));
        sc.g->AttachControl(new DrawControl(IRECT(0, 0, 300, 260), [&sc, &model, &indices, &grid, &canvas](IGraphics& gr, const IRECT&) {
            RenderGL& pass = sc.pass;
            if (pass.textures.empty()) {
                makeBlobPass(pass);
                pass.setPlainShader(SpectraBlob::gridOnlyShader());
                pass.opaqueResult = true;
            }
            if (pass.rect != canvas)
                pass.setRect(gr, canvas);
            feedBlobPass(pass, model, indices);
            pass.initDraw(gr);
            const std::vector<float>* sampled = pass.sampledData(0);
            if (sampled)
                BlobModel::gridOnlyTriangles(*sampled, sc.flags);
            pass.plainTriangles = sampled ? sc.flags.data() : nullptr;
            pass.trianglesTile =
                sc.useTiling && BlobModel::meshTiles(model.vertices, pass.pixelWidth, pass.pixelHeight);
            sc.tiledFrames += pass.trianglesTile && sampled;
            finishBlobPass(gr, pass, model, grid);
        }));
    };
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    int frames = 0, folded = 0;
    for (float scale : {1.f, 2.f, 1.5f}) {
        Scene drawn, tiled;
        tiled.useTiling = true;
        make(drawn, scale);
        make(tiled, scale);
        model.look = {0.3f, -0.2f, 0.1f, -0.4f};
        model.lookTarget = model.look;
        double now = 10.0;
        for (int f = 0; f < 24; ++f, ++frames) {
            const float r = unit(rng);
            // Voices swell the lines; a loud one folds the mesh.
            model.voices.clear();
            const int n = (int)(unit(rng) * 3.f);
            for (int k = 0; k < n; ++k)
                model.voices.push_back({unit(rng), r < 0.15f ? 40.f : unit(rng), 0.f});
            std::sort(model.voices.begin(), model.voices.end());
            if (r > 0.8f) // the grid's warp: the image is drawn again
                model.lookTarget = {unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f};
            if (r > 0.9f) // another grid colour: the same
                grid = IColor(255, (int)(unit(rng) * 255.f), 96, 110);
            if (f == 12) // another canvas size: a new image
                canvas = IRECT(12.5f, 20, 241, 233);
            now += 1.0 / 60.0;
            model.prepareFrame(now, 0.1f, r < 0.15f ? 1.f : 0.1f, {});
            folded += !BlobModel::meshTiles(model.vertices, (int)std::lround(canvas.W() * scale),
                                            (int)std::lround(canvas.H() * scale));
            // The whole editor, or a part across the canvas's corner.
            const IRECT area = r < 0.3f ? IRECT(100, 150, 290, 250) : IRECT(0, 0, 300, 260);
            Picture want, got;
            drawn.g->Draw(area);
            drawn.backend->ReadCanvas(want.rgba, want.width, want.height);
            tiled.g->Draw(area);
            tiled.backend->ReadCanvas(got.rgba, got.width, got.height);
            ASSERT_EQ(want.rgba.size(), got.rgba.size());
            size_t differing = 0;
            for (size_t k = 0; k < want.rgba.size(); ++k)
                differing += want.rgba[k] != got.rgba[k];
            ASSERT_EQ(differing, 0u) << "frame " << f << " at " << scale;
        }
        EXPECT_GT(tiled.tiledFrames, 12) << scale;
        canvas = IRECT(10, 20, 250, 230);
    }
    EXPECT_GT(folded, 0); // the script reaches meshes that do not tile
}

struct EditorPixels : plugintest::FolderTest
{
    kelpa_test::GLTestContext gl;
    plugintest::PlugHolder plug;
    editortest::ThemedDelegate host;
    kelpa_test::FakePlatform platform;
    double now = 100.0;
    std::unique_ptr<IGraphics> g;
    NanoVGBackend* backend = nullptr;
    PulseGardenGUI* ed = nullptr;

    // With wrap, the NanoVG back-end is handed to it and it goes to the graphics context.
    void open(float scale, std::function<std::unique_ptr<IDrawBackend>(std::unique_ptr<NanoVGBackend>)> wrap = {})
    {
        ASSERT_TRUE(gl.Ok()) << gl.Error();
        g = std::make_unique<IGraphics>(&host, 792, 602, 60, scale);
        auto b = NanoVGBackend::Create();
        ASSERT_TRUE(b);
        backend = b.get();
        if (wrap)
            g->SetBackend(wrap(std::move(b)));
        else
            g->SetBackend(std::move(b));
        g->SetPlatform(&platform);
        g->SetClock([this] { return now; });
        host.style.setFromString(resourceText(Binary::style_default_txt), true);
        PadData& pad = plug->engine.pads[0].sound;
        ASSERT_TRUE(pad.a.adaptFromPcm(editortest::drumHit(), 44100.f, true, false, 0));
        pad.a.enabled = 1;
        pad.b.enabled = 0;
        pad.a.name = "hit";
        // The LFO shapes start with a random middle point: fixed ones keep the pictures stable.
        for (LFOData& shape : plug->engine.lfoShapes) {
            shape.clear();
            shape.addPoint({0.f, 0.f, 0.f});
            shape.addPoint({0.6f, 1.f, 0.3f});
        }
        kelpaEditorLayout(*plug.plug, g.get());
        ed = dynamic_cast<PulseGardenGUI*>(g->GetControlWithTag(0));
        ASSERT_NE(ed, nullptr);
    }
    void TearDown() override
    {
        g.reset();
        plugintest::FolderTest::TearDown();
    }
    // How many channel values of the canvas a full redraw changes (the canvas holds the full
    // redraw afterwards).
    size_t differsFromFullRedraw()
    {
        Picture part, full;
        backend->ReadCanvas(part.rgba, part.width, part.height);
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        backend->ReadCanvas(full.rgba, full.width, full.height);
        if (part.rgba.size() != full.rgba.size())
            return full.rgba.size();
        size_t differing = 0;
        for (size_t i = 0; i < full.rgba.size(); ++i)
            differing += part.rgba[i] != full.rgba[i];
        return differing;
    }
    // Settles animations on the fake clock, then draws everything.
    Picture settled()
    {
        for (int i = 0; i < 40; ++i) {
            now += 0.5;
            g->OnDisplayTick();
            IRECT dirty;
            if (g->IsDirty(dirty))
                g->Draw(dirty);
        }
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        Picture p;
        backend->ReadCanvas(p.rgba, p.width, p.height);
        return p;
    }
};

TEST_F(EditorPixels, ViewsMatchTheirGoldenPictures)
{
    for (float scale : {1.f, 2.f}) {
        open(scale);
        if (HasFatalFailure())
            return;
        const char* names[4] = {"sound", "sequence", "modulate", "mix"};
        for (int view = 0; view < 4; ++view) {
            ed->setTab(view);
            Picture p = settled();
            EXPECT_EQ(p.width, (int)(792 * scale));
            std::string name = std::string("../../../ui/editor/golden/") + names[view] + "_" +
                               std::to_string((int)scale) + "x";
            // The blob's relief follows the sound model's analysis and display queries: small changes
            // there move a few hundred of its pixels, a broken view moves most of the canvas.
            int allowed = view == 0 ? (int)(3000 * scale * scale) : 200;
            EXPECT_EQ(kelpa_test::CompareWithGolden(p, name, 24, allowed), "") << name;
        }
        g.reset();
    }
}

// "Resize UI" keeps the editor and its back-end: from the smallest size to the largest and back,
// each size draws as an editor opened at that size.
// A theme's blob program that takes seconds per frame (20,000 sines a pixel, judged against 20 ms:
// no machine passes it) is never used: the theme chosen is refused whole with a message, and the view keeps
// drawing with the program it had.
TEST_F(EditorPixels, ATooSlowThemeShaderGivesWayToTheEmbeddedOne)
{
    open(1.f);
    if (HasFatalFailure())
        return;
    // Only the frame is judged here, whatever the machine's load does to the compile.
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {600.0, 0.02, 600.0};
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "slow.frag",
                          "#version 150 core\nout vec4 outColor;\nvoid main() { float a = gl_FragCoord.x;\n"
                          "for (int i = 0; i < 20000; ++i) a = sin(a * 1.0001 + 0.5);\n"
                          "outColor = vec4(a, 0.0, 0.0, 1.0); }\n");
    plugintest::writeFile(themes + "slow.txt", "color_main: #abcdef\nvar_shader: slow.frag\n");
    ed->setTab(0);
    settled();
    const std::string setting = plug->getSettingForKey("ui_theme", false);
    ed->setStyleFromPath("slow.txt");
    editortest::awaitThemeTrial(*ed);
    PulseGardenGUI::themeTrialLimits = before;
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "slow.frag: it takes longer than 20 ms and 4 times as long as the "
                                                "built-in one to draw a frame; the theme is not used (choosing it "
                                                "again tries it again)");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), setting);
    EXPECT_FALSE(host.style.hasColour("main"));
    g->SetAllControlsDirty();
    g->Draw(g->GetBounds());
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_TRUE(ed->blobView->render.programReady);
    EXPECT_FALSE(ed->blobView->render.refused);
    // As the message says: chosen again, it is tried again.
    ed->setStyleFromPath("slow.txt");
    EXPECT_TRUE(ed->pendingTheme);
}

// A theme program that holds the renderer's compiler for minutes never reaches the editor's
// thread: choosing it, the editor goes on drawing frames (each would wait on that compile if it
// were made here), and after the trial's few seconds the theme is refused with a message, the
// setting and the look as before. An opening whose stored theme names it (as an earlier version
// stored it) shows the theme's look at once with the built-in program, and never waits either.
TEST_F(EditorPixels, AThemeProgramThatHoldsTheCompilerForMinutesNeverReachesTheEditorsThread)
{
    open(1.f);
    if (HasFatalFailure())
        return;
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "nested.frag", kelpa_test::NestedShaderProgram(8));
    plugintest::writeFile(themes + "nested.txt", "color_main: #abcdef\nvar_shader: nested.frag\n");
    plugintest::writeFile(themes + "calm.txt", "color_main: #123456\n");
    ed->setTab(0);
    ed->setStyleFromPath("calm.txt");
    settled();
    const StyleData look = host.style;
    const std::string program = ed->blobView->render.fragmentShader;

    ed->setStyleFromPath("nested.txt");
    int frames = 0;
    while (ed->pendingTheme) {
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        ++frames;
        ed->pollThemeTrial();
    }
    EXPECT_GT(frames, 0);
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "nested.frag: it takes longer than 1000 ms and 4 times as long as the "
                                                "built-in one to compile; the theme is not used (choosing it again "
                                                "tries it again)");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "calm.txt");
    EXPECT_EQ(host.style.colours, look.colours);
    EXPECT_EQ(host.style.values, look.values);
    EXPECT_EQ(host.style.vars, look.vars);
    EXPECT_EQ(ed->blobView->render.fragmentShader, program);
    EXPECT_TRUE(ed->blobView->render.programReady);

    plug->errorText[0] = '\0';
    plug->setSetting("ui_theme", "nested.txt");
    g.reset();
    open(1.f);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(host.style.getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
    ASSERT_TRUE(ed->pendingTheme);
    // Tried only once the first frame has named the editor's renderer, which it is tried on.
    EXPECT_FALSE(ed->themeTrial.running());
    g->Draw(g->GetBounds());
    ed->pollThemeTrial();
    EXPECT_EQ(ed->glRenderer, CurrentRendererName());
    EXPECT_TRUE(ed->themeTrial.running());
    while (ed->pendingTheme) {
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        ed->pollThemeTrial();
    }
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "nested.frag: it takes longer than 1000 ms and 4 times as long as the "
                                                "built-in one to compile; the built-in one is used");
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), "nested.txt");
}

// The helper's start and context may take seconds on a busy machine, as the built-in program's own
// compile may: no fixed time judges them. A helper slow to start (here it first spends five
// seconds of the processor, beyond the bound for a helper that makes no progress) still has each
// program judged beside the built-in one: the built-in program's copy is taken, and a program that
// holds the compiler for minutes is refused for its compile, not for a trial that did not answer.
TEST_F(EditorPixels, AHelperSlowToStartStillJudgesTheProgramBesideTheBuiltInOne)
{
    char folder[] = "/tmp/kelpa-trial-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string helper = std::string(folder) + "/kelpa-shader-trial";
    plugintest::writeFile(helper, "#!/bin/bash\nwhile [ $SECONDS -lt 5 ]; do :; done\nexec " +
                                      ShaderTrial::helperPath() + "\n");
    ::chmod(helper.c_str(), 0700);
    open(1.f);
    if (HasFatalFailure())
        return;
    static int run = 0; // another copy at each run: this process's record of proven programs would skip the trial
    ++run;
    const struct
    {
        std::string program;
        std::string message;
    } rows[] = {
        {resourceText(Binary::blob_glass_frag) + "// slow to start " + std::to_string(run) + "\n", ""},
        {kelpa_test::NestedShaderProgram(8) + "// slow to start " + std::to_string(run) + "\n",
         "it takes longer than 1000 ms and 4 times as long as the built-in one to compile; the theme is not used "
         "(choosing it again tries it again)"},
    };
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {1.0, 0.2, 3.0};
    const std::string themes = plug->getStylesPath();
    ed->setTab(0);
    settled();
    for (const auto& r : rows) {
        plug->errorText[0] = '\0';
        plugintest::writeFile(themes + "late.frag", r.program);
        plugintest::writeFile(themes + "late.txt", "color_main: #abcdef\nvar_shader: late.frag\n");
        ed->themeTrial.helper = helper;
        ed->setStyleFromPath("late.txt");
        g->Draw(g->GetBounds());
        editortest::awaitThemeTrial(*ed);
        EXPECT_EQ(std::string(plug->errorText),
                  r.message.empty() ? "" : "couldn't use the theme's shader " + themes + "late.frag: " + r.message);
    }
    PulseGardenGUI::themeTrialLimits = before;
    std::remove(helper.c_str());
    ::rmdir(folder);
}

// A fragment program that is endless (tens of thousands of sines a pixel) only where `when` holds.
std::string slowWhen(const std::string& when, const std::string& note = "", int rounds = 20000)
{
    return "#version 150 core\n// " + note + "\nuniform vec2 uMousePos;\nout vec4 outColor;\n"
           "void main() { float a = gl_FragCoord.x;\nif (" + when + ") {\n"
           "for (int i = 0; i < " + std::to_string(rounds) + "; ++i) a = sin(a * 1.0001 + 0.5); }\n"
           "outColor = vec4(a, 0.0, 0.0, 1.0); }\n";
}
// Rounds for slowWhen whose pass at 100 % takes about three times the view's frame limit on a quiet
// machine (4 s of processor time, 8 cores), and hundreds of times the built-in program's.
constexpr int kKeptRounds = 5000;

// Theme `name` ("name.txt" with "name.frag") whose program, slowWhen(when, note, kKeptRounds), is
// slow only where the pointer is at x on the canvas, taken by its trial, in the sound view of an
// editor opened at 100 %. The program, or empty after a failure.
std::string takeProgramSlowAtOnePlace(EditorPixels& t, const std::string& name, const std::string& note, float& x,
                                      std::string& when)
{
    t.open(1.f);
    if (::testing::Test::HasFatalFailure())
        return "";
    x = t.ed->blobView->canvas().L + 7.25f;
    char text[64];
    std::snprintf(text, sizeof(text), "abs(uMousePos.x - %.2f) < 0.1", x);
    when = text;
    const std::string program = slowWhen(when, note, kKeptRounds);
    const std::string themes = t.plug->getStylesPath();
    plugintest::writeFile(themes + name + ".frag", program);
    plugintest::writeFile(themes + name + ".txt", "color_main: #abcdef\nvar_shader: " + name + ".frag\n");
    t.ed->setTab(0);
    t.settled();
    t.ed->setStyleFromPath(name + ".txt");
    t.g->Draw(t.g->GetBounds());
    editortest::awaitThemeTrial(*t.ed);
    if (t.ed->blobView->render.fragmentShader != program) {
        ADD_FAILURE() << "the trial did not take " << name << ".frag";
        return "";
    }
    return program;
}

// A theme program quick until the pointer has been over the sound view is refused by its trial,
// which draws with the values a user gives it later as well: the theme chosen is refused whole.
TEST_F(EditorPixels, AThemeProgramWaitingForThePointerIsRefusedByItsTrial)
{
    open(1.f);
    if (HasFatalFailure())
        return;
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {600.0, 0.2, 10.0};
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "pointer.frag", slowWhen("uMousePos.x > 0.0 || uMousePos.y > 0.0"));
    plugintest::writeFile(themes + "pointer.txt", "color_main: #abcdef\nvar_shader: pointer.frag\n");
    ed->setTab(0);
    settled();
    ASSERT_EQ(ed->blobView->model.mousePos.x, 0.f); // never over the view yet
    const std::string setting = plug->getSettingForKey("ui_theme", false);
    ed->setStyleFromPath("pointer.txt");
    g->Draw(g->GetBounds()); // names the renderer
    editortest::awaitThemeTrial(*ed);
    PulseGardenGUI::themeTrialLimits = before;
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "pointer.frag: it takes longer than 200 ms and 4 times as long as the "
                                                "built-in one to draw a frame; the theme is not used (choosing it "
                                                "again tries it again)");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), setting);
    EXPECT_FALSE(host.style.hasColour("main"));
}

// A theme program its trial could not catch (slow for one place of the pointer alone) costs the
// editor's thread one frame, once: it is dropped with a message, and the drop is remembered in
// the settings, so that no later opening (as at the host's next start) compiles it again or says
// more; choosing the theme says why its program is not used; a changed file is tried again.
TEST_F(EditorPixels, AThemeProgramDroppedForASlowFrameIsNeverCompiledAgain)
{
    editortest::GenerousThemeTrial generous;
    open(1.f);
    if (HasFatalFailure())
        return;
    const IRECT canvas = ed->blobView->canvas();
    const float x = canvas.L + 7.25f;
    char when[64];
    std::snprintf(when, sizeof(when), "abs(uMousePos.x - %.2f) < 0.1", x);
    const std::string program = slowWhen(when);
    const std::string embedded = resourceText(Binary::blob_glass_frag);
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "lurking.frag", program);
    plugintest::writeFile(themes + "lurking.txt", "color_main: #abcdef\nvar_shader: lurking.frag\n");
    ed->setTab(0);
    settled();
    ed->setStyleFromPath("lurking.txt");
    g->Draw(g->GetBounds());
    editortest::awaitThemeTrial(*ed);
    ASSERT_EQ(std::string(plug->errorText), "");
    ASSERT_EQ(ed->blobView->render.fragmentShader, program);

    // The pointer there: that frame is drawn, the next one with the built-in program.
    g->OnMouseOver(x, canvas.MH(), IMouseMod());
    for (int i = 0; i < 2; ++i) {
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
    }
    // Its tries hold the window past the hold limit (one takes seconds on a quiet machine): the
    // watch ends the frame, and no built-in one is drawn beside it to be named.
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "lurking.frag: a frame of it held the window for more than 2 s; the "
                                                "built-in one is used (a changed file is tried again)");
    EXPECT_EQ(ed->blobView->render.fragmentShader, embedded);
    EXPECT_EQ(plug->getSettingForKey("ui_theme", true), "lurking.txt");
    EXPECT_NE(plug->getSettingForKey(SpectraBlob::kDroppedSetting, true).find(SpectraBlob::droppedKey(program)),
              std::string::npos);

    // Opened again, as after a restart of the host (no tables of this process): the theme's look,
    // the built-in program, no trial and not a word.
    for (int opening = 0; opening < 2; ++opening) {
        plug->errorText[0] = '\0';
        g.reset();
        host.style = StyleData();
        open(1.f);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(host.style.getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
        EXPECT_FALSE(ed->pendingTheme);
        g->OnMouseOver(x, canvas.MH(), IMouseMod());
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        EXPECT_EQ(ed->blobView->render.fragmentShader, embedded);
        EXPECT_EQ(std::string(plug->errorText), "");
    }

    // Chosen: used with the built-in program, and the user is told why.
    ed->setStyleFromPath("lurking.txt");
    EXPECT_FALSE(ed->pendingTheme);
    EXPECT_EQ(ed->blobView->render.fragmentShader, embedded);
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "lurking.frag: it took longer than 200 ms to draw a frame before; the "
                                                "built-in one is used (a changed file is tried again)");
    // A changed program is another one: tried again.
    plugintest::writeFile(themes + "lurking.frag", slowWhen(when, "changed"));
    ed->setStyleFromPath("lurking.txt");
    EXPECT_TRUE(ed->pendingTheme);
}

// What an earlier run of the host left in the settings keeps its program from ever being compiled
// or tried at an opening, among other records and damaged ones; a program it does not name is
// tried.
TEST_F(EditorPixels, ARecordOfAnEarlierRunKeepsItsProgramFromBeingCompiled)
{
    editortest::GenerousThemeTrial generous;
    const std::string themes = plug->getStylesPath();
    const std::string program = slowWhen("true", "left by an earlier run");
    plugintest::writeFile(themes + "earlier.frag", program);
    plugintest::writeFile(themes + "earlier.txt", "color_main: #abcdef\nvar_shader: earlier.frag\n");
    plugintest::writeFile(themes + "other.frag", slowWhen("false", "never dropped"));
    plugintest::writeFile(themes + "other.txt", "color_main: #123456\nvar_shader: other.frag\n");
    plug->setSetting(SpectraBlob::kDroppedSetting,
                     "0123456789abcdef zz " + SpectraBlob::droppedKey(program) + " 0123");
    plug->setSetting("ui_theme", "earlier.txt");
    open(1.f);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(host.style.getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
    EXPECT_FALSE(ed->pendingTheme);
    g->Draw(g->GetBounds());
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_EQ(std::string(plug->errorText), "");

    ed->setStyleFromPath("other.txt");
    EXPECT_TRUE(ed->pendingTheme);
}

// A fragment program that takes hours a frame (4 loops of 60,000 rounds of 16 sines a pixel, the
// most the renderer runs) where `when` holds, and is quick elsewhere.
std::string endlessWhen(const std::string& when, const std::string& note = "")
{
    std::string loops;
    for (int loop = 0; loop < 4; ++loop) {
        loops += "for (int i = 0; i < 60000; ++i) { ";
        for (int i = 0; i < 16; ++i)
            loops += "a = sin(a + 0.5); ";
        loops += "}\n";
    }
    return "#version 150 core\n// " + note + "\nuniform vec2 uMousePos;\nout vec4 outColor;\n"
           "void main() { float a = gl_FragCoord.x;\nif (" + when + ") {\n" + loops + "}\n"
           "outColor = vec4(a, 0.0, 0.0, 1.0); }\n";
}

// Whether the settings file names the program among those dropped.
bool onRecord(const std::string& program)
{
    std::map<std::string, std::string> stored;
    readStringMapFromFile(KelpaPaths::get().userSettingsPath.c_str(), stored);
    return stored[SpectraBlob::kDroppedSetting].find(SpectraBlob::droppedKey(program)) != std::string::npos;
}

// A theme program slow for one place of the pointer alone (its trial cannot foresee it) is on
// record from the moment its frame passes the limit, while that frame still holds the editor's
// thread: a host killed then, as a user kills one that stopped answering (this frame would take
// hours), starts again with the theme's look and the built-in program, and tries nothing. The
// record was written only at the draw after that frame, so every start froze again.
TEST_F(EditorPixels, AFrameOverItsLimitIsOnRecordWhileItStillHoldsTheThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    editortest::GenerousThemeTrial generous;
    auto frozen = [](const IRECT& canvas) {
        char when[64];
        std::snprintf(when, sizeof(when), "abs(uMousePos.x - %.2f) < 0.1", canvas.L + 7.25f);
        return endlessWhen(when, "frozen");
    };
    // The child: the theme chosen and passed by its trial, then the pointer at that place.
    ::setenv(plugintest::kChildDataHome, plugintest::dataHome().c_str(), 1);
    EXPECT_EXIT(
        {
            open(1.f);
            if (HasFatalFailure())
                ::_exit(10);
            const IRECT canvas = ed->blobView->canvas();
            const std::string program = frozen(canvas);
            const std::string themes = plug->getStylesPath();
            plugintest::writeFile(themes + "frozen.frag", program);
            plugintest::writeFile(themes + "frozen.txt", "color_main: #abcdef\nvar_shader: frozen.frag\n");
            ed->setTab(0);
            settled();
            ed->setStyleFromPath("frozen.txt");
            g->Draw(g->GetBounds());
            editortest::awaitThemeTrial(*ed);
            if (ed->blobView->render.fragmentShader != program || onRecord(program))
                ::_exit(11); // refused by its trial, or on record already
            g->OnMouseOver(canvas.L + 7.25f, canvas.MH(), IMouseMod());
            std::atomic<bool> ended{false};
            std::thread watch([&] {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!onRecord(program) && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (onRecord(program) && !ended)
                    ::kill(::getpid(), SIGKILL);
                ::_exit(ended ? 12 : 13); // on record only after the frame, or not within a minute
            });
            g->SetAllControlsDirty();
            g->Draw(g->GetBounds()); // hours
            ended = true;
            watch.join();
        },
        testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(plugintest::kChildDataHome);

    // Started again, as the host: a new instance reads the settings the killed one left.
    PulseGarden& restarted = *plug.plug;
    ASSERT_EQ(restarted.getSettingForKey("ui_theme", true), "frozen.txt");
    open(1.f);
    if (HasFatalFailure())
        return;
    const IRECT canvas = ed->blobView->canvas();
    ASSERT_TRUE(onRecord(frozen(canvas)));
    ASSERT_FALSE(ed->pendingTheme);
    EXPECT_EQ(host.style.getColour("main"), IColor(255, 0xab, 0xcd, 0xef));
    g->OnMouseOver(canvas.L + 7.25f, canvas.MH(), IMouseMod());
    g->SetAllControlsDirty();
    g->Draw(g->GetBounds());
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_EQ(std::string(plug->errorText), "");
}

// On the usual path the watch over a theme program's frames costs no file: frames within the limit
// at every place of the pointer leave the settings file as it was, and the program in use.
TEST_F(EditorPixels, QuickFramesOfAThemeProgramWriteNothing)
{
    editortest::GenerousThemeTrial generous;
    open(1.f);
    if (HasFatalFailure())
        return;
    const std::string themes = plug->getStylesPath();
    const std::string program = slowWhen("false", "quick everywhere");
    plugintest::writeFile(themes + "quick.frag", program);
    plugintest::writeFile(themes + "quick.txt", "color_main: #abcdef\nvar_shader: quick.frag\n");
    ed->setTab(0);
    settled();
    ed->setStyleFromPath("quick.txt");
    g->Draw(g->GetBounds());
    editortest::awaitThemeTrial(*ed);
    ASSERT_EQ(ed->blobView->render.fragmentShader, program);
    // Watched as ever, under a limit no frame reaches on a loaded machine either.
    ed->blobView->render.frameLimitSeconds = 600.0;
    g->Draw(g->GetBounds());
    struct stat before = {};
    ASSERT_EQ(::stat(KelpaPaths::get().userSettingsPath.c_str(), &before), 0);
    const IRECT canvas = ed->blobView->canvas();
    for (int i = 0; i < 10; ++i) {
        g->OnMouseOver(canvas.L + canvas.W() * (float)i / 10.f, canvas.MH(), IMouseMod());
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
    }
    struct stat after = {};
    ASSERT_EQ(::stat(KelpaPaths::get().userSettingsPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // every write replaces the file
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ed->blobView->render.fragmentShader, program);
    EXPECT_FALSE(ed->blobView->render.refused);
    EXPECT_FALSE(onRecord(program));
}

// The built-in program given as a theme's own (a copy with a line of its own) costs what the
// built-in one costs, and the machine's load stretches both alike: it is judged beside the
// built-in one, in its trial and in its frames, and so taken and kept under limits that every
// compile and frame misses (as a loaded machine makes them miss 1 s and 200 ms), never on record.
TEST_F(EditorPixels, TheBuiltInProgramAsAThemesOwnIsTakenAndKeptWhateverTheLoad)
{
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {1e-9, 1e-9, 600.0};
    open(1.f);
    if (HasFatalFailure())
        return;
    // Another copy at each run: this process's record of proven programs would skip the trial.
    static int run = 0;
    const std::string program =
        resourceText(Binary::blob_glass_frag) + "// a theme's own copy " + std::to_string(++run) + "\n";
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "copy.frag", program);
    plugintest::writeFile(themes + "copy.txt", "color_main: #abcdef\nvar_shader: copy.frag\n");
    ed->setTab(0);
    settled();
    ed->setStyleFromPath("copy.txt");
    g->Draw(g->GetBounds());
    editortest::awaitThemeTrial(*ed);
    PulseGardenGUI::themeTrialLimits = before;
    EXPECT_EQ(std::string(plug->errorText), "");
    ASSERT_EQ(ed->blobView->render.fragmentShader, program);
    // Every frame over its limit; none held long enough to be put on record while it lasts. Each
    // with another warp of the grid, so that each shades the whole canvas anew.
    // The view's own hold limit stands: a pass its reference keeps is on record only past it.
    ed->blobView->render.frameLimitSeconds = 1e-12;
    for (int i = 0; i < 6; ++i) {
        ed->blobView->model.look[0] = ed->blobView->model.lookTarget[0] = 0.02f * (float)(i + 1);
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
        EXPECT_FALSE(ed->blobView->render.refused) << i;
    }
    EXPECT_EQ(ed->blobView->render.fragmentShader, program);
    EXPECT_GT(ed->blobView->render.referenceSeconds, 0.0);
    EXPECT_EQ(std::string(plug->errorText), "");
    EXPECT_FALSE(onRecord(program));
}

// The view holds a theme program's frame to its own hold limit (2 s), not to the frame limit
// (200 ms): a frame between the two that its reference keeps is neither dropped nor on record, and
// no frame is on record sooner than 2 s after it began. The program and its reference (a copy of
// it, set in place of the built-in one) cost the same, so the reference keeps every try at any
// load; one try costs about three times the frame limit on a quiet machine. A busy one may stretch
// the frame past the hold limit, and it is then on record, but never sooner: a timer does not fire
// early.
TEST_F(EditorPixels, AFrameItsReferenceKeepsIsOnRecordOnlyPastTheHoldLimit)
{
    editortest::GenerousThemeTrial generous;
    static int run = 0; // another program at each run: this process's record outlives the test
    const std::string note = "kept beside its reference " + std::to_string(++run);
    float x = 0.f;
    std::string when;
    const std::string program = takeProgramSlowAtOnePlace(*this, "kept", note, x, when);
    if (program.empty())
        return;
    const IRECT canvas = ed->blobView->canvas();
    ed->blobView->render.referenceShader = slowWhen(when, note + ", its reference", kKeptRounds);

    // When the record is first there, seen from another thread while the frame holds this one.
    using Clock = std::chrono::steady_clock;
    const std::string key = SpectraBlob::droppedKey(program);
    std::atomic<bool> drawn{false};
    std::optional<Clock::time_point> recorded;
    g->OnMouseOver(x, canvas.MH(), IMouseMod());
    g->SetAllControlsDirty();
    const Clock::time_point began = Clock::now();
    std::thread watch([&] {
        for (;;) {
            const bool ended = drawn;
            if (SpectraBlob::droppedHere(key)) {
                recorded = Clock::now();
                return;
            }
            if (ended)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    g->Draw(g->GetBounds());
    const double frame = std::chrono::duration<double>(Clock::now() - began).count();
    drawn = true;
    watch.join();
    // Over the frame limit: judged beside its reference, or dropped.
    EXPECT_TRUE(ed->blobView->render.referenceSeconds > 0.0 || ed->blobView->render.refused);
    if (recorded) {
        EXPECT_GE(std::chrono::duration<double>(*recorded - began).count(), SpectraBlob::kHoldLimitSeconds)
            << "a frame of " << frame << " s";
    }
    if (frame < SpectraBlob::kHoldLimitSeconds) {
        EXPECT_FALSE(ed->blobView->render.refused);
        EXPECT_EQ(ed->blobView->render.fragmentShader, program);
        EXPECT_FALSE(SpectraBlob::droppedHere(key));
        EXPECT_FALSE(onRecord(program));
    }
}

// A theme program dropped beside the built-in program drawn in its frame (each try over 4 times its
// time, by hundreds of times, on the processor clock, which no stall stretches) is said to be so.
// The hold limit is out of reach here: no watch ends the frame.
TEST_F(EditorPixels, AFrameDroppedBesideTheBuiltInProgramIsSaidToBe)
{
    editortest::GenerousThemeTrial generous;
    static int run = 0; // another program at each run: this process's record outlives the test
    float x = 0.f;
    std::string when;
    const std::string program =
        takeProgramSlowAtOnePlace(*this, "beside", "dropped beside the built-in one " + std::to_string(++run), x, when);
    if (program.empty())
        return;
    const IRECT canvas = ed->blobView->canvas();
    const std::string themes = plug->getStylesPath();
    ed->blobView->render.holdLimitSeconds = 3600.0;
    ed->blobView->render.clock = kelpa_test::ProcessCpuSeconds;
    g->OnMouseOver(x, canvas.MH(), IMouseMod());
    for (int i = 0; i < 2; ++i) {
        g->SetAllControlsDirty();
        g->Draw(g->GetBounds());
    }
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "beside.frag: it takes longer than 200 ms and 4 times as long as the "
                                                "built-in one to draw a frame; the built-in one is used (a changed "
                                                "file is tried again)");
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_TRUE(onRecord(program));
}

// A program put on record by another editor of this process (its frame held that editor's
// thread for seconds) gives way in this one from its next frame, with the message: it would hold
// the same thread as long again.
TEST_F(EditorPixels, AProgramOnRecordGivesWayInEveryEditorOfTheProcessAtItsNextFrame)
{
    editortest::GenerousThemeTrial generous;
    open(1.f);
    if (HasFatalFailure())
        return;
    static int run = 0; // another program at each run: this process's record outlives the test
    const std::string program = slowWhen("false", "on record elsewhere " + std::to_string(++run));
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "shared.frag", program);
    plugintest::writeFile(themes + "shared.txt", "color_main: #abcdef\nvar_shader: shared.frag\n");
    ed->setTab(0);
    settled();
    ed->setStyleFromPath("shared.txt");
    g->Draw(g->GetBounds());
    editortest::awaitThemeTrial(*ed);
    ASSERT_EQ(ed->blobView->render.fragmentShader, program);
    g->SetAllControlsDirty();
    g->Draw(g->GetBounds());
    ASSERT_EQ(ed->blobView->render.fragmentShader, program);

    plugintest::PlugHolder other; // the other editor's instance records it
    SpectraBlob::rememberDropped(*other.plug, program);
    g->SetAllControlsDirty();
    g->Draw(g->GetBounds());
    EXPECT_EQ(ed->blobView->render.fragmentShader, resourceText(Binary::blob_glass_frag));
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "shared.frag: it took longer than 200 ms to draw a frame; the "
                                                "built-in one is used (a changed file is tried again)");
}

// The trial draws its later frames at the largest size the editor takes (200 %): a program slow
// only in the pixels that size adds (here its last column) is refused, chosen at 100 %.
TEST_F(EditorPixels, ATrialDrawsAtTheLargestSize)
{
    open(1.f);
    if (HasFatalFailure())
        return;
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {600.0, 0.2, 10.0};
    const float largest = (float)kEditorSizes.back() / 100.f;
    const int widest = (int)(ed->blobView->canvas().W() * largest + 0.5f);
    char when[64];
    std::snprintf(when, sizeof(when), "gl_FragCoord.x > %d.0", widest - 1);
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "wide.frag", endlessWhen(when, "slow only at the largest size"));
    plugintest::writeFile(themes + "wide.txt", "color_main: #abcdef\nvar_shader: wide.frag\n");
    ed->setTab(0);
    settled();
    const std::string setting = plug->getSettingForKey("ui_theme", false);
    ed->setStyleFromPath("wide.txt");
    g->Draw(g->GetBounds()); // names the renderer
    editortest::awaitThemeTrial(*ed);
    PulseGardenGUI::themeTrialLimits = before;
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "wide.frag: it takes longer than 200 ms and 4 times as long as the "
                                                "built-in one to draw a frame; the theme is not used (choosing it "
                                                "again tries it again)");
    EXPECT_EQ(plug->getSettingForKey("ui_theme", false), setting);
    EXPECT_FALSE(host.style.hasColour("main"));
}

// The record of dropped programs keeps the newest kDroppedKept: at the bound all stay, past it the
// oldest go and the one added stays; a longer record (written by another version) is cut to it.
TEST_F(EditorPixels, TheRecordOfDroppedProgramsKeepsTheNewest)
{
    const size_t kept = SpectraBlob::kDroppedKept;
    ASSERT_EQ(kept, 32u);
    for (size_t before : {kept - 2, kept - 1, kept, kept + 1}) {
        SCOPED_TRACE(before);
        std::vector<std::string> programs;
        std::string setting;
        for (size_t i = 0; i < before; ++i) {
            programs.push_back(slowWhen("true", "recorded " + std::to_string(i) + " of " + std::to_string(before)));
            setting += (setting.empty() ? "" : " ") + SpectraBlob::droppedKey(programs.back());
        }
        ASSERT_TRUE(plug->setSetting(SpectraBlob::kDroppedSetting, setting));
        const std::string added = slowWhen("true", "added to " + std::to_string(before));
        SpectraBlob::rememberDropped(*plug.plug, added);

        std::vector<std::string> expected;
        const size_t gone = before + 1 > kept ? before + 1 - kept : 0;
        for (size_t i = gone; i < before; ++i)
            expected.push_back(SpectraBlob::droppedKey(programs[i]));
        expected.push_back(SpectraBlob::droppedKey(added));
        std::string want;
        for (const std::string& k : expected)
            want += (want.empty() ? "" : " ") + k;
        EXPECT_EQ(plug->getSettingForKey(SpectraBlob::kDroppedSetting, true), want);
        EXPECT_TRUE(SpectraBlob::droppedBefore(*plug.plug, added));
        // Both ends of what is kept, and what went.
        EXPECT_TRUE(SpectraBlob::droppedBefore(*plug.plug, programs[gone]));
        EXPECT_TRUE(SpectraBlob::droppedBefore(*plug.plug, programs.back()));
        for (size_t i = 0; i < gone; ++i)
            EXPECT_FALSE(SpectraBlob::droppedBefore(*plug.plug, programs[i])) << i;
    }
}

// Programs dropped in several processes at once are all on record: each adds its own to the
// record as one update of the settings file, so none writes back a record without another's.
TEST(DroppedRecord, ProgramsDroppedInSeveralProcessesAtOnceAreAllKept)
{
    plugintest::clearFolders();
    constexpr int kProcesses = 8, kEach = 4; // the record's whole bound
    static_assert(kProcesses * kEach == SpectraBlob::kDroppedKept);
    auto program = [](int p, int i) {
        return slowWhen("true", "dropped in process " + std::to_string(p) + ", " + std::to_string(i));
    };
    plugintest::PlugHolder first; // the file is there before they begin
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            plugintest::PlugHolder plug;
            char c;
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            for (int i = 0; i < kEach; ++i)
                SpectraBlob::rememberDropped(*plug.plug, program(p, i));
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]); // all begin
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kEach; ++i)
            EXPECT_TRUE(onRecord(program(p, i))) << p << ", " << i;
    plugintest::clearFolders();
}

// A helper that never answers (it hangs before it compiles anything) is not said to have found the
// program slow to compile: the trial did not answer.
TEST_F(EditorPixels, ATrialThatNeverAnswersIsToldAsSuch)
{
    char folder[] = "/tmp/kelpa-trial-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string helper = std::string(folder) + "/kelpa-shader-trial";
    plugintest::writeFile(helper, "#!/bin/sh\nexec sleep 600\n");
    ::chmod(helper.c_str(), 0700);
    open(1.f);
    if (HasFatalFailure())
        return;
    const ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    PulseGardenGUI::themeTrialLimits = {1.0, 0.2, 1.0};
    const std::string themes = plug->getStylesPath();
    plugintest::writeFile(themes + "mute.frag", slowWhen("false", "tried by a helper that never answers"));
    plugintest::writeFile(themes + "mute.txt", "color_main: #abcdef\nvar_shader: mute.frag\n");
    ed->themeTrial.helper = helper;
    ed->setStyleFromPath("mute.txt");
    g->Draw(g->GetBounds());
    editortest::awaitThemeTrial(*ed);
    PulseGardenGUI::themeTrialLimits = before;
    std::remove(helper.c_str());
    ::rmdir(folder);
    EXPECT_EQ(std::string(plug->errorText), "couldn't use the theme's shader " + themes +
                                                "mute.frag: it could not be tried (kelpa-shader-trial did not answer "
                                                "in time); the theme is not used");
}

TEST_F(EditorPixels, ResizeUIKeepsTheBackendAndDrawsAsAFreshEditor)
{
    open(1.f);
    if (HasFatalFailure())
        return;
    ed->setTab(3);
    settled();
    for (int percent : {200, 100}) {
        ed->settingsMenu->name = "Resize UI|" + std::to_string(percent) + "%";
        ed->settingsMenu->path = "";
        ed->settingsMenu->GetActionFunction()(ed->settingsMenu);
        ASSERT_EQ(g->GetDrawScale(), (float)percent / 100.f);
        const Picture p = settled();
        EXPECT_EQ(p.width, 792 * percent / 100);
        const std::string name = "../../../ui/editor/golden/mix_" + std::to_string(percent / 100) + "x";
        EXPECT_EQ(kelpa_test::CompareWithGolden(p, name, 24, 200), "") << name;
    }
}

// While a pattern plays, the step grid redraws only what changed: a moving play step its cells,
// a track's changed input (here its gain) the rows its notes reach. The canvas then holds what a
// full redraw draws, pixel for pixel. Track 0 has a sound: its notes' bodies, stretched, reach
// the steps after them (the play step moves to the second step after the last note), and with
// the gain raised the row above.
TEST_F(EditorPixels, SequenceGridRedrawsOnlyWhatChanged)
{
    using Cats = EngineCats;
    DrumSequencer& seq = plug->sequencer;
    for (int t : {0, 3, 4})
        for (int s : {0, 3, 5, 6, 12})
            seq.addNote(t, s * DrumSequencer::kTicksPerStep, DrumSequencer::kTicksPerStep, 127 - 20 * t);
    for (int percent : kEditorSizes) {
        const float scale = (float)percent / 100.f;
        for (DrumSequencer::TrackState& ts : seq.trackStates)
            ts.tick = 0;
        open(scale);
        if (HasFatalFailure())
            return;
        ed->setTab(1);
        // Long bodies: past their note's end into the next steps.
        ed->param(Cats::kTracks, 0, Cats::Track::kTimescale).setVal(3.f);
        ed->param(Cats::kTracks, 0, Cats::Track::kAmp).setVal(1.f);
        settled();
        const IRECT grid = ed->sequencerEditor->GetRECT();

        struct Case
        {
            const char* what;
            std::function<void()> change;
            float maxShare; // of the grid's area the dirty areas may cover
        };
        const Case cases[] = {
            {"play step", [&] {
                 for (DrumSequencer::TrackState& ts : seq.trackStates)
                     ts.tick = 14 * DrumSequencer::kTicksPerStep + 7;
             }, 0.15f},
            {"gain of track 0", [&] {
                 Param& gain = ed->param(Cats::kTracks, 0, Cats::Track::kAmp);
                 gain.setVal(3.f); // the bodies grow into the row above
             }, 0.45f},
        };
        for (const Case& c : cases) {
            c.change();
            now += 0.5;
            g->OnDisplayTick();
            IRECTList dirty;
            ASSERT_TRUE(g->IsDirty(dirty)) << c.what << " at " << scale;
            float area = 0.f;
            for (const IRECT& r : dirty)
                area += r.Intersect(grid).Area();
            EXPECT_GT(area, 0.f) << c.what;
            EXPECT_LT(area, c.maxShare * grid.Area()) << c.what << " at " << scale;
            g->Draw(dirty);
            EXPECT_EQ(differsFromFullRedraw(), 0u) << c.what << " at " << scale;
        }
        g.reset();
    }
}

// The NanoVG back-end, noting where each text went: the box it was drawn into, the clip, and
// where it lies as the fonts measure it at the current scale.
struct TextRecorder : IDrawBackend
{
    struct Drawn
    {
        std::string text;
        IRECT box, ink, clip;
    };
    std::unique_ptr<NanoVGBackend> inner;
    std::vector<Drawn> drawn;
    IRECT clip;

    explicit TextRecorder(std::unique_ptr<NanoVGBackend> b) : inner(std::move(b)) {}
    void BeginFrame(float w, float h, float ds, float ss, const IRECT& dirty) override
    {
        clip = dirty;
        inner->BeginFrame(w, h, ds, ss, dirty);
    }
    void EndFrame() override { inner->EndFrame(); }
    void* GetDrawContext() override { return inner->GetDrawContext(); }
    void RestoreState() override { inner->RestoreState(); }
    void PathClear() override { inner->PathClear(); }
    void PathMoveTo(float x, float y) override { inner->PathMoveTo(x, y); }
    void PathLineTo(float x, float y) override { inner->PathLineTo(x, y); }
    void PathCubicTo(float a, float b, float c, float d, float e, float f) override { inner->PathCubicTo(a, b, c, d, e, f); }
    void PathArc(float cx, float cy, float r, float a1, float a2, EWinding w) override { inner->PathArc(cx, cy, r, a1, a2, w); }
    void PathClose() override { inner->PathClose(); }
    void PathRect(const IRECT& r) override { inner->PathRect(r); }
    void PathRoundRect(const IRECT& r, float a, float b, float c, float d) override { inner->PathRoundRect(r, a, b, c, d); }
    void PathCircle(float cx, float cy, float r) override { inner->PathCircle(cx, cy, r); }
    void PathFill(const IPattern& p, const IFillOptions& o, const IBlend* b) override { inner->PathFill(p, o, b); }
    void PathStroke(const IPattern& p, float t, const IStrokeOptions& o, const IBlend* b) override { inner->PathStroke(p, t, o, b); }
    void SetClip(const IRECT& r) override
    {
        clip = r;
        inner->SetClip(r);
    }
    void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) override
    {
        IRECT ink = bounds;
        inner->MeasureText(text, str, ink);
        drawn.push_back({str, bounds, ink, clip});
        inner->DrawText(text, str, bounds, blend);
    }
    float MeasureText(const IText& text, const char* str, IRECT& bounds) override { return inner->MeasureText(text, str, bounds); }
    bool LoadFont(const char* name, const void* data, int size) override { return inner->LoadFont(name, data, size); }
    void DrawSVG(const ISVG& svg, const IRECT& d, const IBlend* b, const IColor* s, const IColor* f) override { inner->DrawSVG(svg, d, b, s, f); }
    void DrawFittedBitmap(const IBitmap& bm, const IRECT& d, const IBlend* b) override { inner->DrawFittedBitmap(bm, d, b); }
    IBitmap CreateBitmap(const uint8_t* rgba, int w, int h, float s) override { return inner->CreateBitmap(rgba, w, h, s); }
};

bool inside(const IRECT& inner, const IRECT& outer)
{
    const float e = 0.01f;
    return inner.L >= outer.L - e && inner.R <= outer.R + e && inner.T >= outer.T - e && inner.B <= outer.B + e;
}

std::string describe(const IRECT& r)
{
    char s[96];
    std::snprintf(s, sizeof(s), "(%.2f, %.2f, %.2f, %.2f)", r.L, r.T, r.R, r.B);
    return s;
}

// The blob view, a track button and the bottom bar cover their rectangles with opaque colour:
// a redraw inside one starts at it and skips the panels under it, but an area that reaches past
// its edge still draws them. Each area's pixels then come out as a full redraw draws them, also
// where the controls' edges cut device pixels (scale 1.25). A theme that makes their colours
// translucent, even by one step of alpha, makes them cover nothing, and every redraw still comes
// out as the full one.
TEST_F(EditorPixels, OpaqueCoversHideOnlyWhatLiesUnderThem)
{
    struct Run
    {
        bool translucent;
        float scale;
    };
    std::vector<Run> runs;
    for (bool translucent : {false, true})
        for (int percent : kEditorSizes)
            runs.push_back({translucent, (float)percent / 100.f});
    for (const Run& run : runs) {
        const bool translucent = run.translucent;
        const float scale = run.scale;
        SCOPED_TRACE(translucent ? "translucent theme" : "default theme");
        open(scale);
        if (HasFatalFailure())
            return;
        if (translucent) {
            host.style.setColour("blob_bg", IColor(254, 40, 90, 160));
            host.style.setColour("track3", IColor(128, 255, 119, 85));
            host.style.setColour("bottom_bg", IColor(1, 27, 28, 30));
        }
        ed->setTab(0);
        const Picture full = settled();
        FadeBox* bottom = nullptr;
        for (int i = 0; i < g->NControls(); ++i)
            if (auto* f = dynamic_cast<FadeBox*>(g->GetControl(i)); f && f->styleName == "bottom")
                bottom = f;
        ASSERT_NE(bottom, nullptr);
        SpectraBlob& blob = *ed->blobView;
        struct Cover
        {
            IControl* control;
            std::vector<IRECT> inside; // areas inside the control redrawn beside its own
        };
        const Cover covers[] = {{&blob, {blob.canvas()}},
                                {ed->trackButtons[2], {ed->waveButtons[2]->GetRECT()}},
                                {bottom, {}}};
        for (const Cover& c : covers) {
            const IRECT r = c.control->GetRECT();
            const IRECT cover = c.control->OpaqueArea(*g);
            if (translucent) {
                EXPECT_TRUE(cover.Empty()) << describe(cover) << " of " << describe(r) << " at " << scale;
            } else {
                EXPECT_TRUE(r.Contains(cover)) << describe(cover) << " in " << describe(r);
                EXPECT_GT(cover.Area(), 0.9f * r.Area()) << describe(r) << " at " << scale;
            }
            // The control, strips across each of its edges and one just inside: each must come
            // out as the full redraw did.
            const float y = r.MH(), x = r.MW();
            std::vector<IRECT> areas = {r,
                                        IRECT(r.L - 3.f, y, r.L + 3.f, y + 4.f),
                                        IRECT(r.R - 3.f, y, r.R + 3.f, y + 4.f),
                                        IRECT(x, r.T - 3.f, x + 10.f, r.T + 3.f),
                                        IRECT(x, r.B - 3.f, x + 10.f, r.B + 3.f),
                                        IRECT(r.L + 1.f, r.T + 1.f, r.L + 12.f, r.T + 4.f)};
            areas.insert(areas.end(), c.inside.begin(), c.inside.end());
            for (const IRECT& area : areas) {
                g->Draw(area);
                Picture part;
                backend->ReadCanvas(part.rgba, part.width, part.height);
                ASSERT_EQ(part.rgba.size(), full.rgba.size());
                size_t differing = 0;
                for (size_t i = 0; i < full.rgba.size(); ++i)
                    differing += part.rgba[i] != full.rgba[i];
                EXPECT_EQ(differing, 0u) << describe(area) << " of " << describe(r) << " at " << scale;
            }
        }
        g.reset();
    }
}

// At every size the editor offers, hovering a control redraws what the hover changes (the
// control, the help box in the bottom bar) with exactly the pixels a full redraw draws there:
// also where the window's last row is only partly covered (175 %).
TEST_F(EditorPixels, HoverRedrawsAsAFullRedrawAtEverySize)
{
    for (int percent : kEditorSizes) {
        const float scale = (float)percent / 100.f;
        open(scale);
        if (HasFatalFailure())
            return;
        g->EnableMouseOver(true);
        ed->setTab(0);
        settled();
        const IControl* hovered[] = {ed->playButton, ed->trackButtons[7], ed->soundKnobs[0], ed->helpBox};
        for (const IControl* c : hovered) {
            ASSERT_NE(c, nullptr);
            const IRECT r = c->GetRECT();
            g->OnMouseOver(r.MW(), r.MH(), IMouseMod());
            now += 0.02;
            g->OnDisplayTick();
            IRECTList dirty;
            if (g->IsDirty(dirty))
                g->Draw(dirty);
            EXPECT_EQ(differsFromFullRedraw(), 0u) << "hovering " << describe(r) << " at " << percent << " %";
        }
        g.reset();
    }
}

// With the embedded fonts at 100, 150 and 200 %: every label of the four views (knob labels,
// labels, tab and button texts) lies inside the box it is drawn into, so nothing drawn next to
// it (a knob's value box) covers it and no clip cuts it; and every help text, as the help box
// shows it ("id: text"), fits the box's lines inside the window.
TEST_F(EditorPixels, LabelsAndHelpTextsFitTheirBoxesAtEverySize)
{
    for (float scale : {1.f, 1.5f, 2.f}) {
        TextRecorder* rec = nullptr;
        open(scale, [&](std::unique_ptr<NanoVGBackend> b) {
            auto r = std::make_unique<TextRecorder>(std::move(b));
            rec = r.get();
            return r;
        });
        if (HasFatalFailure())
            return;
        std::set<std::string> labels;
        for (int i = 0; i < g->NControls(); ++i) {
            IControl* c = g->GetControl(i);
            if (auto* k = dynamic_cast<KnobWidget*>(c); k && k->showLabel) {
                labels.insert(k->getLabel());
                labels.insert(StyleData::toUpper(k->getLabel()));
            } else if (auto* l = dynamic_cast<StyledLabel*>(c)) {
                labels.insert(l->text);
            } else if (auto* t = dynamic_cast<TabButton*>(c)) {
                labels.insert(t->label);
            } else if (auto* b = dynamic_cast<TextButton*>(c)) {
                labels.insert(b->text);
            }
        }
        labels.erase("");
        ASSERT_TRUE(labels.count("Seed Mode") && labels.count("Frequency") && labels.count("Polyphony"));
        std::set<std::string> checked;
        // Measured text carries a device pixel of padding on each side of the glyphs.
        const float pad = 1.f / scale;
        for (int view = 0; view < 4; ++view) {
            ed->setTab(view);
            rec->drawn.clear();
            settled();
            for (const TextRecorder::Drawn& d : rec->drawn) {
                if (!labels.count(d.text))
                    continue;
                checked.insert(d.text);
                const IRECT ink = d.ink.GetHPadded(-pad);
                EXPECT_TRUE(ink.L >= d.clip.L && ink.R <= d.clip.R)
                    << "\"" << d.text << "\" at " << scale * 100 << " %: " << describe(ink) << " cut by "
                    << describe(d.clip);
                // A label beside its value box ends before the box, with room to spare.
                for (int i = 0; i < g->NControls(); ++i) {
                    auto* k = dynamic_cast<KnobWidget*>(g->GetControl(i));
                    if (!k || k->IsHidden() || !inside(d.box, k->GetRECT()) ||
                        (k->type != KnobWidget::kLabelBeside && k->type != KnobWidget::kLabelBesidePlain) ||
                        (d.text != k->getLabel() && d.text != StyleData::toUpper(k->getLabel())))
                        continue;
                    EXPECT_LE(ink.R + 1.f, k->valueBox.L)
                        << "\"" << d.text << "\" at " << scale * 100 << " % reaches its value box "
                        << describe(k->valueBox);
                }
            }
        }
        for (const char* name : {"Seed Mode", "Frequency", "Polyphony", "SOUND", "MIX"})
            EXPECT_TRUE(checked.count(name)) << name << " was not drawn";

        TextBox& help = *ed->helpBox;
        const IRECT window = g->GetBounds();
        auto fits = [&](const std::string& id, const std::string& shown) {
            help.setString(shown, false, EVAlign::Top);
            rec->drawn.clear();
            g->Draw(help.GetRECT());
            ASSERT_EQ(rec->drawn.size(), help.lines.size()) << id;
            const IRECT area = help.box.GetPadded(-help.margin);
            EXPECT_LE(area.B, window.B);
            for (const TextRecorder::Drawn& d : rec->drawn) {
                const IRECT ink = d.ink.GetHPadded(-pad);
                EXPECT_TRUE(d.box.T >= area.T && d.box.B <= area.B && ink.L >= d.clip.L && ink.R <= d.clip.R)
                    << id << " at " << scale * 100 << " %: line \"" << d.text << "\" " << describe(ink) << " in "
                    << describe(d.box) << " outside the help box's text " << describe(area) << " or its clip "
                    << describe(d.clip);
            }
        };
        for (const auto& [id, text] : s_helpstrings)
            fits(id, id + ": " + text);
        // What the status line says of an import that waits for the sounds folder, for a long name
        // in a dropped folder: the words after the name are the point.
        const std::string file = "Drum Loops Collection/Kit/sub1/Kick Deep Long Name 04 (Room Mic).wav";
        for (NewName state : {NewName::kWaiting, NewName::kNamed, NewName::kFailed})
            fits("the import's status", PulseGarden::soundWaitStatus(file, state));
        g.reset();
    }
}

} // namespace
