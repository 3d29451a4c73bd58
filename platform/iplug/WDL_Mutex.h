#pragma once

#include <mutex>

// Recursive mutex with the WDL names. Recursive because a host may call back into
// the plug-in (parameter reads during a restart request) while the same thread holds it.
class WDL_Mutex
{
public:
  // any thread (never the audio thread)
  void Enter() { mMutex.lock(); }
  // any thread; only the thread that entered
  void Leave() { mMutex.unlock(); }
  // any thread: true when the mutex was taken
  bool TryEnter() { return mMutex.try_lock(); }

private:
  std::recursive_mutex mMutex;
};

// Holds a WDL_Mutex for the lifetime of the object.
class WDL_MutexLock
{
public:
  explicit WDL_MutexLock(WDL_Mutex* mutex) : mMutex(mutex) { if (mMutex) mMutex->Enter(); }
  ~WDL_MutexLock() { if (mMutex) mMutex->Leave(); }
  WDL_MutexLock(const WDL_MutexLock&) = delete;
  WDL_MutexLock& operator=(const WDL_MutexLock&) = delete;

private:
  WDL_Mutex* mMutex;
};
