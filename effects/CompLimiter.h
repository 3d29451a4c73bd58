#pragma once

#include "effects/FxBase.h"

// "Limiter": input gain, two cascaded followers and a soft knee under a -0.2 dBFS ceiling.
class CompLimiter : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    float sampleRate = 0.0f;
    float gain1 = 1.0f; // first follower
    float gain2 = 1.0f; // second follower, applied
};
