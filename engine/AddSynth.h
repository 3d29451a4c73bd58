#pragma once
// Overlap-add synthesiser: writers add complex values into a one-sided spectrum (partials at any
// frequency through a two-bin kernel, band values over two bins, or exact bins); processFrame
// folds the guard bins, runs the unscaled inverse FFT, windows the frame and adds it into the
// output ring; the caller then drains the ring, optionally through a one-pole low shelf.
//
// Real-time rule: after construction nothing here allocates, locks or calls the system; every
// buffer is sized by the constructor.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/FFTObject.h"
#include "foundation/FirstOrderFilter.h"

class AddSynth
{
  public:
    using Complex = std::complex<float>;

    // FFT size N (a power of two), 1 or 2 channels, hop (0 means N/2). Allocates. Any thread but audio.
    AddSynth(int32_t N, int32_t channels, int32_t hop);
    ~AddSynth();
    AddSynth(const AddSynth&) = delete;
    AddSynth& operator=(const AddSynth&) = delete;

    // Sets the rate and the output shelf (on when sampleRate > 0 and shelfGain != 1), then resets.
    // Call once before anything else. Not on the audio thread while it renders.
    void initProcess(float sampleRate, float shelfHz, float shelfGain);
    // Clears spectrum, rings, positions, shelf states and the silence count. Audio thread or set-up.
    void reset();
    // Drops a half-written spectrum; the ring is kept. Audio thread.
    void clearBufs();

    // Harmonics 1..numHarmonics of f0 (Hz), harmonic h with amps[c][h-1] per channel. Audio thread.
    bool addFastHarms(float f0, const Complex* const* amps, int32_t numHarmonics, int32_t numChannels);
    // n partials into one channel: partial i at freqs[i] Hz with amplitude amps[i]. Audio thread.
    bool addFastHarms(const float* freqs, const Complex* amps, int32_t n, int32_t channel);
    // Band b adds vals[c][b] x weightLo[b] to bin bins[b] and x weightHi[b] to bin bins[b] + 1.
    // Audio thread.
    bool addBands(const int32_t* bins, const float* weightLo, const float* weightHi,
                  const Complex* const* vals, int32_t n, int32_t numChannels);
    // Adds vals[c][i] to bin firstBin + i. Audio thread.
    bool addBins(const Complex* const* vals, int32_t firstBin, int32_t n, int32_t numChannels);

    // Renders one frame into the ring and advances the write position by hop. Audio thread.
    void processFrame(int32_t numChannels);
    // processFrame(1) for count synthesisers of one size at once: the inverse transforms of those
    // with a frame to render run eight side by side. scratch holds kSideBySideScratch x N floats.
    // Every synthesiser ends as processFrame leaves it, to the bit. Audio thread.
    static constexpr int kSideBySideScratch = 10;
    static void processFrames(AddSynth* const* synths, int32_t count, float* scratch);
    // processFrame(1) for 2..8 synthesisers of one size with nothing written into their spectra
    // yet, whose writers wrote into scratch's lanes instead: bin k of synthesiser i at
    // scratch[8k + i], its imaginary part at scratch[4N + 8k + i], for k < N/2, and nothing into
    // the guard bins. Every synthesiser ends as those writes into its own spectrum and
    // processFrame(1) leave it, to the bit. Audio thread.
    static void processLaneFrames(AddSynth* const* synths, int32_t count, float* scratch);
    // Samples ready in the ring. Audio thread.
    int32_t getNumRemSamples() const;
    // Hands out up to maxSamples ready samples into outs[c][offset..]; *silent (when given) reports
    // a synthesiser that has gone quiet. Returns the count. Audio thread.
    // With shelfLater given, one channel may leave its shelf to the caller (so that several
    // synthesisers' shelves run side by side): where the shelf runs over every sample handed out
    // and the silence report does not depend on its state, the samples go out unfiltered and
    // *shelfLater is set; the caller then runs shelf.process(out, out, count) on them before
    // anything else uses this synthesiser. Otherwise *shelfLater is cleared and the samples are
    // filtered as without it.
    int32_t getRemSamples(float* const* outs, int32_t offset, int32_t maxSamples, int32_t numChannels,
                          bool* silent, bool* shelfLater = nullptr);
    // processFrame followed by getRemSamples (nothing when maxSamples is 0). Audio thread.
    int32_t process(float* const* outs, int32_t offset, int32_t maxSamples, int32_t numChannels,
                    bool* silent);
    // Adds n samples per channel into the ring from the read position + offset. Audio thread.
    void addBufferToReadPos(const float* const* bufs, int32_t n, int32_t numChannels, int32_t offset);

    int32_t getFFTSize() const { return N; }

    std::vector<float> spectrum;
    std::vector<float> rings[2];
    std::vector<float> window;
    float* re[2] = {nullptr, nullptr};
    float* im[2] = {nullptr, nullptr};
    int32_t writePos = 0;
    int32_t readPos = 0;
    int32_t hop = 0;
    int32_t channels = 1;
    float sampleRate = 0.0f;
    float binsPerHz = 0.0f;
    bool dirty = false;
    int32_t silentFrames = 0;
    bool shelfOn = false;
    FirstOrderFilter shelf{};
    std::unique_ptr<FFTObject> fft;

  private:
    void addPartial(int c, float p, Complex a);
    // processFrame's steps around the transform of a dirty spectrum.
    void foldGuards(int c);
    void finishFrame(int numChannels);
    // The transforms of n (2..8) frames in scratch's lanes (their guards folded), side by side,
    // and their overlap-adds; every one then ends its frame (spectraWritten: the spectra were
    // written into, and are cleared).
    static void transformLanes(AddSynth* const* group, int n, float* scratch, bool spectraWritten);
    // What finishFrame does after the overlap-add: clears the spectrum (unless nothing wrote
    // into it) and moves on by hop.
    void endFrame(bool clear = true);
    int32_t N = 0;
};
