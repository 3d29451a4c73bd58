// The editor view's test fixture, shared by the window test files: a small plug-in whose editor is
// a test control set, opened in a host window of our own under the private Xvfb of the test program.
#pragma once

#include <gtest/gtest.h>

#include "platform/iplug/IPlugVST3.h"
#include "platform/iplug/Vst3TestKit.h"
#include "platform/window/IGraphicsLinux.h"
#include "platform/window/PlatformTools.h"
#include "platform/window/WindowHostKit.h"

#include <X11/Xlib.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace editortest
{
using namespace iplug;
using namespace iplug::igraphics;
using wintest::DndPeer;
using wintest::DndSource;
using wintest::HostWindow;
using wintest::PlugFrame;
using wintest::RunLoop;
using wintest::XvfbServer;

constexpr int kW = 400;
constexpr int kH = 300;
const IColor kRed(255, 255, 0, 0);
const IColor kBlue(255, 0, 0, 255);
const IColor kGrey(255, 96, 96, 96);

// A coloured pad that notes what reached it; lit (yellow) while its value is above one half.
struct Probe : IControl
{
  IColor color;
  std::vector<std::string> log;
  std::vector<std::string> dropped;
  float dragX = 0.f;
  float dragY = 0.f;
  bool dragOut = false;
  bool lockCursor = false;
  bool takesKeys = true; // false: notes keys but leaves them to the host
  bool takesDrops = true; // false: a control that takes no files, as a pad tile

  Probe(const IRECT& r, const IColor& c, int param = kNoParameter) : IControl(r, param), color(c) {}
  void Draw(IGraphics& g) override { g.FillRect(GetValue() > 0.5 ? IColor(255, 255, 255, 0) : color, mRECT); }
  void OnMouseDown(float, float, const IMouseMod& mod) override
  {
    log.push_back(mod.R ? "rdown" : "down");
    if (lockCursor) GetUI()->HideMouseCursor(true, true);
  }
  void OnMouseUp(float, float, const IMouseMod&) override
  {
    log.push_back("up");
    if (lockCursor) GetUI()->HideMouseCursor(false, false);
  }
  void OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) override
  {
    if (log.empty() || log.back() != "drag") log.push_back("drag");
    dragX += dX;
    dragY += dY;
    if (dragOut)
    {
      dragOut = false;
      GetUI()->InitiateExternalFileDragDrop("/tmp/out file.wav", mRECT);
    }
    if (GetParamIdx() >= 0)
    {
      SetValue(std::clamp(GetValue() - dY / 100.0, 0.0, 1.0));
      SetDirty(true);
    }
  }
  void OnMouseDblClick(float, float, const IMouseMod&) override { log.push_back("dbl"); }
  // A turn of the wheel steps a linked control by a tenth per notch, up for a positive turn.
  void OnMouseWheel(float, float, const IMouseMod&, float d) override
  {
    log.push_back(d > 0 ? "wheel:up" : d < 0 ? "wheel:down" : "wheel:0");
    if (GetParamIdx() >= 0)
    {
      SetValue(std::clamp(GetValue() + d / 10.0, 0.0, 1.0));
      SetDirty(true);
    }
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override
  {
    log.push_back(std::string("key:") + key.utf8 + (key.isRepeat ? "+" : ""));
    return takesKeys;
  }
  bool OnKeyUp(float, float, const IKeyPress& key) override
  {
    log.push_back(std::string("keyup:") + key.utf8);
    return takesKeys;
  }
  bool TakesDrops() const override { return takesDrops; }
  void OnDropMultiple(const std::vector<const char*>& paths) override
  {
    for (const char* p : paths) dropped.push_back(p);
  }
  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

inline Config testConfig()
{
  Config c;
  c.channelIOStr = "0-2";
  c.plugDoesMidiIn = true;
  c.plugType = kInstrument;
  c.plugHasUI = true;
  c.plugWidth = kW;
  c.plugHeight = kH;
  c.plugMaxWidth = 1000;
  c.plugMaxHeight = 1000;
  return c;
}

class TestPlug : public IPlugVST3
{
public:
  explicit TestPlug(float scale) : IPlugVST3(InstanceInfo{}, testConfig()), mScale(scale)
  {
    AddParam()->InitDouble("Level", 0.0, 0.0, 1.0, 0.001);
  }
  IGraphics* CreateGraphics() override { return MakeGraphics(*this, kW, kH, 60, mScale); }
  void LayoutUI(IGraphics* g) override
  {
    ++layouts;
    layoutStarted.store(true);
    if (idleRunning.load()) idleBesideLayout = true;
    if (withBackground) background = static_cast<Probe*>(g->AttachControl(new Probe(IRECT(0, 0, kW, kH), kGrey)));
    pad = static_cast<Probe*>(g->AttachControl(new Probe(IRECT(10, 10, 110, 110), kRed)));
    fader = static_cast<Probe*>(g->AttachControl(new Probe(IRECT(200, 10, 260, 200), kBlue, 0)));
  }
  void OnParamChangeUI(int idx, EParamSource) override
  {
    paramsUI.push_back(idx);
    if (std::this_thread::get_id() != uiThread) offThread = true;
  }
  void OnMidiMsgUI(const IMidiMsg& msg) override
  {
    midiUI.push_back(msg.NoteNumber());
    if (std::this_thread::get_id() != uiThread) offThread = true;
  }
  void ProcessMidiMsg(const IMidiMsg& msg) override { audioNotes.push_back(msg.NoteNumber()); }
  void OnIdle() override
  {
    ++idles;
    if (std::this_thread::get_id() != uiThread)
    {
      offThread = true;
      privateIdles.fetch_add(1);
    }
    if (slowIdle)
    {
      // Long idle work (an effect swap, an import step) that an editor must not meet: it lasts
      // until a layout starts beside it, or a second.
      idleRunning.store(true);
      for (int i = 0; i < 1000 && !layoutStarted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      idleRunning.store(false);
    }
  }

  float mScale;
  bool withBackground = false; // a grey pad under the others, over the whole editor
  int layouts = 0;
  int idles = 0;
  Probe* background = nullptr;
  Probe* pad = nullptr;
  Probe* fader = nullptr;
  std::vector<int> paramsUI;
  std::vector<int> midiUI;
  std::vector<int> audioNotes; // written by the audio thread, read after it ends
  std::thread::id uiThread = std::this_thread::get_id();
  bool offThread = false;
  bool slowIdle = false;
  std::atomic<bool> idleRunning{false};
  std::atomic<bool> layoutStarted{false};
  std::atomic<int> privateIdles{0};
  std::atomic<bool> idleBesideLayout{false};
};

inline XvfbServer& server()
{
  static XvfbServer s_server;
  return s_server;
}

inline int openFdCount()
{
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd"))
  {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// One stereo block of nFrames through the processor, as the host's audio thread calls it.
inline v3_result processBlock(v3_audio_processor** processor, int nFrames, vst3test::EventList* events,
                       vst3test::ParamChanges* params = nullptr)
{
  std::vector<float> l(static_cast<size_t>(nFrames)), r(static_cast<size_t>(nFrames));
  float* chans[2] = {l.data(), r.data()};
  v3_audio_bus_buffers out{};
  out.num_channels = 2;
  out.channel_buffers_32 = chans;
  v3_process_data data{};
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = nFrames;
  data.num_output_buses = 1;
  data.outputs = &out;
  data.input_params = params ? params->ptr() : nullptr;
  data.input_events = events ? events->ptr() : nullptr;
  return v3_cpp_obj(processor)->process(processor, &data);
}

// Another instance of the test plug-in with its editor in a host window of its own, on a run loop
// the test shares: a second plug-in of the same host, or a fresh opening to compare a screen with.
struct OtherEditor
{
  HostWindow host;
  PlugFrame frame;
  TestPlug* plug = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_plugin_view** view = nullptr;

  // Opens the editor at scale in a host window at x, y; with socket, the host holds it as a GTK
  // socket does.
  bool open(RunLoop& loop, float scale, int x = 0, int y = 0, bool socket = false, bool background = false)
  {
    if (!host.open(socket ? 1000 : 500, socket ? 800 : 400, x, y)) return false;
    if (socket) host.actAsSocket();
    frame.loop = &loop;
    // The loop serves this host's window after whatever it served before.
    mLoop = &loop;
    mServedBefore = loop.hostEvents;
    loop.hostEvents = [this, before = mServedBefore, &loop] {
      if (before) before();
      host.serveSocket(loop.timerCalls);
    };
    plug = new TestPlug(scale);
    plug->withBackground = background;
    controller = static_cast<v3_edit_controller**>(plug->QueryInterfaceVST3(v3_edit_controller_iid));
    if (!controller) return false;
    view = v3_cpp_obj(controller)->create_view(controller, "editor");
    if (!view) return false;
    v3_cpp_obj(view)->set_frame(view, frame.ptr());
    return v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11) == V3_OK;
  }
  void close()
  {
    if (!view) return;
    v3_cpp_obj(view)->removed(view);
    v3_cpp_obj(view)->set_frame(view, nullptr);
    v3_cpp_obj_unref(view);
    view = nullptr;
  }
  ~OtherEditor()
  {
    close();
    if (mLoop) mLoop->hostEvents = mServedBefore;
    if (controller) v3_cpp_obj_unref(controller);
    if (plug) plug->ReleaseVST3();
  }

private:
  RunLoop* mLoop = nullptr;
  std::function<void()> mServedBefore;
};

// The screen of a fresh opening at scale in a host window that holds the editor as a socket: what
// every other way of reaching that size must show.
inline std::vector<uint32_t> freshScreen(RunLoop& loop, float scale)
{
  OtherEditor fresh;
  EXPECT_TRUE(fresh.open(loop, scale, 0, 0, true));
  const int w = static_cast<int>(std::lround(kW * scale)), h = static_cast<int>(std::lround(kH * scale));
  std::vector<uint32_t> shown;
  int sw = 0, sh = 0;
  // The pad and the fader are drawn: the picture is whole.
  EXPECT_TRUE(loop.pumpUntil(
    [&] {
      shown = fresh.host.screen(sw, sh);
      return sw == w && sh == h && shown[static_cast<size_t>(50 * scale) * static_cast<size_t>(w) + 50] == 0xFF0000 &&
             shown[static_cast<size_t>(150 * scale) * static_cast<size_t>(w) + static_cast<size_t>(230 * scale)] ==
               0x0000FF;
    }))
    << "scale " << scale;
  return shown;
}

// Where two screens differ: "" when they are the same, else the count and the first place.
inline std::string screenDifference(const std::vector<uint32_t>& shown, int w, const std::vector<uint32_t>& expected)
{
  if (shown.size() != expected.size())
    return "sizes differ: " + std::to_string(shown.size()) + " against " + std::to_string(expected.size()) + " pixels";
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != expected[i] && wrong++ == 0) first = i;
  if (wrong == 0) return "";
  return std::to_string(wrong) + " pixels differ, the first at " + std::to_string(first % static_cast<size_t>(w)) + ", " +
         std::to_string(first / static_cast<size_t>(w));
}

struct EditorView : ::testing::Test
{
  HostWindow host;
  RunLoop loop;
  PlugFrame frame;
  wintest::ComponentHandler handler;
  TestPlug* plug = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_plugin_view** view = nullptr;

  void SetUp() override
  {
    ASSERT_TRUE(server().ok()) << "Xvfb could not start";
    ASSERT_TRUE(host.open());
    host.joinLoop(loop);
    frame.loop = &loop;
  }
  void TearDown() override
  {
    EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
    // No typed key reached the host more than once, though the host sends every key back.
    EXPECT_LE(host.keyPresses, host.typedPresses);
    if (view) close();
    if (controller)
    {
      v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
      v3_cpp_obj_unref(controller);
    }
    if (plug)
    {
      EXPECT_EQ(plug->ReleaseVST3(), 0u);
    }
  }
  void makePlug(float scale = 1.f)
  {
    plug = new TestPlug(scale);
    controller = static_cast<v3_edit_controller**>(plug->QueryInterfaceVST3(v3_edit_controller_iid));
    ASSERT_NE(controller, nullptr);
    v3_cpp_obj(controller)->set_component_handler(controller, handler.ptr());
  }
  v3_view_rect size()
  {
    v3_view_rect r{};
    EXPECT_EQ(v3_cpp_obj(view)->get_size(view, &r), V3_OK);
    return r;
  }
  void create()
  {
    view = v3_cpp_obj(controller)->create_view(controller, "editor");
    ASSERT_NE(view, nullptr);
  }
  void open(double settle = 0.1)
  {
    if (!view) create();
    ASSERT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_TRUE);
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
    ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11),
              V3_OK);
    loop.pump(settle);
  }
  void close()
  {
    EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    v3_cpp_obj(view)->set_frame(view, nullptr);
    EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
    view = nullptr;
  }
  void click(int x, int y, int button = 1)
  {
    host.move(x, y);
    host.button(button, true);
    host.button(button, false);
    settle();
  }
  // Until everything the test did so far is handled (XTest input, the host's key echoes).
  void settle() { loop.settle(host.display); }
  // Until the editor's window has this size on the server: the editor's requests come on its own
  // connection, which the test's round trips do not wait for.
  bool waitForChildSize(int w, int h)
  {
    return loop.pumpUntil([&] {
      int cw = 0, ch = 0;
      host.childSize(cw, ch);
      return cw == w && ch == h;
    });
  }
  bool waitForPixel(int x, int y, uint32_t rgb)
  {
    return loop.pumpUntil([&] { return host.pixel(x, y) == rgb; });
  }
  // Another client's white window at x, y of the screen, above all others.
  Window coverScreen(int x, int y, unsigned w, unsigned h)
  {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xFFFFFF;
    const Window cover = XCreateWindow(host.display, DefaultRootWindow(host.display), x, y, w, h, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(host.display, cover);
    XSync(host.display, False);
    return cover;
  }
  // Runs the loop until the editor has drawn and shown `frames` more frames; false when it did not
  // within the limit (only against a hang).
  bool awaitFrames(IGraphicsLinux& ui, int frames = 1)
  {
    const int until = ui.FramesShown() + frames;
    return loop.pumpUntil([&] { return ui.FramesShown() >= until; });
  }
  // Runs the loop for `ticks` calls of the plug-in's timer and returns the frames shown meanwhile.
  int framesOverTicks(IGraphicsLinux& ui, int ticks)
  {
    const int from = ui.FramesShown(), until = loop.timerCalls + ticks;
    loop.pumpUntil([&] { return loop.timerCalls >= until; });
    return ui.FramesShown() - from;
  }
  // Runs the loop until three of the plug-in's timer calls in a row show no frame.
  bool awaitQuiet(IGraphicsLinux& ui)
  {
    return loop.pumpUntil([&] { return framesOverTicks(ui, 3) == 0; });
  }
  // What the window shows now against what it shows after a redraw of everything: "" when they
  // are the same, else where they differ.
  std::string screenAgainstFullRedraw(IGraphicsLinux& ui)
  {
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = host.screen(w, h);
    ui.SetAllControlsDirty();
    if (!awaitFrames(ui)) return "no full redraw came";
    int fw = 0, fh = 0;
    return screenDifference(shown, w, host.screen(fw, fh));
  }
  // Runs the loop until the editor's window shows expected; the limit is only against a hang.
  // Returns what still differs.
  std::string awaitScreen(const std::vector<uint32_t>& expected)
  {
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    loop.pumpUntil(
      [&] {
        shown = host.screen(w, h);
        return shown == expected;
      });
    return screenDifference(shown, w, expected);
  }
};
#ifdef KELPA_GTK_DRAG_SOURCE
// A file manager's drag (a real GTK 3 source, tools/GtkDragSource.c) of the list in listFile, its
// window at x, y of the screen: started (pressed on the source and moved past GTK's threshold)
// and begun; false when it did not begin. The caller lets the button go.
inline bool beginGtkDrag(wintest::ChildProgram& source, HostWindow& host, RunLoop& loop, const std::string& listFile,
                         int x, int y)
{
  setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus for the source to look for
  if (!source.start({KELPA_GTK_DRAG_SOURCE, listFile, std::to_string(x), std::to_string(y)})) return false;
  std::string ready;
  if (!loop.pumpUntil([&] { return !(ready = source.line("ready ")).empty(); })) return false;
  int px = 0, py = 0;
  if (sscanf(ready.c_str(), "ready %d %d", &px, &py) != 2) return false;
  XTestFakeMotionEvent(host.display, -1, px, py, CurrentTime);
  host.button(1, true);
  XTestFakeMotionEvent(host.display, -1, px - 30, py, CurrentTime); // past GTK's drag threshold
  XSync(host.display, False);
  return loop.pumpUntil([&] { return !source.line("begin").empty(); });
}
#endif

// A window's one-item window or atom property, 0 when it has none.
inline unsigned long propertyOf(Display* d, Window w, const char* name)
{
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count == 1)
    value = static_cast<unsigned long>(*reinterpret_cast<long*>(data));
  if (data) XFree(data);
  return value;
}
} // namespace editortest
