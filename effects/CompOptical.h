#pragma once

#include "effects/FxBase.h"

// "L.A. Optical": program-dependent follower on an asymmetric rectified level.
class CompOptical : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    float sampleRate = 0.0f;
    float level = 1.0f; // rectified level envelope
    float gain = 1.0f;  // applied gain
};
