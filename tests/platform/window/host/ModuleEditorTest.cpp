// The built Kelpa.so, loaded with dlopen like a host loads it, shows its editor in a host window
// under a private Xvfb, through the VST 3 interfaces only, and opens and closes it many times.

#include <gtest/gtest.h>

#include "platform/window/host/ModuleEditorKit.h"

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
