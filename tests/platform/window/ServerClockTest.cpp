// Input events' own times: the X server's millisecond stamps on the steady clock.

#include <gtest/gtest.h>

#include "platform/window/ServerClock.h"

using iplug::igraphics::ServerClock;

namespace
{
// However late each event is handled, the times between events are the server's; no event's time
// lies after the moment it was handled, and a later, quicker handling moves the mapping back.
TEST(ServerClock, EventsKeepTheServersSpacingWhateverTheHandlingTook)
{
  struct Event
  {
    unsigned long serverMs;
    double handledAt;
    double want;
  } events[] = {
      {1000, 100.50, 100.50}, // the first anchors the mapping
      {1050, 101.90, 100.55}, // a release handled 1.35 s late is still 50 ms after its press
      {1100, 100.58, 100.58}, // handled only 20 ms after the mapping's guess: the mapping moves back
      {1200, 100.68, 100.68},
      {0, 100.70, -1.0},      // no timestamp
      {1250, 105.00, 100.73},
  };
  ServerClock clock;
  for (const Event& e : events)
    EXPECT_NEAR(clock.seconds(e.serverMs, e.handledAt), e.want, 1e-9) << e.serverMs;
}

TEST(ServerClock, TheServersMillisecondsWrap)
{
  ServerClock clock;
  EXPECT_DOUBLE_EQ(clock.seconds(0xFFFFFFF0ul, 50.0), 50.0);
  EXPECT_NEAR(clock.seconds(0x10ul, 60.0), 50.032, 1e-9);
}
} // namespace
