#pragma once

#include "foundation/Param.h"

// A smaller effect interface with four Params, for stand-alone dynamics units.
class FxUnit
{
public:
    virtual ~FxUnit() {}

    // UI thread: sample rate and channel count, before the first process.
    virtual void setup(float sampleRate, int channels) = 0;

    // Audio thread: nothing to clear in the current units.
    virtual void reset() {}

    // Audio thread: n frames; in and out may be the same buffers.
    virtual void process(const float* const* in, float* const* out, int n) = 0;

    // Any thread.
    virtual int getNumParams() const = 0;

    // UI thread: defines p[0] .. p[getNumParams() - 1] at their defaults and keeps p.
    virtual void setParamPtr(Param* p) = 0;

    // Any thread: a constant display name.
    virtual const char* getName() const = 0;

protected:
    static float effective(const Param& p) { return p.getEffective(); }
};
