#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace iplug::igraphics
{

// Calls a function on a thread of its own when the work between arm and disarm has gone on past
// its limit, while it still goes on: what must outlive a thread that the driver holds (for as
// long as a shader's author chose) is done from here, before a user kills the host that stopped
// answering, or it crashes. The thread is started at the first arm and then waits: arming and
// disarming start no thread and touch no file.
class FrameWatchdog
{
public:
  explicit FrameWatchdog(std::function<void()> late);
  ~FrameWatchdog();
  FrameWatchdog(const FrameWatchdog&) = delete;
  FrameWatchdog& operator=(const FrameWatchdog&) = delete;

  // The work begins: `late` is called unless disarm comes within `seconds`.
  void arm(double seconds);
  // The work has ended. Returns once a call of `late` begun meanwhile has returned, with whether
  // it was made.
  bool disarm();

private:
  void run();

  std::function<void()> mLate;
  std::mutex mMutex;
  std::condition_variable mWake; // to the watchdog: armed, or ending
  std::condition_variable mDone; // from it: its call has returned
  std::chrono::steady_clock::time_point mDeadline;
  bool mArmed = false, mCalled = false, mCalling = false, mEnding = false;
  std::thread mThread;
};

} // namespace iplug::igraphics
