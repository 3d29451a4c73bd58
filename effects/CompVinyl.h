#pragma once

#include "effects/FxBase.h"

// "Upward Compressor": lifts quiet passages towards about -12 dB with a held peak detector.
class CompVinyl : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread
    void reset() override;                          // audio thread
    float sampleRate = 0.0f;
    float env = 0.0f;  // gain in log2 units
    float peak = 0.0f; // held level, linear
};
