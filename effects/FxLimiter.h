#pragma once

// Chief header of the dynamics and saturation effects: the fast decibel maths, the slot effects
// of this family and the stand-alone units.
#include "effects/FastMath.h"
#include "effects/CompGlue.h"
#include "effects/CompLimiter.h"
#include "effects/CompOptical.h"
#include "effects/CompTape.h"
#include "effects/CompVinyl.h"
#include "effects/Distorter.h"
#include "effects/FxCompressor.h"
#include "effects/FxUnit.h"
#include "effects/ParaCompress.h"
#include "effects/ParaDist.h"

// "Limiter" unit: ceiling, knee, attack and release from its four Params; two cascaded followers
// and a soft minimum keep every output sample under the ceiling.
class FxLimiter : public FxUnit
{
public:
    void setup(float sampleRate, int channels) override;                     // UI thread
    void process(const float* const* in, float* const* out, int n) override; // audio thread (stereo)
    int getNumParams() const override { return 4; }
    void setParamPtr(Param* p) override;                                     // UI thread
    const char* getName() const override { return "Limiter"; }

    float gain1 = 1.0f;
    float gain2 = 1.0f;
    float sampleRate = 0.0f;
    int channels = 0;
    Param* params = nullptr;
};
