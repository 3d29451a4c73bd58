// The instrument's state as one flat vector of numbers: the unit positions of the engine's
// continuous Params, then the knot values of every pad's two layers.

#include "plugin/PulseGarden.h"

#include "model/GridGram.h"

#include <algorithm>

namespace
{
bool continuous(const Param& p) { return p.mapType != Param::kInteger; }
} // namespace

float PulseGarden::regClamp(float& errorSum, float value, float lo, float hi)
{
    const float held = std::clamp(value, lo, hi);
    const float cut = value - held;
    errorSum += cut * cut;
    return held;
}

void PulseGarden::stateToVector(std::vector<float>& out) const
{
    out.clear();
    for (const Param& p : engine.params)
        if (continuous(p))
            out.push_back(p.convertValToUnit(p.value));
    for (const BandSynth::Pad& pad : engine.pads)
        for (const GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            const std::vector<float> v = layer->vectorize();
            out.insert(out.end(), v.begin(), v.end());
        }
}

float PulseGarden::vectorToState(const std::vector<float>& v)
{
    float error = 0.f;
    size_t i = 0;
    for (Param& p : engine.params)
        if (continuous(p) && i < v.size())
            p.setFromUnit(regClamp(error, v[i++], 0.f, 1.f));
    for (BandSynth::Pad& pad : engine.pads)
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            std::vector<float> knots = layer->vectorize();
            if (i + knots.size() > v.size())
                return error;
            // Time knots lie in 0..96 and band knots in 0..80; regularizing restores their order.
            const size_t timeValues = static_cast<size_t>(GridGram::kNumTimeLines * (GridGram::kTimeLineLen - 1));
            for (size_t k = 0; k < knots.size(); ++k)
                knots[k] = regClamp(error, v[i++], 0.f, k < timeValues ? GridGram::kTimeEnd : GridGram::kBandEnd);
            layer->fromVector(knots);
        }
    return error;
}
