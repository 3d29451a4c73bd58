#pragma once

#include "effects/FxBase.h"

// "Stereo Fuzz" (send): resonant band-pass around a colour frequency into an asymmetric curve.
class ParaDist : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    float sampleRate = 0.0f;
    float low[2] = {0.0f, 0.0f};  // filter states, left then right
    float band[2] = {0.0f, 0.0f};
    float c0 = 0.0f; // filter coefficients shared by both channels, ramped
    float c1 = 0.0f;
};
