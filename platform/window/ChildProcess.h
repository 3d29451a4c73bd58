#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

// A helper program (file dialog, xdg-open) started with posix_spawnp and an argument vector, never
// through a shell, with stdin and stderr on /dev/null and, when asked, stdout on a non-blocking
// pipe for the caller's event loop to watch (such a program leads a process group of its own,
// which ends with it when it is killed). SIGCHLD has its default action in the program.
//
// Threads: UI thread.
class ChildProcess
{
public:
  // Null, with error set, when the program cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, bool captureOutput,
                                             std::string& error);
  // Kills a process still running (with its process group, where it leads one) and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return mPid; }
  // The read end of the output pipe, -1 without one or after its end.
  int OutputFd() const { return mFd; }
  // Reads what the pipe holds now; true once the output has ended (the pipe is then closed).
  bool ReadOutput();
  const std::string& Output() const { return mOutput; }
  // Without blocking: true once the process has ended, with its exit code (-1 when killed by a signal
  // or when someone else reaped it).
  bool Reap(int& exitCode);
  // Whether file is a program on PATH.
  static bool OnPath(const std::string& file);
  // Hands a still-running process to the module-wide reaper so its owner can go without waiting.
  static void Detach(std::unique_ptr<ChildProcess> process);
  // Reaps detached processes that have ended; any thread that runs UI code.
  static void ReapDetached();

private:
  ChildProcess() = default;
  pid_t mPid = -1;
  int mFd = -1;
  bool mReaped = false;
  bool mOwnGroup = false; // the process leads a process group, killed whole
  int mExitCode = -1;
  std::string mOutput;
};

} // namespace iplug::igraphics
