// The open editor's CPU as a user pays it in a host: the plug-in's own editor view attached to a
// host window under a private Xvfb, run by the host's run loop (its timer and the X connection's
// descriptor) and drawn through GLX on Mesa's llvmpipe, the path a Linux host takes. A factory kit
// plays its pattern through the built-in sequencer (the edited pad among the pads sounding), its
// audio rendered on an audio thread of its own as the wall clock advances.
//
// Counters, in % of one core over the wall time measured:
//   editor_pct   this process's CPU (the UI thread's timer and event work, llvmpipe's threads,
//                Xlib) minus the audio thread's
//   xserver_pct  the X server's CPU over the same time: putting the editor's images on screen
//   total_pct    the two together, what the open editor costs the user's machine
//   callbacks_pct  the part of editor_pct in the plug-in's run-loop callbacks on the UI thread
//                (the rest: llvmpipe's threads, and the host loop's own waiting for them)
//   audio_pct    the audio thread alone
//   shown_pct    frames shown per timer tick
//   tasks        this process's threads with the window open (llvmpipe's among them)
// lp_threads: 0 leaves llvmpipe its default number of threads, n sets LP_NUM_THREADS to n for
// the window's GL screen. Note the machine's load with the figures: llvmpipe's threads and the X
// server compete with everything else on the machine. EditorLoadBench measures the same cases
// without a window.

#include "EditorBenchKit.h"

#include "foundation/FileIO.h"
#include "platform/window/IGraphicsLinux.h"
#include "platform/window/WindowHostKit.h"
#include "plugin/KelpaPaths.h"
#include "ui/editor/Binary.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/editor/SpectraBlob.h"

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace
{

using namespace iplug::igraphics;
using namespace editorbench;

constexpr double kTick = 1.0 / 60.0;

// CPU seconds of every thread of process pid, from the scheduler's own counts.
double processCpu(pid_t pid)
{
  double total = 0.0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0.0;
  while (dirent* e = readdir(d))
  {
    if (e->d_name[0] == '.') continue;
    if (FILE* f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r"))
    {
      unsigned long long ns = 0;
      if (fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) * 1e-9;
      fclose(f);
    }
  }
  closedir(d);
  return total;
}

int taskCount()
{
  int n = 0;
  if (DIR* d = opendir("/proc/self/task"))
  {
    while (dirent* e = readdir(d))
      n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

struct Sample
{
  double wall = 0.0, process = 0.0, audio = 0.0, server = 0.0, callbacks = 0.0;
  int shown = 0, ticks = 0;
};

// The editor open in a host window, the kit loaded, at a scale and with a number of llvmpipe threads.
struct WindowEditor
{
  wintest::XvfbServer server{2560, 1600}; // room for the largest editor
  wintest::HostWindow host;
  wintest::RunLoop loop;
  wintest::PlugFrame frame;
  PlayingPlug kit{"kelpa-editor-window-bench"};
  std::thread audio;
  std::atomic<bool> audioOn{false};
  clockid_t audioClock{};
  v3_plugin_view** view = nullptr;
  IGraphicsLinux* graphics = nullptr;
  PulseGardenGUI* ed = nullptr;
  std::string error;
  double start = 0.0;
  int ticks = 0;
  double callbackCpu = 0.0; // the UI thread's CPU inside the plug-in's callbacks
  // The first timer callback after `timeNextTick` was set: its wall and thread CPU seconds.
  bool timeNextTick = false;
  double tickWall = 0.0, tickCpu = 0.0;
  // Set: the wall seconds of every timer callback that showed a frame.
  std::vector<double>* frameWalls = nullptr;
  std::string lastMessage; // the last error message the editor had to show

  WindowEditor(int percent, int lpThreads, View view0)
  {
    if (!kit.error.empty())
    {
      error = kit.error;
      return;
    }
    if (!server.ok() || !host.open(2000, 1400))
    {
      error = "no X server";
      return;
    }
    // Read when the window's GL screen is made.
    if (lpThreads > 0)
      setenv("LP_NUM_THREADS", std::to_string(lpThreads).c_str(), 1);
    else
      unsetenv("LP_NUM_THREADS");
    PulseGarden::setEditorLayout(&kelpaEditorLayout);
    kit.plug->setSetting("ui_size_percent", std::to_string(percent));
    kit.plug->currentTab = view0;
    frame.loop = &loop;
    view = vst3test::vt(kit.inst.controller)->create_view(kit.inst.controller, "editor");
    if (!view)
    {
      error = "no view";
      return;
    }
    wintest::vt(view)->set_frame(view, frame.ptr());
    if (wintest::vt(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11) != V3_OK)
    {
      error = "the view did not attach";
      return;
    }
    graphics = dynamic_cast<IGraphicsLinux*>(kit.plug->GetUI());
    ed = graphics ? dynamic_cast<PulseGardenGUI*>(graphics->GetControlWithTag(0)) : nullptr;
    if (!ed)
      error = "no editor";
    start = wintest::nowSeconds();
    // The host's audio thread: blocks as the wall clock asks for them, as a sound card would.
    audioOn = true;
    std::atomic<bool> started{false};
    audio = std::thread([this, &started] {
      pthread_getcpuclockid(pthread_self(), &audioClock);
      started = true;
      while (audioOn)
      {
        kit.renderUntil(static_cast<long long>((wintest::nowSeconds() - start) * kRate));
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>(kBlock / kRate * 1e6)));
      }
    });
    while (!started) std::this_thread::yield();
  }
  ~WindowEditor()
  {
    audioOn = false;
    if (audio.joinable()) audio.join();
    if (view)
    {
      wintest::vt(view)->removed(view);
      wintest::vt(view)->set_frame(view, nullptr);
      v3_cpp_obj_unref(view);
    }
    unsetenv("LP_NUM_THREADS");
  }

  // The host's loop for `seconds` of wall time: the audio keeps up with the clock, watched
  // descriptors and due timers run as a host runs them.
  void run(double seconds)
  {
    const double end = wintest::nowSeconds() + seconds;
    for (double now = wintest::nowSeconds(); now < end; now = wintest::nowSeconds())
    {
      std::vector<pollfd> fds;
      for (const auto& w : loop.watches) fds.push_back({w.fd, POLLIN, 0});
      double wait = end - now;
      for (const auto& t : loop.timers) wait = std::min(wait, t.next - now);
      poll(fds.data(), fds.size(), std::max(0, static_cast<int>(std::ceil(wait * 1000.0))));
      for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
          for (const auto& w : loop.watches)
            if (w.fd == fds[i].fd)
            {
              const double c0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
              {
                vst3test::LoopCallback callback;
                wintest::vt(w.handler)->on_fd_is_set(w.handler, w.fd);
              }
              callbackCpu += cpuNow(CLOCK_THREAD_CPUTIME_ID) - c0;
              break;
            }
      now = wintest::nowSeconds();
      for (auto& t : loop.timers)
        if (t.next <= now)
        {
          t.next = now + t.interval;
          const double t0 = wintest::nowSeconds(), c0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
          const int framesBefore = graphics ? graphics->FramesShown() : 0;
          if (kit.plug->errorText[0])
            lastMessage = kit.plug->errorText;
          {
            vst3test::LoopCallback callback;
            wintest::vt(t.handler)->on_timer(t.handler);
          }
          const double cpu = cpuNow(CLOCK_THREAD_CPUTIME_ID) - c0;
          callbackCpu += cpu;
          if (frameWalls && graphics && graphics->FramesShown() != framesBefore)
            frameWalls->push_back(wintest::nowSeconds() - t0);
          if (timeNextTick)
          {
            tickWall = wintest::nowSeconds() - t0;
            tickCpu = cpu;
            timeNextTick = false;
          }
          ++ticks;
          break; // the list may change inside the callback
        }
    }
  }
  Sample sample()
  {
    Sample s;
    s.wall = wintest::nowSeconds();
    s.process = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
    s.audio = audio.joinable() ? cpuNow(audioClock) : 0.0;
    s.server = processCpu(server.pid());
    s.callbacks = callbackCpu;
    s.shown = graphics ? graphics->FramesShown() : 0;
    s.ticks = ticks;
    return s;
  }
};

void report(benchmark::State& state, const Sample& a, const Sample& b)
{
  const double wall = std::max(b.wall - a.wall, 1e-9);
  const double editor = (b.process - a.process) - (b.audio - a.audio);
  const double server = b.server - a.server;
  state.counters["editor_pct"] = editor / wall * 100.0;
  state.counters["xserver_pct"] = server / wall * 100.0;
  state.counters["total_pct"] = (editor + server) / wall * 100.0;
  state.counters["callbacks_pct"] = (b.callbacks - a.callbacks) / wall * 100.0;
  state.counters["audio_pct"] = (b.audio - a.audio) / wall * 100.0;
  state.counters["shown_pct"] = 100.0 * (b.shown - a.shown) / std::max(b.ticks - a.ticks, 1);
  state.counters["tasks"] = taskCount();
}

// Frames of one view in a steady state, one benchmark iteration per 1/60 s of the host's loop.
void runView(benchmark::State& state, View view, bool playing)
{
  WindowEditor e(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), view);
  if (!e.error.empty())
  {
    state.SkipWithError(e.error.c_str());
    return;
  }
  e.kit.plug->setSequencerPlay(playing ? 1 : 0);
  e.run(1.5); // past the opening's refreshes and the first bars' onsets
  const Sample a = e.sample();
  for (auto _ : state) e.run(kTick);
  report(state, a, e.sample());
}

void BM_SequencePlaying(benchmark::State& s) { runView(s, kSequence, true); }
void BM_MixPlaying(benchmark::State& s) { runView(s, kMix, true); }
void BM_SoundPlaying(benchmark::State& s) { runView(s, kSound, true); }
// Transport stopped, the default LFO (free-running, 2 Hz) moving its dot.
void BM_ModulateStoppedLfo(benchmark::State& s) { runView(s, kModulate, false); }
// Nothing changes: transport stopped in the sequence view, and in the sound view.
void BM_IdleSequence(benchmark::State& s) { runView(s, kSequence, false); }
void BM_IdleSound(benchmark::State& s) { runView(s, kSound, false); }

void cases(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"percent", "lp_threads"});
  for (int threads : {0, 1})
    for (int percent : {100, 200})
      b->Args({percent, threads});
  b->Iterations(240)->Unit(benchmark::kMillisecond); // 4 s of frames
}
BENCHMARK(BM_ModulateStoppedLfo)->Apply(cases);
BENCHMARK(BM_SequencePlaying)->Apply(cases);
BENCHMARK(BM_MixPlaying)->Apply(cases);
BENCHMARK(BM_SoundPlaying)->Apply(cases);
BENCHMARK(BM_IdleSequence)->Apply(cases);
BENCHMARK(BM_IdleSound)->Apply(cases);

// A view switch, transport stopped, cycling through the four views as a click on their tabs
// does. switch_cpu_ms: the CPU (this process minus the audio thread, plus the X server) from the
// tab change until the editor is back to its steady cost (the switch's refresh frames), minus the
// new view's steady cost over that time, measured apart. first_frame_ms: the wall time of the
// first timer callback after the change, how long the host's UI thread waits for the new view
// (first_frame_cpu_ms: that callback's own thread CPU).
void BM_ViewSwitch(benchmark::State& state)
{
  WindowEditor e(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kSound);
  if (!e.error.empty())
  {
    state.SkipWithError(e.error.c_str());
    return;
  }
  auto cost = [](const Sample& a, const Sample& b) {
    return (b.process - a.process) - (b.audio - a.audio) + (b.server - a.server);
  };
  static const View kOrder[] = {kSequence, kModulate, kMix, kSound};
  // Each view's steady cost per second, once its refreshes are over.
  double steady[4] = {};
  for (View v : kOrder)
  {
    e.ed->setTab(v);
    e.run(0.5);
    const Sample a = e.sample();
    e.run(1.0);
    const Sample b = e.sample();
    steady[v] = cost(a, b) / (b.wall - a.wall);
  }
  constexpr double kAfter = 8 * kTick;
  double extra = 0.0, wall = 0.0, cpu = 0.0;
  int switches = 0;
  for (auto _ : state)
  {
    const View to = kOrder[switches % 4];
    e.run(kAfter); // the previous switch settles
    const Sample a = e.sample();
    e.ed->setTab(to);
    e.timeNextTick = true;
    e.run(kAfter);
    const Sample b = e.sample();
    extra += cost(a, b) - steady[to] * (b.wall - a.wall);
    wall += e.tickWall;
    cpu += e.tickCpu;
    ++switches;
  }
  const double n = std::max(switches, 1);
  state.counters["switch_cpu_ms"] = extra / n * 1000.0;
  state.counters["first_frame_ms"] = wall / n * 1000.0;
  state.counters["first_frame_cpu_ms"] = cpu / n * 1000.0;
}
BENCHMARK(BM_ViewSwitch)
  ->ArgNames({"percent", "lp_threads"})
  ->Args({100, 0})
  ->Args({200, 0})
  ->Args({100, 1})
  ->Args({200, 1})
  ->Iterations(16)
  ->Unit(benchmark::kMillisecond);

// A theme's own blob program in the sound view, kit playing (the blob animates every frame): the
// theme chosen, its trial awaited, the pointer put over the canvas, then 150 frames. program 0:
// the built-in glass program with a comment line added (as costly as the built-in one); 1: one
// quick but where the pointer is put (seconds a frame there, which its trial cannot foresee); 2:
// one that takes seconds a frame everywhere (its trial refuses it). Counters: trial_taken (the
// trial passed it), dropped (the built-in program draws at the end), on_record (the settings name
// it), frames, median_ms and max_ms of the frames' timer callbacks, over_200ms among them. The
// message, if any, goes to standard error. Run one case per process (the data folder is laid anew
// for each): a record left by one run keeps the next from trying the program.
void BM_ThemeProgramFrames(benchmark::State& state)
{
  WindowEditor e(static_cast<int>(state.range(0)), 0, kSound);
  if (!e.error.empty())
  {
    state.SkipWithError(e.error.c_str());
    return;
  }
  const IRECT canvas = e.ed->blobView->canvas();
  const float x = canvas.L + 7.25f, y = canvas.MH();
  const std::string glass(reinterpret_cast<const char*>(Binary::blob_glass_frag.data), Binary::blob_glass_frag.size);
  auto slowWhen = [](const std::string& when) {
    return "#version 150 core\nuniform vec2 uMousePos;\nout vec4 outColor;\nvoid main() { float a = gl_FragCoord.x;\n"
           "if (" + when + ") for (int i = 0; i < 4000; ++i) a = sin(a * 1.0001 + 0.5);\n"
           "outColor = vec4(a, 0.0, 0.0, 1.0); }\n";
  };
  char there[64];
  std::snprintf(there, sizeof(there), "abs(uMousePos.x - %.2f) < 0.1", x);
  const std::string program = state.range(1) == 0   ? glass + "// a theme's own copy\n"
                              : state.range(1) == 1 ? slowWhen(there)
                                                    : slowWhen("true");
  const std::string themes = e.kit.plug->getStylesPath();
  std::error_code ec;
  std::filesystem::create_directories(themes, ec);
  std::ofstream(themes + "bench.frag") << program;
  std::ofstream(themes + "bench.txt") << "var_shader: bench.frag\n";
  e.kit.plug->setSequencerPlay(1);
  e.run(1.0);
  e.ed->setStyleFromPath("bench.txt");
  for (double giveUp = wintest::nowSeconds() + 120.0; e.ed->pendingTheme && wintest::nowSeconds() < giveUp;)
    e.run(kTick);
  const bool taken = e.ed->themeTrial.verdict() == ShaderTrial::Verdict::Quick;
  e.graphics->OnMouseOver(x, y, IMouseMod());
  std::vector<double> walls;
  e.frameWalls = &walls;
  for (auto _ : state)
    while (walls.size() < 150) e.run(kTick);
  e.frameWalls = nullptr;
  std::sort(walls.begin(), walls.end());
  std::map<std::string, std::string> stored;
  readStringMapFromFile(KelpaPaths::get().userSettingsPath.c_str(), stored);
  state.counters["trial_taken"] = taken;
  state.counters["dropped"] = taken && e.ed->blobView->render.fragmentShader != program;
  state.counters["on_record"] =
    stored[SpectraBlob::kDroppedSetting].find(SpectraBlob::droppedKey(program)) != std::string::npos;
  state.counters["frames"] = static_cast<double>(walls.size());
  state.counters["median_ms"] = walls.empty() ? 0.0 : walls[walls.size() / 2] * 1000.0;
  state.counters["max_ms"] = walls.empty() ? 0.0 : walls.back() * 1000.0;
  state.counters["over_200ms"] = static_cast<double>(std::count_if(walls.begin(), walls.end(), [](double w) {
    return w > 0.2;
  }));
  if (e.kit.plug->errorText[0])
    e.lastMessage = e.kit.plug->errorText;
  if (!e.lastMessage.empty())
    std::fprintf(stderr, "message: %s\n", e.lastMessage.c_str());
}
BENCHMARK(BM_ThemeProgramFrames)
  ->ArgNames({"percent", "program"})
  ->Args({200, 0})
  ->Args({200, 1})
  ->Args({200, 2})
  ->Iterations(1)
  ->Unit(benchmark::kMillisecond);

} // namespace
