#pragma once
// One-pole, one-zero low-shelf filter: H(z) = (b0 + b1·z^-1)/(1 + a1·z^-1) in canonical direct
// form. A plain record; value-initialise it (FirstOrderFilter f{}) or rely on the member
// initialisers so both states start at 0. setLowShelf changes only the coefficients, so the
// states survive a change of coefficients.
//
// Belongs to one owner on one thread (analysis or audio thread); nothing allocates.

struct FirstOrderFilter
{
    float a1 = 0.f;
    float b0 = 0.f;
    float b1 = 0.f;
    float state[2] = {0.f, 0.f};

    // fc: corner frequency divided by the sample rate; gain: linear shelf gain at DC (> 0).
    void setLowShelf(float fc, float gain);
    // n samples of channel 0; in and out may be the same array.
    void process(const float* in, float* out, int n);
    // n samples of two channels: channel c reads in[c] + inOffset, writes out[c] + outOffset.
    void process2(float** in, int inOffset, float** out, int outOffset, int n);
};
