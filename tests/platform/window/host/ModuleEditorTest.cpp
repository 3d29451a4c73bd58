// The built Kelpa.so, loaded with dlopen like a host loads it, shows its editor in a host window
// under a private Xvfb, through the VST 3 interfaces only, and opens and closes it many times.

#include <gtest/gtest.h>

#include "platform/window/host/ModuleEditorKit.h"

#include <cstring>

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
  loop.pump(0.1);
  ASSERT_FALSE(frame.resizes.empty());
  EXPECT_EQ(frame.resizes.back().right, 1188);
  EXPECT_EQ(frame.resizes.back().bottom, 903);
  host.childSize(w, h);
  EXPECT_EQ(w, 1188);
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

TEST_F(ModuleEditor, OpensAndClosesAHundredTimes)
{
  for (int i = 0; i < 100; ++i)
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
