// The built Kelpa.so, loaded with dlopen like a host loads it, shows its editor in a host window
// under a private Xvfb, through the VST 3 interfaces only, and opens and closes it many times.

#include <gtest/gtest.h>

#include "platform/iplug/LoadedModule.h"
#include "platform/window/WindowHostKit.h"

#include "travesty/component.h"
#include "travesty/factory.h"

#include <cstring>

using namespace wintest;

namespace
{
struct Module
{
  vst3test::LoadedModule loaded;
  v3_plugin_factory** factory = nullptr;
  v3_tuid cid = {};
};

Module& module()
{
  static Module s_module;
  return s_module;
}

XvfbServer& server()
{
  static XvfbServer s_server;
  return s_server;
}

struct ModuleEnvironment : ::testing::Environment
{
  void SetUp() override
  {
    Module& m = module();
    m.loaded.open(KELPA_MODULE_PATH, "kelpa-editor-host");
    ASSERT_NE(m.loaded.getFactory, nullptr);
    m.factory = static_cast<v3_plugin_factory**>(m.loaded.getFactory());
    ASSERT_NE(m.factory, nullptr);
    v3_class_info ci;
    ASSERT_EQ(v3_cpp_obj(m.factory)->get_class_info(m.factory, 0, &ci), V3_OK);
    memcpy(m.cid, ci.class_id, sizeof(m.cid));
  }
  void TearDown() override
  {
    Module& m = module();
    if (m.factory) v3_cpp_obj_unref(m.factory);
    m.factory = nullptr;
    m.loaded.close();
  }
};

[[maybe_unused]] ::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

struct ModuleEditor : ::testing::Test
{
  HostWindow host;
  RunLoop loop;
  PlugFrame frame;
  ComponentHandler handler;
  v3_component** component = nullptr;
  v3_edit_controller** controller = nullptr;

  void SetUp() override
  {
    ASSERT_TRUE(server().ok());
    ASSERT_TRUE(host.open());
    frame.loop = &loop;
    Module& m = module();
    ASSERT_NE(m.factory, nullptr);
    ASSERT_EQ(v3_cpp_obj(m.factory)->create_instance(m.factory, m.cid, v3_component_iid,
                                                     reinterpret_cast<void**>(&component)),
              V3_OK);
    ASSERT_EQ(v3_cpp_obj_initialize(component, nullptr), V3_OK);
    ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller), V3_OK);
    v3_cpp_obj(controller)->set_component_handler(controller, handler.ptr());
  }
  void TearDown() override
  {
    if (controller)
    {
      v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
      v3_cpp_obj_unref(controller);
    }
    if (component)
    {
      EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
      EXPECT_EQ(v3_cpp_obj_unref(component), 0u);
    }
  }
  v3_plugin_view** openView(double settle)
  {
    v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
    EXPECT_NE(view, nullptr);
    if (!view) return nullptr;
    v3_view_rect r{};
    EXPECT_EQ(v3_cpp_obj(view)->get_size(view, &r), V3_OK);
    EXPECT_EQ(r.right - r.left, 792);
    EXPECT_EQ(r.bottom - r.top, 602);
    EXPECT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
    EXPECT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(host.window), V3_VIEW_PLATFORM_TYPE_X11),
              V3_OK);
    loop.pump(settle);
    return view;
  }
  void closeView(v3_plugin_view** view)
  {
    EXPECT_EQ(v3_cpp_obj(view)->removed(view), V3_OK);
    v3_cpp_obj(view)->set_frame(view, nullptr);
    EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
  }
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
