// Voice frames: every control tick each pad renders its next 64-sample frame from its sounding
// voices, as noise bands and bins (kit) or oscillator partials (synth track). Audio thread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/BandSynth.h"
#include "engine/EngineRandom.h"
#include "engine/SynthTables.h"
#include "engine/VoiceKernels.h"

namespace
{

using Complex = BandSynth::Complex;

inline float sq(float x) { return x * x; }
// Smoothstep g^2 (3 - 2g).
inline float smooth(float g) { return g * g * (3 - 2 * g); }

} // namespace

void BandSynth::renderPadFrame(int k, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    PadFrame& pf = padFrames[k];
    pf.due = true;
    pf.hasSound = relaxedLoad(pad.sound.a.enabled) > 0 || relaxedLoad(pad.sound.b.enabled) > 0;
    pf.firstLane = pendingLanes;
    pf.visited = 0;
    if (!pf.hasSound)
    {
        // Both layers off: the voices end here, so they cannot resume mid-sound later.
        for (int v = 0; v < pad.numVoices; ++v)
            relaxedStore(pad.voices[v].state, 0);
        relaxedStore(pad.numVoices, 0);
    }
    else
    {
        for (int v = 0; v < pad.numVoices; ++v)
        {
            Vox& vox = pad.voices[v];
            if (vox.state == 0 || vox.pad < 0 || vox.pad >= kNumPads)
                continue;
            voiceFrame(k, vox, ctx);
            ++pf.visited;
        }
        if (pendingTonal > 0)
        {
            runBandFrames(); // the partials read the voices' band frames
            tonalPartials(pad);
        }
    }
    pf.lanes = pendingLanes - pf.firstLane;
}

void BandSynth::finishPadFrames()
{
    finishKitVoices();
    // With a voice per pad, the first block of eight may hold the noise-only pads' voices in their
    // order, a pad per lane: its new state is then their sums side by side, laid out as the
    // transforms' lanes take them (-0 where a sum from zero gives +0, which adding into the
    // cleared spectra leaves the same).
    const float* sumLanes = voice::kernels().smoothLanes == 8 ? noiseBlockLanes[0].state.data() : nullptr;
    int lane = 0;
    for (int k = 0; k < kNumPads && sumLanes; ++k)
    {
        const PadFrame& pf = padFrames[k];
        if (!pf.due || !pf.hasSound || pf.visited == 0 || pads[k].synth->dirty)
            continue;
        if (pf.lanes != 1 || pf.firstLane != lane++ || pendingLanes < 2)
            sumLanes = nullptr;
    }
    if (lane < 2)
        sumLanes = nullptr;
    // When those are all the lanes there are, nothing else reads the voices' state.
    if (pendingLanes > 0)
        noiseBlocks(pendingLanes, deferred.lanesKeep() && sumLanes && lane == pendingLanes);
    else
        forgetNoiseBlocks(0);
    AddSynth* framed[kNumPads];
    int numFramed = 0;
    // A pad's noise sums (bands, then bins) go into its spectrum; those of pads whose spectra
    // hold nothing else (no partials) go straight into the transforms' lanes, side by side.
    int noiseOnly[kNumPads];
    int numNoiseOnly = 0;
    const int sumFloats = 2 * tabs.numBandsBins;
    auto addSums = [&](Pad& pad, const float* sums) {
        const Complex* bands[1] = {reinterpret_cast<const Complex*>(sums)};
        const Complex* bins[1] = {bands[0] + tabs.numBands};
        pad.synth->addBands(tabs.bandBin.data(), tabs.bandWeightLo.data(), tabs.bandWeightHi.data(), bands,
                            tabs.numBands, 1);
        pad.synth->addBins(bins, tabs.firstBin, tabs.numBins, 1);
    };
    for (int k = 0; k < kNumPads; ++k)
    {
        PadFrame& pf = padFrames[k];
        if (!pf.due)
            continue;
        pf.due = false;
        Pad& pad = pads[k];
        if (pf.hasSound && pf.visited > 0)
        {
            // The sums move into the pad's place by a swap of buffers of one size.
            std::vector<float>& sums = temps.padSums[numNoiseOnly];
            const bool inSumLanes = sumLanes && !pad.synth->dirty;
            if (!inSumLanes && pf.lanes > 0)
            {
                noiseLevels(pf.firstLane, pf.lanes);
                sums.swap(noiseSums);
            }
            else if (!inSumLanes)
                std::fill(sums.begin(), sums.begin() + sumFloats, 0.f);
            if (!pad.synth->dirty)
                noiseOnly[numNoiseOnly++] = k;
            else
            {
                addSums(pad, sums.data());
                framed[numFramed++] = pad.synth.get();
            }
        }
        else
            framed[numFramed++] = pad.synth.get();
        int n = pad.numVoices;
        while (n > 0 && pad.voices[n - 1].state == 0)
            --n;
        relaxedStore(pad.numVoices, n);
    }
    if (numNoiseOnly == 1)
    {
        addSums(pads[noiseOnly[0]], temps.padSums[0].data());
        framed[numFramed++] = pads[noiseOnly[0]].synth.get();
    }
    else if (numNoiseOnly > 1)
        noiseFramesSideBySide(noiseOnly, numNoiseOnly, sumLanes);
    // Each synthesiser's frame depends on nothing but its own spectrum: the pads' transforms run
    // side by side.
    AddSynth::processFrames(framed, numFramed, temps.fftLanes.data());
    pendingLanes = 0;
}

void BandSynth::voiceFrame(int k, Vox& vx, const FrameContext& ctx)
{
    Pad& pad = pads[k];
    const int synthTrack = (int)pv(kSynthTrack);
    const bool synthMode = synthTrack >= 0;

    // While a synth track is set, notes reach only that pad: held voices elsewhere are released.
    if (synthMode && k != synthTrack && vx.state == 1)
        releaseVoice(vx);

    const bool envelopes = envelopesThisFrame(vx, ctx);
    mods.process(vx.mod, ctx.frameTime, ctx.beatsPerTick, ctx.songPos, &globalMod, vx.fresh != 0,
                 Modulators::kStepLfos | Modulators::kStepNoises |
                     (envelopes ? Modulators::kStepEnvelopes : 0),
                 (int)ctx.followingLfos);
    applyModulationForVoice(&vx);

    if (vx.state == 2)
    {
        const float inc = ctx.frameTime / (tv(k, kRelease) + 0.00001f);
        relaxedStore(vx.releaseProgress, vx.releaseProgress + inc);
        vx.damping += sq(tv(k, kDamping) * 0.01f) * inc;
    }
    const float rp = vx.releaseProgress;

    // Morph weight between the layers, by which of them hold sounds.
    const float T = tv(k, kTransform) * 0.01f;
    const bool hasA = relaxedLoad(pad.sound.a.enabled) > 0;
    const bool hasB = relaxedLoad(pad.sound.b.enabled) > 0;
    const float w = T < 0 ? 1.f : std::fabs(std::min(T, 1.f) - 1);
    float mix = hasB ? 1 - (hasA ? w : 0.f) : 0.f;

    const int model = (int)tv(k, kModel);
    float C = tv(k, kContrast) * 0.01f;

    GridGram* A = &pad.ringA[pad.ringCountA.load(std::memory_order_acquire) % 4];
    GridGram* B = &pad.ringB[pad.ringCountB.load(std::memory_order_acquire) % 4];

    const bool wasFresh = vx.fresh != 0;
    if (wasFresh)
    {
        vx.reader.setVelocityModel(model - 4);
        float cv = 0;
        pad.velocityCurve.interpolateX(vx.velocity, &cv);
        vx.curvedVelocity = cv;
        vx.velocityGain = std::pow(vx.velocity * 127 / 100, tv(k, kDynamics) / 100);
        vx.reader.init(A, B, mix, vx.curvedVelocity, vx.velocityGain);
        vx.fresh = 0;
        const float seedMode = tv(k, kSeedMode);
        if (seedMode > 0)
            vx.noiseSeed = (uint32_t)(int)tv(k, kSeed);
        if (vx.tonal)
        {
            std::fill(vx.phaseA, vx.phaseA + kMaxPartials, 0.f);
            if (seedMode > 0.5f)
            {
                const float u = params[(size_t)(k * kParamsPerTrack + kSeed)].convertValToUnit(tv(k, kSeed));
                const float c1 = 0.5f * sq(std::max(u - 0.5f, 0.f));
                const float c0 = u / (u + 1);
                for (int i = 0; i < kMaxPartials; ++i)
                    vx.phaseB[i] = (c1 * (float)i + c0) * (float)i;
            }
        }
    }
    else
    {
        // A sounding voice follows the latest published sounds; its reading position stays.
        vx.reader.setBlobs(A, B);
    }

    const float Tt = std::max(std::max(A->tailPos, B->tailPos), -999.f);
    if (Tt < 1 || (Tt < 95 && vx.reader.gridPos > Tt + 1))
    {
        relaxedStore(vx.state, 0);
        return;
    }

    C = std::clamp(C, -1.f, 1.f);
    const float g2 = (1 - rp) * (1 - rp);
    float ts = std::max(tv(k, kTimescale), 0.01f);

    const float cv = vx.curvedVelocity;
    if (model == 1)
    {
        // The velocity only moves between two sounds: with one layer the mix stays on it.
        if (hasA && hasB)
            mix = std::clamp(mix + 2 * cv - 1, 0.f, 1.f);
    }
    else if (model == 2)
    {
        // Floor after scaling: a curved velocity of 0 would stop the reader for good.
        ts = std::max(ts * 2 * cv, 0.01f);
    }
    else if (model == 3)
    {
        C = std::clamp(C + 2 * cv - 1, -1.f, 1.f);
    }

    const float shift = std::clamp(tv(k, kFrequency) / 40, -64.f, 64.f);
    const float Dc = std::clamp(tv(k, kDensity) * 0.01f, -1.f, 1.f);
    const float filter = std::clamp(tv(k, kFilter) / 100, -1.f, 1.f);
    const float sustainGridPos = vx.tonal ? GridGram::secondToGridPos(pv(kSustainPos)) : 0.f;

    bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);
    while (vx.bandFrameCount < 3)
        bandFrame(vx, ctx, mix, shift, C, ts, g2, rp, filter, sustainGridPos);

    if (!vx.tonal)
    {
        kitVoices[numKitVoices++] = {&vx, Dc, g2, ctx.frameTime, wasFresh, pendingLanes++};
        return;
    }
    tonalPrepare(vx, Dc, tonalLanes[pendingTonal++]);

    vx.age += ctx.frameTime;
    if (vx.releaseProgress > 1 || g2 * vx.reader.tailLevel < 0.00001f)
        relaxedStore(vx.state, 0);
}

void BandSynth::finishKitVoices()
{
    runBandFrames();
    for (int i = 0; i < numKitVoices; ++i)
    {
        const KitVoice& kv = kitVoices[i];
        Vox& vx = *kv.vox;
        noisePrepare(vx, kv.density, kv.wasFresh, noiseVoices[(size_t)kv.lane]);
        vx.age += kv.frameTime;
        if (vx.releaseProgress > 1 || kv.g2 * vx.reader.tailLevel < 0.00001f)
            relaxedStore(vx.state, 0);
    }
    numKitVoices = 0;
}

void BandSynth::bandFrame(Vox& vx, const FrameContext& /*ctx*/, float mix, float shift, float contrast,
                          float ts, float g2, float rp, float F, float sustainGridPos)
{
    BandJob& job = bandJobs[(size_t)numBandJobs];
    job.vox = &vx;
    job.band = vx.bandFrames[vx.bandFramePos] + 1;
    bandJobFrames[numBandJobs] = &job.frame;
    bandJobBands[numBandJobs] = job.band;
    ++numBandJobs;
    job.g2 = g2;
    job.rp = rp;
    job.filter = F;

    // Grid frames are 64 samples at 44100 Hz; the attack (below position 5) keeps its speed.
    const float gridPos = vx.reader.gridPos;
    const float step = gridPos < 0.9f ? 1.f : 44100.f / sampleRate;
    const float w = std::clamp((gridPos - 5) * 0.1f, 0.f, 1.f);
    float adv = std::max((1 + w * (1 / ts - 1)) * step, 0.001f);
    if (vx.tonal && vx.state == 1 && gridPos >= sustainGridPos)
        adv = 0; // a held synth note stops at the sustain position

    vx.reader.mix = mix;
    vx.reader.bandShift = shift;
    vx.reader.contrast = contrast;
    vx.reader.stepBandAmps(adv, job.frame);

    vx.bandFrameCount = std::min(vx.bandFrameCount, 3) + 1;
    vx.bandFramePos = (vx.bandFramePos + 1) % 4;
}

void BandSynth::runBandFrames()
{
    const int count = numBandJobs;
    if (count == 0)
        return;
    numBandJobs = 0;
    GridSynth::shapeBandAmps(bandJobFrames, bandJobBands, count);

    for (int i = 0; i < count; ++i)
    {
        const BandJob& job = bandJobs[(size_t)i];
        const Vox& vx = *job.vox;
        float* band = job.band;
        const float g2 = job.g2, F = job.filter;
        if (job.rp != 0 || vx.damping > 0)
            voice::kernels().damp(band, vx.damping, g2);

        if (F > 0.00001f)
        {
            const float x = 60 * F - 20;
            const int lo = std::clamp((int)(x + 1), 0, 80);
            const int hi = std::min((int)(x + 20), 80);
            for (int j = lo; j < hi; ++j)
                band[j] *= smooth(((float)j - x) / 20);
            for (int j = 0; j < lo; ++j)
                band[j] = 0;
        }
        else if (F < -0.00001f)
        {
            const float x = 80 * (F + 1);
            const int lo = std::max((int)(x + 1), 0);
            const int hi = std::min((int)(x + 20), 80);
            for (int j = lo; j < hi; ++j)
                band[j] *= smooth(1 - ((float)j - x) / 20);
            for (int j = std::max(hi, 0); j < 80; ++j)
                band[j] = 0;
        }

        band[-1] = std::max(0.8f * band[0], 1.5f * band[0] - 0.5f * band[1]);
        band[80] = std::max(0.8f * band[79], 1.5f * band[79] - 0.5f * band[78]);
    }
}

void BandSynth::noisePrepare(Vox& vx, float Dc, bool wasFresh, NoiseVoice& lane)
{
    using namespace PulGarConstants;
    const int NB = tabs.numBands, N = tabs.numBandsBins;

    // Noise: a window of the band-noise table at a pseudo-random offset. The bands' noise runs on
    // from frame to frame in the voice; the bins take theirs straight from the table.
    vx.noiseSeed = vx.noiseSeed * 1664525u + 1013904223u;
    const uint32_t off = vx.noiseSeed % (uint32_t)(2048 - N);
    Complex* noise = vx.bandNoise.data();
    if (wasFresh)
    {
        std::copy(noiseSpec.begin(), noiseSpec.begin() + NB, noise);
        lane.binNoise = reinterpret_cast<const float*>(noiseSpec.data() + NB);
    }
    else
    {
        voice::kernels().bandNoise(reinterpret_cast<float*>(noise), tabs.noiseRotRe.data(), tabs.noiseRotIm.data(),
                                   reinterpret_cast<const float*>(kBandNoiseTab + off), tabs.noiseGain.data(), NB);
        lane.binNoise = reinterpret_cast<const float*>(kBandNoiseTab + off + NB);
    }

    lane.absDcM1 = std::fabs(Dc) - 1;
    lane.mixBias = 1 + std::min(Dc, 0.f);
    lane.kd = std::sqrt(1 - sq(std::max(Dc, 0.f)));
    lane.fresh = wasFresh;
    lane.vox = &vx;
}

void BandSynth::noiseAlone(const NoiseVoice& v)
{
    // Nothing to move in and out of lanes, and no lanes that only repeat the voice: its band
    // frames and state are read where they are, the rows laid out as for a block of one.
    const voice::Kernels& kern = voice::kernels();
    const int NB = tabs.numBands, NBins = tabs.numBins, N = tabs.numBandsBins;
    Vox& vx = *v.vox;
    float* buf = noiseBuf.data();
    float* row[voice::kPrepareRows];
    for (int r = 0; r < voice::kPrepareRows; ++r)
        row[r] = buf + r * voice::kLaneRows;
    float* acc = buf + voice::kAccAt;
    float* state = reinterpret_cast<float*>(vx.bandState.data());
    const auto frame = [&](int f) { return vx.bandFrames[(vx.bandFramePos + 1 + f) % 4] + 1; };
    kern.prepareAlone({frame(0), frame(1), frame(2), nullptr, nullptr, NB, tabs.firstBin, NBins, 1, &v.absDcM1,
                       &v.mixBias, state, acc + voice::kAccFloats, row[voice::kRowA], &bandConstRows,
                       &tabs.binColumns});
    kern.smoothOne(N, row[voice::kRowA], row[voice::kRowB], row[voice::kRowLag], row[voice::kRowZr],
                   row[voice::kRowZi], acc);
    // The state's old values are used up: the noise takes their place, then the new state.
    const float* noise = reinterpret_cast<const float*>(vx.bandNoise.data());
    std::copy(noise, noise + 2 * NB, state);
    std::copy(v.binNoise, v.binNoise + 2 * NBins, state + 2 * NB);
    kern.levelsAlone({row[voice::kRowPower], row[voice::kRowNoiseMix], row[voice::kRowZr], row[voice::kRowZi], &v.kd,
                      state},
                     N);
}

bool BandSynth::blockKeeps(int block, int first, int live) const
{
    const int W = voice::kernels().smoothLanes;
    const NoiseBlockLanes& kept = noiseBlockLanes[(size_t)block];
    bool same = deferred.lanesKeep() && kept.width == W && kept.elements == tabs.numBandsBins;
    for (int i = 0; i < W && same; ++i)
    {
        const NoiseVoice& v = noiseVoices[(size_t)(first + (i < live ? i : 0))];
        same = kept.vox[i] == v.vox && !v.fresh;
    }
    return same;
}

void BandSynth::settleLanes()
{
    if (!lanesHoldState)
        return;
    lanesHoldState = false;
    const voice::Kernels& kern = voice::kernels();
    NoiseBlockLanes& kept = noiseBlockLanes[0];
    float* spare = noiseBuf.data() + voice::kAccAt + voice::kAccFloats + 5 * 8 * 80;
    float* dst[8];
    for (int i = 0; i < kept.width; ++i)
    {
        Vox* v = kept.vox[i];
        // A voice that started again since, or took its state from another lane, has its own.
        const bool here = v && v->stateLane == i;
        dst[i] = here ? reinterpret_cast<float*>(v->bandState.data()) : spare;
        if (here)
            v->stateLane = -1;
    }
    kern.deinterleave(kept.state.data(), kept.width, 2 * kept.elements, kept.width, dst);
}

void BandSynth::noiseBlocks(int count, bool keepInLanes)
{
    using namespace PulGarConstants;
    static_assert(kMaxBandsBins == voice::kMaxElements);
    // The lanes go on holding their voices' state only for a first block that keeps them;
    // otherwise the voices take it back before anything reads it.
    keepInLanes = keepInLanes && count > 1;
    if (!keepInLanes || !blockKeeps(0, 0, std::min(count, voice::kernels().smoothLanes)))
        settleLanes();
    if (count == 1)
    {
        noiseAlone(noiseVoices[0]);
        forgetNoiseBlocks(0);
        return;
    }
    const voice::Kernels& kern = voice::kernels();
    const int W = kern.smoothLanes;
    const int NB = tabs.numBands, NBins = tabs.numBins, N = tabs.numBandsBins;

    // The voices go through the whole path in blocks of W lanes, one voice per lane, element q
    // of lane i at W q + i: the smoothing is serial in frequency, and everything before and
    // after it runs the same way, so nothing is reordered between the steps. Only the voices'
    // own arrays move in and out: their band frames and state, their noise, their new state.
    // Spare lanes of a block repeat its first voice and their results are dropped.
    // A block that kept its voices from the tick before still holds their older frames and their
    // state: the voices' newest frames are all it moves in.
    const int span = voice::blockStride(W); // from one block of a group to the next
    float* buf = noiseBuf.data();
    static_assert(4 * kBlockFloats == voice::kLaneRows);
    float* a = buf + voice::kRowA * voice::kLaneRows;
    float* b = buf + voice::kRowB * voice::kLaneRows;
    float* lag = buf + voice::kRowLag * voice::kLaneRows;
    float* zr = buf + voice::kRowZr * voice::kLaneRows;
    float* zi = buf + voice::kRowZi * voice::kLaneRows;
    float* power = buf + voice::kRowPower * voice::kLaneRows;
    float* noiseMix = buf + voice::kRowNoiseMix * voice::kLaneRows;
    float* acc = buf + voice::kAccAt;
    float* scratch = acc + voice::kAccFloats;
    float* spare = scratch + 5 * 8 * 80;
    const int frameSpan = kBandFrameLen * W;

    for (int first = 0; first < count;)
    {
        // Up to four blocks side by side (their smoothing chains overlap).
        const int blocksLeft = (count - first + W - 1) / W;
        const int blocks = blocksLeft >= 4 ? 4 : blocksLeft >= 2 ? 2 : 1;
        const int n = std::min(count - first, blocks * W);
        alignas(32) float dcM1[4][8], bias[4][8], kd[4][8];
        for (int k = 0; k < blocks; ++k)
        {
            const int live = std::min(n - k * W, W);
            const float* src[8];
            Vox* vox[8];
            for (int i = 0; i < W; ++i)
            {
                const NoiseVoice& v = noiseVoices[(size_t)(first + k * W + (i < live ? i : 0))];
                vox[i] = v.vox;
                dcM1[k][i] = v.absDcM1;
                bias[k][i] = v.mixBias;
                kd[k][i] = v.kd;
            }
            // Oldest, middle and newest band frames, with their guards, and the state.
            NoiseBlockLanes& kept = noiseBlockLanes[(size_t)(first / W + k)];
            const bool same = blockKeeps(first / W + k, first + k * W, live);
            float* frames = kept.frames.data();
            const int from = same ? 2 : 0;
            kept.newest = same ? (kept.newest + 1) % 4 : 2;
            for (int f = from; f < 3; ++f)
            {
                for (int i = 0; i < W; ++i)
                    src[i] = vox[i]->bandFrames[(vox[i]->bandFramePos + 1 + f) % 4];
                kern.interleave(src, W, kBandFrameLen, W, frames + (kept.newest + 2 + f) % 4 * frameSpan);
            }
            if (!same)
            {
                for (int i = 0; i < W; ++i)
                    src[i] = reinterpret_cast<const float*>(vox[i]->bandState.data());
                kern.interleave(src, W, 2 * N, W, kept.state.data());
            }
            std::copy(vox, vox + W, kept.vox);
            kept.width = W;
            kept.elements = N;
            const float* O = frames + (kept.newest + 2) % 4 * frameSpan + W;
            const float* M = frames + (kept.newest + 3) % 4 * frameSpan + W;
            const float* Nf = frames + kept.newest * frameSpan + W;
            const int at = k * span;
            kern.prepare({O, M, Nf, bandConsts, tabs.binRecs.data(),
                          NB, tabs.firstBin, NBins, live, dcM1[k], bias[k], kept.state.data(), scratch, a + at, nullptr,
                          nullptr});
        }

        // Smoothing across frequency: time-sharp bands pull their neighbours into phase, each
        // step turned by the lag phasor, which lines up the phases of a transient.
        (blocks == 4 ? kern.smoothQuad : blocks == 2 ? kern.smoothPair : kern.smooth)(N, a, b, lag, zr, zi, acc);

        // Level and noise: the state keeps its phase at the band power; the noise share follows
        // how little the band is peaked, and Density.
        for (int k = 0; k < blocks; ++k)
        {
            const int live = std::min(n - k * W, W);
            const float* src[8];
            float* dst[8];
            for (int i = 0; i < W; ++i)
            {
                const NoiseVoice& v = noiseVoices[(size_t)(first + k * W + (i < live ? i : 0))];
                src[i] = reinterpret_cast<const float*>(v.vox->bandNoise.data());
                dst[i] = i < live ? reinterpret_cast<float*>(v.vox->bandState.data()) : spare;
            }
            // The state's old values are used up: the noise takes their place, then the new state.
            float* io = noiseBlockLanes[(size_t)(first / W + k)].state.data();
            kern.interleave(src, W, 2 * NB, W, io);
            for (int i = 0; i < W; ++i)
                src[i] = noiseVoices[(size_t)(first + k * W + (i < live ? i : 0))].binNoise;
            kern.interleave(src, W, 2 * NBins, W, io + 2 * NB * W);
            const int at = k * span;
            kern.levels({power + at, noiseMix + at, zr + at, zi + at, kd[k], io}, N);
            if (keepInLanes && first + k == 0)
            {
                for (int i = 0; i < live; ++i)
                    noiseVoices[(size_t)i].vox->stateLane = i;
                lanesHoldState = true;
            }
            else
                kern.deinterleave(io, W, 2 * N, W, dst);
        }
        first += n;
    }
    forgetNoiseBlocks((count + W - 1) / W);
}

void BandSynth::forgetNoiseBlocks(int from)
{
    if (from == 0)
        settleLanes();
    // Blocks that sat a tick out hold older frames than their voices' next.
    for (size_t k = (size_t)from; k < noiseBlockLanes.size(); ++k)
        noiseBlockLanes[k].width = 0;
}

void BandSynth::noiseLevels(int first, int count)
{
    // The pad's sums take its voices in order, from zero; bands and bins follow each other in
    // both.
    const voice::Kernels& kern = voice::kernels();
    const int N = tabs.numBandsBins;
    for (int v = first; v < first + count; ++v)
    {
        const float* state = reinterpret_cast<const float*>(noiseVoices[(size_t)v].vox->bandState.data());
        kern.addTo(noiseSums.data(), state, 2 * N, v == first);
    }
}

void BandSynth::tonalPrepare(Vox& vx, float Dc, TonalLane& lane)
{
    const float frameTime = 64.f / sampleRate;
    lane.vox = &vx;
    lane.M = vx.bandFrames[(vx.bandFramePos + 2) % 4] + 1;

    const float bend = channelOf(vx).pitchBend;
    const float range = bend > 0 ? pv(kPitchbendUp) : pv(kPitchbendDown);
    const float glide = pv(kGlideTime) / 1000;
    vx.glidePitch += ((float)vx.note - vx.glidePitch) * frameTime / std::max(glide, frameTime);
    const float f0 = 440 * std::exp2((pv(kDetune) / 100 + vx.glidePitch + std::fabs(bend) * range - 69) / 12);

    const float s = pv(kStretch) / 100;
    const float kS = 0.1f * s * std::fabs(s);
    lane.kS = kS;
    lane.f1 = f0 / std::max(1 + kS, 0.5f);
    lane.limit = kS < -1.f / 512 ? std::min((int)(-1 / kS), kMaxPartials) : kMaxPartials;

    lane.osc = std::clamp((int)pv(kOscillator), 0, 11);
    lane.fE = 261.62f * std::pow(lane.f1 / 261.62f, std::max(1 - pv(kKeyTrack) / 100, 0.f));

    lane.ampScale = 0.5f * std::sqrt(lane.f1);
    lane.h = 0.5f * 64 / sampleRate;
    lane.dens = 0.7f * (Dc + 1);
    lane.negK = -std::max(1 - 0.7f * lane.dens, 0.f);
    lane.uni = std::max(pv(kUnison), 1.f) / 1200 * lane.h;
    const float r = EngineRandom::randUnit();
    lane.uniB = (2 * r + 0.5f) * lane.uni;
}

void BandSynth::tonalPartials(Pad& pad)
{
    static_assert(kVoicesPerPad <= voice::kMaxTonalLanes);
    const voice::Kernels& kern = voice::kernels();
    const int W = kern.tonalLanes;
    const float fMax = std::min(0.46f * sampleRate, kBandHzPad[84]);
    float* lanesEnv = tonalBuf.data();
    float* lanesFreqs = lanesEnv + kVoicesPerPad * kMaxPartials;
    float* runs = lanesFreqs + kVoicesPerPad * kMaxPartials; // per lane: env, then freqs
    alignas(32) Complex amps[kMaxPartials];

    // The running frequency sums are serial in the partials: voices of one waveform run them side
    // by side, a voice per lane. Then each voice's amplitudes and phases, partials side by side,
    // and its partials into the spectrum, voice after voice.
    for (int first = 0; first < pendingTonal;)
    {
        const int osc = tonalLanes[first].osc;
        int n = 1;
        while (n < W && first + n < pendingTonal && tonalLanes[first + n].osc == osc)
            ++n;
        voice::TonalArgs a{Osc::stepTabs[osc], kBandHzPad, kInvStepHzPad, fMax, n, {}, {}, {}, {}, {},
                           lanesEnv, lanesFreqs, nullptr};
        int count[voice::kMaxTonalLanes] = {};
        a.count = count;
        for (int i = 0; i < n; ++i)
        {
            const TonalLane& l = tonalLanes[first + i];
            a.M[i] = l.M;
            a.fE[i] = l.fE;
            a.f1[i] = l.f1;
            a.kS[i] = l.kS;
            a.limit[i] = l.limit;
        }
        kern.tonal(a);
        int longest = 0;
        float* env[voice::kMaxTonalLanes];
        float* freqs[voice::kMaxTonalLanes];
        for (int i = 0; i < W; ++i)
        {
            // Idle lanes go to the last run's room, which no voice of this group reads.
            const int run = i < n ? i : W - 1;
            env[i] = runs + 2 * run * kMaxPartials;
            freqs[i] = env[i] + kMaxPartials;
            if (i < n)
                longest = std::max(longest, count[i]);
        }
        kern.deinterleave(lanesEnv, W, longest, W, env);
        kern.deinterleave(lanesFreqs, W, longest, W, freqs);
        for (int i = 0; i < n; ++i)
        {
            const TonalLane& l = tonalLanes[first + i];
            kern.partials({freqs[i], env[i], Osc::ampTabs[osc], l.ampScale, l.h, l.uni, l.uniB, l.dens, l.negK,
                           l.vox->phaseA, l.vox->phaseB, reinterpret_cast<float*>(amps)},
                          count[i]);
            pad.synth->addFastHarms(freqs[i], amps, count[i], 0);
        }
        first += n;
    }
    pendingTonal = 0;
}

void BandSynth::applyModulationForVoice(Vox* vx)
{
    const int padIndex = vx->pad;
    const std::vector<int>* lists[2] = {padIndex >= 0 ? &trackModTargets[padIndex] : nullptr, &sharedModTargets};
    const int listIndex[2] = {padIndex, kNumPads};
    VoiceModCache& cache = voiceModCache;
    const uint64_t stamp = mods.ticks + 1;

    // The slots acting per voice are the same for every pad's voices.
    if (padIndex >= 0 && cache.stamp != stamp)
    {
        cache.chains = *mods.getModChainsForChan(padIndex);
        cache.stamp = stamp;
    }
    const Modulators::Chains& chains = padIndex >= 0 ? cache.chains : *mods.getModChainsForChan(padIndex);
    // Nothing modulated and nothing to add: every target stays as it is.
    const uint32_t listBits = (padIndex >= 0 ? 1u << padIndex : 0u) | 1u << kNumPads;
    if (deferred.targetsStay(chains.count == 0 && (cache.voiceSums & listBits) == 0))
        return;

    // This voice's own contributions, in slot order.
    int targets[8];
    float values[8];
    int count = 0;
    if (chains.count > 0)
    {
        const MidiChannel& ch = channelOf(*vx);
        float scalers[6];
        scalers[0] = 1;
        scalers[1] = vx->velocity;
        scalers[2] = ch.modWheel;
        scalers[3] = ch.pitchBend;
        scalers[4] = vx->aftertouch + ch.pressure;
        scalers[5] = vx->tonal ? ((float)vx->note / 12 - 3) * 0.5f : (float)(vx->note / 12 - 2) * 0.25f;
        for (int i = 0; i < chains.count; ++i)
        {
            const ModChain& chain = chains.chains[i];
            int target = chain.targetParam;
            if (target >= kGlobalFirst && target < kGlobalFirst + 6)
                target = padIndex * kParamsPerTrack + s_globalToTrackMap[target - kGlobalFirst];
            // A voice modulates only its own track: another pad's mixing must not pump with its hits.
            if (target < kNumPads * kParamsPerTrack && target / kParamsPerTrack != padIndex)
                continue;
            const int scaler = std::clamp(chain.scaler, 0, 5);
            targets[count] = target;
            values[count] = chain.amount * scalers[scaler] *
                            mods.getValForModSource(vx->mod, (Modulators::ModSourceId)chain.source);
            ++count;
        }
    }

    // Each Param sees the same sequence as always: its previous voice's sum cleared, this voice's
    // contributions added, the modulated value applied. Params do not affect each other, so with
    // nothing to add the steps run Param by Param. A Param's modActive always tells whether its
    // two sums add to non-zero, so applying a Param whose sums are both zero changes nothing: in
    // a list without voice sums only the Params with engine-wide modulation are applied.
    if (count == 0)
    {
        for (int l = 0; l < 2; ++l)
        {
            if (!lists[l])
                continue;
            const std::vector<int>& ids = *lists[l];
            const int n = (int)ids.size();
            const int li = listIndex[l];
            const uint32_t bit = 1u << li;
            if (n <= 32 && cache.listStamp[li] != stamp)
            {
                uint32_t mask = 0;
                for (int j = 0; j < n; ++j)
                    if (params[(size_t)ids[(size_t)j]].modSum != 0)
                        mask |= 1u << j;
                cache.engineModulated[li] = mask;
                cache.listStamp[li] = stamp;
            }
            if (n > 32 || (cache.voiceSums & bit) != 0 || !deferred.voiceAppliesEngineModulatedOnly())
            {
                for (int id : ids)
                {
                    Param& p = params[(size_t)id];
                    if (p.voiceModSum != 0 || std::isnan(p.voiceModSum))
                        p.voiceModSum = 0;
                    p.applyMod();
                }
                cache.voiceSums &= ~bit;
                continue;
            }
            for (uint32_t mask = cache.engineModulated[li]; mask != 0; mask &= mask - 1)
                params[(size_t)ids[(size_t)__builtin_ctz(mask)]].applyMod();
        }
        return;
    }

    for (const std::vector<int>* ids : lists)
        if (ids)
            for (int id : *ids)
            {
                Param& p = params[(size_t)id];
                if (p.voiceModSum != 0 || std::isnan(p.voiceModSum))
                {
                    p.voiceModSum = 0;
                    p.applyMod();
                }
            }
    deferred.targetsClean = false;
    for (int i = 0; i < count; ++i)
        params[(size_t)targets[i]].addVoiceMod(values[i]);
    for (const std::vector<int>* ids : lists)
        if (ids)
            for (int id : *ids)
                params[(size_t)id].applyMod();
    for (int li : listIndex)
        if (li >= 0)
            cache.voiceSums |= 1u << li;
}
