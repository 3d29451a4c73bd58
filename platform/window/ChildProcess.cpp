/*
 * Starts helper programs with posix_spawnp, owns their pid and output pipe, and reaps them without
 * blocking. Callers start a process, call ReadOutput until it returns true, then call Reap. The
 * destructor kills and reaps any process that was not reaped. A process whose owner goes while it
 * still runs is handed to a module-wide list, which ReapDetached polls under a mutex.
 */
#include "platform/window/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace iplug::igraphics
{
namespace
{
// 1 MiB. It is checked before each append, so the output can pass it by up to one 4096-byte read.
constexpr size_t kMaxOutput = 1 << 20;

std::mutex& detachedMutex()
{
  static std::mutex s_mutex;
  return s_mutex;
}

// Processes left running by their owners (a browser that xdg-open started in the foreground):
// reaped when they end, never killed.
std::vector<pid_t>& detached()
{
  static std::vector<pid_t> s_list;
  return s_list;
}
} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, bool captureOutput,
                                                  std::string& error)
{
  if (argv.empty())
  {
    error = "no program";
    return nullptr;
  }
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of other programs; the dup2 onto stdout gives the child a copy
  // without that flag.
  if (captureOutput && pipe2(fds, O_CLOEXEC) != 0)
  {
    error = strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput)
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A host that ignores SIGCHLD would hand that on, and a program could not learn how its own
  // children ended (the dialogs' shell, xdg-open). A program whose output is read gets a process
  // group of its own, which its end takes down whole (a dialog the shell started goes with it).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (captureOutput)
  {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its write end at once, so the read end reaches end of file when every writer
  // in the child side has closed it.
  if (captureOutput) close(fds[1]);
  if (rc != 0)
  {
    if (captureOutput) close(fds[0]);
    error = strerror(rc);
    return nullptr;
  }
  std::unique_ptr<ChildProcess> p(new ChildProcess());
  p->mPid = pid;
  p->mOwnGroup = captureOutput;
  if (captureOutput)
  {
    p->mFd = fds[0];
    // Non-blocking, so ReadOutput returns when the pipe is empty instead of waiting.
    fcntl(p->mFd, F_SETFL, fcntl(p->mFd, F_GETFL) | O_NONBLOCK);
  }
  return p;
}

ChildProcess::~ChildProcess()
{
  if (mFd >= 0) close(mFd);
  if (mPid > 0 && !mReaped)
  {
    // A negative pid signals the whole process group, which exists only when Start created one.
    kill(mOwnGroup ? -mPid : mPid, SIGKILL);
    // Retried on EINTR, so the child is not left unreaped.
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
  }
}

bool ChildProcess::ReadOutput()
{
  if (mFd < 0) return true;
  char buf[4096];
  for (;;)
  {
    const ssize_t n = read(mFd, buf, sizeof(buf));
    if (n > 0)
    {
      // A runaway program cannot make us hold more than this.
      if (mOutput.size() < kMaxOutput) mOutput.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // false means the pipe is empty but still open; a read of 0 (end of file) or any other error
    // closes it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    close(mFd);
    mFd = -1;
    return true;
  }
}

bool ChildProcess::Reap(int& exitCode)
{
  if (!mReaped)
  {
    int status = 0;
    const pid_t r = waitpid(mPid, &status, WNOHANG);
    if (r == 0) return false;
    mReaped = true;
    // An r of -1, as when a host ignoring SIGCHLD has reaped the child already, still counts as
    // ended and leaves mExitCode at -1.
    if (r == mPid && WIFEXITED(status)) mExitCode = WEXITSTATUS(status);
  }
  exitCode = mExitCode;
  return true;
}

bool ChildProcess::OnPath(const std::string& file)
{
  const char* path = getenv("PATH");
  // A name holding a slash is not looked up on PATH, so the result is false.
  if (!path || file.empty() || file.find('/') != std::string::npos) return false;
  std::string all = path;
  size_t pos = 0;
  while (pos <= all.size())
  {
    size_t end = all.find(':', pos);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(pos, end - pos);
    // An empty PATH entry, as in "a::b" or a trailing colon, stands for the current folder.
    if (dir.empty()) dir = ".";
    const std::string full = dir + "/" + file;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

void ChildProcess::Detach(std::unique_ptr<ChildProcess> process)
{
  int code = 0;
  if (!process || process->Reap(code)) return;
  std::lock_guard<std::mutex> lock(detachedMutex());
  detached().push_back(process->mPid);
  // Marked reaped, so the destructor that runs when process goes out of scope neither kills it nor
  // waits for it.
  process->mReaped = true; // the reaper owns it now
}

void ChildProcess::ReapDetached()
{
  std::lock_guard<std::mutex> lock(detachedMutex());
  auto& list = detached();
  for (size_t i = 0; i < list.size();)
  {
    // Any result but 0, including -1 when the child was reaped elsewhere, drops the pid from the
    // list.
    if (waitpid(list[i], nullptr, WNOHANG) != 0)
      list.erase(list.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

} // namespace iplug::igraphics
