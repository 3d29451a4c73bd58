// Cost of one overlap-add frame (256-point inverse FFT, fold, rotated overlap-add and the hand-out
// of its 64 samples) and of one voice's modulation pass (sources advanced, chains gathered and
// applied to their target Params).

#include <benchmark/benchmark.h>

#include <array>
#include <complex>
#include <vector>

#include "effects/FxLists.h"
#include "engine/AddSynth.h"
#include "engine/EngineParams.h"
#include "engine/LFOData.h"
#include "engine/ModState.h"
#include "engine/Modulators.h"
#include "foundation/Param.h"

namespace
{
// Fills a pad-sized spectrum the way a voice frame does: 50 bands over two bins, 100 single bins.
void writeSpectrum(AddSynth& s, const std::vector<int>& bins, const std::vector<float>& w,
                   const std::vector<std::complex<float>>& bands,
                   const std::vector<std::complex<float>>& binVals)
{
    const std::complex<float>* bv[1] = {bands.data()};
    const std::complex<float>* nv[1] = {binVals.data()};
    s.addBands(bins.data(), w.data(), w.data(), bv, (int)bins.size(), 1);
    s.addBins(nv, 22, (int)binVals.size(), 1);
}

void BM_AddSynthFrame(benchmark::State& state)
{
    AddSynth s(256, 1, 64);
    s.initProcess(44100.0f, 140.0f, 10.0f);
    std::vector<int> bins;
    for (int b = 0; b < 50; ++b)
        bins.push_back(b * 21 / 50);
    std::vector<float> w(50, 0.5f);
    std::vector<std::complex<float>> bands(50, {0.01f, -0.02f}), binVals(100, {0.003f, 0.001f});
    float out[64];
    float* outs[1] = {out};
    for (auto _ : state)
    {
        writeSpectrum(s, bins, w, bands, binVals);
        s.processFrame(1);
        s.getRemSamples(outs, 0, 64, 1, nullptr);
        benchmark::DoNotOptimize(out[17]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSynthFrame);

// The frame without the spectrum writers: one bin, inverse FFT, overlap-add, hand-out of 64
// samples through the output shelf.
void BM_AddSynthFrameOneBin(benchmark::State& state)
{
    AddSynth s(256, 1, 64);
    s.initProcess(44100.0f, 140.0f, 10.0f);
    float out[64];
    float* outs[1] = {out};
    for (auto _ : state)
    {
        s.dirty = true;
        s.re[0][5] = 0.1f;
        s.processFrame(1);
        s.getRemSamples(outs, 0, 64, 1, nullptr);
        benchmark::DoNotOptimize(out[17]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSynthFrameOneBin);

struct Rig
{
    std::vector<Param> params;
    EngineCats cats;
    std::vector<LFOData> shapes;
    Modulators mods;
    std::array<std::vector<int>, 8> trackTargets;
    std::vector<int> shared, host;

    explicit Rig(int activeSlots) : shapes(4, LFOData(64))
    {
        setupFx();
        defineEngineParams(params, cats, shapes, mods, trackTargets.data(), shared, host);
        // Per-voice chains: envelopes, a per-voice LFO, noises and scaled sources.
        const int sources[8] = {1, 2, 5, 11, 9, 12, 3, 14};
        params[(size_t)(cats[EngineCats::kLfos][0] + 5)].setVal(1.0f);
        for (int k = 0; k < activeSlots; ++k)
        {
            Param* s = &params[(size_t)cats[EngineCats::kModSlots][(size_t)k]];
            s[Modulators::kSource].setVal((float)sources[k]);
            s[Modulators::kAmount].setVal(0.3f);
            s[Modulators::kScaler].setVal(k == 4 ? 1.0f : 0.0f);
            s[Modulators::kTarget].setVal((float)(6 + 3 * k));
        }
    }
};

// One voice's pass: advance its sources, clear its per-voice sums, gather its chains and apply them.
void BM_VoiceModulationPass(benchmark::State& state)
{
    Rig r((int)state.range(0));
    ModState global, voice;
    r.mods.process(global, 64.0 / 44100.0, 0.003, nullptr, nullptr, false);
    bool fresh = true;
    const int pad = 0;
    for (auto _ : state)
    {
        r.mods.process(voice, 64.0 / 44100.0, 0.003, nullptr, &global, fresh);
        fresh = false;
        for (int id : r.trackTargets[pad])
            if (r.params[(size_t)id].voiceModSum != 0.0f)
            {
                r.params[(size_t)id].voiceModSum = 0.0f;
                r.params[(size_t)id].applyMod();
            }
        const Modulators::Chains chains = *r.mods.getModChainsForChan(pad);
        for (int i = 0; i < chains.count; ++i)
        {
            const Modulators::ModChain& c = chains.chains[i];
            const float v =
                c.amount * 0.8f * r.mods.getValForModSource(voice, (Modulators::ModSourceId)c.source);
            r.params[(size_t)c.targetParam].addVoiceMod(v);
        }
        for (int id : r.trackTargets[pad])
            r.params[(size_t)id].applyMod();
        benchmark::DoNotOptimize(r.params[8].modValue);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoiceModulationPass)->Arg(0)->Arg(8);

// The sources alone: four LFO steps, four envelope steps, four noises.
void BM_ModulatorsProcessVoice(benchmark::State& state)
{
    Rig r(0);
    ModState global, voice;
    for (auto _ : state)
    {
        r.mods.process(voice, 64.0 / 44100.0, 0.003, nullptr, &global, false);
        benchmark::DoNotOptimize(voice.white);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulatorsProcessVoice);
} // namespace
