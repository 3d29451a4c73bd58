// The render loop: sub-blocks cut at the 64-sample control tick, pad mixing, sends, effect slots
// and meters. Everything here runs on the audio thread.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effects/FxBase.h"
#include "effects/WidenerLanes.h"
#include "engine/BandSynth.h"
#include "engine/ShelfLanes.h"
#include "engine/SynthTables.h"
#include "engine/VoiceKernels.h"
#include "foundation/LaneMath.h"

namespace
{

constexpr int kTick = 64;

// dst[i] += src[i], as wide as the active vector path runs; each sum as the plain loop rounds it.
void addInto(float* dst, const float* src, int n) { voice::kernels().addTo(dst, src, n, false); }

// dst[i] += src[i] * g.
void addScaled(float* dst, const float* src, float g, int n)
{
    const lanes::F4 g4(g);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        lanes::store(dst + i, lanes::load<lanes::F4>(dst + i) + lanes::load<lanes::F4>(src + i) * g4);
    for (; i < n; ++i)
        dst[i] += src[i] * g;
}

// A send's two sides (64 floats apart) cleared for n samples.
void clearSend(float* send, int n)
{
    std::fill(send, send + n, 0.f);
    std::fill(send + kTick, send + kTick + n, 0.f);
}

} // namespace

void BandSynth::process(float** outs, int nFrames, int nChannels, int offset)
{
    if (nChannels <= 0)
        return;
    nChannels = std::min(nChannels, kNumOutChannels);
    if (nFrames > 0 && deferred.clearsOutputs(outputsZeroed))
        for (int c = 0; c < nChannels; ++c)
            std::fill(outs[c] + offset, outs[c] + offset + nFrames, 0.f);

    // The open editor shows the voices' envelopes after this call, which may hold no tick.
    if (relaxedLoad(meter.enabled))
        catchUpAllEnvelopes();

    // Before init there are no synthesisers: the engine is silent.
    if (nFrames > 0 && pads[0].synth)
    {
        FrameContext ctx;
        ctx.frameTime = (float)kTick / sampleRate;
        ctx.beatsPerTick = (double)((float)(tempo / 60) * ctx.frameTime);
        ctx.songPos = hostPlaying ? &songPos : nullptr;

        int pos = offset;
        const int end = offset + nFrames;
        while (pos < end)
        {
            const int left = end - pos;
            const int len = std::min(samplesToTick, left);
            const bool tick = samplesToTick < left;

            if (tick)
            {
                mods.process(globalMod, ctx.frameTime, ctx.beatsPerTick, ctx.songPos, nullptr, false,
                             Modulators::kStepLfos);
                ctx.followingLfos = mods.followingLfos();
                applyGlobalModulation();
                prepareVoiceEnvelopes(ctx);
            }

            for (int k = 0; k < kNumPads; ++k)
                padStep(k, nChannels, len, tick, ctx);
            // A pass without samples (a tick due at the start of a block) only renders the frames:
            // the pads have nothing to shelve or mix, and their wideners start in padStep.
            float* send1[2] = {temps.sendBuf1.data(), temps.sendBuf1.data() + kTick};
            float* send2[2] = {temps.sendBuf2.data(), temps.sendBuf2.data() + kTick};
            const bool clearFirst = deferred.clearsSendsFirst();
            if (clearFirst)
            {
                clearSend(send1[0], len);
                clearSend(send2[0], len);
            }
            bool cleared[2] = {clearFirst, clearFirst};
            if (len > 0)
            {
                shelfPads();
                mixPads(outs, pos, len, cleared);
            }
            if (tick)
                finishPadFrames();

            // Effect slots: the sends return into Main, then the main slots process Main in place.
            float* mainIo[2] = {outs[0] + pos, (nChannels > 1 ? outs[1] : outs[0]) + pos};
            for (int s = 0; s < 2; ++s)
            {
                float** send = s == 0 ? send1 : send2;
                if (slotStep(s, send, len, !cleared[s]))
                {
                    addInto(mainIo[0], send[0], len);
                    addInto(mainIo[1], send[1], len);
                }
            }
            slotStep(2, mainIo, len);
            slotStep(3, mainIo, len);

            samplesToTick = tick ? kTick : samplesToTick - left;
            pos += len;
        }
    }

    if (relaxedLoad(meter.enabled))
    {
        updateMeters(outs, nFrames, nChannels, offset);
        for (int id : mods.targets)
        {
            Param& p = params[(size_t)id];
            relaxedStore(p.displayValue, p.modComputed ? p.modValue : p.value);
            relaxedStore(p.displayModulated, p.modComputed);
        }
    }
}

float BandSynth::macroOffset(int g) const
{
    // A macro at its default offsets nothing: its deflection is exactly 0 there.
    const Param& p = params[(size_t)(kGlobalFirst + g)];
    const float v = p.getEffective();
    float u = v == p.defaultValue ? 0.f : p.convertValToUnit(v) - p.convertValToUnit(p.defaultValue);
    if (g == 4)
        u *= 2; // global Transform spans -100..100, twice the tracks' 0..100
    return u;
}

void BandSynth::applyGlobalModulation()
{
    const Modulators::Chains chains = *mods.getModChainsForChan(-1);
    bool deflected = false;
    for (int g = 0; g < 6 && !deflected; ++g)
        deflected = std::fabs(macroOffset(g)) > 0.0001f;
    // Nothing to add to targets that hold nothing: the reset would leave them as they are.
    if (deferred.targetsStay(chains.count == 0 && !deflected))
        return;

    for (int id : mods.targets)
        params[(size_t)id].resetMod();
    // No list holds a voice sum now.
    voiceModCache.voiceSums = 0;

    for (int i = 0; i < chains.count; ++i)
    {
        const ModChain& chain = chains.chains[i];
        const float v = mods.getValForModSource(globalMod, (Modulators::ModSourceId)chain.source);
        params[(size_t)chain.targetParam].addMod(v * chain.amount);
    }

    // The global macros offset every track's matching Param by their deflection from default.
    bool added = chains.count > 0;
    for (int g = 0; g < 6; ++g)
    {
        const float u = macroOffset(g);
        if (std::fabs(u) > 0.0001f)
        {
            added = true;
            for (int k = 0; k < kNumPads; ++k)
                params[(size_t)(k * kParamsPerTrack + s_globalToTrackMap[g])].addMod(u);
        }
    }
    deferred.targetsClean = !added;
}

void BandSynth::padStep(int k, int nChannels, int len, bool tick, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    PadMix& mix = padMix[k];
    float* mono = padMono[k];
    float* bufs[1] = {mono};
    bool silent = false;
    mix.n = pad.synth->getRemSamples(bufs, 0, len, 1, &silent, &mix.shelfLater);

    const int o = (int)tv(k, kOutput);
    if (silent || o < 0 || o > 8 || 2 * o + 1 >= nChannels)
    {
        mix.bus = -1;
        pad.widener.firstCall = true; // the pad restarts without a ramp when it is next mixed
    }
    else if (len > 0 || pad.widener.firstCall)
    {
        // Read here, before the pad's frame, as the frame may modulate the pad's Params.
        const Param* track = &params[(size_t)(k * kParamsPerTrack)];
        const int solo = relaxedLoad(soloPad);
        const bool muted = solo >= 0 ? k != solo : ((relaxedLoad(muteMask) >> k) & 1) != 0;
        mix.bus = o;
        mix.gain = std::clamp(muted ? 0.f : track[kAmp].getEffective(), 0.f, 4 * mix.ampTop);
        mix.pan = std::clamp(track[kPan].getEffective() * 0.01f, -1.f, 1.f);
        mix.width = std::clamp(track[kWidth].getEffective() * 0.01f, 0.f, 1.f);
        if (len == 0)
        {
            // Without samples all a mixed pad does is start its widener, which only a first call
            // notices: it jumps to its targets.
            pad.widener.start(mix.gain, mix.pan, mix.width);
        }
        else
        {
            mix.clip = std::clamp(track[kClip].convertValToUnit(track[kClip].getEffective()), 0.f, 1.f);
            // Sends are post-fader: taken after level, pan and width.
            mix.send1 = std::clamp(track[kSend1].getEffective(), 0.f, 4 * mix.sendTop);
            mix.send2 = std::clamp(track[kSend2].getEffective(), 0.f, 4 * mix.sendTop);
        }
    }

    if (tick)
        renderPadFrame(k, ctx);
}

void BandSynth::shelfPads()
{
    // The shelves the synthesisers left to here run side by side when all handed out as many
    // samples, as they do but when a synthesiser runs short; otherwise each runs on its own.
    // Only the pad's own frame came in between, and that leaves the shelf alone.
    shelf::Job jobs[kNumPads];
    int count = 0;
    int n = -1;
    bool sameLength = true;
    for (int k = 0; k < kNumPads; ++k)
    {
        const PadMix& mix = padMix[k];
        if (!mix.shelfLater)
            continue;
        sameLength = sameLength && (n < 0 || mix.n == n);
        n = mix.n;
        jobs[count++] = {&pads[k].synth->shelf, padMono[k]};
    }
    if (sameLength && count > 1)
        shelf::filterSideBySide(jobs, count, n);
    else if (count > 0)
        for (int k = 0; k < kNumPads; ++k)
            if (padMix[k].shelfLater)
                pads[k].synth->shelf.process(padMono[k], padMono[k], padMix[k].n);
}

void BandSynth::mixPads(float** outs, int pos, int len, bool* cleared)
{
    // Every mixed pad that rendered samples joins the lanes when all of them rendered as many,
    // as they do but when a synthesiser runs short; otherwise each pad widens on its own.
    widener::Job jobs[kNumPads];
    int count = 0;
    int n = -1;
    bool sameLength = true;
    for (int k = 0; k < kNumPads; ++k)
    {
        const PadMix& mix = padMix[k];
        if (mix.bus < 0)
            continue;
        pads[k].clipper.process_inplace(padMono[k], mix.n, mix.clip); // after the shelf
        if (mix.n < 1)
        {
            pads[k].widener.start(mix.gain, mix.pan, mix.width); // a first call jumps to its targets
            continue;
        }
        sameLength = sameLength && (n < 0 || mix.n == n);
        n = mix.n;
        jobs[count++] = {&pads[k].widener, padMono[k], padLeft[k], padRight[k], mix.gain, mix.pan, mix.width};
    }
    if (sameLength)
        widener::processSideBySide(jobs, count, n);
    else
        for (int k = 0; k < kNumPads; ++k)
        {
            const PadMix& mix = padMix[k];
            if (mix.bus < 0 || mix.n < 1)
                continue;
            float* lr[2] = {padLeft[k], padRight[k]};
            pads[k].widener.process(padMono[k], lr, mix.n, mix.gain, mix.pan, mix.width);
        }

    for (int k = 0; k < kNumPads; ++k)
    {
        const PadMix& mix = padMix[k];
        if (mix.bus < 0 || mix.n < 1)
            continue;
        addInto(outs[2 * mix.bus] + pos, padLeft[k], mix.n);
        addInto(outs[2 * mix.bus + 1] + pos, padRight[k], mix.n);
        for (int s = 0; s < 2; ++s)
        {
            const float g = s == 0 ? mix.send1 : mix.send2;
            if (!(g > 0))
                continue;
            float* send = (s == 0 ? temps.sendBuf1 : temps.sendBuf2).data();
            // The slot reads the sub-block's len samples, however many this pad rendered.
            if (!cleared[s])
            {
                clearSend(send, len);
                cleared[s] = true;
            }
            addScaled(send, padLeft[k], g, mix.n);
            addScaled(send + kTick, padRight[k], g, mix.n);
        }
    }
}

bool BandSynth::slotStep(int s, float* const* io, int len, bool quiet)
{
    if (!fxSlotsOn)
        return false;
    FxWrapper& slot = fxSlots[s];
    const bool isMain = s >= 2;
    if (isMain)
        slot.keepDry = true;
    // While the UI thread swaps the slot's effect, the slot is silent: Main passes unchanged.
    if (!slot.enterAudio())
        return false;

    const int first = kFxFirst + 4 * s;
    const int wanted = (int)pv(first + 1);
    const float target = (slot.type.load(std::memory_order_relaxed) == wanted && pv(first) > 0.5f) ? 1.f : 0.f;
    slot.target.store(target, std::memory_order_relaxed);

    bool ran = false;
    const bool audible = slot.current.load(std::memory_order_relaxed) != 0 || target != 0;
    if (!isMain && audible && slot.fx)
        slot.fx->setBPM((float)tempo);
    if ((isMain || audible) && slot.sampleRate > 0)
    {
        // A send that nothing feeds leaves out an effect that can take its silence so: the
        // effect's output would be +0, which returns nothing into Main.
        if (!quiet || !slot.processQuiet(len))
        {
            if (quiet)
                clearSend(io[0], len);
            slot.process(io, io, len);
            ran = true;
        }
    }
    slot.leaveAudio();
    return ran;
}

void BandSynth::updateMeters(float** outs, int nFrames, int nChannels, int offset)
{
    if (nChannels == 1)
        return;
    const int buses = std::min(nChannels / 2, LevelMeter::kNumLevels / 2);
    const float t = (float)std::max(nFrames, 0) / sampleRate;
    const float fall = sampleRate > 0 ? t / (t + 0.1f) : 0.f;
    for (int b = 0; b < buses; ++b)
        for (int side = 0; side < 2; ++side)
        {
            const float* x = outs[2 * b + side] + offset;
            float peak = 0;
            for (int i = 0; i < nFrames; ++i)
                peak = std::max(peak, std::fabs(x[i]));
            followPeak(meter.levels[2 * b + side], peak, fall);
        }
}
