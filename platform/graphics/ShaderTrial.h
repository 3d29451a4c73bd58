#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace iplug::igraphics
{

// A shader program tried in a child process before the editor's thread ever compiles it. The
// software renderer's compiler can spend minutes on a program of a few hundred bytes (small
// functions calling each other many levels deep), and nothing stops a compile once begun: only a
// process can be ended in the middle of one. The child ("kelpa-shader-trial", beside the module)
// compiles the program with the same driver, draws one whole frame of the given size with the
// given inputs and reports the time of each; a trial that says nothing by its deadline is killed.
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
    // The program is quick when compiling it (with the renderer's compile at its first draw)
    // and drawing the frame each take at most these.
    double compileLimitSeconds = 1.0;
    double frameLimitSeconds = 0.2;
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
    Quick,       // compiled and drew a frame within the limits
    TooSlow,     // over a limit, or no answer by the deadline
    Fails,       // does not compile or link
    Unavailable, // the child could not be started, or make a context on the editor's renderer
  };

  ShaderTrial() = default;
  ~ShaderTrial() { stop(); }
  ShaderTrial(const ShaderTrial&) = delete;
  ShaderTrial& operator=(const ShaderTrial&) = delete;

  // Starts trying a program, ending a trial still running; the verdict is Unavailable at once
  // when the helper cannot be started.
  void start(const Request& request, double deadlineSeconds);
  // Reads what the child has said and judges it; past the deadline the child is killed. Never
  // waits.
  Verdict poll();
  // Ends a running trial (its child killed and reaped).
  void stop();
  bool running() const { return mPid > 0; }
  pid_t pid() const { return mPid; }
  Verdict verdict() const { return mVerdict; }
  double compileSeconds = -1.0, frameSeconds = -1.0; // as the child measured them; -1: not told
  std::string childRenderer; // the renderer the child found instead of the editor's, if so

  // The helper: beside the module that holds this code, else the one the build made.
  static std::string helperPath();
  std::string helper = helperPath();
  // Parses one line of the child's report into the verdict; Running while it is not decisive.
  Verdict judge(const std::string& line);

private:
  pid_t mPid = -1;
  int mPidFd = -1; // the child itself, whatever becomes of its process id
  int mOut = -1;   // the child's report
  std::string mReply;
  double mDeadline = 0.0;
  double mCompileLimit = 0.0, mFrameLimit = 0.0;
  Verdict mVerdict = Verdict::Unavailable;
};

} // namespace iplug::igraphics
