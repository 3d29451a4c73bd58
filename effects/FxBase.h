#pragma once

#include <cmath>
#include <cfloat>

#include "foundation/Param.h"

// The abstract effect of an engine slot (two send slots, two main-bus slots).
// A slot clones a prototype from the effect lists, defines the effect's two Params through
// setParamPtr, calls init, and from then on the audio thread calls setBPM, reset and process.
// Nothing reachable from process, reset or setBPM allocates, frees, locks, logs or calls the system.
class FxBase
{
public:
    // Any thread (the owner's). Effects that own buffers free them in their own destructor.
    virtual ~FxBase() {}

    // Any thread: the display name, a constant with static lifetime.
    virtual const char* getName() const = 0;

    // UI thread: defines p[0] and p[1] with the effect's ranges and defaults (both end at their
    // defaults) and keeps p. The Params belong to the caller and outlive the effect.
    virtual void setParamPtr(Param* p) = 0;

    // UI thread: a new default-constructed object of the same class, owned by the caller.
    // Nothing of the receiver is copied (no Params, no sample rate, no buffers, no state).
    virtual FxBase* clone() const = 0;

    // UI thread: stores the sample rate and sizes every buffer for it; afterwards the effect is
    // silent and ready. Calling it again re-sizes and clears.
    virtual void init(float sampleRate) = 0;

    // Audio thread: renders n stereo frames. in and out may be the same buffers. The Params'
    // effective values are read once at the start of the call.
    virtual void process(const float* const* in, float* const* out, int n) = 0;

    // Audio thread: clears the stored signal without re-allocating.
    virtual void reset() {}

    // Audio thread: where the effect holds no signal, takes n frames of +0 input as process
    // would, without a signal to read or write (its output would be +0 throughout), and returns
    // true; otherwise does nothing and returns false, and the caller runs process.
    virtual bool takeQuiet(int n)
    {
        (void)n;
        return false;
    }

    // Audio thread: the host tempo, for tempo-synchronised effects.
    virtual void setBPM(float bpm) { (void)bpm; }

    Param* params = nullptr;

protected:
    // Effective value of Param i: the modulated value while modulation is applied, else the value.
    float paramValue(int i) const
    {
        return params[i].getEffective();
    }

    // Every effect Param: no host flag, no group, state version 0.
    static void defineParam(Param& p, Param::MapType type, float min, float max, float shape,
                            const char* format, const char* name, float def)
    {
        p.set(type, min, max, shape, format, name, def, false, nullptr, 0);
    }

    // A non-finite input sample is treated as silence, so one bad sample cannot reach the state.
    static float finiteOrZero(float x) { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

    static bool isFinite(float x) { return std::fabs(x) <= FLT_MAX; }
};
