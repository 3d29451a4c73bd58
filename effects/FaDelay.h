#pragma once

#include <vector>

// Two-channel block delay whose delay changes cross-fade between the old and
// the new delay instead of jumping.
class FaDelay
{
public:
  float fade = 0.0f;       // progress 0..1 of a running change
  float fadeStep = 0.0f;   // progress per sample
  std::vector<float> bufs[2];
  int len = 0;
  int numChannels = 0;
  int writePos = 0;
  int readPos = 0;         // advances exactly as writePos does
  int delay = -1;          // -1: none yet
  int nextDelay = -1;      // -1: no change running

  // Sizes both rings to length zeroed samples and rewinds. UI thread (from init).
  void setup(int length, int channels, float step);
  // Zeroes the rings and rewinds both positions; the delays are kept. Audio thread.
  void clear();
  // Audio thread.
  void write(const float* const* in, int n);
  // Reads n samples per channel delay samples behind readPos, cross-fading a change. Audio thread.
  void read(float** out, int n, int delay);
  // write, then read. Audio thread.
  void process(const float* const* in, float** out, int n, int delay);

private:
  void copyAt(float** out, int offset, int n, int d);
};
