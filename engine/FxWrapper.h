#pragma once

#include <atomic>

class FxBase;

// One effect slot of the engine: the installed effect, its peak meters and the mix that
// crossfades between dry and wet so that switching never clicks.
//
// Hand-over between the UI thread (which swaps effects) and the audio thread (which runs
// them) goes through `claim`: a slot is either free, used by the audio thread for one
// sub-block, or held by the UI thread for a swap. Both sides only ever try to claim, so
// neither waits; the audio thread treats a slot it cannot claim as silent for that
// sub-block, which is exactly what a slot being swapped sounds like.
struct FxWrapper
{
    enum Claim : int { kFree = 0, kAudio = 1, kSwap = 2 };
    static constexpr int kChunk = 64;

    FxWrapper() = default;
    ~FxWrapper();
    FxWrapper(const FxWrapper&) = delete;
    FxWrapper& operator=(const FxWrapper&) = delete;

    // Runs the slot on n stereo samples; in and out may be the same buffers. Audio thread,
    // only while the audio claim is held.
    void process(const float* const* in, float* const* out, int n);
    // The same for n samples of +0 input where the effect runs fully in and can take them
    // without a signal (FxBase::takeQuiet): true when it did, its output being +0 throughout;
    // otherwise nothing happens and the caller runs process. Audio thread, under the claim.
    bool processQuiet(int n);

    // Audio thread: claim the slot for one sub-block; false while the UI thread swaps.
    bool enterAudio() { int expected = kFree; return claim.compare_exchange_strong(expected, kAudio, std::memory_order_acquire); }
    void leaveAudio() { claim.store(kFree, std::memory_order_release); }
    // UI thread: claim the slot for a swap; false while the audio thread runs it.
    bool enterSwap() { int expected = kFree; return claim.compare_exchange_strong(expected, kSwap, std::memory_order_acq_rel); }
    void leaveSwap() { claim.store(kFree, std::memory_order_release); }

    FxBase* fx = nullptr;      // owned; null until the first swap
    float inPeak[2] = {0, 0};  // peak followers of the input, written by the audio thread
    float outPeak[2] = {0, 0}; // peak followers of the output
    float sampleRate = 0;      // engine rate at the last swap; the slot runs only while above 0
    // Mixes: written by the audio thread only, read by the UI thread to decide when to swap.
    std::atomic<float> target{0};
    std::atomic<float> current{0};
    bool keepDry = false;      // main slots keep the dry signal beside the wet one
    // Installed effect's index in the slot's list; -1 before the first swap, -111 during one.
    std::atomic<int> type{-1};

    std::atomic<int> claim{kFree};

private:
    // A side's two peak followers one call of n samples of x on (null: +0 throughout).
    void followPeaks(float* peaks, const float* const* x, int n);

    float wetL[kChunk] = {};
    float wetR[kChunk] = {};
};
