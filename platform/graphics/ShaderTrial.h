#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace iplug::igraphics
{

// A shader program tried in a child process before the editor's thread ever compiles it. The
// software renderer's compiler can spend minutes on a program of a few hundred bytes (small
// functions calling each other many levels deep), and nothing stops a compile once begun: only a
// process can be ended in the middle of one. The child ("kelpa-shader-trial", beside the module)
// compiles the program with the same driver, draws whole frames of the given sizes with the
// given inputs and reports the time of each; a trial whose program is still at work past its time
// is killed. The child ends with this process, whichever of its threads started it.
// Started and polled on the editor's thread, which never waits on the child.
class ShaderTrial
{
public:
  struct Uniform
  {
    std::string name;
    int count = 1;      // 1 to 4 components
    bool isInt = false; // glUniform1i of v[0]
    float v[4] = {0.f, 0.f, 0.f, 0.f};
  };
  struct Texture
  {
    int width = 0, height = 0, channels = 0;
    bool mipmap = false;
    std::vector<float> data; // width x height x channels
  };
  struct Request
  {
    std::string vertexSource, fragmentSource;
    int width = 0, height = 0; // the frame, in device pixels
    // Triangles in the vertex source's attribute layout that cover the whole frame: every pixel
    // of it is shaded, not a part that is quick.
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::vector<Texture> textures; // on units 0, 1, ...
    std::vector<Uniform> uniforms;
    // Frames drawn after the first, each with values a user can give the program later (another
    // size, the pointer elsewhere, other data): a program quick only for the first frame's
    // values does not pass.
    struct Frame
    {
      int width = 0, height = 0;
      std::vector<Uniform> uniforms; // over the first frame's, by name
      std::vector<float> data;       // texture 0's data for this frame; empty: as before
    };
    std::vector<Frame> frames;
    // The program is quick when compiling it (with the renderer's compile at its first draw)
    // and drawing each frame take at most these.
    double compileLimitSeconds = 1.0;
    double frameLimitSeconds = 0.2;
    // The program it stands in for (the built-in one), compiled and drawn side by side with it,
    // each frame just before it: a time within kReferenceRatio times the reference's, measured
    // under the same load at the same moment, is quick too, whatever the limits above say (they
    // are wall-clock times, which a loaded machine stretches for every program alike). Empty:
    // the limits alone judge.
    std::string referenceSource;
    // The editor's OpenGL renderer (GL_RENDERER): the child tries the program only on the same
    // one, so that its times are the editor's. Empty: not known (no OpenGL in the editor).
    std::string renderer;

    std::string encode() const;
    // False for bytes that are no whole request.
    static bool decode(const std::string& bytes, Request& out);
  };
  enum class Verdict
  {
    Running,
    Quick,       // compiled and drew every frame within the limits
    TooSlow,     // over a limit, or still compiling or drawing a frame past its time
    Fails,       // does not compile or link
    Unavailable, // the child could not be started, or make a context on the editor's renderer
    NoAnswer,    // the child said nothing of the program in time, or no usable time
  };

  ShaderTrial() = default;
  ~ShaderTrial() { stop(); }
  ShaderTrial(const ShaderTrial&) = delete;
  ShaderTrial& operator=(const ShaderTrial&) = delete;

  // Starts trying a program, ending a trial still running; the verdict is Unavailable at once
  // when the helper cannot be started.
  // Without a reference program the limits alone judge, and the trial is ended seconds after its
  // start. Beside a reference no fixed time decides: each of the program's steps has its limit or
  // kReferenceRatio times the reference's step just before it, from the moment that is told (a
  // frame kFrameTries times that, less the tries it has missed); while the child starts or the
  // reference is at work it is ended, as not answering, only once it makes no progress: its CPU
  // time stands still for `seconds`, or it has used kSilentCpuSeconds without a word. A busy
  // machine slows the child's start and the reference as it slows the program, and so never
  // decides a verdict alone.
  void start(const Request& request, double seconds);
  // Reads what the child has said and judges it; the child is killed once it is past its time.
  // Never waits.
  Verdict poll();
  // Ends a running trial (its child killed and reaped).
  void stop();
  bool running() const { return mPid > 0; }
  pid_t pid() const { return mPid; }
  Verdict verdict() const { return mVerdict; }
  // The child has said it begins compiling (as poll read): it has its context, and says nothing
  // more until the compile ends.
  bool begunCompiling() const { return mCompiling; }
  // As the child measured them (frameSeconds: the slowest frame); -1: not told.
  double compileSeconds = -1.0, frameSeconds = -1.0;
  std::string childRenderer; // the renderer the child found instead of the editor's, if so
  std::string unusableAnswer; // with NoAnswer: the child's line that held no usable time, if any

  // The helper beside the module (or program) that holds this code, and nothing else: the
  // installed module never runs a program from elsewhere. Test programs, which lie beside no
  // bundle, name the one the build made through a definition of their own.
  static std::string helperPath();
  std::string helper = helperPath();
  // The clock the trial's times run on, in seconds: the steady clock unless set (tests set their
  // own, to move a trial's time themselves).
  std::function<double()> clock;
  // Parses one line of the child's report into the verdict; Running while it is not decisive.
  Verdict judge(const std::string& line);

  // How much slower than its reference a program may be, and how often a frame over its limit is
  // drawn again (with the reference again before it) before it counts: one try is at the mercy
  // of the scheduler on a loaded machine, a program truly too slow misses every try.
  static constexpr double kReferenceRatio = 4.0;
  static constexpr int kFrameTries = 3;
  // Whether a time is within its limit, or within kReferenceRatio times the reference's (when
  // that is known: not negative). The child decides on its retries by the same rule.
  static bool withinLimit(double seconds, double limitSeconds, double referenceSeconds)
  {
    return seconds <= limitSeconds || (referenceSeconds >= 0.0 && seconds <= kReferenceRatio * referenceSeconds);
  }
  // As the child measured the reference (referenceFrameSeconds: its slowest frame); -1: none.
  double referenceCompileSeconds = -1.0, referenceFrameSeconds = -1.0;
  // The CPU a child may spend starting, or on a step of the reference, without a word: far more
  // than the built-in program's compile or frame takes, which no load stretches.
  static constexpr double kSilentCpuSeconds = 60.0;

private:
  // Where the child is: starting (before "compiling"), at work on a step of the reference (or,
  // without one, on anything), or on a step of the program, which has until mDeadline.
  enum class Step
  {
    Starting,
    Reference,
    Program,
  };
  // A step with no time of its own begins: the child's progress is watched from now.
  void silentStep(Step step, double now);
  // Whether the child, at no step of the program, has stopped making progress.
  bool stalled(double now);
  double now() const; // on `clock`
  // The child's CPU time (every thread), in seconds; -1 when it cannot be read.
  static double cpuSeconds(pid_t pid);

  pid_t mPid = -1;
  int mPidFd = -1; // the child itself, whatever becomes of its process id
  int mOut = -1;   // the child's report
  std::string mReply;
  double mDeadline = 0.0;  // without a reference: the whole trial's; with one: the program's step's
  double mStallSeconds = 0.0;
  Step mStep = Step::Starting;
  double mProgressAt = 0.0;   // when the child's CPU time last grew (or the silent step began)
  double mCpu = 0.0;          // the child's CPU time then
  double mStepCpu = 0.0;      // the child's CPU time when the silent step began
  double mCompileLimit = 0.0, mFrameLimit = 0.0;
  int mFrames = 0;         // the frames the request asks for
  int mFramesTold = 0;     // the frames the child has reported within their limits
  int mTries = 0;          // tries of the frame being drawn that missed their limit
  bool mReferenced = false; // the request has a reference program
  double mLastReference = -1.0; // the reference's time just before the program's next
  bool mCompiling = false; // the child has begun compiling
  bool mCompiled = false;
  Verdict mVerdict = Verdict::Unavailable;
};

} // namespace iplug::igraphics
