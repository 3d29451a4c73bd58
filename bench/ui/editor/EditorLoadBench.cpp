// The open editor's CPU while the plug-in works as a user sees it: a factory kit playing its
// pattern through the built-in sequencer (the edited pad among the pads sounding), each view at
// scale 1 and 2, drawn on Mesa's software OpenGL (llvmpipe, through the tests' display-less EGL
// context). One benchmark iteration is one display frame of 1/60 s: the audio of that time is
// rendered first, then the host's timer work (the plug-in's UI tick, the display tick, the redraw
// of what is dirty, glFinish so that llvmpipe's threads finish the frame).
//
// editor_pct: process CPU time (this thread plus llvmpipe's threads) minus the audio render's
// thread CPU time, over the frames' time at 60 fps: the share of one core the editor takes.
// audio_pct: the audio render alone, measured apart. Note LP_NUM_THREADS and the machine's load
// with the figures: llvmpipe's threads compete with everything else on the machine.
#include "EditorBenchKit.h"
#include "GLTestContext.h"
#include "platform/graphics/GraphicsTestKit.h"

#include "platform/graphics/NanoVGBackend.h"
#include "ui/editor/Binary.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/toolkit/StyleOwner.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace iplug::igraphics;
using namespace editorbench;

constexpr int kFramesPerTick = 800; // 1/60 s at 48 kHz
constexpr double kTick = 1.0 / 60.0;

struct ThemedDelegate : kelpa_test::FakeDelegate, StyleOwner
{
};

struct LoadedEditor
{
    kelpa_test::GLTestContext gl;
    PlayingPlug kit{"kelpa-editor-load-bench"};
    ThemedDelegate host;
    kelpa_test::FakePlatform platform;
    double now = 100.0;
    // The window's framebuffer: the canvas is copied into it at the end of every frame, as into a
    // real window (the display-less context has none of its own).
    std::unique_ptr<kelpa_test::TargetFramebuffer> window;
    std::unique_ptr<IGraphics> g;
    PulseGardenGUI* ed = nullptr;
    std::string error;
    double audioCpu = 0.0;
    int redraws = 0;
    IRECTList dirty; // as the host keeps it: its storage stays from frame to frame

    explicit LoadedEditor(float scale)
    {
        if (!kit.error.empty()) {
            error = kit.error;
            return;
        }
        if (!gl.Ok()) {
            error = "no OpenGL: " + gl.Error();
            return;
        }
        g = std::make_unique<IGraphics>(&host, 792, 602, 60, scale);
        window = std::make_unique<kelpa_test::TargetFramebuffer>(g->WindowWidth(), g->WindowHeight());
        g->SetBackend(NanoVGBackend::Create());
        g->SetPlatform(&platform);
        g->SetClock([this] { return now; });
        host.style.setFromString(
            std::string(reinterpret_cast<const char*>(Binary::style_default_txt.data), Binary::style_default_txt.size),
            true);
        kelpaEditorLayout(*kit.plug, g.get());
        ed = dynamic_cast<PulseGardenGUI*>(g->GetControlWithTag(0));
        if (!ed)
            error = "no editor";
    }
    ~LoadedEditor()
    {
        g.reset();
        window.reset();
    }
    void play(bool on)
    {
        kit.plug->setSequencerPlay(on ? 1 : 0);
    }
    // One display frame: its audio (timed apart), then the host timer's work and the redraw.
    void frame()
    {
        const double a0 = kit.audioCpu;
        kit.renderUntil(kit.rendered + kFramesPerTick);
        audioCpu += kit.audioCpu - a0;
        now += kTick;
        kit.plug->UITick();
        g->OnDisplayTick();
        if (g->IsDirty(dirty)) {
            window->Bind();
            g->Draw(dirty);
            glFinish(); // llvmpipe works until the frame is finished
            ++redraws;
        }
    }
    void settle(int frames)
    {
        for (int i = 0; i < frames; ++i)
            frame();
    }
};

// Frames of one view in a steady state: the editor's share of a core over the frames' time.
void runView(benchmark::State& state, View view, bool playing, bool scale2)
{
    LoadedEditor e(scale2 ? 2.f : 1.f);
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    e.ed->setTab(view);
    e.play(playing);
    e.settle(90); // past the view change's refreshes and the first bars' onsets
    e.audioCpu = 0.0;
    e.redraws = 0;
    const double c0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
    int frames = 0;
    for (auto _ : state) {
        e.frame();
        ++frames;
    }
    const double total = cpuNow(CLOCK_PROCESS_CPUTIME_ID) - c0;
    const double seconds = frames * kTick;
    state.counters["editor_pct"] = (total - e.audioCpu) / seconds * 100.0;
    state.counters["editor_ms_per_frame"] = (total - e.audioCpu) / std::max(frames, 1) * 1000.0;
    state.counters["audio_pct"] = e.audioCpu / seconds * 100.0;
    state.counters["redraw_pct"] = 100.0 * e.redraws / std::max(frames, 1);
}

void BM_SequencePlaying(benchmark::State& s) { runView(s, kSequence, true, s.range(0) == 2); }
void BM_MixPlaying(benchmark::State& s) { runView(s, kMix, true, s.range(0) == 2); }
void BM_SoundPlaying(benchmark::State& s) { runView(s, kSound, true, s.range(0) == 2); }
// Transport stopped, the default LFO (free-running, 2 Hz) moving its dot.
void BM_ModulateStoppedLfo(benchmark::State& s) { runView(s, kModulate, false, s.range(0) == 2); }
// Nothing changes: transport stopped in the sequence view.
void BM_IdleSequence(benchmark::State& s) { runView(s, kSequence, false, s.range(0) == 2); }

constexpr int kSteadyFrames = 240; // 4 s of frames
BENCHMARK(BM_SequencePlaying)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(kSteadyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixPlaying)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(kSteadyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulateStoppedLfo)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(kSteadyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundPlaying)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(kSteadyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSequence)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(kSteadyFrames)->Unit(benchmark::kMillisecond);

// A view switch, transport stopped: the CPU of the frames from the tab change until the editor
// is back to its steady per-frame cost (the switch's refresh ticks and their redraws), minus what
// as many frames cost without a switch. Cycles through the four views.
void BM_ViewSwitch(benchmark::State& state)
{
    LoadedEditor e(state.range(0) == 2 ? 2.f : 1.f);
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    e.settle(60);
    constexpr int kFramesAfter = 6;
    double cpu = 0.0;
    int switches = 0;
    static const View kOrder[] = {kSequence, kModulate, kMix, kSound};
    for (auto _ : state) {
        const View to = kOrder[switches % 4];
        // The same frames without a switch, to subtract the view's steady cost.
        double a0 = e.audioCpu, c0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        e.settle(kFramesAfter);
        const double steady = cpuNow(CLOCK_PROCESS_CPUTIME_ID) - c0 - (e.audioCpu - a0);
        e.ed->setTab(to);
        a0 = e.audioCpu;
        c0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
        e.settle(kFramesAfter);
        const double switched = cpuNow(CLOCK_PROCESS_CPUTIME_ID) - c0 - (e.audioCpu - a0);
        cpu += switched - steady;
        ++switches;
    }
    state.counters["switch_ms"] = cpu / std::max(switches, 1) * 1000.0;
}
BENCHMARK(BM_ViewSwitch)->Arg(1)->Arg(2)->ArgName("scale")->Iterations(16)->Unit(benchmark::kMillisecond);

} // namespace
