#pragma once

namespace iplug
{

// The host transport as seen by the last audio block. The framework keeps every value
// finite: a missing or non-positive tempo leaves the last valid tempo in place.
struct ITimeInfo
{
  double mTempo = 120.0;        // beats per minute, always > 0
  double mSamplePos = -1.0;     // song position in samples, -1 when unknown
  double mPPQPos = 0.0;         // song position in quarter notes (may be negative in pre-roll)
  double mLastBar = 0.0;        // quarter-note position of the current bar
  double mCycleStart = 0.0;
  double mCycleEnd = 0.0;
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
};

} // namespace iplug
