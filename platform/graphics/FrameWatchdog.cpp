/*
 * Runs the late callback on a worker thread once an armed deadline passes, coordinating through
 * one mutex and two condition variables. arm sets the deadline and flags and starts the thread on
 * its first use. run sleeps until it is armed and the deadline is reached. disarm clears the armed
 * flag and waits out any call in progress. mCalled limits each arm to one call.
 */
#include "platform/graphics/FrameWatchdog.h"

namespace iplug::igraphics
{

FrameWatchdog::FrameWatchdog(std::function<void()> late)
  : mLate(std::move(late))
{
}

FrameWatchdog::~FrameWatchdog()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mEnding = true;
  }
  mWake.notify_one();
  if (mThread.joinable())
    mThread.join();
}

void FrameWatchdog::arm(double seconds)
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeadline = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    mArmed = true;
    mCalled = false;
    if (!mThread.joinable())
      mThread = std::thread([this] { run(); });
  }
  mWake.notify_one();
}

bool FrameWatchdog::disarm()
{
  std::unique_lock<std::mutex> lock(mMutex);
  mArmed = false;
  mDone.wait(lock, [this] { return !mCalling; });
  return mCalled;
}

void FrameWatchdog::run()
{
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mEnding)
  {
    if (!mArmed || mCalled)
    {
      mWake.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < mDeadline)
    {
      mWake.wait_until(lock, mDeadline);
      continue;
    }
    mCalled = mCalling = true;
    // The lock is released around the callback so arm and disarm can proceed; disarm then blocks
    // on mDone until mCalling is cleared.
    lock.unlock();
    mLate();
    lock.lock();
    mCalling = false;
    mDone.notify_all();
  }
}

} // namespace iplug::igraphics
