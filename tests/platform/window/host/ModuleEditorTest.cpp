// The built Kelpa.so, loaded with dlopen like a host loads it, shows its editor in a host window
// under a private Xvfb, through the VST 3 interfaces only, and opens and closes it many times.

#include <gtest/gtest.h>

#include "platform/window/host/ModuleEditorKit.h"

#include "platform/iplug/Vst3TestKit.h"

#include <X11/Xatom.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace wintest;

namespace
{
[[maybe_unused]] ::testing::Environment* const s_env =
    ::testing::AddGlobalTestEnvironment(new EditorModuleEnvironment("kelpa-editor-host"));

struct ModuleEditor : PluginInHost
{
};
} // namespace

TEST_F(ModuleEditor, EditorOpensInTheHostWindowAndFollowsTheHostScale)
{
  EXPECT_EQ(v3_cpp_obj(controller)->create_view(controller, "other"), nullptr);
  v3_plugin_view** view = openView(0.3);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(host.childCount(), 1);
  int w = 0;
  int h = 0;
  host.childSize(w, h);
  EXPECT_EQ(w, 792);
  EXPECT_EQ(h, 602);
  // The window holds a picture (the editor's own layout comes with the editor library).
  EXPECT_NE(host.pixel(10, 10), 0xFFFFFFFFu);

  v3_plugin_view_content_scale** scale = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
  EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.5f), V3_OK);
  v3_cpp_obj_unref(scale);
  loop.settle(host.display);
  ASSERT_FALSE(frame.resizes.empty());
  EXPECT_EQ(frame.resizes.back().right, 1188);
  EXPECT_EQ(frame.resizes.back().bottom, 903);
  // The editor resizes its window on its own connection.
  EXPECT_TRUE(loop.pumpUntil([&] {
    host.childSize(w, h);
    return w == 1188;
  }));
  host.move(100, 100);
  host.button(1, true);
  host.button(1, false);
  loop.pump(0.05);
  closeView(view);
  XSync(host.display, False);
  EXPECT_EQ(host.childCount(), 0);
  EXPECT_TRUE(loop.watches.empty());
  EXPECT_TRUE(loop.timers.empty());
}

TEST_F(ModuleEditor, OpensAndClosesRepeatedly)
{
  for (int i = 0; i < wintest::kRepeatedOpenings; ++i)
  {
    v3_plugin_view** view = openView(0.0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(loop.timers.size(), 1u);
    closeView(view);
    ASSERT_TRUE(loop.watches.empty());
    ASSERT_TRUE(loop.timers.empty());
  }
  XSync(host.display, False);
  EXPECT_EQ(host.childCount(), 0);
  EXPECT_EQ(frame.refs.load(), 0);
}

TEST_F(ModuleEditor, TheDiceAnnounceTheirKitFromTheRunLoopOnly)
{
  // The dice draw from the sound library: the factory sounds the build made.
  const std::filesystem::path sounds = std::filesystem::path(KELPA_FACTORY_DIR) / "Quillmark/Kelpa Sounds/Factory";
  if (!std::filesystem::is_directory(sounds)) GTEST_SKIP() << "no factory sounds in " << KELPA_FACTORY_DIR;
  const std::filesystem::path library = editorModule().loaded.home + "/data/Quillmark/Kelpa Sounds";
  std::filesystem::create_directories(library / "Factory");
  std::filesystem::copy(sounds, library / "Factory", std::filesystem::copy_options::recursive);
  // No run loop on the host context here: the first one offered is the editor frame's.
  v3_plugin_view** view = openView(0.3);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(handler.restarts, 0);
  // The dice button at the top right: a left click draws a whole random kit.
  host.move(772, 20);
  loop.settle(host.display);
  host.button(1, true);
  loop.settle(host.display);
  host.button(1, false);
  ASSERT_TRUE(loop.pumpUntil([&] { return handler.restarts > 0; }));
  // The host reads the values back itself; nothing it calls answers with a call of the handler.
  const int restarts = handler.restarts;
  const int n = v3_cpp_obj(controller)->get_parameter_count(controller);
  for (int i = 0; i < n; ++i)
  {
    v3_param_info info;
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
    v3_cpp_obj(controller)->get_parameter_normalised(controller, info.param_id);
  }
  loop.pump(0.1);
  EXPECT_EQ(handler.restarts, restarts);
  closeView(view);
  std::error_code ec;
  std::filesystem::remove_all(library, ec);
}

// A stored editor size whose window does not fit the screen's work area opens at the largest
// offered size that fits, else the smallest one below it; a size that fits opens as stored. The
// host is not known before the first window: a title bar and a tool bar of 64 lines are allowed.
TEST_F(ModuleEditor, AStoredSizeThatDoesNotFitTheScreenOpensAtTheLargestThatDoes)
{
  Display* d = host.display;
  const Atom workArea = XInternAtom(d, "_NET_WORKAREA", False);
  const std::string settings = editorModule().loaded.home + "/data/Quillmark/Kelpa Data/userSettings.dat";
  const struct
  {
    std::vector<long> area; // none: the whole screen, 1280 x 1024
    const char* stored;
    int width, height;
  } rows[] = {
    {{}, "200", 1188, 903},           {{}, "175", 1188, 903},           {{}, "150", 1188, 903},
    {{}, "125", 990, 753},            {{}, "100", 792, 602},            {{0, 0, 1280, 850}, "200", 990, 753},
    {{0, 0, 1280, 850}, "125", 990, 753}, {{0, 0, 700, 500}, "200", 792, 602}, {{0, 0, 700, 500}, "100", 792, 602},
    {{0, 0, 700, 500}, "80", 634, 482},
  };
  for (const auto& r : rows)
  {
    if (r.area.empty())
      XDeleteProperty(d, DefaultRootWindow(d), workArea);
    else
      XChangeProperty(d, DefaultRootWindow(d), workArea, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(r.area.data()), static_cast<int>(r.area.size()));
    XSync(d, False);
    std::ofstream(settings) << "ui_size_percent\n" << r.stored << "\n";
    // A new instance reads the settings.
    v3_component** fresh = nullptr;
    EditorModule& m = editorModule();
    ASSERT_EQ(v3_cpp_obj(m.factory)->create_instance(m.factory, m.cid, v3_component_iid, reinterpret_cast<void**>(&fresh)),
              V3_OK);
    ASSERT_EQ(v3_cpp_obj_initialize(fresh, nullptr), V3_OK);
    v3_edit_controller** edit = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(fresh, v3_edit_controller_iid, &edit), V3_OK);
    v3_plugin_view** view = v3_cpp_obj(edit)->create_view(edit, "editor");
    ASSERT_NE(view, nullptr);
    v3_view_rect size{};
    EXPECT_EQ(v3_cpp_obj(view)->get_size(view, &size), V3_OK);
    EXPECT_EQ(size.right - size.left, r.width) << r.stored << " % on " << (r.area.empty() ? 1280 : r.area[2]);
    EXPECT_EQ(size.bottom - size.top, r.height) << r.stored << " % on " << (r.area.empty() ? 1024 : r.area[3]);
    v3_cpp_obj_unref(view);
    v3_cpp_obj_unref(edit);
    EXPECT_EQ(v3_cpp_obj_terminate(fresh), V3_OK);
    EXPECT_EQ(v3_cpp_obj_unref(fresh), 0u);
  }
  XDeleteProperty(d, DefaultRootWindow(d), workArea);
  XSync(d, False);
  std::ofstream(settings) << "ui_size_percent\n100\n";
}

namespace
{
// The editor's window on the screen once it stays the same at w x h over two spans of a few
// frames each: empty when it did not within the limit (only against a hang). One span alone once
// took a passing picture for the steady one on a loaded machine (12 pixels off a fresh opening's).
std::vector<uint32_t> steadyScreen(HostWindow& host, RunLoop& loop, int w, int h)
{
  std::vector<uint32_t> last, now;
  int sw = 0, sh = 0, spans = 0;
  loop.pumpUntil(
    [&] {
      const int until = loop.timerCalls + 3;
      loop.pumpUntil([&] { return loop.timerCalls >= until; }, 30.0);
      now = host.screen(sw, sh);
      spans = sw == w && sh == h && now == last ? spans + 1 : 0;
      last = now;
      return spans >= 2;
    },
    120.0);
  return spans >= 2 ? now : std::vector<uint32_t>();
}

// Pixels of two screens that differ, with the first place: "" when none do.
std::string difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w)
{
  if (a.empty() || a.size() != b.size()) return "no steady screen of that size";
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && wrong++ == 0) first = i;
  if (wrong == 0) return "";
  return std::to_string(wrong) + " pixels differ, the first at " + std::to_string(first % static_cast<size_t>(w)) +
         ", " + std::to_string(first / static_cast<size_t>(w));
}
} // namespace

// In a host that holds the editor as a GTK socket does (Ardour: it gives the window the size the
// editor asks for only when it lays out again, frames later), on a 2560 x 1440 screen, the editor
// changed from one size to another shows exactly what a fresh opening at that size shows: down
// from 125 % and from 200 % (once drawn too low by the size difference, or all black), and up.
TEST_F(ModuleEditor, ASizeChangedInASocketShowsWhatAFreshOpeningShows)
{
  XvfbServer wide(2560, 1440);
  ASSERT_TRUE(wide.ok());
  {
    HostWindow socket;
    ASSERT_TRUE(socket.open(2000, 1300));
    socket.actAsSocket();
    socket.joinLoop(loop);
    // Opens the editor at a host scale, as a host does: the scale before the window.
    const auto openAt = [&](float scale) {
      v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
      EXPECT_NE(view, nullptr);
      v3_plugin_view_content_scale** face = nullptr;
      EXPECT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &face), V3_OK);
      EXPECT_EQ(v3_cpp_obj(face)->set_content_scale_factor(face, scale), V3_OK);
      v3_cpp_obj_unref(face);
      EXPECT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
      EXPECT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(socket.window), V3_VIEW_PLATFORM_TYPE_X11),
                V3_OK);
      return view;
    };
    const auto sizeOf = [](float scale, int& w, int& h) {
      w = static_cast<int>(std::lround(792 * scale));
      h = static_cast<int>(std::lround(602 * scale));
    };
    const float scales[] = {1.f, 1.25f, 2.f};
    std::vector<std::vector<uint32_t>> fresh;
    for (float s : scales)
    {
      v3_plugin_view** view = openAt(s);
      int w = 0, h = 0;
      sizeOf(s, w, h);
      fresh.push_back(steadyScreen(socket, loop, w, h));
      EXPECT_FALSE(fresh.back().empty()) << "fresh at " << s;
      closeView(view);
    }
    const struct
    {
      size_t from, to;
    } changes[] = {{1, 0}, {2, 0}, {0, 2}};
    for (const auto& c : changes)
    {
      SCOPED_TRACE(testing::Message() << scales[c.from] << " to " << scales[c.to]);
      v3_plugin_view** view = openAt(scales[c.from]);
      int w = 0, h = 0;
      sizeOf(scales[c.from], w, h);
      EXPECT_EQ(difference(steadyScreen(socket, loop, w, h), fresh[c.from], w), "");
      v3_plugin_view_content_scale** face = nullptr;
      ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &face), V3_OK);
      EXPECT_EQ(v3_cpp_obj(face)->set_content_scale_factor(face, scales[c.to]), V3_OK);
      v3_cpp_obj_unref(face);
      sizeOf(scales[c.to], w, h);
      EXPECT_EQ(difference(steadyScreen(socket, loop, w, h), fresh[c.to], w), "");
      closeView(view);
    }
    host.joinLoop(loop);
  }
  setenv("DISPLAY", editorServer().display().c_str(), 1);
}

// The editor shows what a fresh opening shows after the host loads a state with another kit (as
// Ardour's preset menu does: the component's state, then the controller's), where the blob view
// once kept a part of the sound before, and after the whole window is exposed.
TEST_F(ModuleEditor, AKitTheHostLoadsAndAFullRedrawShowWhatAFreshOpeningShows)
{
  const std::filesystem::path sounds = std::filesystem::path(KELPA_FACTORY_DIR) / "Quillmark/Kelpa Sounds/Factory";
  if (!std::filesystem::is_directory(sounds)) GTEST_SKIP() << "no factory sounds in " << KELPA_FACTORY_DIR;
  const std::filesystem::path library = editorModule().loaded.home + "/data/Quillmark/Kelpa Sounds";
  std::filesystem::create_directories(library / "Factory");
  std::filesystem::copy(sounds, library / "Factory",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  v3_plugin_view** view = openView(0.0);
  ASSERT_NE(view, nullptr);
  // The editor's screen, but for the dice button (760, 8 to 784, 32): it shows the face of its
  // last roll, which a fresh opening cannot know.
  const auto screen = [&] {
    std::vector<uint32_t> shown = steadyScreen(host, loop, 792, 602);
    for (size_t y = 8; y < 32 && !shown.empty(); ++y)
      std::fill_n(shown.begin() + static_cast<long>(y * 792 + 760), 24, 0u);
    return shown;
  };
  // A whole random kit from the dice button at the top right, once the host heard of it. Each roll
  // is clicked 8 pixels from the one before: a click soon after another at the same point is a
  // double click, which rolls nothing, and the roll again below follows a steady screen at once.
  int rolls = 0;
  const auto dice = [&] {
    const int restarts = handler.restarts;
    const int away = rolls++ % 2 == 0 ? 0 : 8;
    host.move(768 + away, 16 + away);
    host.click(1);
    EXPECT_TRUE(loop.pumpUntil([&] { return handler.restarts > restarts; }));
    host.move(900, 700); // off the editor: no control shows the pointer over it
    return screen();
  };
  const std::vector<uint32_t> first = dice();
  vst3test::MemoryStream kit;
  ASSERT_EQ(v3_cpp_obj(component)->get_state(component, kit.ptr()), V3_OK);
  std::vector<uint32_t> second = dice();
  for (int i = 0; i < 5 && second == first; ++i) second = dice(); // the dice may draw the same kit
  ASSERT_NE(second, first);

  kit.pos = 0;
  ASSERT_EQ(v3_cpp_obj(component)->set_state(component, kit.ptr()), V3_OK);
  kit.pos = 0;
  ASSERT_EQ(v3_cpp_obj(controller)->set_component_state(controller, kit.ptr()), V3_OK);
  const std::vector<uint32_t> loaded = screen();
  closeView(view);
  view = openView(0.0);
  ASSERT_NE(view, nullptr);
  const std::vector<uint32_t> fresh = screen();
  EXPECT_EQ(difference(loaded, fresh, 792), "") << "the kit the host loaded";

  XClearArea(host.display, host.child(), 0, 0, 0, 0, True);
  XSync(host.display, False);
  EXPECT_EQ(difference(screen(), fresh, 792), "") << "the whole window exposed";
  closeView(view);
  std::error_code ec;
  std::filesystem::remove_all(library, ec);
}
