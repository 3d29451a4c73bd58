#pragma once
// The built Kelpa.so loaded as a host loads it, a private Xvfb, and a fixture that makes one
// plug-in instance with a component handler in a host window and opens its editor view there,
// driven by the fake host run loop. Shared by the window layer's and the editor's module tests.

#include <gtest/gtest.h>

#include "platform/iplug/LoadedModule.h"
#include "platform/window/WindowHostKit.h"

#include "travesty/component.h"
#include "travesty/factory.h"

#include <cstring>
#include <string>

namespace wintest
{

struct EditorModule
{
  vst3test::LoadedModule loaded;
  v3_plugin_factory** factory = nullptr;
  v3_tuid cid = {};
};

inline EditorModule& editorModule()
{
  static EditorModule s_module;
  return s_module;
}

inline XvfbServer& editorServer()
{
  static XvfbServer s_server;
  return s_server;
}

// Register once per test program: ::testing::AddGlobalTestEnvironment(new EditorModuleEnvironment("name")).
struct EditorModuleEnvironment : ::testing::Environment
{
  std::string prefix;
  explicit EditorModuleEnvironment(std::string homePrefix) : prefix(std::move(homePrefix)) {}

  void SetUp() override
  {
    EditorModule& m = editorModule();
    m.loaded.open(KELPA_MODULE_PATH, prefix);
    ASSERT_NE(m.loaded.getFactory, nullptr);
    m.factory = static_cast<v3_plugin_factory**>(m.loaded.getFactory());
    ASSERT_NE(m.factory, nullptr);
    v3_class_info ci;
    ASSERT_EQ(v3_cpp_obj(m.factory)->get_class_info(m.factory, 0, &ci), V3_OK);
    memcpy(m.cid, ci.class_id, sizeof(m.cid));
  }
  void TearDown() override
  {
    EditorModule& m = editorModule();
    if (m.factory) v3_cpp_obj_unref(m.factory);
    m.factory = nullptr;
    m.loaded.close();
  }
};

struct PluginInHost : ::testing::Test
{
  HostWindow host;
  RunLoop loop;
  PlugFrame frame;
  ComponentHandler handler;
  v3_component** component = nullptr;
  v3_edit_controller** controller = nullptr;

  void SetUp() override
  {
    ASSERT_TRUE(editorServer().ok());
    ASSERT_TRUE(host.open());
    host.joinLoop(loop);
    frame.loop = &loop;
    EditorModule& m = editorModule();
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
    // Every test: the plug-in called the host back only from the host's run loop, and no typed
    // key reached the host more than once, though the host sends every key back.
    EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
    EXPECT_LE(host.keyPresses, host.typedPresses);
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
  // Creates the editor view at its stored size, attaches it to the host window and runs the
  // host loop for settle seconds.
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

} // namespace wintest
