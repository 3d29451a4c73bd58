// The watchdog over a limited pass: its call comes from a thread of its own while the work still
// goes on, only once the limit has passed, from the same thread each time; disarm tells whether
// it came.
#include "platform/graphics/FrameWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using iplug::igraphics::FrameWatchdog;

namespace
{
// Waits for the call (the work "goes on" until then); the limit only guards a hang.
bool AwaitCalls(const std::atomic<int>& calls, int n)
{
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (calls.load() < n && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return calls.load() >= n;
}
} // namespace

TEST(FrameWatchdog, CallsFromItsOwnThreadWhileTheWorkGoesOnPastItsLimit)
{
  std::atomic<int> calls{0};
  std::thread::id caller, first;
  FrameWatchdog watch([&] {
    caller = std::this_thread::get_id();
    ++calls;
  });
  // Work that ends well within its limit: no call.
  for (int i = 0; i < 100; ++i)
  {
    watch.arm(3600.0);
    EXPECT_FALSE(watch.disarm());
  }
  EXPECT_EQ(calls.load(), 0);
  // Work past it: one call per arming, made while the work still goes on.
  for (int i = 1; i <= 3; ++i)
  {
    watch.arm(0.0);
    ASSERT_TRUE(AwaitCalls(calls, i));
    EXPECT_TRUE(watch.disarm());
    EXPECT_EQ(calls.load(), i); // once, however long the work went on
    EXPECT_NE(caller, std::this_thread::get_id());
    if (i == 1)
      first = caller;
    EXPECT_EQ(caller, first); // one thread for every pass
  }
  // Disarmed, a passed limit calls nothing more.
  watch.arm(3600.0);
  EXPECT_FALSE(watch.disarm());
  EXPECT_EQ(calls.load(), 3);
}

// A watchdog never armed has no thread to end; one armed ends its thread when it goes.
TEST(FrameWatchdog, EndsWithOrWithoutAThread)
{
  {
    FrameWatchdog idle([] {});
  }
  std::atomic<int> calls{0};
  {
    FrameWatchdog watch([&] { ++calls; });
    watch.arm(3600.0);
  }
  EXPECT_EQ(calls.load(), 0);
}

// A call under way when the work ends (a record still being written by a slow file system) is
// waited for: disarm returns only once it has, so what the caller does next (a program changed)
// never meets it half done.
TEST(FrameWatchdog, DisarmWaitsForACallUnderWay)
{
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  FrameWatchdog watch([&] {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
  });
  watch.arm(0.0);
  ASSERT_TRUE(AwaitCalls(calls, 1));
  EXPECT_TRUE(watch.disarm());
  EXPECT_TRUE(done.load());
}
