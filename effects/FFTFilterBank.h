#pragma once

#include <memory>
#include <vector>

class FFTObject;

// Streaming short-time Fourier analysis and overlap-add resynthesis with a hop
// of a quarter frame. Samples go in and come out block by block; at every hop
// boundary the caller may fetch the last frame's spectrum (getFT), change it
// and put it back (putFT). Output lags input by one frame.
class FFTFilterBank
{
public:
  FFTFilterBank();
  ~FFTFilterBank();
  FFTFilterBank(const FFTFilterBank&) = delete;
  FFTFilterBank& operator=(const FFTFilterBank&) = delete;

  static constexpr int kChannels = 2;

  bool halfShift = false;
  int frameSize = 0;
  int hopSize = 0;
  std::unique_ptr<FFTObject> fft;
  std::vector<float> anaWindow;
  std::vector<float> synWindow;
  std::vector<float> inRing[kChannels];
  std::vector<float> outRing[kChannels];
  std::vector<float> spectrum[kChannels];  // packed interleaved layout
  std::vector<float> frame[kChannels];
  int ioPos = 0;
  int framePos = 0;

  // N must be a power of two (at least 4). UI thread.
  void setup(int N, int channels, bool halfShift);
  // Samples left until the next hop boundary. Audio thread.
  int getRemainingBlockSize() const;
  // Channel 0: moves up to the next boundary; returns the samples moved. Audio thread.
  int putInGetOut(const float* in, float* out, int n);
  // Windowed forward transform of the last N inputs of each channel; a null
  // destination means the channel's spectrum buffer. Audio thread.
  void getFT(float** out, int channels);
  float* getFT(float* out);
  // Inverse transform and overlap-add of one frame per channel, then the next
  // boundary; null spectra mean the channels' spectrum buffers. Audio thread.
  void putFT(const float* const* spectra, int channels);
  void putFT(const float* spectrum);
  // Rewinds the read and write position. Audio thread.
  void reset();
  // Zeroes rings and work buffers (after a non-finite value got in). Audio thread.
  void clearSignal();

protected:
  int numChannels = 0;
};
