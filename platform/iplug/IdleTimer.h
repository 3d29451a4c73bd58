#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace iplug
{

// A private timer thread that calls a function at a fixed interval, for hosts that offer
// no run loop of their own. Stop waits for a running call to finish, so after Stop the
// function is never called again.
class IdleTimer
{
public:
  IdleTimer() = default;
  ~IdleTimer() { Stop(); }
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  // any thread but the timer's own; restarts a running timer
  void Start(int intervalMs, std::function<void()> tick);
  // any thread but the timer's own
  void Stop();
  bool IsRunning() const { return mThread.joinable(); }

private:
  void run(int intervalMs);

  std::function<void()> mTick;
  std::thread mThread;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
};

} // namespace iplug
