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
