#pragma once

#include "effects/FxBase.h"

// "Transformer Amp": smoothed polarity-dependent gain into the soft saturation.
class Distorter : public FxBase
{
public:
    const char* getName() const override;           // any thread
    void setParamPtr(Param* p) override;            // UI thread
    FxBase* clone() const override;                 // UI thread
    void init(float sampleRate) override;           // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread

    float sampleRate = 0.0f;
    float gain[2] = {1.0f, 1.0f}; // left and right gain followers
};
