#pragma once
// X server timestamps (milliseconds, wrapping after 49.7 days) on the steady clock, so that the
// time between two input events is the server's own and not how long the handling took to reach
// them. The offset between the clocks is the smallest seen (the event handled soonest after it
// happened), so a mapped time never lies after the moment its event was handled. UI thread.

#include <algorithm>
#include <cstdint>

namespace iplug::igraphics
{

class ServerClock
{
public:
  // The steady-clock second of an event stamped serverMs, handled at now; negative for an event
  // without a timestamp (0, CurrentTime).
  double seconds(unsigned long serverMs, double now)
  {
    if (serverMs == 0)
      return -1.0;
    const uint32_t ms = static_cast<uint32_t>(serverMs);
    if (!mStarted)
    {
      mStarted = true;
      mOffset = now;
    }
    else
      mServer += static_cast<double>(static_cast<int32_t>(ms - mLast)) / 1000.0; // wraps, either way
    mLast = ms;
    mOffset = std::min(mOffset, now - mServer);
    return mOffset + mServer;
  }

private:
  bool mStarted = false;
  uint32_t mLast = 0;
  double mServer = 0.0; // seconds of server time since the first event
  double mOffset = 0.0;
};

} // namespace iplug::igraphics
