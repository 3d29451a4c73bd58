// The shader trial: a program is compiled and drawn over a whole frame in a child process, which
// is killed when it has not answered by its deadline. The programs here are chosen so that no
// machine, fast or slowed (sanitizers, a loaded CI), changes the verdict: trivial ones against
// limits of minutes, and ones that take minutes or hours against a deadline of seconds.
#include "platform/graphics/ShaderTrial.h"

#include "platform/graphics/GLProgram.h"
#include "platform/graphics/GLTestContext.h"
#include "platform/graphics/GraphicsTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

using iplug::igraphics::ShaderTrial;
using Verdict = ShaderTrial::Verdict;

namespace
{
const char* const kVertex = "#version 150 core\nin vec4 aPos;\nout vec2 vTexCoord;\n"
                            "void main() { gl_Position = vec4(aPos.xy, 1.0, 1.0); vTexCoord = aPos.zw; }\n";

ShaderTrial::Request Quad(const std::string& fragment, int width = 64, int height = 48)
{
  ShaderTrial::Request r;
  r.vertexSource = kVertex;
  r.fragmentSource = fragment;
  r.width = width;
  r.height = height;
  r.vertices = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  r.indices = {0, 1, 2, 0, 2, 3};
  r.textures.push_back({2, 2, 1, false, {0.f, 0.25f, 0.5f, 1.f}});
  r.uniforms.push_back({"uGain", 1, false, {0.5f}});
  r.uniforms.push_back({"uTex", 1, true, {0.f}});
  // Limits no trivial program misses on any machine.
  r.compileLimitSeconds = 600.0;
  r.frameLimitSeconds = 600.0;
  return r;
}

const char* const kQuick = "#version 150 core\nuniform sampler2D uTex;\nuniform float uGain;\nin vec2 vTexCoord;\n"
                           "out vec4 outColor;\n"
                           "void main() { outColor = vec4(texture(uTex, vTexCoord).r * uGain, 0.0, 0.0, 1.0); }\n";

// Waits for the verdict; the trial's own deadline ends it, the limit here only guards a hang.
Verdict Await(ShaderTrial& t)
{
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (t.poll() == Verdict::Running && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return t.verdict();
}

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
} // namespace

TEST(ShaderTrial, RequestsTravelWholeAndOnlyWhole)
{
  const ShaderTrial::Request r = Quad(kQuick, 7, 9);
  const std::string bytes = r.encode();
  ShaderTrial::Request back;
  ASSERT_TRUE(ShaderTrial::Request::decode(bytes, back));
  EXPECT_EQ(back.encode(), bytes);
  EXPECT_EQ(back.fragmentSource, kQuick);
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 9);
  EXPECT_EQ(back.textures.at(0).data, r.textures[0].data);
  EXPECT_EQ(back.uniforms.at(1).name, "uTex");
  EXPECT_TRUE(back.uniforms.at(1).isInt);
  // Every shorter prefix, and one byte more, is no request.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ShaderTrial::Request::decode(bytes.substr(0, n), back)) << n;
  EXPECT_FALSE(ShaderTrial::Request::decode(bytes + "x", back));
  // A texture whose data does not match its size.
  ShaderTrial::Request bad = r;
  bad.textures[0].width = 3;
  EXPECT_FALSE(ShaderTrial::Request::decode(bad.encode(), back));
}

TEST(ShaderTrial, AQuickProgramPassesWithBothTimes)
{
  ShaderTrial t;
  t.start(Quad(kQuick), 600.0);
  EXPECT_EQ(Await(t), Verdict::Quick);
  EXPECT_GE(t.compileSeconds, 0.0);
  EXPECT_GE(t.frameSeconds, 0.0);
  EXPECT_FALSE(t.running());
}

TEST(ShaderTrial, AProgramThatDoesNotCompileFails)
{
  ShaderTrial t;
  t.start(Quad("#version 150 core\nout vec4 c; void main() { c = nonsense; }\n"), 600.0);
  EXPECT_EQ(Await(t), Verdict::Fails);
}

// Each limit is judged on the child's own times: a limit below any time refuses the quick program.
TEST(ShaderTrial, EachLimitIsJudged)
{
  ShaderTrial t;
  ShaderTrial::Request r = Quad(kQuick);
  r.compileLimitSeconds = -1.0;
  t.start(r, 600.0);
  EXPECT_EQ(Await(t), Verdict::TooSlow);
  EXPECT_GE(t.compileSeconds, 0.0);
  EXPECT_LT(t.frameSeconds, 0.0); // ended at the compile's report

  r = Quad(kQuick);
  r.frameLimitSeconds = -1.0;
  t.start(r, 600.0);
  EXPECT_EQ(Await(t), Verdict::TooSlow);
  EXPECT_GE(t.frameSeconds, 0.0);
}

// The compile that would hold a thread for many minutes is ended at the deadline, child and all.
TEST(ShaderTrial, ACompileThatNeverEndsInTimeIsKilledAtTheDeadline)
{
  ShaderTrial t;
  t.start(Quad(kelpa_test::NestedShaderProgram(8)), 2.0);
  ASSERT_TRUE(t.running());
  const pid_t pid = t.pid();
  EXPECT_EQ(Await(t), Verdict::TooSlow);
  EXPECT_LT(t.compileSeconds, 0.0);
  EXPECT_TRUE(Gone(pid));
}

// A program quick near the origin and endless far from it: the trial draws the whole frame, so it
// never passes. Past x = 200 each pixel takes 4 loops of 60,000 rounds of 16 sines (the renderer
// cuts a loop, nested ones too, at 65,536 rounds): many minutes a frame on any machine.
TEST(ShaderTrial, AProgramQuickOnlyInAPartDoesNotPass)
{
  std::string body;
  for (int i = 0; i < 16; ++i)
    body += "a = sin(a + 0.5); ";
  std::string fragment = "#version 150 core\nout vec4 o;\nvoid main() { float a = gl_FragCoord.y;\n"
                         "if (gl_FragCoord.x > 200.0) {\n";
  for (int loop = 0; loop < 4; ++loop)
    fragment += "for (int i = 0; i < 60000; ++i) { " + body + "}\n";
  fragment += "}\no = vec4(a, 0.0, 0.0, 1.0); }\n";
  ShaderTrial t;
  t.start(Quad(fragment, 2048, 64), 10.0);
  EXPECT_EQ(Await(t), Verdict::TooSlow);
  EXPECT_GE(t.compileSeconds, 0.0); // compiled, and drawn on one pixel at the origin
  EXPECT_LT(t.frameSeconds, 0.0);
}

TEST(ShaderTrial, EndingATrialKillsItsChildAndAMissingHelperIsUnavailable)
{
  pid_t pid = -1;
  {
    ShaderTrial t;
    t.start(Quad(kelpa_test::NestedShaderProgram(8)), 600.0);
    pid = t.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(t.poll(), Verdict::Running);
  }
  EXPECT_TRUE(Gone(pid));

  ShaderTrial t;
  t.helper = "/nonexistent/kelpa-shader-trial";
  t.start(Quad(kQuick), 600.0);
  EXPECT_FALSE(t.running());
  EXPECT_EQ(t.poll(), Verdict::Unavailable);
}

// The times only tell what the editor's thread will pay on the editor's own renderer: the child
// tries the program there, or not at all.
TEST(ShaderTrial, TheProgramIsTriedOnTheEditorsRendererOnly)
{
  std::string renderer;
  {
    kelpa_test::GLTestContext gl;
    ASSERT_TRUE(gl.Ok()) << gl.Error();
    renderer = iplug::igraphics::CurrentRendererName();
  }
  ASSERT_FALSE(renderer.empty());
  ShaderTrial t;
  ShaderTrial::Request r = Quad(kQuick);
  r.renderer = renderer;
  t.start(r, 600.0);
  EXPECT_EQ(Await(t), Verdict::Quick);
  EXPECT_EQ(t.childRenderer, "");

  r.renderer = "a renderer no machine has";
  t.start(r, 600.0);
  EXPECT_EQ(Await(t), Verdict::Unavailable);
  EXPECT_EQ(t.childRenderer, renderer);
  EXPECT_LT(t.compileSeconds, 0.0);
}
