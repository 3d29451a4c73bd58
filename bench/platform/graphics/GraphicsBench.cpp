// Cost of the editor's drawing on the UI thread, on Mesa's software OpenGL (llvmpipe):
//   BM_Redraw/<scale>  a full redraw of an editor-sized scene of 300 knob-like controls (a
//                      rounded box, its border, a value arc, a dot and a value text each), at
//                      total scale 1 and 2, finished with glFinish so the rasterising counts;
//   BM_RedrawOne/<scale> one control changed: only its area is drawn;
//   BM_Idle           a frame with nothing changed (display tick and dirty scan, no drawing);
//                     counter corePercentAt60fps is the share of one core at 60 frames a second;
//   BM_MenuKey/<n>    in an open popup menu of n entries, the key that goes round its ends (Up on
//                     the first entry, Down on the last: the whole menu scrolls) and the frame
//                     that shows it;
//   BM_MenuOpen/<n>   opening that menu and drawing its first frame.

#include <benchmark/benchmark.h>

#include "GLTestContext.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/IPopupMenu.h"
#include "platform/graphics/NanoVGBackend.h"

#include <GL/gl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace iplug::igraphics;

namespace
{
struct Knob : IControl
{
  explicit Knob(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override
  {
    const IRECT r = mRECT.GetPadded(-2.f);
    g.FillRoundRect(IColor(255, 50, 54, 62), r, 4.f);
    g.DrawRoundRect(IColor(255, 90, 96, 110), r.GetPadded(-0.5f), 4.f, nullptr, 1.f);
    const float v = static_cast<float>(GetValue());
    g.DrawArc(IColor(255, 240, 160, 60), r.MW(), r.MH() - 3.f, 11.f, -135.f, -135.f + 270.f * v, nullptr, 2.5f);
    g.FillCircle(COLOR_WHITE, r.MW(), r.MH() - 3.f, 3.f);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", v);
    g.DrawText(IText(9.f, COLOR_WHITE), text, r.GetFromBottom(10.f));
  }
};

struct Scene
{
  kelpa_test::GLTestContext gl;
  std::unique_ptr<IGraphics> g;

  explicit Scene(float scale)
  {
    if (!gl.Ok())
      return;
    g = std::make_unique<IGraphics>(nullptr, 792, 602, 60, 1.f);
    g->SetScreenScale(scale);
    g->SetBackend(NanoVGBackend::Create());
    std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string font = s.str();
    g->LoadFont("Roboto-Regular", font.data(), static_cast<int>(font.size()));
    for (int row = 0; row < 15; ++row)
      for (int col = 0; col < 20; ++col)
      {
        IControl* c = g->AttachControl(new Knob(IRECT::MakeXYWH(col * 39.6f, row * 40.f, 39.6f, 40.f)));
        c->SetValue((row * 20 + col) / 300.0);
      }
    // Warm up: the software renderer compiles its shader variants during the first frames.
    for (int i = 0; i < 3; ++i)
    {
      g->SetAllControlsDirty();
      Frame();
      glFinish();
    }
  }
  void Frame()
  {
    g->OnDisplayTick();
    IRECT dirty;
    if (g->IsDirty(dirty))
      g->Draw(dirty);
  }
};

void BM_Redraw(benchmark::State& state)
{
  Scene scene(static_cast<float>(state.range(0)));
  if (!scene.g)
  {
    state.SkipWithError("no OpenGL 3.2 core context");
    return;
  }
  for (auto _ : state)
  {
    scene.g->SetAllControlsDirty();
    scene.Frame();
    glFinish();
  }
  state.counters["controls"] = scene.g->NControls();
}
BENCHMARK(BM_Redraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RedrawOne(benchmark::State& state)
{
  Scene scene(static_cast<float>(state.range(0)));
  if (!scene.g)
  {
    state.SkipWithError("no OpenGL 3.2 core context");
    return;
  }
  IControl* c = scene.g->GetControl(150);
  for (auto _ : state)
  {
    c->SetValue(1.0 - c->GetValue());
    c->SetDirty(false);
    scene.Frame();
    glFinish();
  }
}
BENCHMARK(BM_RedrawOne)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Idle(benchmark::State& state)
{
  Scene scene(1.f);
  if (!scene.g)
  {
    state.SkipWithError("no OpenGL 3.2 core context");
    return;
  }
  for (auto _ : state)
    scene.Frame();
  // Seconds per frame x 60 frames x 100 %.
  state.counters["corePercentAt60fps"] =
    benchmark::Counter(1.0 / 6000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Idle)->Unit(benchmark::kMicrosecond);

// A scene at scale 1 with a menu of n presets, opened from the first control.
struct MenuScene
{
  Scene scene{1.f};
  IPopupMenu menu;
  IControl* anchor = nullptr;

  // False (and the benchmark skipped) without an OpenGL context.
  bool Make(benchmark::State& state)
  {
    if (!scene.g)
    {
      state.SkipWithError("no OpenGL 3.2 core context");
      return false;
    }
    for (int i = 0; i < state.range(0); ++i)
      menu.AddItem(("Preset " + std::to_string(i)).c_str());
    anchor = scene.g->GetControl(0);
    return true;
  }
  void Open() { scene.g->CreatePopupMenu(*anchor, menu, anchor->GetRECT()); }
};

void BM_MenuKey(benchmark::State& state)
{
  MenuScene m;
  if (!m.Make(state))
    return;
  Scene& scene = m.scene;
  m.Open();
  scene.Frame();
  bool up = true;
  for (auto _ : state)
  {
    IKeyPress key("", up ? kVK_UP : kVK_DOWN);
    scene.g->OnKeyDown(0.f, 0.f, key);
    scene.Frame();
    glFinish();
    up = !up;
  }
}
BENCHMARK(BM_MenuKey)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_MenuOpen(benchmark::State& state)
{
  MenuScene m;
  if (!m.Make(state))
    return;
  Scene& scene = m.scene;
  for (auto _ : state)
  {
    m.Open();
    scene.Frame();
    glFinish();
    IKeyPress escape("", kVK_ESCAPE);
    scene.g->OnKeyDown(0.f, 0.f, escape);
    scene.Frame();
    glFinish();
  }
}
BENCHMARK(BM_MenuOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace
