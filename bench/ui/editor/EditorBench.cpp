// The editor's costs: the display tick per frame (nothing changing, and with voices sounding),
// a full redraw of each view at scale 1 and 2 on Mesa's software OpenGL, and one frame of the
// sound view: the whole frame (mesh, texture upload, shader pass) and its CPU side alone.
#include "GLTestContext.h"
#include "platform/graphics/GraphicsTestKit.h"

#include "engine/BandSynth.h"
#include "platform/graphics/NanoVGBackend.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/BlobModel.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/editor/DrumHit.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace iplug::igraphics;

struct ThemedDelegate : kelpa_test::FakeDelegate, StyleOwner
{
};

// A plug-in over a private data folder with an open editor; GL (software) or the recorder.
struct Bench
{
    std::unique_ptr<kelpa_test::GLTestContext> gl;
    PulseGarden* plug = nullptr;
    ThemedDelegate host;
    kelpa_test::FakePlatform platform;
    double now = 100.0;
    std::unique_ptr<IGraphics> g;
    PulseGardenGUI* ed = nullptr;

    Bench(bool useGL, float scale)
    {
        static const std::string home = [] {
            std::string dir = (std::filesystem::temp_directory_path() / "kelpa-editor-bench").string();
            setenv("XDG_DATA_HOME", dir.c_str(), 1);
            return dir;
        }();
        plug = new PulseGarden(iplug::InstanceInfo());
        PadData& pad = plug->engine.pads[0].sound;
        pad.a.adaptFromPcm(editortest::drumHit(), 44100.f, true, false, 0);
        g = std::make_unique<IGraphics>(&host, 792, 602, 60, scale);
        if (useGL) {
            gl = std::make_unique<kelpa_test::GLTestContext>();
            g->SetBackend(NanoVGBackend::Create());
        } else {
            g->SetBackend(std::make_unique<RecordingBackend>());
        }
        g->SetPlatform(&platform);
        g->SetClock([this] { return now; });
        host.style.setFromString(
            std::string(reinterpret_cast<const char*>(Binary::style_default_txt.data), Binary::style_default_txt.size),
            true);
        kelpaEditorLayout(*plug, g.get());
        ed = dynamic_cast<PulseGardenGUI*>(g->GetControlWithTag(0));
        settle();
    }
    ~Bench()
    {
        g.reset();
        plug->ReleaseVST3();
    }
    bool frame()
    {
        now += 1.0 / 60.0;
        g->OnDisplayTick();
        IRECT dirty;
        if (!g->IsDirty(dirty))
            return false;
        g->Draw(dirty);
        return true;
    }
    void settle()
    {
        for (int i = 0; i < 60; ++i) {
            now += 0.5;
            frame();
        }
    }
};

void BM_DisplayTickIdle(benchmark::State& state)
{
    Bench b(false, 1.f);
    b.ed->setTab((int)state.range(0));
    b.settle();
    int redraws = 0;
    for (auto _ : state) {
        b.now += 1.0 / 60.0;
        b.g->OnDisplayTick();
        IRECT dirty;
        redraws += b.g->IsDirty(dirty);
        if (redraws)
            b.g->Draw(dirty);
    }
    state.counters["redraws"] = redraws;
}
BENCHMARK(BM_DisplayTickIdle)->DenseRange(0, 3)->ArgName("view");

void BM_FullRedraw(benchmark::State& state)
{
    Bench b(true, (float)state.range(1));
    b.ed->setTab((int)state.range(0));
    b.settle();
    for (auto _ : state) {
        b.g->SetAllControlsDirty();
        b.g->Draw(b.g->GetBounds());
        glFinish(); // the software renderer works until the frame is finished
    }
}
BENCHMARK(BM_FullRedraw)->ArgsProduct({{0, 1, 2, 3}, {1, 2}})->ArgNames({"view", "scale"})->Unit(benchmark::kMillisecond);

void BM_SoundViewFrame(benchmark::State& state)
{
    Bench b(true, (float)state.range(0));
    b.ed->setTab(0);
    b.settle();
    for (auto _ : state) {
        b.ed->blobView->model.startAnim(b.now); // a changing shape: every frame redraws the view
        b.now += 1.0 / 60.0;
        b.ed->blobView->SetDirty(false);
        b.g->Draw(b.ed->blobView->GetRECT());
        glFinish();
    }
}
BENCHMARK(BM_SoundViewFrame)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

// KELPA_BENCH_ITERATIONS=n draws exactly n frames after the warm-up, for instruction counts under
// callgrind that do not depend on the machine's load (the software renderer's threads included):
//     KELPA_BENCH_ITERATIONS=n LP_NUM_THREADS=0 valgrind --tool=callgrind --collect-atstart=no
//         --toggle-collect='*blobFrame*' editor_bench_EditorBench --benchmark_filter=BlobViewAlone
// (no renderer threads: llvmpipe then works on the calling thread, inside the counted function).
// The difference of two such counts over the difference of their frames is one frame's.
void fixedIterations(benchmark::internal::Benchmark* b)
{
    if (const char* n = std::getenv("KELPA_BENCH_ITERATIONS"))
        b->Iterations(std::max(std::atoi(n), 1));
}

// One frame of the blob view; a function of its own so that callgrind can count it alone. An
// animating blob has a voice sounding, its play position moving on from frame to frame, and
// marks what its display tick marks (its canvas); otherwise the whole view redraws.
__attribute__((noinline)) void blobFrame(double& now, SpectraBlob& blob, IGraphics& g, bool animate)
{
    now += 1.0 / 60.0;
    if (animate) {
        blob.model.voices = {{0.2f + 0.6f * (float)std::fmod(now, 2.0) / 2.f, 1.f, 0.f}};
        blob.model.startAnim(now);
        blob.update();
    } else {
        blob.SetDirty(false);
    }
    IRECTList dirty;
    if (g.IsDirty(dirty))
        g.Draw(dirty);
    glFinish();
}

// The blob view's frame, as a sounding pad draws it: the CPU of the whole process (this thread
// and llvmpipe's) per frame. Mode 0: the shape animates (a voice sounds), so every frame has new
// mesh and texture data and redraws the canvas; mode 1: nothing of the blob changed (the brush or
// a neighbour asked for the redraw), and the whole view redraws. "alone": the view in a window of
// its own size, nothing else drawn; otherwise in the editor, where the controls under the redrawn
// area are drawn with it.
void blobViewFrames(benchmark::State& state, bool alone)
{
    Bench b(true, (float)state.range(0));
    b.ed->setTab(0);
    b.settle();
    SpectraBlob* blob = b.ed->blobView;
    std::unique_ptr<IGraphics> own;
    if (alone) {
        const IRECT view = blob->GetRECT(), canvas = blob->canvas();
        own = std::make_unique<IGraphics>(&b.host, (int)view.W(), (int)view.H(), 60, (float)state.range(0));
        own->SetBackend(NanoVGBackend::Create());
        own->SetClock([&b] { return b.now; });
        blob = new SpectraBlob(IRECT(0, 0, view.W(), view.H()), *b.plug, nullptr);
        blob->setCanvas(canvas.GetTranslated(-view.L, -view.T));
        own->AttachControl(blob);
        blob->setPadData(&b.plug->engine.pads[0].sound);
    }
    IGraphics& g = alone ? *own : *b.g;
    const bool animate = state.range(1) == 0;
    for (int i = 0; i < 10; ++i)
        blobFrame(b.now, *blob, g, animate);
    for (auto _ : state)
        blobFrame(b.now, *blob, g, animate);
}
void BM_BlobViewAlone(benchmark::State& state) { blobViewFrames(state, true); }
void BM_BlobViewInEditor(benchmark::State& state) { blobViewFrames(state, false); }
BENCHMARK(BM_BlobViewAlone)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Apply(fixedIterations)
    ->ArgNames({"scale", "unchanged"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobViewInEditor)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Apply(fixedIterations)
    ->ArgNames({"scale", "unchanged"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_SoundViewCpu(benchmark::State& state)
{
    PadData pad;
    pad.a.adaptFromPcm(editortest::drumHit(), 44100.f, true, false, 0);
    BlobModel model;
    model.setPadData(&pad, 0.0);
    model.voices = {{0.2f, 1.f, 0.f}};
    std::array<std::array<float, 3>, 8> colours{};
    double now = 0.0;
    for (auto _ : state) {
        now += 1.0 / 60.0;
        model.startAnim(now);
        model.prepareFrame(now, 0.15f, 0.1f, colours);
        benchmark::DoNotOptimize(model.texels.data());
    }
}
BENCHMARK(BM_SoundViewCpu)->Unit(benchmark::kMicrosecond);

} // namespace
