#pragma once

// Helpers shared by the effect tests: an effect with its two Params, rendering in calls of a
// given size, in place or out of place.

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects/FxBase.h"
#include "effects/FxLists.h"
#include "effects/Rand.h"

namespace fxtest {

// Calls of the global operator new so far (-1 in sanitizer builds, where they are not counted).
long allocationCount();

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
    bool bitEqual(const Stereo& o) const
    {
        return l.size() == o.l.size() && std::memcmp(l.data(), o.l.data(), l.size() * sizeof(float)) == 0 &&
               std::memcmp(r.data(), o.r.data(), r.size() * sizeof(float)) == 0;
    }
};

// One effect instance with the two Params it is given.
struct Instance
{
    Param params[2];
    std::unique_ptr<FxBase> fx;

    Instance(const FxBase& prototype, float sampleRate) : fx(prototype.clone())
    {
        fx->setParamPtr(params);
        fx->init(sampleRate);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Both Params to the same unit position (0 or 1), or left at their defaults for u < 0.
    void setUnits(float u)
    {
        if (u >= 0.0f)
            for (Param& p : params)
                p.setFromUnit(u);
    }

    // Renders the whole input in calls of callSize frames (the last one may be shorter).
    Stereo render(const Stereo& in, int callSize, bool inPlace)
    {
        Stereo out(in.size());
        Stereo work = in;
        const int total = (int)in.size();
        for (int pos = 0; pos < total; pos += callSize)
        {
            const int n = std::min(callSize, total - pos);
            if (inPlace)
            {
                float* io[2] = {work.l.data() + pos, work.r.data() + pos};
                fx->process(io, io, n);
            }
            else
            {
                const float* src[2] = {in.l.data() + pos, in.r.data() + pos};
                float* dst[2] = {out.l.data() + pos, out.r.data() + pos};
                fx->process(src, dst, n);
            }
        }
        return inPlace ? work : out;
    }
};

inline Stereo noise(size_t n, float amp, uint32_t seed)
{
    Stereo s(n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = amp * dist(gen);
        s.r[i] = amp * dist(gen);
    }
    return s;
}

inline Stereo dc(size_t n, float v)
{
    Stereo s(n);
    std::fill(s.l.begin(), s.l.end(), v);
    std::fill(s.r.begin(), s.r.end(), v);
    return s;
}

inline bool allFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i]))
            return false;
    return true;
}

inline float peak(const Stereo& s, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < s.size(); ++i)
        p = std::max(p, std::max(std::fabs(s.l[i]), std::fabs(s.r[i])));
    return p;
}

// The prototype of an effect by display name, from either list; null when not (yet) listed.
inline FxBase* findPrototype(const char* name)
{
    setupFx();
    for (FxBase* fx : getSendFxMakers())
        if (std::strcmp(fx->getName(), name) == 0)
            return fx;
    for (FxBase* fx : getPostFxMakers())
        if (std::strcmp(fx->getName(), name) == 0)
            return fx;
    return nullptr;
}

} // namespace fxtest
