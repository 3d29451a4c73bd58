// The voices' envelope wait: envelopes that nothing reads count their ticks and take them, as
// stepping every tick would, before anything reads them. The contract and the other pieces of
// work that wait are in DeferredWork.h. Audio thread.

#include <algorithm>

#include "engine/BandSynth.h"

bool BandSynth::voiceEnvelopesRead()
{
    // The slots acting per voice are the same for every voice of the tick: kept for
    // applyModulationForVoice.
    VoiceModCache& cache = voiceModCache;
    const uint64_t stamp = mods.ticks + 1;
    if (cache.stamp != stamp)
    {
        cache.chains = *mods.getModChainsForChan(0);
        cache.stamp = stamp;
    }
    return deferred.envelopesStep(cache.chains.count > 0 || relaxedLoad(meter.enabled));
}

void BandSynth::catchUpAllEnvelopes()
{
    if (!deferred.envsWaiting)
        return;
    for (Pad& pad : pads)
        for (Vox& vox : pad.voices)
            catchUpEnvelopes(vox);
    deferred.envsWaiting = false;
}

void BandSynth::prepareVoiceEnvelopes(const FrameContext& ctx)
{
    // Waiting envelopes take their ticks under the values they were counted with, before
    // anything reads them or the values change.
    if (!deferred.envsWaiting)
        return;
    if (voiceEnvelopesRead() || deferred.envDt != (double)ctx.frameTime || !mods.envValuesAre(deferred.envValues))
    {
        catchUpAllEnvelopes();
        return;
    }
    // Past the bound, the voice furthest behind takes its ticks.
    while (deferred.envBacklog > kMaxEnvBacklog)
    {
        Vox* most = nullptr;
        int ticks = 0;
        for (Pad& pad : pads)
            for (Vox& vox : pad.voices)
                if (vox.envWait.ticks + vox.waitBeforeReset.ticks > ticks)
                {
                    most = &vox;
                    ticks = vox.envWait.ticks + vox.waitBeforeReset.ticks;
                }
        if (!most)
            break;
        catchUpEnvelopes(*most);
    }
}

void BandSynth::stepWait(ADSR* env, Vox::EnvWait& w)
{
    if (w.releaseAt >= 0)
    {
        mods.stepEnvelopes(env, deferred.envDt, deferred.envValues, w.releaseAt);
        for (int e = 0; e < 4; ++e)
            env[e].release();
    }
    mods.stepEnvelopes(env, deferred.envDt, deferred.envValues, w.ticks - std::max(w.releaseAt, 0));
    deferred.envBacklog -= w.ticks;
    w = {};
}

void BandSynth::resolveReset(Vox& vox)
{
    if (!vox.resetWaiting)
        return;
    vox.resetWaiting = false;
    Vox::EnvWait& w = vox.waitBeforeReset;
    if (vox.resetUntaken)
    {
        // No tick since the reset: the envelopes are those before it, but for their phases.
        stepWait(vox.envBeforeReset, w);
        for (int e = 0; e < 4; ++e)
        {
            const float phase = vox.mod.env[e].phase;
            vox.mod.env[e] = vox.envBeforeReset[e];
            relaxedStore(vox.mod.env[e].phase, phase);
        }
        return;
    }
    // Only the release levels still count, and those only where a release came since they were
    // set: the steps after it leave them as they are.
    if (w.releaseAt >= 0)
    {
        Vox::EnvWait toRelease = {w.releaseAt, w.releaseAt};
        deferred.envBacklog -= w.ticks - w.releaseAt;
        stepWait(vox.envBeforeReset, toRelease);
        for (int e = 0; e < 4; ++e)
            vox.mod.env[e].releaseStartLevel = vox.envBeforeReset[e].releaseStartLevel;
    }
    else
        deferred.envBacklog -= w.ticks;
    w = {};
}

void BandSynth::holdReset(Vox& vox)
{
    // With no tick since the last reset, what came before that one still stands.
    if (!(vox.resetWaiting && vox.resetUntaken))
    {
        resolveReset(vox);
        if (vox.envWait.ticks > 0)
        {
            std::copy(std::begin(vox.mod.env), std::end(vox.mod.env), vox.envBeforeReset);
            vox.waitBeforeReset = vox.envWait;
            vox.envWait = {};
            vox.resetWaiting = true;
        }
    }
    vox.resetUntaken = true;
}

void BandSynth::catchUpEnvelopes(Vox& vox)
{
    resolveReset(vox);
    if (vox.envWait.ticks > 0)
        stepWait(vox.mod.env, vox.envWait);
}

bool BandSynth::envelopesThisFrame(Vox& vx, const FrameContext& ctx)
{
    // A fresh note's envelopes start over, whatever waits from before its reset: they step
    // every tick while read, and otherwise count their ticks from the next one.
    const bool read = voiceEnvelopesRead();
    const bool envelopes = read || vx.fresh != 0;
    if (read)
        catchUpEnvelopes(vx);
    else if (!envelopes)
    {
        if (!deferred.envsWaiting)
        {
            mods.readEnvValues(deferred.envValues);
            deferred.envDt = ctx.frameTime;
            deferred.envsWaiting = true;
        }
        ++vx.envWait.ticks;
        ++deferred.envBacklog;
    }
    vx.resetUntaken = false;
    return envelopes;
}

void BandSynth::releaseEnvelopes(Vox& vox)
{
    // Before the envelopes take a tick after a note-on, the release reads what came before the
    // reset; after, the release sets the only thing the new note read of it.
    if (vox.resetWaiting && vox.resetUntaken)
        resolveReset(vox);
    else if (vox.resetWaiting)
    {
        deferred.envBacklog -= vox.waitBeforeReset.ticks;
        vox.waitBeforeReset = {};
        vox.resetWaiting = false;
    }
    // Envelopes that wait take the release where it falls among their ticks.
    if (vox.envWait.ticks > 0 && vox.envWait.releaseAt < 0)
        vox.envWait.releaseAt = vox.envWait.ticks;
    else
    {
        catchUpEnvelopes(vox);
        for (ADSR& env : vox.mod.env)
            env.release();
    }
}
