#pragma once

#include "effects/FxBase.h"

// "Compressor" (send): compresses above and lifts below a -15 dB pivot, never above full scale.
class ParaCompress : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    float sampleRate = 0.0f;
    float env = 0.0f; // gain in log2 units
};
