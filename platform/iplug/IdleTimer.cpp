/*
 * Calls a tick function at a fixed interval on its own thread. Start launches `run`, which waits
 * on the condition variable until the next deadline or a stop request; Stop sets the flag under
 * the mutex, wakes the thread and joins it.
 */
#include "platform/iplug/IdleTimer.h"

#include <algorithm>
#include <chrono>

namespace iplug
{

void IdleTimer::Start(int intervalMs, std::function<void()> tick)
{
  Stop();
  mTick = std::move(tick);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = false;
  }
  // A zero or negative interval becomes 1 ms, so the wait never has a zero length.
  mThread = std::thread([this, intervalMs] { run(intervalMs > 0 ? intervalMs : 1); });
}

void IdleTimer::Stop()
{
  if (!mThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  mThread.join();
  mTick = nullptr;
}

void IdleTimer::run(int intervalMs)
{
  const auto interval = std::chrono::milliseconds(intervalMs);
  auto next = std::chrono::steady_clock::now() + interval;
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStop)
  {
    if (mWake.wait_until(lock, next, [this] { return mStop; })) break;
    // The tick runs without the mutex, so Stop can set the flag meanwhile and then wait in join
    // for this call to return.
    lock.unlock();
    mTick();
    lock.lock();
    // A late tick is not made up for: the next one comes one interval later.
    next = std::max(next + interval, std::chrono::steady_clock::now());
  }
}

} // namespace iplug
