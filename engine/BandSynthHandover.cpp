// Idle-side work: effect swaps and publication of edited pad layers to the audio thread.
// Everything here runs on the UI thread (the plug-in's idle timer).
#include "effects/FxBase.h"
#include "effects/FxLists.h"
#include "engine/BandSynth.h"

void BandSynth::asyncUpdate()
{
    swapEffects();
    mods.updateCurveModes();
    // A load's own Param changes are over; from here on changes are edits.
    restorePending.store(false, std::memory_order_relaxed);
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
        if (slot.type.load(std::memory_order_relaxed) == wanted)
            fxLoadPending[s].store(false, std::memory_order_relaxed); // nothing to swap: the values stand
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
                // The swap's own Param changes are no edits of the user's.
                swapping.store(true, std::memory_order_relaxed);
                if (restoreFxParams.load() || fxLoadPending[s].load(std::memory_order_relaxed))
                {
                    // A state load may bring values outside the range of the effect installed
                    // while it loaded: keep what was loaded, clamped to the new ranges.
                    const bool loaded = fxLoadPending[s].load(std::memory_order_relaxed);
                    const float r0 = loaded ? fxLoadedValues[s][0] : fxParams[0].requested;
                    const float r1 = loaded ? fxLoadedValues[s][1] : fxParams[1].requested;
                    clone->setParamPtr(fxParams);
                    fxParams[0].setVal(r0);
                    fxParams[1].setVal(r1);
                }
                else
                {
                    clone->setParamPtr(fxParams);
                }
                swapping.store(false, std::memory_order_relaxed);
                fxLoadPending[s].store(false, std::memory_order_relaxed);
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
