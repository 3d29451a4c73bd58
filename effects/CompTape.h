#pragma once

#include "effects/FxBase.h"

// "Tape Simulator": a level-dependent rational saturator between a matched pair of emphasis
// filters; with Age the input half wanders randomly (cutoff and band share).
class CompTape : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    // Smooth random curve through about three new points per second (quadratic B-spline).
    struct Wow
    {
        float phase = 0.0f;
        float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f;
    };

    struct Channel
    {
        float low = 0.0f;      // low-pass state of the input filter
        float band = 0.0f;     // band state of the input filter
        float emph = 0.0f;     // state of the output filter
        float emphDiff = 0.0f; // previous difference term of the output filter
        float gain = 1.0f;     // output gain follower
        float damp = 0.0f;     // input filter damping, ramped
        float cutoff = 0.0f;   // input filter cutoff, ramped
        float bandMix = 0.0f;  // share of the band state in the filter output, ramped
        Wow wowA;              // drives the cutoff
        Wow wowB;              // drives the band share
    };

    float sampleRate = 0.0f;
    Channel ch[2];
};
