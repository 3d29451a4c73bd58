#pragma once

#include <vector>

// Circular delay line with four guard samples past the ring end, so that the
// Catmull-Rom read at the last ring position finds four valid samples.
// Block operations only; nothing here allocates outside setup.
class DelayLine
{
public:
  // A read head: a fractional position that glides towards a requested delay
  // by pitching its read speed instead of jumping.
  struct Reader
  {
    float pos = -1.0f;   // negative: not started
    float speed = 1.0f;  // positions per output sample
    int writeIdx = -1;   // write position the delay is measured against; negative: take the line's
  };

  Reader reader;
  std::vector<float> buf;  // L + 4 samples; buf[L..L+3] mirror buf[0..3]
  int writePos = 0;
  float gain = 1.0f;       // decay gain of the chasing read, allpass and diffuse steps, ramped per block

  // Ring length L, derived from the buffer.
  int length() const { return static_cast<int>(buf.size()) - 4; }

  // Sizes the ring to L + 4 zeroed samples and restarts the positions and the own head. UI thread (from init).
  void setup(int length);
  // Zeroes the ring; positions unchanged. Audio thread.
  void clear();
  // Appends n samples, mirroring the first four ring samples into the guard. Audio thread.
  void write(const float* x, int n);
  // Plain read of n samples delay samples behind the write position (0 <= delay <= L). Audio thread.
  void read(float* out, int n, int delay) const;
  // Interpolating read at the head's own speed; r null = the line's own head (must be started). Audio thread.
  void read(float* out, int n, Reader* r);
  // Chasing read: starts (if needed) delay samples behind the write position, then glides
  // towards delay; output scaled by the ramped decay gain. Returns L. Audio thread.
  int read(float* out, int n, float delay, Reader* r, float decayRate);
  // Schroeder allpass with this line as its loop, in place. Audio thread.
  void allpass_inplace(float* x, int n, int delay, float coef, float decayRate);
  // Delays x[1] by this line and rotates the pair by 45 degrees, in place. Audio thread.
  void diffuse_inplace(float** x, int n, int delay, float decayRate);

  // True when every sample of the ring and guard is +0. Audio thread.
  bool isSilent() const;
  // The steps of read (chasing), allpass_inplace, diffuse_inplace and write on a silent ring
  // (every sample +0) with +0 input and a non-negative gain: every value those would compute
  // or store is +0 again, so only the positions and gains move, exactly as there. Audio thread.
  void skipChase(int n, float delay, Reader* r, float decayRate);
  void skipAllpass(int n, int delay, float decayRate);
  void skipDiffuse(int n, int delay, float decayRate);
  void skipWrite(int n);

private:
  // Each block operation once, with kSilent leaving out the samples.
  template <bool kSilent> void writeSteps(const float* x, int n);
  template <bool kSilent> int chase(float* out, int n, float delay, Reader* r, float decayRate);
  template <bool kSilent> void allpassSteps(float* x, int n, int delay, float coef, float decayRate);
  template <bool kSilent> void diffuseSteps(float** x, int n, int delay, float decayRate);
};
