// The shader trial: a program is compiled and drawn over a whole frame in a child process, which
// is killed once it is past its time. The programs here are chosen so that no machine, fast or
// slowed (sanitizers, a loaded CI), changes the verdict: trivial ones against limits of minutes,
// ones that take minutes or hours against a time of seconds, judged beside the built-in program
// as the editor judges them. Where a test judges times themselves, the trial runs on a clock the
// test moves, and a stand-in helper says its lines in the order the test lets it.
#include "platform/graphics/ShaderTrial.h"

#include "platform/graphics/GLProgram.h"
#include "platform/graphics/GLTestContext.h"
#include "platform/graphics/GraphicsTestKit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// A deadline no trivial program misses on any machine, sanitizers and load included.
constexpr double kGenerous = 60.0;

// Waits for the verdict; the trial itself ends, the limit here only guards a hang: a trial that
// never ends fails long after any time of its own.
Verdict Await(ShaderTrial& t, double seconds)
{
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 120.0);
  while (t.poll() == Verdict::Running && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(t.verdict(), Verdict::Running) << "no verdict 2 minutes after the trial's time";
  t.stop();
  return t.verdict();
}

// A stand-in for the helper that runs `script` (bash, in a folder of its own). Two words of its
// own wait for the test, not for the wall clock: `hold` stops it until the test lets it go on
// (SIGCONT), and `work` keeps it at work, spending CPU, until the test ends the work (endWork).
struct FakeHelper
{
  std::string folder, path;
  explicit FakeHelper(const std::string& script)
  {
    char name[] = "/tmp/kelpa-trial-XXXXXX";
    folder = ::mkdtemp(name) ? name : "";
    path = folder + "/kelpa-shader-trial";
    std::ofstream(path) << "#!/bin/bash\n"
                           "hold() { kill -STOP $$; }\n"
                           "work() { : >\"$0.working\"; while [ ! -e \"$0.done\" ]; do :; done; }\n"
                        << script;
    ::chmod(path.c_str(), 0700);
  }
  bool working() const { return ::access((path + ".working").c_str(), F_OK) == 0; }
  void endWork() const { std::ofstream(path + ".done").flush(); }
  ~FakeHelper()
  {
    for (const char* end : {"", ".working", ".done"})
      std::remove((path + end).c_str());
    ::rmdir(folder.c_str());
  }
};

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A process's state letter, name and CPU time (clock ticks of all its threads) from
// /proc/PID/stat, as the trial reads its child's.
struct ProcessStat
{
  char state = '?';
  std::string name;
  long long ticks = -1;
};
ProcessStat StatOf(pid_t pid)
{
  std::string text;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), text);
  ProcessStat s;
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return s;
  s.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string skipped;
  rest >> s.state;
  for (int field = 4; field <= 13; ++field)
    rest >> skipped;
  long long user = 0, system = 0;
  if (rest >> user >> system)
    s.ticks = user + system;
  return s;
}

// Polls a trial until `ready` holds (true) or the trial ends (false); 60 s only guard a hang.
template <class Ready> bool PollUntil(ShaderTrial& t, Ready ready)
{
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGenerous);
  while (t.poll() == Verdict::Running && std::chrono::steady_clock::now() < giveUp)
  {
    if (ready())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A fake helper's trial (compile limit 0.5 s, frame limit 0.2 s, `frames` frames after the first;
// beside a reference when asked) on a clock that only the test moves: `seconds` are the trial's
// own, its deadline without a reference, the bound on a helper that makes no progress beside one.
// What the trial hears, and when on its clock, follows from the script and the test's steps
// alone, never from how soon a busy machine runs the script.
struct SteppedTrial
{
  FakeHelper helper;
  ShaderTrial trial;
  double now = 1000.0;
  SteppedTrial(const std::string& script, bool reference, double seconds, int frames = 0) : helper(script)
  {
    trial.helper = helper.path;
    trial.clock = [this] { return now; };
    ShaderTrial::Request r = Quad(kQuick);
    if (reference)
      r.referenceSource = kQuick;
    r.compileLimitSeconds = 0.5;
    r.frameLimitSeconds = 0.2;
    r.frames.assign(static_cast<size_t>(frames), {64, 48, {}, {}});
    trial.start(r, seconds);
  }
  // Polls until the helper rests (stopped, or asleep for good in `exec sleep`), then once more:
  // the trial has heard all it said before. False when the trial ends first.
  bool rests()
  {
    return PollUntil(trial, [&] {
             const ProcessStat s = StatOf(trial.pid());
             return s.state == 'T' || (s.state == 'S' && s.name == "sleep");
           }) &&
           trial.poll() == Verdict::Running;
  }
  // Moves the trial's clock on.
  Verdict step(double seconds)
  {
    now += seconds;
    return trial.poll();
  }
  void goOn() const { ::kill(trial.pid(), SIGCONT); }
};
} // namespace

TEST(ShaderTrial, RequestsTravelWholeAndOnlyWhole)
{
  ShaderTrial::Request r = Quad(kQuick, 7, 9);
  r.frames.push_back({11, 13, {{"uGain", 1, false, {2.f}}}, {1.f, 1.f, 1.f, 1.f}});
  r.frames.push_back({1, 1, {}, {}});
  const std::string bytes = r.encode();
  ShaderTrial::Request back;
  ASSERT_TRUE(ShaderTrial::Request::decode(bytes, back));
  EXPECT_EQ(back.encode(), bytes);
  EXPECT_EQ(back.fragmentSource, kQuick);
  EXPECT_EQ(back.referenceSource, "");
  r.referenceSource = "reference";
  ASSERT_TRUE(ShaderTrial::Request::decode(r.encode(), back));
  EXPECT_EQ(back.referenceSource, "reference");
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 9);
  EXPECT_EQ(back.textures.at(0).data, r.textures[0].data);
  EXPECT_EQ(back.uniforms.at(1).name, "uTex");
  EXPECT_TRUE(back.uniforms.at(1).isInt);
  ASSERT_EQ(back.frames.size(), 2u);
  EXPECT_EQ(back.frames[0].width, 11);
  EXPECT_EQ(back.frames[0].uniforms.at(0).v[0], 2.f);
  EXPECT_EQ(back.frames[0].data, r.frames[0].data);
  // Every shorter prefix, and one byte more, is no request.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ShaderTrial::Request::decode(bytes.substr(0, n), back)) << n;
  EXPECT_FALSE(ShaderTrial::Request::decode(bytes + "x", back));
  // A texture whose data does not match its size.
  ShaderTrial::Request bad = r;
  bad.textures[0].width = 3;
  EXPECT_FALSE(ShaderTrial::Request::decode(bad.encode(), back));
  // A frame whose data is not texture 0's size, or that has no pixels.
  bad = r;
  bad.frames[0].data.push_back(0.f);
  EXPECT_FALSE(ShaderTrial::Request::decode(bad.encode(), back));
  bad = r;
  bad.frames[1].height = 0;
  EXPECT_FALSE(ShaderTrial::Request::decode(bad.encode(), back));
}

TEST(ShaderTrial, AQuickProgramPassesWithBothTimes)
{
  ShaderTrial t;
  t.start(Quad(kQuick), kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Quick);
  EXPECT_GE(t.compileSeconds, 0.0);
  EXPECT_GE(t.frameSeconds, 0.0);
  EXPECT_FALSE(t.running());
}

TEST(ShaderTrial, AProgramThatDoesNotCompileFails)
{
  ShaderTrial t;
  t.start(Quad("#version 150 core\nout vec4 c; void main() { c = nonsense; }\n"), kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Fails);
}

// Each limit is judged on the child's own times: a limit below any time refuses the quick program.
TEST(ShaderTrial, EachLimitIsJudged)
{
  ShaderTrial t;
  ShaderTrial::Request r = Quad(kQuick);
  r.compileLimitSeconds = -1.0;
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::TooSlow);
  EXPECT_GE(t.compileSeconds, 0.0);
  EXPECT_LT(t.frameSeconds, 0.0); // ended at the compile's report

  r = Quad(kQuick);
  r.frameLimitSeconds = -1.0;
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::TooSlow);
  EXPECT_GE(t.frameSeconds, 0.0);
}

// The compile that would hold a thread for many minutes is ended at the deadline, child and all,
// however busy it is. The trial's clock is the test's: its 2 s pass once the helper compiles,
// however long a busy machine takes to start it, each step once the compile has used more CPU.
TEST(ShaderTrial, ACompileThatNeverEndsInTimeIsKilledAtTheDeadline)
{
  ShaderTrial t;
  double now = 1000.0;
  t.clock = [&now] { return now; };
  t.start(Quad(kelpa_test::NestedShaderProgram(8)), 2.0);
  ASSERT_TRUE(t.running());
  const pid_t pid = t.pid();
  auto atWork = [&] {
    const long long before = StatOf(pid).ticks;
    return PollUntil(t, [&] { return StatOf(pid).ticks > before; });
  };
  ASSERT_TRUE(PollUntil(t, [&] { return t.begunCompiling(); }));
  ASSERT_TRUE(atWork());
  now += 1.99;
  EXPECT_EQ(t.poll(), Verdict::Running);
  EXPECT_FALSE(Gone(pid));
  ASSERT_TRUE(atWork());
  now += 0.02;
  EXPECT_EQ(t.poll(), Verdict::TooSlow);
  EXPECT_LT(t.compileSeconds, 0.0);
  EXPECT_TRUE(Gone(pid));
}

// A program quick near the origin and endless far from it: the trial draws the whole frame, so it
// never passes. Past x = 200 each pixel takes 4 loops of 60,000 rounds of 16 sines (the renderer
// cuts a loop, nested ones too, at 65,536 rounds): many minutes a frame on any machine, against a
// frame of 1 s or four times the built-in program's drawn just before it.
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
  ShaderTrial::Request r = Quad(fragment, 2048, 64);
  r.referenceSource = kQuick;
  r.frameLimitSeconds = 1.0;
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::TooSlow);
  EXPECT_GE(t.compileSeconds, 0.0); // compiled, and drawn on one pixel at the origin
  EXPECT_LT(t.frameSeconds, 0.0);
}

TEST(ShaderTrial, EndingATrialKillsItsChildAndAMissingHelperIsUnavailable)
{
  pid_t pid = -1;
  {
    ShaderTrial t;
    t.start(Quad(kelpa_test::NestedShaderProgram(8)), kGenerous);
    pid = t.pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(t.poll(), Verdict::Running);
  }
  EXPECT_TRUE(Gone(pid));

  ShaderTrial t;
  t.helper = "/nonexistent/kelpa-shader-trial";
  t.start(Quad(kQuick), kGenerous);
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
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Quick);
  EXPECT_EQ(t.childRenderer, "");

  r.renderer = "a renderer no machine has";
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Unavailable);
  EXPECT_EQ(t.childRenderer, renderer);
  EXPECT_LT(t.compileSeconds, 0.0);
}

// Every frame asked for is drawn with its own values and judged (beside the built-in program, as
// the editor tries it): a program quick for the first frame's values and endless for another's
// does not pass, whichever value it waits for (a uniform, the data, a larger size), while a quick
// one passes only once all are told.
TEST(ShaderTrial, EachFrameIsDrawnWithItsOwnValuesAndJudged)
{
  std::string loops;
  for (int loop = 0; loop < 4; ++loop)
  {
    loops += "for (int i = 0; i < 60000; ++i) { ";
    for (int i = 0; i < 16; ++i)
      loops += "a = sin(a + 0.5); ";
    loops += "}\n";
  }
  auto program = [&](const std::string& when) {
    return "#version 150 core\nuniform sampler2D uTex;\nuniform float uGain;\nin vec2 vTexCoord;\n"
           "out vec4 o;\nvoid main() { float a = gl_FragCoord.y;\nif (" +
           when + ") {\n" + loops + "}\no = vec4(a, 0.0, 0.0, 1.0); }\n";
  };
  struct Case
  {
    const char* what;
    std::string fragment;
    ShaderTrial::Request::Frame frame;
  };
  const Case cases[] = {
    {"a uniform", program("uGain > 0.75"), {64, 48, {{"uGain", 1, false, {1.f}}}, {}}},
    {"the data", program("texture(uTex, vTexCoord).r > 2.0"), {64, 48, {}, {3.f, 3.f, 3.f, 3.f}}},
    {"the size", program("gl_FragCoord.x > 100.0"), {128, 48, {}, {}}},
  };
  for (const Case& c : cases)
  {
    ShaderTrial t;
    ShaderTrial::Request r = Quad(c.fragment);
    r.referenceSource = kQuick;
    r.frameLimitSeconds = 1.0;
    r.frames = {{64, 48, {}, {}}, c.frame};
    t.start(r, kGenerous);
    EXPECT_EQ(Await(t, kGenerous), Verdict::TooSlow) << c.what;
    EXPECT_GE(t.frameSeconds, 0.0) << c.what; // the first frames were drawn, and quick
  }
  ShaderTrial t;
  ShaderTrial::Request r = Quad(kQuick);
  r.frames = {cases[0].frame, cases[1].frame, cases[2].frame};
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Quick);
}

// Only a time the helper measured passes: an answer that is no finite time at or above zero is
// no answer, and neither is silence until the deadline (a helper that hangs before it compiles
// is not said to compile slowly). A time over its limit is too slow as before. The deadline (2 s)
// passes on the trial's clock once the helper sleeps, having said all it says.
TEST(ShaderTrial, AnAnswerThatIsNoTimeIsNoAnswer)
{
  struct Case
  {
    const char* script;
    Verdict verdict;
  };
  const Case cases[] = {
    {"echo compiling; echo compiled nan; echo frame nan\n", Verdict::NoAnswer},
    {"echo compiling; echo compiled -1; echo frame -1\n", Verdict::NoAnswer},
    {"echo compiling; echo compiled 0.1; echo frame -0.5\n", Verdict::NoAnswer},
    {"echo compiling; echo compiled inf\n", Verdict::NoAnswer},
    {"echo compiling; echo compiled 1e999\n", Verdict::NoAnswer},
    {"echo compiling; echo compiled 0.1x; echo frame 0.1\n", Verdict::NoAnswer},
    {"echo compiled 0.1; echo frame 0.1\n", Verdict::NoAnswer}, // a time for a compile never begun
    {"echo compiling; echo frame 0.1\n", Verdict::NoAnswer},     // a frame before the compile
    {"exec sleep 600\n", Verdict::NoAnswer},                      // hangs before it compiles
    {"echo compiling; echo compiled 0; echo frame 0\n", Verdict::Quick},
    {"echo compiling; echo compiled 0.5; echo frame 0.2\n", Verdict::Quick}, // each at its limit
    {"echo compiling; echo compiled 0.50001\n", Verdict::TooSlow},
    {"echo compiling; echo compiled 0.1; echo frame 0.20001\n", Verdict::TooSlow},
    {"echo compiling; exec sleep 600\n", Verdict::TooSlow}, // compiling at the deadline
    {"echo compiling; echo compiled 0.1; exec sleep 600\n", Verdict::TooSlow}, // drawing at it
  };
  for (const Case& c : cases)
  {
    SteppedTrial s(c.script, false, 2.0);
    if (s.rests())
      s.step(2.01);
    EXPECT_EQ(Await(s.trial, kGenerous), c.verdict) << c.script;
  }
}

namespace
{
// A fake helper's trial beside a reference, stepped (SteppedTrial): at each `hold` of the script,
// once the trial has heard all said before it, the trial's clock moves on the next of `gaps`
// before the helper goes on. `seconds` bound a helper that makes no progress.
Verdict TryBeside(const std::string& script, const std::vector<double>& gaps = {}, double seconds = 1.0,
                  int frames = 2)
{
  SteppedTrial s(script, true, seconds, frames);
  for (double gap : gaps)
  {
    if (!s.rests() || s.step(gap) != Verdict::Running)
      break;
    s.goOn();
  }
  return Await(s.trial, kGenerous);
}

const std::string kCompiled = "echo compiling; echo reference compiled 0.25; echo compiled 0.1\n";
const std::string kFrame = "echo reference frame 0.25; echo frame 0.1\n";
const std::string kMiss = "echo reference frame 0.25; echo frame 1.5\n"; // over 0.2 s and 4 x 0.25 s
} // namespace

// Beside a reference program, compiled and drawn by the child in the same conditions just before
// the program's each time, a time over its limit is still quick within kReferenceRatio (4) times
// the reference's: a loaded machine stretches the limits' wall-clock times for both alike. A
// frame over both is drawn again, the reference first, and is too slow only at its third such
// try. The reference's own time moves the deadline on, four times over, past the bound (2 s) on
// a helper that makes no progress.
TEST(ShaderTrial, BesideAReferenceATimeWithinItsRatioIsQuick)
{
  struct Case
  {
    std::string script;
    Verdict verdict;
  };
  const std::string ok = "echo reference frame 0.3; echo frame 1.2\n";
  const std::string over = "echo reference frame 0.3; echo frame 1.21\n";
  const Case cases[] = {
    {"echo compiling; echo reference compiled 1.0; echo compiled 4.0\n" + ok, Verdict::Quick},
    {"echo compiling; echo reference compiled 1.0; echo compiled 4.01\n", Verdict::TooSlow},
    {"echo compiling; echo reference compiled 0.01; echo compiled 0.5\n" + ok, Verdict::Quick}, // its limit
    {"echo compiling; echo reference compiled 1.0; echo compiled 1.0\n" + over + over + ok, Verdict::Quick},
    {"echo compiling; echo reference compiled 1.0; echo compiled 1.0\n" + over + over + over, Verdict::TooSlow},
    // A time with no reference time just before it is no answer.
    {"echo compiling; echo compiled 0.1; echo frame 0.1\n", Verdict::NoAnswer},
    {"echo compiling; echo reference compiled 1.0; echo compiled 1.0; echo frame 0.1\n", Verdict::NoAnswer},
    // The program's compile has 3.9 s of its 4 s, nearly twice the bound.
    {"echo compiling; echo reference compiled 1.0; hold; echo compiled 1.0\n" + ok, Verdict::Quick},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TryBeside(c.script, {3.9}, 2.0, 0), c.verdict) << c.script;
}

// With the real helper: a program far quicker than its reference passes where its limits alone
// (below any time) would refuse it, and one far slower than its reference is still refused, at
// its compile or at the deadline. Neither verdict depends on the machine or its load.
TEST(ShaderTrial, TheChildTimesTheReferenceBesideTheProgram)
{
  const std::string costly = "#version 150 core\nuniform sampler2D uTex;\nuniform float uGain;\nin vec2 vTexCoord;\n"
                             "out vec4 outColor;\nvoid main() { float a = texture(uTex, vTexCoord).r * uGain;\n"
                             "for (int i = 0; i < 2000; ++i) a = sin(a * 1.0001 + 0.5);\n"
                             "outColor = vec4(a, 0.0, 0.0, 1.0); }\n";
  ShaderTrial t;
  ShaderTrial::Request r = Quad(kQuick);
  r.referenceSource = costly;
  r.compileLimitSeconds = -1.0;
  r.frameLimitSeconds = -1.0;
  r.frames = {{64, 48, {{"uGain", 1, false, {1.f}}}, {}}};
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::Quick);
  EXPECT_GT(t.referenceCompileSeconds, 0.0);
  EXPECT_GT(t.referenceFrameSeconds, 0.0);
  EXPECT_GE(t.frameSeconds, 0.0);

  r = Quad(kelpa_test::NestedShaderProgram(8));
  r.referenceSource = kQuick;
  r.compileLimitSeconds = 0.5;
  t.start(r, kGenerous);
  EXPECT_EQ(Await(t, kGenerous), Verdict::TooSlow);
  EXPECT_GE(t.referenceCompileSeconds, 0.0);
  EXPECT_LT(t.compileSeconds, 0.0);
}


// Each step of the program has its time from the moment the reference's step before it is told:
// its limit, or 4 times the reference's (here 3 s for the compile, 1 s for a frame); a frame that
// many times the tries it has left (3, less one for each try it missed); past that, the program
// is still at work and too slow. The helper first holds 5 s before the reference's report (the
// bound on no progress is 30 s), then for the program's step; the rows hold both sides of each
// time.
TEST(ShaderTrial, BesideAReferenceEachStepHasItsTimeFromTheReferencesReport)
{
  const std::string compile = "echo compiling; hold; echo reference compiled 0.75; hold; echo compiled 0.1\n";
  const std::string frame = "hold; echo reference frame 0.25; hold; echo frame 0.1\n";
  const struct
  {
    std::string script;
    double gap;
    Verdict verdict;
  } rows[] = {
    {compile + kFrame + kFrame + kFrame, 2.99, Verdict::Quick},
    {compile + kFrame + kFrame + kFrame, 3.01, Verdict::TooSlow},
    {kCompiled + frame + kFrame + kFrame, 2.99, Verdict::Quick},
    {kCompiled + frame + kFrame + kFrame, 3.01, Verdict::TooSlow},
    {kCompiled + kMiss + frame + kFrame + kFrame, 1.99, Verdict::Quick},
    {kCompiled + kMiss + frame + kFrame + kFrame, 2.01, Verdict::TooSlow},
    {kCompiled + kMiss + kMiss + frame + kFrame + kFrame, 0.99, Verdict::Quick},
    {kCompiled + kMiss + kMiss + frame + kFrame + kFrame, 1.01, Verdict::TooSlow},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TryBeside(r.script, {5.0, r.gap}, 30.0), r.verdict) << r.script << "then " << r.gap << " s";
}

// The tries of a frame are its own: a frame drawn again twice and then within its time starts the
// next frame with all its tries, however many the frames before it missed.
TEST(ShaderTrial, EachFrameHasItsOwnTries)
{
  const struct
  {
    std::string script;
    Verdict verdict;
  } rows[] = {
    {kCompiled + kMiss + kMiss + kFrame + kMiss + kMiss + kFrame + kMiss + kMiss + kFrame, Verdict::Quick},
    {kCompiled + kMiss + kMiss + kFrame + kMiss + kMiss + kMiss, Verdict::TooSlow},
    {kCompiled + kFrame + kFrame + kMiss + kMiss + kMiss, Verdict::TooSlow},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TryBeside(r.script), r.verdict) << r.script;
}

// While the helper starts, or the reference compiles or draws, no fixed time ends the trial: a
// busy machine slows these steps for every program alike. A helper at work through them (its CPU
// time grows before each 0.75 s the trial's clock moves) for three times the bound (1 s) is heard
// out; one that stops making progress there (it waits on nothing, or is stopped) is ended after
// the bound, not before, as not answering, never as too slow.
TEST(ShaderTrial, BesideAReferenceOnlyAHelperThatMakesNoProgressIsEndedUnheard)
{
  const struct
  {
    std::string script;
    bool works; // else it rests
    Verdict verdict;
  } rows[] = {
    {"work\n" + kCompiled + kFrame + kFrame + kFrame, true, Verdict::Quick},
    {"echo compiling\nwork\necho reference compiled 0.25; echo compiled 0.1\n" + kFrame + kFrame + kFrame, true,
     Verdict::Quick},
    {kCompiled + "work\n" + kFrame + kFrame + kFrame, true, Verdict::Quick},
    {"exec sleep 600\n", false, Verdict::NoAnswer},
    {"echo compiling; exec sleep 600\n", false, Verdict::NoAnswer},
    {kCompiled + kFrame + "hold\n", false, Verdict::NoAnswer},
  };
  for (const auto& r : rows)
  {
    SteppedTrial s(r.script, true, 1.0, 2);
    if (r.works)
    {
      ASSERT_TRUE(PollUntil(s.trial, [&] { return s.helper.working(); })) << r.script;
      s.trial.poll(); // all it said before its work
      for (int i = 0; i < 4; ++i)
      {
        const long long before = StatOf(s.trial.pid()).ticks;
        ASSERT_TRUE(PollUntil(s.trial, [&] { return StatOf(s.trial.pid()).ticks > before; })) << r.script;
        EXPECT_EQ(s.step(0.75), Verdict::Running) << r.script;
      }
      s.helper.endWork();
    }
    else
    {
      ASSERT_TRUE(s.rests()) << r.script;
      EXPECT_EQ(s.step(0.99), Verdict::Running) << r.script;
      s.step(0.02);
    }
    EXPECT_EQ(Await(s.trial, kGenerous), r.verdict) << r.script;
  }
}

namespace
{
// What the real helper says of a request, line by line, to its end.
std::vector<std::string> HelperSays(const ShaderTrial::Request& r)
{
  char name[] = "/tmp/kelpa-trial-request-XXXXXX";
  const int input = ::mkstemp(name);
  std::remove(name);
  const std::string bytes = r.encode();
  int out[2], life[2];
  if (input < 0 || ::write(input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::lseek(input, 0, SEEK_SET) != 0 || ::pipe(out) != 0 || ::pipe(life) != 0)
    return {"no pipes"};
  const std::string helper = ShaderTrial::helperPath();
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    ::dup2(input, 0);
    ::dup2(out[1], 1);
    ::dup2(life[0], 3);
    ::execl(helper.c_str(), helper.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input);
  ::close(out[1]);
  ::close(life[0]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof(buffer))) != 0;)
    if (n > 0)
      said.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  ::close(out[0]);
  ::close(life[1]);
  ::waitpid(pid, nullptr, 0);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = said.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(said.substr(at, nl - at));
  return lines;
}

// The frames the helper drew, its tries followed on the times it told (on which it decides): a
// try over four times the reference's frame just before it (and over its limit, here below any
// time) is drawn again, its reference first, up to kFrameTries; one within ends its frame. -1 for
// a try without a reference of its own, or a frame left at a try over both.
int FramesDrawn(const std::vector<std::string>& said)
{
  int frames = 0, tries = 0;
  double reference = -1.0;
  for (const std::string& line : said)
    if (line.rfind("reference frame ", 0) == 0)
      reference = std::stod(line.substr(16));
    else if (line.rfind("frame ", 0) == 0)
    {
      if (reference < 0.0)
        return -1;
      if (++tries == ShaderTrial::kFrameTries || std::stod(line.substr(6)) <= 4.0 * reference)
      {
        ++frames;
        tries = 0;
      }
      reference = -1.0;
    }
  return tries == 0 ? frames : -1;
}
} // namespace

// The helper draws a frame over both its limit and its ratio kFrameTries times, the reference
// before each try, as the trial counts them and as the editor draws a pass (RenderGL), and keeps
// it at its first try within four times the reference's: a program hundreds of times its
// reference's cost, and one about twice (1000 sines a pixel beside 400), over four frames, under
// a limit every frame misses. A busy machine can stretch one try's reference alone: each try is
// judged here on the times the helper told.
TEST(ShaderTrial, TheHelperDrawsAFrameAsManyTimesAsItsTries)
{
  auto sines = [](int n) {
    return "#version 150 core\nout vec4 o;\nvoid main() { float a = gl_FragCoord.y;\nfor (int i = 0; i < " +
           std::to_string(n) + "; ++i) a = sin(a * 1.0001 + 0.5);\no = vec4(a, 0.0, 0.0, 1.0); }\n";
  };
  ShaderTrial::Request costly = Quad(sines(3000));
  costly.referenceSource = kQuick;
  ShaderTrial::Request twice = Quad(sines(1000), 256, 256);
  twice.referenceSource = sines(400);
  twice.frames.assign(3, {256, 256, {}, {}});
  for (ShaderTrial::Request* r : {&costly, &twice})
  {
    r->frameLimitSeconds = -1.0;
    const std::vector<std::string> said = HelperSays(*r);
    std::string told;
    for (const std::string& line : said)
      told += line + "\n";
    EXPECT_EQ(FramesDrawn(said), 1 + static_cast<int>(r->frames.size())) << told;
  }
}

// The helper lives as long as the process that started it, not the thread: a trial started on a
// thread that ends while the helper draws (a frame of some seconds) still passes.
TEST(ShaderTrial, ATrialOutlivesTheThreadThatStartedIt)
{
  std::string fragment = "#version 150 core\nout vec4 o;\nvoid main() { float a = gl_FragCoord.y;\n"
                         "for (int i = 0; i < 5000; ++i) a = sin(a * 1.0001 + 0.5);\n"
                         "o = vec4(a, 0.0, 0.0, 1.0); }\n";
  ShaderTrial t;
  std::thread([&] {
    t.start(Quad(fragment, 256, 256), kGenerous);
    // Until the helper has compiled: it is surely running, and drawing, when the thread ends.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGenerous + 10.0);
    while (t.poll() == Verdict::Running && t.compileSeconds < 0.0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }).join();
  ASSERT_TRUE(t.running());
  EXPECT_EQ(Await(t, kGenerous), Verdict::Quick);
}

// ...and ends with that process, however it ends: a process that starts a trial of an endless
// compile and is gone while the helper compiles leaves no helper behind for long. The helper has
// said "compiling" first: from then on it writes nothing for minutes, so only its life line can
// end it (one ended sooner dies writing to a report nobody reads). The process is a fresh one (a
// death test's child runs this program anew), holding nothing of this one's.
TEST(ShaderTrial, TheHelperEndsWithTheProcessThatStartedIt)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Orphans come to this process, which can then tell when the helper has ended and reap it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto toldPath = [](pid_t testProcess) { return "/tmp/kelpa-trial-helper-" + std::to_string(testProcess); };
  EXPECT_EXIT(
    {
      static ShaderTrial t; // never destroyed: the process ends with the trial running
      t.start(Quad(kelpa_test::NestedShaderProgram(8)), 600.0);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (t.poll() == Verdict::Running && !t.begunCompiling() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!t.begunCompiling() || !t.running())
        ::_exit(2);
      std::ofstream(toldPath(::getppid())) << t.pid() << std::endl;
      ::_exit(0); // as a host that is killed: nothing is cleaned up
    },
    testing::ExitedWithCode(0), "");
  pid_t helper = -1;
  std::ifstream(toldPath(::getpid())) >> helper;
  std::remove(toldPath(::getpid()).c_str());
  ASSERT_GT(helper, 0);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, helper, 0));
  bool ended = pidfd < 0; // gone already
  if (pidfd >= 0)
  {
    pollfd p{pidfd, POLLIN, 0};
    ended = ::poll(&p, 1, 30000) == 1; // the compile itself would take many minutes
    ::close(pidfd);
  }
  EXPECT_TRUE(ended);
  if (!ended)
    ::kill(helper, SIGKILL);
  ::waitpid(helper, nullptr, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
