#pragma once

#include "effects/FxBase.h"

// "Sticky Compressor": 3:1 compressor whose threshold follows the make-up gain, saturated output.
class CompGlue : public FxBase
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
