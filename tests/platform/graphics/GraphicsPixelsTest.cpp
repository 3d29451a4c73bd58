// Pixels: the NanoVG back-end on Mesa's software OpenGL 3.2 core (EGL, no display), read back
// from the canvas and compared with golden pictures, and the shader pass in the middle of a frame.

#include "GLTestContext.h"
#include "PixelsFixture.h"
#include "platform/graphics/GLProgram.h"
#include "platform/graphics/RenderGL.h"
#include "platform/graphics/ShaderTrial.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace kelpa_test;

namespace
{
const char* kTriangleSVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
<path fill="none" d="M2 2 L14 2 L8 14 Z"/></svg>)";

// A scene that uses every drawing call the controls make.
void BuildScene(Pixels& t)
{
  IGraphics& g = *t.g;
  const ISVG svg = g.LoadSVG("triangle", kTriangleSVG, int(std::strlen(kTriangleSVG)));
  t.Add(g.GetBounds(), [](IGraphics& g, const IRECT& r) { g.FillRect(IColor(255, 40, 44, 52), r); });
  t.Add(IRECT(10, 10, 90, 50), [](IGraphics& g, const IRECT& r) {
    g.FillRoundRect(IColor(255, 200, 80, 40), r, 8.f);
    g.DrawRoundRect(COLOR_WHITE, r.GetPadded(-1.f), 8.f, nullptr, 2.f);
    g.FillRoundRect(COLOR_BLACK, r.GetCentredInside(20, 10), 0.f); // square corners
  });
  t.Add(IRECT(100, 10, 190, 90), [](IGraphics& g, const IRECT& r) {
    g.DrawArc(IColor(255, 90, 200, 120), r.MW(), r.MH(), 30.f, -135.f, 90.f, nullptr, 4.f);
    g.FillCircle(IColor(255, 220, 220, 60), r.MW(), r.MH(), 12.f);
    g.DrawCircle(COLOR_WHITE, r.MW(), r.MH(), 20.f, nullptr, 1.5f);
    g.DrawLine(IColor(255, 60, 160, 255), r.MW(), r.MH(), r.MW(), r.T + 2.f, nullptr, 2.f); // 12 o'clock
  });
  t.Add(IRECT(10, 60, 90, 100), [](IGraphics& g, const IRECT& r) {
    g.PathClear();
    g.PathRect(r);
    g.PathFill(IPattern::CreateLinearGradient(r.L, r.T, r.R, r.T, {COLOR_RED, 0.f}, {COLOR_BLUE, 1.f}));
    g.PathClear();
    g.PathCircle(r.MW(), r.MH(), 15.f);
    g.PathFill(IPattern::CreateRadialGradient(r.MW(), r.MH(), 15.f, {COLOR_WHITE, 0.f}, {IColor(0, 255, 255, 255), 1.f}));
    g.PathClear();
    g.PathMoveTo(r.L, r.B);
    g.PathCubicTo(r.L + 20, r.T, r.R - 20, r.T, r.R, r.B);
    g.PathStroke(COLOR_GREEN, 2.f);
  });
  t.Add(IRECT(10, 105, 190, 140), [svg](IGraphics& g, const IRECT& r) {
    g.PathClipRegion(r.GetFromLeft(150)); // the text is cut at 160
    g.DrawText(IText(18.f, COLOR_WHITE, "Roboto-Regular", EAlign::Near), "Kelpa draws text, clipped", r);
    g.PathClipRegion();
    const IColor fill(255, 255, 140, 0);
    g.DrawSVG(svg, r.GetFromRight(30), nullptr, nullptr, &fill);
  });
}
} // namespace

TEST_F(Pixels, SceneMatchesGoldenAtScale1And2)
{
  for (float scale : {1.f, 2.f})
  {
    Make(200, 150, 1.f, scale);
    BuildScene(*this);
    const Picture p = Frame();
    ASSERT_EQ(p.width, int(200 * scale));
    EXPECT_EQ(CompareWithGolden(p, "scene_x" + std::to_string(int(scale))), "");
    // Square corners where the radius is 0: the corner pixel of the black box is black.
    EXPECT_LT(p.At(int(40 * scale), int(25 * scale), 0), 10);
    g.reset();
  }
}

// Every paint type (solid and gradient fills, concave fills through the stencil, strokes, text,
// pictures and bitmaps) comes out of the programs made per type exactly as out of NanoVG's own;
// so do the types that have no program of their own (a paint type of a newer NanoVG), drawn
// between the others.
TEST_F(Pixels, ProgramsPerPaintTypeDrawExactlyAsNanoVGsOwn)
{
  std::vector<uint8_t> rgba(24 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<uint8_t>(i * 7 % 251);
  struct Case
  {
    bool typed;
    int types; // paint types with a program of their own; -1 all
  };
  // NanoVG's own program first: every other case is compared with it.
  const Case cases[] = {{false, -1}, {true, -1}, {true, 3}, {true, 2}, {true, 1}};
  for (float scale : {1.f, 2.f})
  {
    std::vector<Picture> pictures;
    for (const Case& c : cases)
    {
      Make(200, 150, 1.f, scale, c.typed, c.types);
      ASSERT_EQ(backend->HasTypedPrograms(), c.typed);
      BuildScene(*this);
      const IBitmap bitmap = backend->CreateBitmap(rgba.data(), 24, 16, 1.f);
      Add(IRECT(120, 60, 195, 100), [bitmap](IGraphics& g, const IRECT& r) {
        g.DrawFittedBitmap(bitmap, r.GetFromLeft(30), nullptr);
        g.PathClear(); // a star: concave, filled through the stencil
        for (int k = 0; k < 10; ++k)
        {
          const float a = 0.6283185f * k, radius = k % 2 ? 8.f : 19.f;
          const float x = r.R - 22.f + radius * std::sin(a), y = r.MH() - radius * std::cos(a);
          k ? g.PathLineTo(x, y) : g.PathMoveTo(x, y);
        }
        g.PathClose();
        g.PathFill(IPattern(IColor(200, 120, 255, 90)));
      });
      pictures.push_back(Frame());
      g.reset();
    }
    for (size_t i = 1; i < pictures.size(); ++i)
    {
      ASSERT_EQ(pictures[0].rgba.size(), pictures[i].rgba.size());
      EXPECT_TRUE(pictures[0].rgba == pictures[i].rgba) << "scale " << scale << ", typed types " << cases[i].types;
    }
  }
}

// The editor keeps its back-end when the user resizes it: one back-end draws at the smallest
// size, the largest, and the smallest again, each frame exactly as NanoVG's own program draws it
// on a back-end that went through the same sizes.
TEST_F(Pixels, ProgramsPerPaintTypeFollowTheSizeOfOneBackend)
{
  const float scales[] = {1.f, 2.f, 1.f};
  std::vector<Picture> pictures[2];
  for (bool typed : {true, false})
  {
    Make(200, 150, scales[0], 1.f, typed);
    ASSERT_EQ(backend->HasTypedPrograms(), typed);
    BuildScene(*this);
    for (float scale : scales)
    {
      g->Resize(200, 150, scale);
      pictures[typed ? 0 : 1].push_back(Frame());
      EXPECT_EQ(pictures[typed ? 0 : 1].back().width, int(200 * scale));
    }
    g.reset();
  }
  for (size_t i = 0; i < std::size(scales); ++i)
  {
    ASSERT_EQ(pictures[0][i].rgba.size(), pictures[1][i].rgba.size()) << i;
    EXPECT_TRUE(pictures[0][i].rgba == pictures[1][i].rgba) << "frame " << i << " at " << scales[i];
  }
}

TEST_F(Pixels, RedrawKeepsWhatDidNotChange)
{
  Make(200, 150, 1.f, 1.f);
  IColor colour = COLOR_RED;
  Add(IRECT(0, 0, 100, 150), [](IGraphics& g, const IRECT& r) { g.FillRect(COLOR_BLUE, r); });
  DrawControl* right = Add(IRECT(100, 0, 200, 150), [&colour](IGraphics& g, const IRECT& r) { g.FillRect(colour, r); });
  Frame();
  colour = COLOR_GREEN;
  right->SetDirty(false);
  const Picture p = Frame();
  EXPECT_EQ(p.At(50, 75, 2), 255);  // the left half stays blue, though only the right was drawn
  EXPECT_EQ(p.At(150, 75, 1), 255); // the right half is green now
}

TEST_F(Pixels, ClosedMenuLeavesNoOutlineAndShowsItsArrows)
{
  for (float scale : {1.f, 2.f})
  {
    Make(200, 150, 1.f, scale);
    DrawControl* ground = Add(g->GetBounds(), [](IGraphics& g, const IRECT& r) { g.FillRect(IColor(255, 200, 120, 40), r); });
    const Picture before = Frame();
    auto* sub = new IPopupMenu(); // owned by the menu
    sub->AddItem("Inner");
    IPopupMenu menu;
    menu.AddItem("More", sub);
    for (int i = 0; i < 12; ++i)
      menu.AddItem(("Item " + std::to_string(i)).c_str());
    // 120 wide from x 20; taller than the window, so it fills it and scrolls.
    g->CreatePopupMenu(*ground, menu, IRECT(20, 10, 140, 30));
    ground->SetDirty(false); // a frame that draws more than the menu, as while a pattern plays
    const Picture open = Frame();
    auto lit = [&](float x, float y) { return open.At(int(x * scale), int(y * scale), 0) > 180; };
    EXPECT_TRUE(lit(80, 10)) << "scroll up arrow, scale " << scale;
    EXPECT_TRUE(lit(80, 140)) << "scroll down arrow, scale " << scale;
    EXPECT_TRUE(lit(130, 30)) << "sub-menu arrow, scale " << scale;
    g->OnKeyDown(0.f, 0.f, IKeyPress("", kVK_ESCAPE, false, false));
    const Picture closed = Frame();
    int left = 0;
    for (size_t i = 0; i < closed.rgba.size(); ++i)
      left += closed.rgba[i] != before.rgba[i];
    EXPECT_EQ(left, 0) << "scale " << scale;
    g.reset();
  }
}

TEST_F(Pixels, AreasApartRedrawExactlyTheirPixelsAndNothingElse)
{
  for (float scale : {1.f, 2.f})
  {
    Make(200, 150, 1.f, scale);
    BuildScene(*this);
    IColor veil(60, 255, 255, 255);
    Add(g->GetBounds(), [&veil](IGraphics& g, const IRECT& r) { g.FillRect(veil, r); });
    const Picture before = Frame();
    // The veil over everything changes without asking for a redraw; two controls far apart ask.
    veil = IColor(90, 200, 0, 160);
    g->GetControl(1)->SetDirty(false); // the rounded box at the top left
    g->GetControl(4)->SetDirty(false); // the text and picture at the bottom
    IRECTList areas;
    ASSERT_TRUE(g->IsDirty(areas));
    ASSERT_EQ(areas.Size(), 2);
    g->Draw(areas);
    Picture drawn;
    backend->ReadCanvas(drawn.rgba, drawn.width, drawn.height);
    g->SetAllControlsDirty();
    const Picture whole = Frame();
    // Inside the areas the pixels are those of a whole redraw; outside, those drawn before.
    int inside = 0, differing = 0;
    for (int y = 0; y < drawn.height; ++y)
      for (int x = 0; x < drawn.width; ++x)
      {
        const float px = (x + 0.5f) / scale, py = (y + 0.5f) / scale;
        const bool in = areas.Get(0).Contains(px, py) || areas.Get(1).Contains(px, py);
        inside += in;
        const Picture& expected = in ? whole : before;
        for (int c = 0; c < 4; ++c)
          differing += std::abs(drawn.At(x, y, c) - expected.At(x, y, c)) > 1;
      }
    EXPECT_EQ(inside, int((80 * 40 + 180 * 35) * scale * scale)) << scale;
    EXPECT_EQ(differing, 0) << scale;
    g.reset();
  }
}

// A window that keeps its back buffer gets only the areas drawn since the last present (and all
// of the canvas when it is new or asked for); drawing straight into it leaves the same pixels.
TEST_F(Pixels, PresentCopiesOnlyTheAreasDrawnIntoTheTarget)
{
  using Box = NanoVGBackend::PixelBox;
  for (float scale : {1.f, 2.f})
  {
    Make(200, 150, 1.f, scale);
    BuildScene(*this);
    TargetFramebuffer target(int(200 * scale), int(150 * scale));
    const auto draw = [&] {
      target.Bind();
      IRECTList areas;
      if (g->IsDirty(areas))
        g->Draw(areas);
    };
    const auto canvasRows = [&] { // the canvas with rows from the bottom
      Picture p;
      backend->ReadCanvas(p.rgba, p.width, p.height);
      std::vector<uint8_t> rows(p.rgba.size());
      const size_t row = size_t(p.width) * 4;
      for (int y = 0; y < p.height; ++y)
        std::memcpy(rows.data() + size_t(y) * row, p.rgba.data() + size_t(p.height - 1 - y) * row, row);
      return rows;
    };
    const auto inBox = [](const Box& b, int x, int y) { return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h; };
    // Pixels of the target that are not what `expected` says: the canvas inside box, green outside.
    const auto wrong = [&](const std::vector<uint8_t>& canvas, const Box& box) {
      const std::vector<uint8_t> got = target.Read();
      int n = 0;
      for (int y = 0; y < target.h; ++y)
        for (int x = 0; x < target.w; ++x)
        {
          const size_t i = (size_t(y) * target.w + x) * 4;
          const bool copied = inBox(box, x, y);
          const uint8_t green[4] = {0, 255, 0, 255};
          n += std::memcmp(&got[i], copied ? &canvas[i] : green, 4) != 0;
        }
      return n;
    };
    const Box whole{0, 0, target.w, target.h};

    target.Fill(0.f, 1.f, 0.f);
    draw(); // a new canvas: all of it
    EXPECT_EQ(backend->PresentedBoxes(), std::vector<Box>{whole}) << scale;
    EXPECT_EQ(wrong(canvasRows(), whole), 0) << scale;

    target.Fill(0.f, 1.f, 0.f);
    g->GetControl(1)->SetDirty(false); // the rounded box at 10, 10 .. 90, 50
    draw();
    const Box box{int(10 * scale), int((150 - 50) * scale), int(80 * scale), int(40 * scale)};
    EXPECT_EQ(backend->PresentedBoxes(), std::vector<Box>{box}) << scale;
    EXPECT_EQ(wrong(canvasRows(), box), 0) << scale;

    target.Fill(0.f, 1.f, 0.f);
    backend->PresentWholeNext();
    g->GetControl(1)->SetDirty(false);
    draw();
    EXPECT_EQ(backend->PresentedBoxes(), std::vector<Box>{whole}) << scale;
    EXPECT_EQ(wrong(canvasRows(), whole), 0) << scale;

    // Drawn straight into the target: the same pixels, the same areas reported.
    const std::vector<uint8_t> canvas = canvasRows();
    backend->DrawIntoTarget(true);
    target.Fill(0.f, 1.f, 0.f);
    g->SetAllControlsDirty();
    draw();
    EXPECT_EQ(backend->PresentedBoxes(), std::vector<Box>{whole}) << scale;
    EXPECT_TRUE(target.Read() == canvas) << scale;
    g->GetControl(1)->SetDirty(false);
    draw();
    EXPECT_EQ(backend->PresentedBoxes(), std::vector<Box>{box}) << scale;
    EXPECT_TRUE(target.Read() == canvas) << scale;
    g.reset();
  }
}

TEST_F(Pixels, FontDataIsCopied)
{
  Make(120, 40, 1.f, 1.f);
  // A font from a buffer that is overwritten and freed right after loading still draws.
  std::string font = ReadFile(kRobotoPath);
  auto* buffer = new char[font.size()];
  std::memcpy(buffer, font.data(), font.size());
  ASSERT_TRUE(g->LoadFont("Copied", buffer, int(font.size())));
  std::memset(buffer, 0, font.size());
  delete[] buffer;
  Add(g->GetBounds(), [](IGraphics& g, const IRECT& r) { g.DrawText(IText(24.f, COLOR_WHITE, "Copied"), "Kelpa", r); });
  const Picture p = Frame();
  int lit = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      lit += p.At(x, y, 0) > 128;
  EXPECT_GT(lit, 100);
  EXPECT_FALSE(g->LoadFont("Broken", "not a font", 10));
}

TEST_F(Pixels, SVGThatFailsToLoadDrawsNothing)
{
  Make(100, 100, 1.f, 1.f);
  const ISVG bad = g->LoadSVG("bad", "<svg", 4);
  EXPECT_FALSE(bad.IsValid());
  EXPECT_EQ(bad.W(), 0.f);
  Add(g->GetBounds(), [bad](IGraphics& g, const IRECT& r) {
    const IColor c = COLOR_WHITE;
    g.DrawSVG(bad, r, nullptr, &c, &c);
  });
  const Picture p = Frame();
  EXPECT_EQ(p.At(50, 50, 0), 0);
}

// ---- the shader pass ----

namespace
{
struct PassControl : IControl
{
  RenderGL pass;
  IRECT passRect;
  std::vector<float> vertices;
  std::vector<uint32_t> indices{0, 1, 2};
  bool fillTextures = true; // the two textures of the pass shaders: 1 channel, then 4
  float gain = 1.f;
  // GL work of the frame's own before the pass, and a look at what the pass's start did.
  std::function<void()> beforePass, afterInit;

  PassControl(const IRECT& r, const IRECT& pr) : IControl(r), passRect(pr)
  {
    // x, y, shade, r, g, b, a: the lower-left half of the pass rectangle, red.
    vertices = {-1, -1, 1, 1, 0, 0, 1, 1, -1, 1, 1, 0, 0, 1, -1, 1, 1, 1, 0, 0, 1};
  }
  void Draw(IGraphics& g) override
  {
    g.FillRect(COLOR_BLUE, mRECT.GetFromTop(10.f)); // NanoVG before the pass
    if (pass.rect != passRect)
      pass.setRect(g, passRect);
    if (pass.textures.empty())
    {
      pass.createTexture(4, 4, 1, false);
      pass.createTexture(4, 4, 4, true);
    }
    pass.vertices = vertices.data();
    pass.indices = indices.data();
    pass.numVertices = 3;
    pass.numTriangles = 1;
    if (beforePass)
      beforePass();
    pass.initDraw(g);
    if (afterInit)
      afterInit();
    pass.setUniformColor("uTint", IColor(255, 0, 255, 0), 1.f, false);
    pass.setUniformFloat("uGain", gain);
    pass.setUniformInt("TexMap", 0);
    pass.setUniformInt("TexBG", 1);
    if (fillTextures)
    {
      std::fill(pass.textures[0].data.begin(), pass.textures[0].data.end(), 1.f);
      for (size_t i = 0; i < pass.textures[1].data.size(); i += 4)
      {
        pass.textures[1].data[i + 2] = 0.5f;
        pass.textures[1].data[i + 3] = 1.f;
      }
    }
    pass.finishDraw(g);
    // NanoVG after the pass: reaches past the control, so the clip must cut it.
    g.FillRect(COLOR_GREEN, IRECT(120, 100, 170, 140));
  }
};

std::string Shader(const char* name) { return ReadFile(SourceDir() + "/tests/platform/graphics/shaders/" + name); }
} // namespace

TEST_F(Pixels, ShaderPassBetweenNanoVGDrawingKeepsTransformAndClip)
{
  const float ds = 1.5f;
  Make(200, 150, ds, 1.f);
  Add(g->GetBounds(), [](IGraphics& g, const IRECT& r) { g.FillRect(IColor(255, 128, 128, 128), r); });
  auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(30, 20, 150, 120), IRECT(40, 30, 140, 110))));
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  auto px = [&](const Picture& p, float x, float y) {
    return std::vector<int>{p.At(int(x * ds), int(y * ds), 0), p.At(int(x * ds), int(y * ds), 1), p.At(int(x * ds), int(y * ds), 2)};
  };

  Picture p = Frame();
  ASSERT_TRUE(c->pass.programReady);
  EXPECT_EQ(c->pass.pixelWidth, 150);
  EXPECT_EQ(px(p, 90, 25), (std::vector<int>{0, 0, 255}));     // before the pass
  EXPECT_EQ(px(p, 50, 100), (std::vector<int>{255, 0, 0}));    // the triangle, textures not yet uploaded
  EXPECT_EQ(px(p, 130, 40), (std::vector<int>{51, 0, 0}));     // the pass's clear colour
  EXPECT_EQ(px(p, 140, 115), (std::vector<int>{0, 255, 0}));   // after the pass, scaled like the rest
  EXPECT_EQ(px(p, 160, 130), (std::vector<int>{128, 128, 128})); // and clipped to the control

  g->SetAllControlsDirty();
  p = Frame();
  // One frame later the textures hold what the previous pass uploaded: tint x 1 + (0, 0, 0.5).
  const std::vector<int> lit = px(p, 50, 100);
  EXPECT_EQ(lit[0], 255);
  EXPECT_EQ(lit[1], 255);
  EXPECT_NEAR(lit[2], 128, 1);
}

TEST_F(Pixels, OpaqueShaderPassIsCopiedWithTheSamePixels)
{
  // The copy of an opaque result must show what drawing it as an image shows, at whole and
  // fractional scales, drawn whole and when only part of the control is redrawn.
  for (const auto& [ds, ss] : {std::pair{1.f, 1.f}, {1.5f, 2.f}, {1.25f, 1.f}})
  {
    std::vector<Picture> pictures;
    for (bool opaque : {false, true})
    {
      Make(200, 150, ds, ss);
      Add(g->GetBounds(), [](IGraphics& g, const IRECT& r) { g.FillRect(IColor(255, 128, 128, 128), r); });
      auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(30, 20, 150, 120), IRECT(40, 32, 140, 112))));
      c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
      c->pass.opaqueResult = opaque;
      Frame();
      g->SetAllControlsDirty();
      pictures.push_back(Frame());
      c->fillTextures = false;
      std::fill(c->pass.textures[0].data.begin(), c->pass.textures[0].data.end(), 0.25f);
      g->Draw(IRECT(60, 50, 100, 80)); // a part of the pass's rectangle
      g->Draw(IRECT(60, 50, 100, 80));
      Picture part;
      backend->ReadCanvas(part.rgba, part.width, part.height);
      pictures.push_back(part);
      g.reset();
    }
    EXPECT_TRUE(pictures[0].rgba == pictures[2].rgba) << ds << " x " << ss;
    EXPECT_TRUE(pictures[1].rgba == pictures[3].rgba) << ds << " x " << ss << ", part";
    EXPECT_FALSE(pictures[0].rgba == pictures[1].rgba); // the part did change
  }
}

TEST_F(Pixels, ShaderPassUploadsOnlyTexturesWhoseDataChanged)
{
  Make(40, 40, 1.f, 1.f);
  auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(0, 0, 40, 40), IRECT(0, 0, 40, 40))));
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  Frame();
  auto texel = [&](int unit) {
    std::vector<float> v(size_t(4 * 4 * c->pass.textures[unit].channels));
    glBindTexture(GL_TEXTURE_2D, GLuint(c->pass.textures[unit].id));
    glGetTexImage(GL_TEXTURE_2D, 0, unit == 0 ? GL_RED : GL_RGBA, GL_FLOAT, v.data());
    return v[0];
  };
  ASSERT_EQ(texel(0), 1.f);
  // Mark what GL holds: a pass with the same data leaves it, one with new data replaces it.
  const float mark = 7.f;
  glBindTexture(GL_TEXTURE_2D, GLuint(c->pass.textures[0].id));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED, GL_FLOAT, &mark);
  c->SetDirty(false);
  Frame();
  EXPECT_EQ(texel(0), 7.f);
  c->fillTextures = false;
  c->pass.textures[0].data[5] = 2.f;
  c->SetDirty(false);
  Frame();
  EXPECT_EQ(texel(0), 1.f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture that keeps its data is sent once: what its caller writes later never reaches GL,
// while the other texture still follows its data.
TEST_F(Pixels, ShaderPassSendsATextureThatKeepsItsDataOnce)
{
  Make(40, 40, 1.f, 1.f);
  auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(0, 0, 40, 40), IRECT(0, 0, 40, 40))));
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  Frame();
  auto first = [&](int unit) {
    std::vector<float> v(size_t(4 * 4 * c->pass.textures[unit].channels));
    glBindTexture(GL_TEXTURE_2D, GLuint(c->pass.textures[unit].id));
    glGetTexImage(GL_TEXTURE_2D, 0, unit == 0 ? GL_RED : GL_RGBA, GL_FLOAT, v.data());
    return v[0];
  };
  ASSERT_EQ(first(1), 0.f);
  c->pass.textures[1].keepsData = true;
  c->fillTextures = false;
  c->pass.textures[1].data[0] = 9.f;
  c->pass.textures[0].data[0] = 2.f;
  c->SetDirty(false);
  Frame();
  EXPECT_EQ(first(1), 0.f);
  EXPECT_EQ(first(0), 2.f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Pixels, ShaderPassShadesOnlyWhatIsShownAndNew)
{
  auto frames = [&](float gain, bool part) {
    Make(200, 150, 1.5f, 1.f);
    auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(30, 20, 150, 120), IRECT(40, 32, 140, 112))));
    c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
    c->pass.opaqueResult = true;
    Frame();
    Frame();
    c->gain = gain;
    Picture shown;
    if (part)
    {
      g->Draw(IRECT(60, 50, 100, 80)); // new inputs, a part shown: only that part is shaded
      g->Draw(IRECT(60, 50, 100, 80));
      backend->ReadCanvas(shown.rgba, shown.width, shown.height);
    }
    g->SetAllControlsDirty();
    Picture p = Frame(); // the rest follows, with the same inputs
    return std::make_tuple(p, shown, c);
  };
  auto [fresh, none, unused] = frames(0.5f, false);
  (void)none;
  (void)unused;
  g.reset();
  auto [pieced, part, c] = frames(0.5f, true);
  EXPECT_TRUE(fresh.rgba == pieced.rgba);
  int differ = 0;
  for (int y = 75; y < 120; ++y)
    for (int x = 90; x < 150; ++x)
      for (int k = 0; k < 3; ++k)
        differ += part.At(x, y, k) != fresh.At(x, y, k);
  EXPECT_EQ(differ, 0);

  // Unchanged inputs are not shaded again: what GL's texture holds now does not show until an
  // input changes.
  const std::vector<float> zero(16, 0.f);
  glBindTexture(GL_TEXTURE_2D, GLuint(c->pass.textures[0].id));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RED, GL_FLOAT, zero.data());
  g->SetAllControlsDirty();
  EXPECT_TRUE(Frame().rgba == pieced.rgba);
  c->gain = 0.25f;
  g->SetAllControlsDirty();
  EXPECT_FALSE(Frame().rgba == pieced.rgba);
  g.reset();
}

TEST_F(Pixels, ShaderPassFaults)
{
  Make(100, 100, 1.f, 2.f);
  RenderGL pass;
  // 100.2 x 50 at draw scale 1.5 and screen scale 2.
  g->Resize(100, 100, 1.5f, false);
  pass.setRect(*g, IRECT(0, 0, 100.2f, 50.f));
  EXPECT_EQ(pass.pixelWidth, 301);
  EXPECT_EQ(pass.pixelHeight, 150);
  // A rectangle of no pixels has no framebuffer, and a pass then draws nothing.
  pass.setRect(*g, IRECT(10, 10, 10, 40));
  EXPECT_EQ(pass.framebuffer, nullptr);
  pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  pass.initDraw(*g);
  EXPECT_TRUE(pass.programReady);
  EXPECT_FALSE(pass.passActive());
  pass.finishDraw(*g);

  // A new program that fails to compile, or to link, leaves the first one in use.
  const unsigned first = pass.program;
  pass.setShader(Shader("pass.vert"), "#version 150 core\nout vec4 c; void main() { c = nonsense; }\n");
  pass.initDraw(*g);
  EXPECT_EQ(pass.program, first);
  pass.setShader(Shader("pass.vert"), "#version 150 core\nout vec4 c; void notMain() { c = vec4(1.0); }\n");
  pass.initDraw(*g);
  EXPECT_EQ(pass.program, first);
  EXPECT_TRUE(pass.programReady);

  // Outside a pass another program is in use (NanoVG's): a uniform never lands in it.
  pass.setRect(*g, IRECT(0, 0, 10, 10));
  const GLuint other = glCreateProgram();
  for (const auto& [stage, file] : {std::pair{GL_VERTEX_SHADER, "pass.vert"}, {GL_FRAGMENT_SHADER, "pass.frag"}})
  {
    const GLuint sh = glCreateShader(stage);
    const std::string text = Shader(file);
    const char* src = text.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    glAttachShader(other, sh);
    glDeleteShader(sh);
  }
  glLinkProgram(other);
  glUseProgram(other);
  pass.setUniformFloat("uGain", 3.f);
  float gain = -1.f;
  glGetUniformfv(other, glGetUniformLocation(other, "uGain"), &gain);
  EXPECT_EQ(gain, 0.f);
  glUseProgram(0);
  glDeleteProgram(other);

  // Gamma on red, green and blue only.
  glUseProgram(pass.program);
  pass.setUniformColor("uTint", IColor(255, 255, 128, 0), 2.2f, false);
  float v[4];
  glGetUniformfv(pass.program, glGetUniformLocation(pass.program, "uTint"), v);
  EXPECT_FLOAT_EQ(v[0], 1.f);
  EXPECT_NEAR(v[1], std::pow(128.f / 255.f, 2.2f), 1e-6);
  EXPECT_FLOAT_EQ(v[2], 0.f);
  EXPECT_FLOAT_EQ(v[3], 1.f);
}

namespace
{
// A pass over the whole 60 x 40 frame with pass.frag, drawn once: the textures' data reaches the
// passes after it.
PassControl* WholeFramePass(Pixels& t)
{
  t.Make(60, 40, 1.f, 1.f);
  auto* c = static_cast<PassControl*>(t.g->AttachControl(new PassControl(t.g->GetBounds(), t.g->GetBounds())));
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  t.Frame();
  return c;
}
} // namespace

// A program limited to a frame time (a theme's own, proven over a whole frame in a process of
// its own before it is set here) is timed at every pass and dropped after a pass that took
// longer: a later pass's values may cost more than its trial's. The limits are ones that no
// machine, however fast or slowed, can meet or miss: a picosecond and an hour.
TEST_F(Pixels, ShaderPassDropsAProgramFarTooSlowForAFrame)
{
  PassControl* c = WholeFramePass(*this);
  g->SetAllControlsDirty();
  const Picture shown = Frame();
  ASSERT_TRUE(c->pass.programReady);

  c->pass.frameLimitSeconds = 1e-12;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  g->SetAllControlsDirty();
  // The pass that took too long is still shown; no other is drawn with the program.
  EXPECT_EQ(Frame().rgba, shown.rgba);
  EXPECT_TRUE(c->pass.refused);
  EXPECT_FALSE(c->pass.programReady);
  EXPECT_GT(c->pass.refusedSeconds, 1e-12);
  EXPECT_EQ(c->pass.refusedBy, RenderGL::Drop::OverLimit); // no reference to judge it
  g->SetAllControlsDirty();
  Frame();
  EXPECT_FALSE(c->pass.programReady);

  c->pass.frameLimitSeconds = 3600.0;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  for (float gain : {1.f, 3.f, 1.f})
  {
    c->gain = gain;
    g->SetAllControlsDirty();
    Frame();
    EXPECT_FALSE(c->pass.refused) << gain;
    EXPECT_TRUE(c->pass.programReady) << gain;
  }
}

namespace
{
// The pass program with `rounds` rounds of a sine a pixel before its colour: as costly as asked.
std::string CostlyPass(int rounds)
{
  std::string source = Shader("pass.frag");
  const size_t main = source.find("    outColor =");
  return source.substr(0, main) + "    float a = uGain;\n    for (int i = 0; i < " + std::to_string(rounds) +
         "; ++i) a = sin(a * 1.0001 + 0.5);\n    outColor = vec4(vec3(a * 1e-6), 0.0) +" +
         source.substr(source.find('=', main) + 1);
}
} // namespace

// A limited program beside its reference (the built-in program it stands in for) is judged
// against it: a pass over the limit is kept while the reference, drawn over the same pixels at
// that moment, takes at least a quarter of its time, and the watchdog waits for the hold limit.
// One far costlier than its reference is dropped as before. The limit (a picosecond) is one every
// pass misses; the costs differ by hundreds of times, on the processor clock: on the wall clock,
// one reference of the three tries held up for a quarter of the program's 0.2 s kept it.
TEST_F(Pixels, ShaderPassOverItsLimitIsJudgedBesideItsReference)
{
  PassControl* c = WholeFramePass(*this);
  c->pass.clock = ProcessCpuSeconds;
  int calls = 0;
  c->pass.onOverLimit = [&calls] { ++calls; };
  c->pass.frameLimitSeconds = 1e-12;
  c->pass.holdLimitSeconds = 3600.0;
  c->pass.referenceShader = CostlyPass(20000);
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  for (float gain : {1.f, 3.f, 1.f})
  {
    c->gain = gain;
    g->SetAllControlsDirty();
    Frame();
    EXPECT_FALSE(c->pass.refused) << gain;
    EXPECT_TRUE(c->pass.programReady) << gain;
    EXPECT_GT(c->pass.referenceSeconds, 0.0) << gain;
  }
  EXPECT_EQ(calls, 0);

  c->pass.referenceShader = Shader("pass.frag");
  c->pass.setShader(Shader("pass.vert"), CostlyPass(60000));
  g->SetAllControlsDirty();
  Frame();
  EXPECT_TRUE(c->pass.refused);
  EXPECT_FALSE(c->pass.programReady);
  EXPECT_EQ(c->pass.refusedBy, RenderGL::Drop::BesideReference); // which its caller may say
  EXPECT_EQ(calls, 0); // within the hold limit: on record only once dropped, by the caller
}

// The reference a pass over its limit is judged beside is drawn in an image of its own: the frame
// shows the kept pass's pixels, as the same program draws them with no limit, and none of the
// reference's (blue where the pass has its triangle, whatever it found there). The reference costs
// hundreds of times the pass, which no load evens out.
TEST_F(Pixels, APassKeptBesideItsReferenceShowsItsOwnPixels)
{
  PassControl* c = WholeFramePass(*this);
  g->SetAllControlsDirty();
  const Picture shown = Frame();
  c->pass.frameLimitSeconds = 1e-12;
  c->pass.holdLimitSeconds = 3600.0;
  c->pass.referenceShader = "#version 150 core\nuniform float uGain;\nout vec4 outColor;\n"
                            "void main() { float a = uGain;\n"
                            "for (int i = 0; i < 20000; ++i) a = sin(a * 1.0001 + 0.5);\n"
                            "outColor = vec4(0.0, 0.0, 1.0 + a * 1e-6, 1.0); }\n";
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  g->SetAllControlsDirty();
  const Picture kept = Frame();
  ASSERT_FALSE(c->pass.refused);
  ASSERT_GT(c->pass.referenceSeconds, 0.0); // judged beside it
  EXPECT_TRUE(kept.rgba == shown.rgba);
}

// The tries of a pass over its limit hold the thread together: the hold limit is theirs, not each
// one's, so that a program whose every try stays just within it is on record while the frame
// holds, not only after several tries. The hold limit here is longer than any one try measured.
// The tries are timed on the processor clock, so that no reference a stall stretched keeps one;
// the watch counts wall time from each try's start against what the tries before it left of the
// limit, and a busy machine, which stretches wall time alone, makes it come sooner, never later:
// the third try has nothing left.
TEST_F(Pixels, TheTriesOfAPassShareOneHoldLimit)
{
  PassControl* c = WholeFramePass(*this);
  c->pass.clock = ProcessCpuSeconds;
  int calls = 0;
  c->pass.onOverLimit = [&calls] { ++calls; };
  c->pass.frameLimitSeconds = 1e-12;
  c->pass.referenceShader = Shader("pass.frag");
  c->pass.holdLimitSeconds = 3600.0;
  c->pass.setShader(Shader("pass.vert"), CostlyPass(60000));
  g->SetAllControlsDirty();
  Frame();
  ASSERT_TRUE(c->pass.refused);
  ASSERT_EQ(calls, 0);
  const double onePass = c->pass.refusedSeconds;

  c->pass.holdLimitSeconds = 1.5 * onePass;
  c->pass.setShader(Shader("pass.vert"), CostlyPass(60000));
  g->SetAllControlsDirty();
  Frame();
  EXPECT_TRUE(c->pass.refused);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c->pass.refusedBy, RenderGL::Drop::Held); // no reference is drawn after the try the watch ended
}

namespace
{
// The pass program slowed by a number of rounds that follows its uGain, uGain x `rounds`: a
// reference whose cost the test sets frame by frame, as the built-in program's changes with the
// load and with what it draws.
std::string PassCostingGain(int rounds)
{
  std::string source = CostlyPass(rounds);
  const std::string bound = "i < " + std::to_string(rounds) + ";";
  return source.replace(source.find(bound), bound.size(), "i < int(uGain * " + std::to_string(rounds) + ".0);");
}
} // namespace

// A pass over its limit is kept only beside the reference drawn in its own frame: one measured at a
// costly moment (here the reference's uGain makes it about the program's cost) keeps nothing later,
// when the reference costs a two-hundredth of the program. A pass within the plain limit draws no
// reference; one over both is drawn kFrameTries times in all, as its trial draws a frame. The
// program's pass takes about 0.2 s. The passes are timed on the processor clock: on the wall
// clock, a reference held up by the scheduler for a quarter of the program's pass keeps it.
TEST_F(Pixels, APassIsKeptOnlyBesideAReferenceOfItsOwnFrame)
{
  PassControl* c = WholeFramePass(*this);
  c->pass.clock = ProcessCpuSeconds;
  c->pass.referenceShader = PassCostingGain(100000);
  c->pass.frameLimitSeconds = 3600.0;
  c->pass.setShader(Shader("pass.vert"), CostlyPass(50000));
  g->SetAllControlsDirty();
  Frame();
  EXPECT_FALSE(c->pass.refused);
  EXPECT_EQ(c->pass.lastPassTries, 1);
  EXPECT_EQ(c->pass.referenceSeconds, -1.0); // within the limit: no reference drawn

  c->pass.frameLimitSeconds = 1e-12;
  c->gain = 1.0001f; // another value: the pass shades anew
  g->SetAllControlsDirty();
  Frame();
  ASSERT_FALSE(c->pass.refused);
  EXPECT_EQ(c->pass.lastPassTries, 1); // kept beside the reference drawn after its first try
  EXPECT_GT(c->pass.referenceSeconds, 0.0);

  c->gain = 0.001f;
  g->SetAllControlsDirty();
  Frame();
  EXPECT_TRUE(c->pass.refused);
  EXPECT_EQ(c->pass.lastPassTries, ShaderTrial::kFrameTries);
}

// The reference's cost the watchdog goes by comes down as the built-in program grows cheaper
// (halved at each frame, to the new cost), and is measured anew at another size: a cost for other
// pixels says nothing of these.
TEST_F(Pixels, TheReferencesCostComesDownAndIsForgottenOnAResize)
{
  PassControl* c = WholeFramePass(*this);
  c->pass.clock = ProcessCpuSeconds; // no stall stretches a pass
  c->pass.referenceShader = PassCostingGain(100000);
  c->pass.frameLimitSeconds = 1e-12;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  auto costAfter = [&](float gain, int frames) {
    for (int i = 0; i < frames; ++i)
    {
      c->gain = gain * (1.f + 0.01f * (float)i); // another value each time: the pass shades anew
      g->SetAllControlsDirty();
      Frame();
      EXPECT_FALSE(c->pass.refused);
    }
    return c->pass.referenceSeconds;
  };
  // The costly reference takes a quarter of a second, the cheap one (a hundredth of its rounds) a
  // few milliseconds: each bound below is met by none of the faults it guards against (a cost
  // never lowered, or lowered too slowly; one kept over a resize, which leaves half of it).
  const double costly = costAfter(1.f, 1);
  ASSERT_GT(costly, 0.0);
  EXPECT_LT(costAfter(0.01f, 16), costly / 8.0);

  const double again = costAfter(1.f, 1);
  EXPECT_GT(again, costly / 20.0);
  c->passRect = IRECT(0, 0, 50, 40);
  EXPECT_LT(costAfter(0.01f, 1), again / 2.0);
}

// A pass is timed alone: what the frame queued before it (here a draw of seconds, which the
// software renderer does only once something waits for it) is finished first, and a quick pass
// under a limit of half a second is kept. Without a reference, one pass over the limit is dropped.
TEST_F(Pixels, APassIsTimedWithoutTheDrawingQueuedBeforeIt)
{
  PassControl* c = WholeFramePass(*this);
  std::vector<std::string> names;
  ParseAttributes(Shader("pass.vert"), &names);
  const GLuint costly = LinkProgram(Shader("pass.vert"), CostlyPass(60000), names);
  ASSERT_NE(costly, 0u);
  GLuint vao = 0, buffer = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &buffer);
  const float corners[] = {-1, -1, 3, -1, -1, 3};
  double queued = 0.0;
  c->beforePass = [&] {
    // Over the whole frame, as far as it goes; waited for only by the pass.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glUseProgram(costly);
    for (int i = 0; i < 3; ++i)
      glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableVertexAttribArray(0);
    glBindVertexArray(0);
    glUseProgram(0);
  };
  // How long the queued draw takes, finished on its own.
  c->afterInit = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    glFinish();
    queued = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  g->SetAllControlsDirty();
  Frame();
  ASSERT_GT(queued, 1.0) << "the queued draw must take far longer than the limit below";

  // The program set (its warm-up finishes what is queued), then a frame with the draw queued. The
  // pass is timed on the processor clock: a stall of the quick pass is no cost of it.
  c->afterInit = nullptr;
  c->pass.clock = ProcessCpuSeconds;
  c->pass.frameLimitSeconds = 0.5;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  auto draw = std::move(c->beforePass);
  g->SetAllControlsDirty();
  Frame();
  ASSERT_FALSE(c->pass.refused);
  c->beforePass = draw;
  c->gain = 2.f; // another value: the pass shades anew
  g->SetAllControlsDirty();
  Frame();
  EXPECT_FALSE(c->pass.refused) << c->pass.refusedSeconds;
  c->beforePass = nullptr;
  glDeleteProgram(costly);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
}

// A program is warmed up (drawn on one pixel, so that the renderer's compile at a first draw is not
// counted as shading) with the pass's own textures on their units, not what the frame's drawing
// left there (NanoVG's image on unit 0): the renderer compiles a program anew for other textures,
// and the pass would pay that. The warm-up's pixel shows what it sampled: a new program's samplers
// are all unit 0, and pass.frag adds what it finds there (its other terms are 0 then). The
// triangle covers the whole image, and the frame before leaves black there.
TEST_F(Pixels, AProgramIsWarmedUpWithThePassesOwnTextures)
{
  Make(60, 40, 1.f, 1.f);
  auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(g->GetBounds(), g->GetBounds())));
  c->vertices = {-1, -1, 1, 1, 0, 0, 1, 3, -1, 1, 1, 0, 0, 1, -1, 3, 1, 1, 0, 0, 1};
  c->gain = 0.f;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  Frame(); // texture 0 holds 1.0 on the GL side from now on
  GLuint foreign = 0;
  glGenTextures(1, &foreign);
  const uint8_t green[4] = {0, 255, 0, 255};
  uint8_t warmed[4] = {0, 0, 0, 0};
  c->beforePass = [&] {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, foreign);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  };
  c->afterInit = [&] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, warmed); };
  c->pass.frameLimitSeconds = 3600.0;
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag") + "// warmed\n");
  g->SetAllControlsDirty();
  Frame();
  EXPECT_EQ((std::vector<int>{warmed[0], warmed[1], warmed[2]}), (std::vector<int>{255, 0, 0}));
  c->beforePass = c->afterInit = nullptr;
  glDeleteTextures(1, &foreign);
}

// A program change (a theme switched) right after a pass whose record is still being written when
// its pixels are done: the pass returns only once the record is whole, so the record names the
// program that was slow, and the next program starts with a record of its own. Here the record
// takes longer than the pass.
TEST_F(Pixels, AProgramChangeComesOnlyOnceASlowPassesRecordIsWritten)
{
  PassControl* c = WholeFramePass(*this);
  std::mutex m;
  std::vector<std::string> records;
  auto record = [&](const std::string& key) {
    return [&, key] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a slow file system
      std::lock_guard<std::mutex> lock(m);
      records.push_back(key);
    };
  };
  auto recorded = [&] {
    std::lock_guard<std::mutex> lock(m);
    return records;
  };
  c->pass.frameLimitSeconds = 1e-12;
  c->pass.onOverLimit = record("slow");
  c->pass.setShader(Shader("pass.vert"), CostlyPass(60000));
  g->SetAllControlsDirty();
  Frame();
  EXPECT_TRUE(c->pass.refused);
  EXPECT_EQ(recorded(), std::vector<std::string>{"slow"});

  c->pass.frameLimitSeconds = 3600.0;
  c->pass.onOverLimit = record("next");
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  g->SetAllControlsDirty();
  Frame();
  EXPECT_FALSE(c->pass.refused);
  EXPECT_TRUE(c->pass.programReady);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(recorded(), std::vector<std::string>{"slow"});
}

TEST_F(Pixels, ShaderPassUploadsEachChannelCount)
{
  Make(40, 40, 1.f, 1.f);
  auto* c = static_cast<PassControl*>(g->AttachControl(new PassControl(IRECT(0, 0, 40, 40), IRECT(0, 0, 40, 40))));
  c->pass.setShader(Shader("pass.vert"), Shader("pass.frag"));
  c->fillTextures = false;
  for (int channels = 1; channels <= 4; ++channels)
    c->pass.createTexture(3, 5, channels, false);
  Frame();
  const GLint expected[] = {GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F};
  for (int channels = 1; channels <= 4; ++channels)
  {
    glBindTexture(GL_TEXTURE_2D, GLuint(c->pass.textures[channels - 1].id));
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, expected[channels - 1]) << channels;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderGLAttributes, NamesSizesAndLocationsFromTheSource)
{
  struct Case
  {
    const char* source;
    std::vector<int> sizes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
    {"in vec2 aPos;\nin float aShade;\nin vec4 aColor;\n", {2, 1, 4}, {"aPos", "aShade", "aColor"}},
    {"#version 150 core\nin  vec4 aPos;\nout vec2 v;\n", {4}, {"aPos"}},
    {" in vec2 notAnAttribute;\nin vec3 a;\n", {3}, {"a"}},
    {"in mat4 m;\nin vec2 p;\n", {0, 2}, {"m", "p"}},
    {"in vec2 noSemicolon\r\nin float b;", {2, 1}, {"noSemicolon", "b"}},
    {"in vec2 spaced ;\nin\tvec3\ttabbed;\nin highp float q; // note\n", {2, 3, 1}, {"spaced", "tabbed", "q"}},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> names;
    EXPECT_EQ(RenderGL::parseAttributes(c.source, &names), c.sizes) << c.source;
    EXPECT_EQ(names, c.names) << c.source;
  }
  RenderGL pass;
  pass.attributeSizes = {2, 1, 4};
  EXPECT_EQ(4 * pass.strideFloats(), 28);
}
