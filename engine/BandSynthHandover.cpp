// Idle-side work: effect swaps and publication of edited pad layers to the audio thread.
// Everything here runs on the UI thread (the plug-in's idle timer).
#include "effects/FxBase.h"
#include "effects/FxLists.h"
#include "engine/BandSynth.h"

void BandSynth::asyncUpdate()
{
    swapEffects();
    for (Pad& pad : pads)
    {
        publishLayer(pad.sound.a, pad.ringA, pad.ringCountA);
        publishLayer(pad.sound.b, pad.ringB, pad.ringCountB);
    }
}

void BandSynth::swapEffects()
{
    if (sampleRate <= 0)
        return;
    for (int s = 0; s < kNumFxSlots; ++s)
    {
        FxWrapper& slot = fxSlots[s];
        const auto& list = s < 2 ? getSendFxMakers() : getPostFxMakers();
        const int first = kFxFirst + 4 * s;
        const int wanted = (int)pv(first + 1);
        if (wanted < 0 || wanted >= (int)list.size() || slot.type.load(std::memory_order_relaxed) == wanted)
            continue;
        if (slot.current.load(std::memory_order_relaxed) != 0 || slot.target.load(std::memory_order_relaxed) != 0)
            continue; // still fading out

        FxBase* clone = list[(size_t)wanted]->clone();
        bool installed = false;
        // The swap happens only under the slot's claim, so the audio thread cannot be inside the
        // effect while it is replaced; it sees the slot silent for that sub-block instead.
        if (slot.enterSwap())
        {
            if (slot.current.load(std::memory_order_relaxed) == 0 && slot.target.load(std::memory_order_relaxed) == 0)
            {
                FxBase* old = slot.fx;
                slot.fx = nullptr;
                slot.type.store(-111, std::memory_order_relaxed);
                delete old;

                slot.fx = clone;
                slot.sampleRate = sampleRate;
                Param* fxParams = &params[(size_t)(first + 2)];
                if (restoreFxParams.load())
                {
                    // A state load may bring values outside the range of the effect installed
                    // while it loaded: keep what was asked for, clamped to the new ranges.
                    const float r0 = fxParams[0].requested;
                    const float r1 = fxParams[1].requested;
                    clone->setParamPtr(fxParams);
                    fxParams[0].setVal(r0);
                    fxParams[1].setVal(r1);
                }
                else
                {
                    clone->setParamPtr(fxParams);
                }
                clone->init(sampleRate);
                slot.type.store(wanted, std::memory_order_relaxed);
                installed = true;
            }
            slot.leaveSwap();
        }
        if (!installed)
            delete clone; // the slot sounds again or is busy: retry at a later idle tick
    }
    if (restoreFxParams.load())
    {
        bool done = true;
        for (int s = 0; s < kNumFxSlots; ++s)
            if (fxSlots[s].type.load(std::memory_order_relaxed) != (int)pv(kFxFirst + 4 * s + 1))
                done = false;
        if (done)
            restoreFxParams.store(false);
    }
}

void BandSynth::publishLayer(GridGram& layer, GridGram* ring, std::atomic<int>& count)
{
    const int c = count.load(std::memory_order_relaxed);
    if (ring[c % 4].changeCount == layer.changeCount)
        return;
    // Only the entry after the current one is written; the count is raised once it is complete.
    GridGram& next = ring[(c + 1) % 4];
    next.copyFrom(layer, false);
    next.changeCount = layer.changeCount;
    count.store(c + 1, std::memory_order_release);
}
