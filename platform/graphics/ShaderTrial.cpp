#include "platform/graphics/ShaderTrial.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Defined by test programs alone (tests/platform/graphics/ShaderTrialTestHelper.cpp): the helper
// the build made. Hidden, so that nothing outside the module can define it for the module.
extern "C" const char* kelpaShaderTrialTestHelper() __attribute__((weak, visibility("hidden")));

namespace iplug::igraphics
{

namespace
{
double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr char kMagic[4] = {'K', 'S', 'T', '1'};

struct Writer
{
  std::string out;
  template <class T> void raw(const T& v) { out.append(reinterpret_cast<const char*>(&v), sizeof(T)); }
  void bytes(const void* p, size_t n)
  {
    raw(static_cast<uint64_t>(n));
    out.append(static_cast<const char*>(p), n);
  }
  void text(const std::string& s) { bytes(s.data(), s.size()); }
  template <class T> void array(const std::vector<T>& v) { bytes(v.data(), v.size() * sizeof(T)); }
};

struct Reader
{
  const std::string& in;
  size_t at = 0;
  bool ok = true;
  template <class T> T raw()
  {
    T v{};
    if (!ok || in.size() - at < sizeof(T))
    {
      ok = false;
      return v;
    }
    std::memcpy(&v, in.data() + at, sizeof(T));
    at += sizeof(T);
    return v;
  }
  // The next length-prefixed block, checked against what is left before anything is made of it.
  const char* block(size_t& n, size_t unit)
  {
    const uint64_t len = raw<uint64_t>();
    if (!ok || len > in.size() - at || len % unit != 0)
    {
      ok = false;
      n = 0;
      return nullptr;
    }
    const char* p = in.data() + at;
    at += len;
    n = static_cast<size_t>(len);
    return p;
  }
  std::string text()
  {
    size_t n = 0;
    const char* p = block(n, 1);
    return p ? std::string(p, n) : std::string();
  }
  template <class T> std::vector<T> array()
  {
    size_t n = 0;
    const char* p = block(n, sizeof(T));
    std::vector<T> v(n / sizeof(T));
    if (n)
      std::memcpy(v.data(), p, n);
    return v;
  }
};

void CloseFd(int& fd)
{
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}
} // namespace

namespace
{
void WriteUniforms(Writer& w, const std::vector<ShaderTrial::Uniform>& uniforms)
{
  w.raw(static_cast<uint32_t>(uniforms.size()));
  for (const ShaderTrial::Uniform& u : uniforms)
  {
    w.text(u.name);
    w.raw(static_cast<int32_t>(u.count));
    w.raw(static_cast<int32_t>(u.isInt ? 1 : 0));
    for (float f : u.v)
      w.raw(f);
  }
}

bool ReadUniforms(Reader& in, std::vector<ShaderTrial::Uniform>& out)
{
  const uint32_t uniforms = in.raw<uint32_t>();
  for (uint32_t i = 0; in.ok && i < uniforms; ++i)
  {
    ShaderTrial::Uniform u;
    u.name = in.text();
    u.count = in.raw<int32_t>();
    u.isInt = in.raw<int32_t>() != 0;
    for (float& f : u.v)
      f = in.raw<float>();
    if (u.count < 1 || u.count > 4)
      return false;
    out.push_back(std::move(u));
  }
  return in.ok;
}
} // namespace

std::string ShaderTrial::Request::encode() const
{
  Writer w;
  w.out.append(kMagic, sizeof(kMagic));
  w.raw(compileLimitSeconds);
  w.raw(frameLimitSeconds);
  w.raw(static_cast<int32_t>(width));
  w.raw(static_cast<int32_t>(height));
  w.text(renderer);
  w.text(vertexSource);
  w.text(fragmentSource);
  w.text(referenceSource);
  w.array(vertices);
  w.array(indices);
  w.raw(static_cast<uint32_t>(textures.size()));
  for (const Texture& t : textures)
  {
    w.raw(static_cast<int32_t>(t.width));
    w.raw(static_cast<int32_t>(t.height));
    w.raw(static_cast<int32_t>(t.channels));
    w.raw(static_cast<int32_t>(t.mipmap ? 1 : 0));
    w.array(t.data);
  }
  WriteUniforms(w, uniforms);
  w.raw(static_cast<uint32_t>(frames.size()));
  for (const Frame& f : frames)
  {
    w.raw(static_cast<int32_t>(f.width));
    w.raw(static_cast<int32_t>(f.height));
    WriteUniforms(w, f.uniforms);
    w.array(f.data);
  }
  return std::move(w.out);
}

bool ShaderTrial::Request::decode(const std::string& bytes, Request& r)
{
  if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
    return false;
  Reader in{bytes, sizeof(kMagic)};
  r = Request();
  r.compileLimitSeconds = in.raw<double>();
  r.frameLimitSeconds = in.raw<double>();
  r.width = in.raw<int32_t>();
  r.height = in.raw<int32_t>();
  r.renderer = in.text();
  r.vertexSource = in.text();
  r.fragmentSource = in.text();
  r.referenceSource = in.text();
  r.vertices = in.array<float>();
  r.indices = in.array<uint32_t>();
  const uint32_t textures = in.raw<uint32_t>();
  for (uint32_t i = 0; in.ok && i < textures; ++i)
  {
    Texture t;
    t.width = in.raw<int32_t>();
    t.height = in.raw<int32_t>();
    t.channels = in.raw<int32_t>();
    t.mipmap = in.raw<int32_t>() != 0;
    t.data = in.array<float>();
    if (t.width <= 0 || t.height <= 0 || t.channels < 1 || t.channels > 4 ||
        t.data.size() != static_cast<size_t>(t.width) * t.height * t.channels)
      return false;
    r.textures.push_back(std::move(t));
  }
  if (!ReadUniforms(in, r.uniforms))
    return false;
  const uint32_t frames = in.raw<uint32_t>();
  for (uint32_t i = 0; in.ok && i < frames; ++i)
  {
    Frame f;
    f.width = in.raw<int32_t>();
    f.height = in.raw<int32_t>();
    if (!ReadUniforms(in, f.uniforms))
      return false;
    f.data = in.array<float>();
    // A frame's data replaces texture 0's, whose size it must have.
    if (f.width <= 0 || f.height <= 0 ||
        (!f.data.empty() && (r.textures.empty() || f.data.size() != r.textures[0].data.size())))
      return false;
    r.frames.push_back(std::move(f));
  }
  const size_t vertexCount = r.indices.size();
  return in.ok && in.at == bytes.size() && r.width > 0 && r.height > 0 && vertexCount % 3 == 0;
}

std::string ShaderTrial::helperPath()
{
  static const char kName[] = "kelpa-shader-trial";
  if (kelpaShaderTrialTestHelper)
    return kelpaShaderTrialTestHelper();
  // Always a whole path: a bare name would be looked up in the host's working folder.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ShaderTrial::helperPath), &info) || !info.dli_fname)
    return std::string();
  const std::string module = info.dli_fname;
  const size_t slash = module.rfind('/');
  return slash == std::string::npos ? std::string() : module.substr(0, slash + 1) + kName;
}

namespace
{
// The read end of a pipe whose write end this process alone holds, for as long as it lives: both
// are closed on exec and only the read end is passed to a helper. The helper watches it and ends
// when it reads the end, that is when this process has ended, however. (A parent-death signal
// would end it with the thread that started it, which may end long before the trial.)
int LifeLine()
{
  static const int readEnd = [] {
    int p[2] = {-1, -1};
    if (::pipe2(p, O_CLOEXEC) != 0)
      return -1;
    // Far above the descriptors a helper's spawn places (0, 1, 3): none is its own target, whose
    // close-on-exec a dup2 onto itself would keep.
    const int r = ::fcntl(p[0], F_DUPFD_CLOEXEC, 10);
    const int w = ::fcntl(p[1], F_DUPFD_CLOEXEC, 10);
    ::close(p[0]);
    ::close(p[1]);
    if (r < 0 || w < 0)
    {
      if (r >= 0)
        ::close(r);
      if (w >= 0)
        ::close(w);
      return -1;
    }
    return r; // the write end stays open until the process ends
  }();
  return readEnd;
}

// A time the child measured: finite and not negative, else none (-1).
double TimeIn(const std::string& line, size_t at)
{
  const char* begin = line.c_str() + at;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < 0.0)
    return -1.0;
  return v;
}
} // namespace

void ShaderTrial::start(const Request& request, double seconds)
{
  stop();
  compileSeconds = frameSeconds = -1.0;
  referenceCompileSeconds = referenceFrameSeconds = -1.0;
  mTries = 0;
  mReferenced = !request.referenceSource.empty();
  mLastReference = -1.0;
  childRenderer.clear();
  unusableAnswer.clear();
  mReply.clear();
  mVerdict = Verdict::Unavailable;
  mCompileLimit = request.compileLimitSeconds;
  mFrameLimit = request.frameLimitSeconds;
  mFrames = 1 + static_cast<int>(request.frames.size());
  mFramesTold = 0;
  mCompiling = mCompiled = false;

  // The request goes in a memory file, which never fills as a pipe would: nothing here waits
  // for the child to read.
  int input = static_cast<int>(::syscall(SYS_memfd_create, "kelpa-shader-trial", MFD_CLOEXEC));
  int report[2] = {-1, -1};
  const int life = LifeLine();
  if (input < 0 || life < 0 || ::pipe2(report, O_CLOEXEC) != 0)
  {
    CloseFd(input);
    return;
  }
  const std::string bytes = request.encode();
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written;)
  {
    const ssize_t n = ::write(input, bytes.data() + at, bytes.size() - at);
    if (n > 0)
      at += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      written = false;
  }
  if (written)
    written = ::lseek(input, 0, SEEK_SET) == 0;

  char* argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Its own input, report and life line only: none of the host's descriptors (its display
  // connection, its sockets) stays open in the child.
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, report[1], 1);
  posix_spawn_file_actions_adddup2(&actions, life, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // The host's signal mask and handlers are not the child's.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const bool spawned = written && !helper.empty() &&
                       posix_spawn(&pid, helper.c_str(), &actions, &attr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  CloseFd(input);
  ::close(report[1]);
  if (!spawned)
  {
    ::close(report[0]);
    return;
  }
  mPid = pid;
  mPidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  mOut = report[0];
  ::fcntl(mOut, F_SETFL, ::fcntl(mOut, F_GETFL) | O_NONBLOCK);
  const double now = this->now();
  mDeadline = now + seconds;
  mStallSeconds = seconds;
  mCpu = 0.0;
  silentStep(Step::Starting, now);
  mVerdict = Verdict::Running;
}

double ShaderTrial::now() const { return clock ? clock() : Now(); }

double ShaderTrial::cpuSeconds(pid_t pid)
{
  // /proc/<pid>/stat: "pid (name) state ..." with the user and system times of all its threads as
  // the 14th and 15th fields, in clock ticks; the name may hold spaces and parentheses.
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1.0;
  char text[1024];
  ssize_t n;
  while ((n = ::read(fd, text, sizeof(text) - 1)) < 0 && errno == EINTR)
  {
  }
  ::close(fd);
  if (n <= 0)
    return -1.0;
  text[n] = '\0';
  const char* at = std::strrchr(text, ')');
  unsigned long long user = 0, system = 0;
  // After the name: state (3), then fields 4 to 13, then utime (14) and stime (15).
  if (!at || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
    return -1.0;
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : -1.0;
}

void ShaderTrial::silentStep(Step step, double now)
{
  mStep = step;
  mProgressAt = now;
  mStepCpu = mCpu;
}

bool ShaderTrial::stalled(double now)
{
  const double cpu = cpuSeconds(mPid);
  // Where the child's CPU time cannot be read, its progress cannot be seen: the bound alone
  // decides, from the step's start.
  if (cpu > mCpu)
  {
    mCpu = cpu;
    mProgressAt = now;
  }
  return now - mProgressAt > mStallSeconds || mCpu - mStepCpu > kSilentCpuSeconds;
}

ShaderTrial::Verdict ShaderTrial::judge(const std::string& line)
{
  // Only a time the child measured, finite and within its limit, passes; anything else in its
  // place is no answer (a helper that answers nonsense is not believed).
  auto unusable = [&] {
    unusableAnswer = line.substr(0, 80);
    return Verdict::NoAnswer;
  };
  const double now = this->now();
  if (line == "fails")
    return Verdict::Fails;
  if (line.compare(0, 9, "renderer ") == 0)
  {
    childRenderer = line.substr(9);
    return Verdict::Unavailable;
  }
  if (line == "compiling")
  {
    if (mCompiling)
      return unusable();
    mCompiling = true;
    silentStep(Step::Reference, now); // the reference's compile comes first
    return Verdict::Running;
  }
  // The reference's times come just before the program's they stand beside; the program's step,
  // which begins then, has as long as it may take beside it, from now.
  if (mReferenced && line.compare(0, 19, "reference compiled ") == 0)
  {
    const double seconds = TimeIn(line, 19);
    if (seconds < 0.0 || !mCompiling || mCompiled || referenceCompileSeconds >= 0.0)
      return unusable();
    referenceCompileSeconds = mLastReference = seconds;
    mStep = Step::Program;
    mDeadline = now + std::max(mCompileLimit, kReferenceRatio * seconds);
    return Verdict::Running;
  }
  if (mReferenced && line.compare(0, 16, "reference frame ") == 0)
  {
    const double seconds = TimeIn(line, 16);
    if (seconds < 0.0 || !mCompiled || mLastReference >= 0.0)
      return unusable();
    referenceFrameSeconds = std::max(referenceFrameSeconds, seconds);
    mLastReference = seconds;
    // A try still drawing when every try left could have ended cannot be within its limit.
    mStep = Step::Program;
    mDeadline = now + (kFrameTries - mTries) * std::max(mFrameLimit, kReferenceRatio * seconds);
    return Verdict::Running;
  }
  if (line.compare(0, 9, "compiled ") == 0)
  {
    const double seconds = TimeIn(line, 9);
    if (seconds < 0.0 || !mCompiling || mCompiled || (mReferenced && mLastReference < 0.0))
      return unusable();
    compileSeconds = seconds;
    mCompiled = true;
    const double reference = mLastReference;
    mLastReference = -1.0;
    silentStep(Step::Reference, now);
    return withinLimit(seconds, mCompileLimit, reference) ? Verdict::Running : Verdict::TooSlow;
  }
  if (line.compare(0, 6, "frame ") == 0)
  {
    const double seconds = TimeIn(line, 6);
    if (seconds < 0.0 || !mCompiled || (mReferenced && mLastReference < 0.0))
      return unusable();
    frameSeconds = std::max(frameSeconds, seconds);
    const double reference = mLastReference;
    mLastReference = -1.0;
    silentStep(Step::Reference, now);
    if (!withinLimit(seconds, mFrameLimit, reference))
    {
      // Beside a reference, a frame is drawn again, as the child does, before it counts.
      if (!mReferenced || ++mTries >= kFrameTries)
        return Verdict::TooSlow;
      return Verdict::Running;
    }
    mTries = 0;
    return ++mFramesTold >= mFrames ? Verdict::Quick : Verdict::Running;
  }
  return Verdict::Running;
}

ShaderTrial::Verdict ShaderTrial::poll()
{
  if (mPid <= 0)
    return mVerdict;
  bool ended = false;
  Verdict v = Verdict::Running;
  auto hear = [&] {
    char buffer[256];
    for (;;)
    {
      const ssize_t n = ::read(mOut, buffer, sizeof(buffer));
      if (n > 0)
        mReply.append(buffer, static_cast<size_t>(n));
      else if (n == 0)
      {
        ended = true;
        break;
      }
      else if (errno != EINTR)
        break;
      if (mReply.size() > 4096) // a report is a few short lines
      {
        ended = true;
        break;
      }
    }
    for (size_t nl; v == Verdict::Running && (nl = mReply.find('\n')) != std::string::npos;)
    {
      v = judge(mReply.substr(0, nl));
      mReply.erase(0, nl + 1);
    }
    if (v == Verdict::Running && ended)
      v = Verdict::Unavailable; // ended without a verdict: no context, or it crashed
  };
  // Past its time only once what the child said until then has been heard.
  auto late = [&] {
    const double now = this->now();
    if (!mReferenced)
      return now > mDeadline;
    return mStep == Step::Program ? now > mDeadline : stalled(now);
  };
  hear();
  if (v == Verdict::Running && late())
    hear();
  // Still at work past its time: too slow in the compile or the frame it has begun; a child that
  // never began compiling (it hung making its context), or that stopped while the reference was at
  // work, did not answer.
  if (v == Verdict::Running && late())
    v = mCompiling && (!mReferenced || mStep == Step::Program) ? Verdict::TooSlow : Verdict::NoAnswer;
  if (v != Verdict::Running)
  {
    stop();
    mVerdict = v;
  }
  return mVerdict;
}

void ShaderTrial::stop()
{
  if (mPid > 0)
  {
    // Through its descriptor, so that no other process that took over the id after it ended
    // (reaped by a host's own handler) can be hit.
    if (mPidFd >= 0)
      ::syscall(SYS_pidfd_send_signal, mPidFd, SIGKILL, nullptr, 0);
    else
      ::kill(mPid, SIGKILL);
    // Killed, it ends at once; a host that reaps its children itself leaves nothing to wait for.
    while (::waitpid(mPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    mPid = -1;
    mVerdict = Verdict::Unavailable;
  }
  CloseFd(mPidFd);
  CloseFd(mOut);
}

} // namespace iplug::igraphics
