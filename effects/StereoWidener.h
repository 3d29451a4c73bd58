#pragma once

// Turns a pad's mono signal into a stereo pair with level, pan and width. Width comes from
// decorrelation: each side runs the mono signal through its own chain of two first-order allpass
// sections whose coefficients are interpolated from a small table. Gains and coefficients move
// by linear steps recomputed every 64 samples. A plain record owned by its pad.
struct StereoWidener
{
    static constexpr int kBlock = 64; // the ramps restart every kBlock samples

    struct Section
    {
        float state = 0.0f; // stored intermediate value
        float coef = 0.0f;  // current coefficient
        float step = 0.0f;  // coefficient increment per sample
    };

    // Where one call's ramps head: section coefficients and the two side gains.
    struct Targets
    {
        float coef[4];
        float gain[2];
    };

    // Audio thread: reads n samples of mono (unchanged) and overwrites out[0] (left) and
    // out[1] (right). gain is linear, pan -1 (left) .. +1 (right), width used clamped to 0..1.
    void process(const float* mono, float* const* out, int n, float gain, float pan, float width);

    // The steps of process, for running several wideners side by side with the very same bits:
    // start once per call, then per block of kBlock samples beginBlock, the samples (each as
    // process runs them, gains stepping by inc), and endBlock. Audio thread.
    Targets start(float gain, float pan, float width);
    void beginBlock(const Targets& t, float inc[2]);
    void endBlock(const Targets& t);

    float gain[2] = {1.0f, 1.0f};
    Section ap[4]; // left A, left B, right A, right B
    bool firstCall = true; // the next call jumps to its targets instead of ramping
};

// Allpass coefficients by width row (width 0 .. 1 in five steps), columns left A, left B,
// right A, right B.
extern const float apPairs[6][4];
