#pragma once

#include "effects/FxUnit.h"

// "Compressor" unit: log2-domain compressor over any number of linked channels, no make-up gain.
class FxCompressor : public FxUnit
{
public:
    void setup(float sampleRate, int channels) override;                     // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread
    int getNumParams() const override { return 4; }
    void setParamPtr(Param* p) override;                                     // UI thread
    const char* getName() const override { return "Compressor"; }

    Param* params = nullptr;
    float attackMs = 5.0f;  // taken from the Attack Param at every process call
    float releaseMs = 50.0f; // taken from the Release Param at every process call
    float env = 0.0f;       // gain in log2 units
    float sampleRate = 0.0f;
    int channels = 0;
};
