// An open editor with 300 controls and nothing changing, in a host of our own under Xvfb: the
// cost of one display tick (events, queues, display-tick function, dirty scan, no drawing), and
// the share of a core the editor takes over a second of the host's run loop.

#include "platform/iplug/IPlugVST3.h"
#include "platform/window/IGraphicsLinux.h"
#include "platform/window/WindowHostKit.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace iplug;
using namespace iplug::igraphics;

namespace
{
struct Cell : IControl
{
  IColor color;
  Cell(const IRECT& r, const IColor& c) : IControl(r), color(c) {}
  void Draw(IGraphics& g) override { g.FillRoundRect(color, mRECT, 2.f); }
};

Config benchConfig()
{
  Config c;
  c.channelIOStr = "0-2";
  c.plugHasUI = true;
  c.plugWidth = 792;
  c.plugHeight = 602;
  c.plugMaxWidth = 2000;
  c.plugMaxHeight = 2000;
  return c;
}

class BenchPlug : public IPlugVST3
{
public:
  BenchPlug() : IPlugVST3(InstanceInfo{}, benchConfig()) {}
  IGraphics* CreateGraphics() override { return MakeGraphics(*this, 792, 602, 60, 1.f); }
  void LayoutUI(IGraphics* g) override
  {
    for (int i = 0; i < 300; ++i)
    {
      const float x = static_cast<float>((i % 20) * 39 + 4);
      const float y = static_cast<float>((i / 20) * 39 + 4);
      g->AttachControl(new Cell(IRECT(x, y, x + 35, y + 35), IColor(255, 40 + i % 200, 90, 160)));
    }
  }
};

double cpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct OpenEditor
{
  wintest::XvfbServer server;
  wintest::HostWindow host;
  wintest::RunLoop loop;
  wintest::PlugFrame frame;
  BenchPlug* plug = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_plugin_view** view = nullptr;

  bool open()
  {
    if (!server.ok() || !host.open()) return false;
    frame.loop = &loop;
    plug = new BenchPlug();
    controller = static_cast<v3_edit_controller**>(plug->QueryInterfaceVST3(v3_edit_controller_iid));
    view = v3_cpp_obj(controller)->create_view(controller, "editor");
    if (!view) return false;
    v3_cpp_obj(view)->set_frame(view, frame.ptr());
    if (v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK)
      return false;
    loop.pump(0.3); // first frames drawn; from here on nothing changes
    return true;
  }
  ~OpenEditor()
  {
    if (view)
    {
      v3_cpp_obj(view)->removed(view);
      v3_cpp_obj(view)->set_frame(view, nullptr);
      v3_cpp_obj_unref(view);
    }
    if (controller) v3_cpp_obj_unref(controller);
    if (plug) plug->ReleaseVST3();
  }
};

void BM_IdleDisplayTick(benchmark::State& state)
{
  OpenEditor editor;
  if (!editor.open())
  {
    state.SkipWithError("no editor");
    return;
  }
  v3_timer_handler** tick = editor.loop.timers.front().handler;
  // At 60 ticks a second, the share of a core is 0.006 % per microsecond of a tick.
  for (auto _ : state) v3_cpp_obj(tick)->on_timer(tick);
}
BENCHMARK(BM_IdleDisplayTick)->Unit(benchmark::kMicrosecond);

void BM_IdleEditorOneSecond(benchmark::State& state)
{
  OpenEditor editor;
  if (!editor.open())
  {
    state.SkipWithError("no editor");
    return;
  }
  double share = 0.0;
  for (auto _ : state)
  {
    const double c0 = cpuSeconds();
    const double w0 = wintest::nowSeconds();
    const int ticks = editor.loop.timerCalls;
    const int wakes = editor.loop.fdCalls;
    const double callbacks = editor.loop.callbackCpu;
    editor.loop.pump(1.0);
    state.counters["ticks"] = editor.loop.timerCalls - ticks;
    state.counters["fd_wakes"] = editor.loop.fdCalls - wakes;
    const double wall = wintest::nowSeconds() - w0;
    share = (cpuSeconds() - c0) / wall;
    state.counters["editor_callbacks_pct"] = (editor.loop.callbackCpu - callbacks) / wall * 100.0;
  }
  // The whole process: the editor's callbacks, the test host's own loop and Mesa's threads.
  state.counters["process_pct"] = share * 100.0;
}
BENCHMARK(BM_IdleEditorOneSecond)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
