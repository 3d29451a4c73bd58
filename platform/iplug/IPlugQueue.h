#pragma once

#include <atomic>
#include <vector>

namespace iplug
{

// Lock-free queue of fixed capacity for one producer thread and one consumer thread.
// Push and Pop never allocate; a full queue refuses the new item.
template <typename T> class IPlugQueue
{
public:
  // not the audio thread
  explicit IPlugQueue(int capacity) : mBuf(static_cast<size_t>(capacity > 0 ? capacity : 1) + 1) {}

  // producer thread
  bool Push(const T& item)
  {
    const size_t w = mWrite.load(std::memory_order_relaxed);
    const size_t next = (w + 1) % mBuf.size();
    if (next == mRead.load(std::memory_order_acquire)) return false;
    mBuf[w] = item;
    mWrite.store(next, std::memory_order_release);
    return true;
  }

  // consumer thread
  bool Pop(T& item)
  {
    const size_t r = mRead.load(std::memory_order_relaxed);
    if (r == mWrite.load(std::memory_order_acquire)) return false;
    item = mBuf[r];
    mRead.store((r + 1) % mBuf.size(), std::memory_order_release);
    return true;
  }

  // any thread: a snapshot
  bool Empty() const { return mRead.load(std::memory_order_acquire) == mWrite.load(std::memory_order_acquire); }

private:
  std::vector<T> mBuf;
  std::atomic<size_t> mWrite{0};
  std::atomic<size_t> mRead{0};
};

} // namespace iplug
