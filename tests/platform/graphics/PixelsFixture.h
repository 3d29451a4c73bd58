#pragma once

// The pixel tests' fixture: a graphics context on the NanoVG back-end in a GL context without a
// display, controls that draw with a function, and a frame read back from the canvas.

#include "GLTestContext.h"
#include "platform/graphics/GraphicsTestKit.h"
#include "platform/graphics/NanoVGBackend.h"

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <gtest/gtest.h>

namespace kelpa_test
{

inline constexpr const char* kRobotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A control that draws with a function.
struct DrawControl : IControl
{
  std::function<void(IGraphics&, const IRECT&)> draw;
  DrawControl(const IRECT& r, std::function<void(IGraphics&, const IRECT&)> f) : IControl(r), draw(std::move(f)) {}
  void Draw(IGraphics& g) override { draw(g, mRECT); }
};

struct Pixels : ::testing::Test
{
  GLTestContext gl;
  std::unique_ptr<IGraphics> g;
  NanoVGBackend* backend = nullptr;

  void SetUp() override
  {
    ASSERT_TRUE(gl.Ok()) << gl.Error();
  }
  void TearDown() override { g.reset(); }

  void Make(int w, int h, float drawScale, float screenScale, bool typedPrograms = true, int typedTypes = -1)
  {
    g = std::make_unique<IGraphics>(nullptr, w, h, 60, drawScale);
    g->SetScreenScale(screenScale);
    auto b = NanoVGBackend::Create(typedPrograms, typedTypes);
    ASSERT_TRUE(b);
    backend = b.get();
    g->SetBackend(std::move(b));
    const std::string font = ReadFile(kRobotoPath);
    ASSERT_FALSE(font.empty()) << kRobotoPath;
    ASSERT_TRUE(g->LoadFont("Roboto-Regular", font.data(), int(font.size())));
  }
  DrawControl* Add(const IRECT& r, std::function<void(IGraphics&, const IRECT&)> f)
  {
    return static_cast<DrawControl*>(g->AttachControl(new DrawControl(r, std::move(f))));
  }
  Picture Frame()
  {
    IRECT dirty;
    if (g->IsDirty(dirty))
      g->Draw(dirty);
    Picture p;
    backend->ReadCanvas(p.rgba, p.width, p.height);
    return p;
  }
};

} // namespace kelpa_test
