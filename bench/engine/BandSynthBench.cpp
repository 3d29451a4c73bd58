// Real-time factor of the engine (CPU time / audio time, one core, 44.1 kHz unless named,
// 64-sample blocks). The "rtf" counter is the figure: 0.02 means 2 % of one core.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "engine/VoiceKernels.h"

namespace
{

constexpr float kRate = 44100.f;
constexpr int kBlock = 64;
constexpr int kBlocksPerSecond = 689; // 44096 samples

// A drum-like hit for pad p: a falling tone with a noise burst, decaying over 60..400 ms, as a
// recording the analysis turns into the pad's sound.
std::vector<float> makeHit(int p)
{
    const float decay = 0.06f + 0.05f * (float)p;
    const float noise = (float)(p % 4) / 3.f;
    std::vector<float> pcm((size_t)(kRate * 0.8f));
    uint32_t r = 1234u + (uint32_t)p;
    float phase = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        const float t = (float)i / kRate;
        const float f = 50.f + 400.f * std::exp(-t * 30.f) + 60.f * (float)p;
        phase += f / kRate;
        r = r * 1664525u + 1013904223u;
        const float n = (float)(int32_t)r * 4.656613e-10f;
        pcm[i] = std::exp(-t / decay) * ((1 - noise) * std::sin(6.2831853f * phase) + noise * n);
    }
    return pcm;
}

struct Rig
{
    explicit Rig(float rate = kRate)
    {
        synth = std::make_unique<BandSynth>();
        for (int p = 0; p < BandSynth::kNumPads; ++p)
        {
            const std::vector<float> hit = makeHit(p);
            synth->pads[p].sound.a.adaptFromPcm(hit, kRate, true, false, 0);
            synth->pads[p].sound.b.adaptFromPcm(hit, kRate, true, false, 0);
        }
        synth->init(rate, 2);
        synth->asyncUpdate(); // install the default effect slots
        for (int c = 0; c < BandSynth::kNumOutChannels; ++c)
        {
            buf[c].assign(kBlock, 0.f);
            ptrs[c] = buf[c].data();
        }
    }

    void block() { synth->process(ptrs, kBlock, BandSynth::kNumOutChannels, 0); }

    std::unique_ptr<BandSynth> synth;
    std::vector<float> buf[BandSynth::kNumOutChannels];
    float* ptrs[BandSynth::kNumOutChannels];
};

void reportRtf(benchmark::State& state, int blocks = kBlocksPerSecond, float rate = kRate)
{
    const double audioSeconds = (double)blocks * kBlock / rate;
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// KELPA_BENCH_ITERATIONS=n runs every case exactly n times (one second of audio each), for
// instruction counts under callgrind that do not depend on the machine's load, e.g.
//     KELPA_BENCH_ITERATIONS=2 valgrind --tool=callgrind --collect-atstart=no
//         --toggle-collect='BandSynth::process*' bench_engine_BandSynthBench
void fixedIterations(benchmark::internal::Benchmark* b)
{
    if (const char* n = std::getenv("KELPA_BENCH_ITERATIONS"))
        b->Iterations(std::max(std::atoi(n), 1));
}

// KELPA_VECTOR_PATH=sse2 measures the four-lane path on a processor that has AVX2.
const bool s_pathForced = [] {
    if (const char* p = std::getenv("KELPA_VECTOR_PATH"); p && std::string(p) == "sse2")
        voice::forcePath(voice::Path::kSse2);
    return true;
}();

struct FlushToZero
{
    FlushToZero() : csr(_mm_getcsr()) { _mm_setcsr(csr | 0x8040); }
    ~FlushToZero() { _mm_setcsr(csr); }
    unsigned csr;
};

// (a) A 16-step pattern at 120 BPM on all eight pads through the default effect slots, at the
// given rate (one second of audio per iteration).
void runPattern(benchmark::State& state, float rate)
{
    FlushToZero ftz;
    Rig rig(rate);
    const int blocksPerSecond = (int)(rate / kBlock);
    const int stepBlocks = (int)std::lround(5512.5 * rate / kRate / kBlock); // a sixteenth at 120 BPM
    int blockIndex = 0;
    long voiceBlocks = 0, blocks = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b, ++blockIndex)
        {
            // Sixteenths as whole blocks.
            if (blockIndex % stepBlocks == 0)
            {
                const int step = (blockIndex / stepBlocks) % 16;
                for (int p = 0; p < 8; ++p)
                    if ((step + p) % 4 == 0)
                        rig.synth->noteEvent(36 + p, 0.8f, 0, 0);
            }
            if (blockIndex % 14 == 0)
                rig.synth->asyncUpdate();
            rig.block();
            for (const auto& pad : rig.synth->pads)
                for (int v = 0; v < pad.numVoices; ++v)
                    voiceBlocks += pad.voices[v].state != 0;
            ++blocks;
        }
    }
    state.counters["voices"] = (double)voiceBlocks / (double)std::max(blocks, 1L);
    reportRtf(state, blocksPerSecond, rate);
}

void BM_PatternAllPads(benchmark::State& state) { runPattern(state, kRate); }
BENCHMARK(BM_PatternAllPads)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// The same pattern at 96 kHz.
void BM_PatternAllPads96k(benchmark::State& state) { runPattern(state, 96000.f); }
BENCHMARK(BM_PatternAllPads96k)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// (b) 64 voices sounding: eight held notes on every pad of the kit. The pads hold the regular
// grid, whose long tail keeps every voice sounding for the whole measurement.
void BM_SixtyFourKitVoices(benchmark::State& state)
{
    FlushToZero ftz;
    Rig rig;
    for (auto& pad : rig.synth->pads)
    {
        pad.sound.a.clear();
        pad.sound.b.clear();
    }
    rig.synth->asyncUpdate();
    for (int p = 0; p < 8; ++p)
        rig.synth->params[(size_t)(20 * p + 17)].setVal(8);
    int voices = 0;
    for (auto _ : state)
    {
        for (int p = 0; p < 8; ++p)
            for (int v = 0; v < 8; ++v)
                rig.synth->noteEvent(36 + p + 12 * v, 0.8f, 0, 0);
        for (int b = 0; b < kBlocksPerSecond; ++b)
            rig.block();
        voices = 0;
        for (const auto& pad : rig.synth->pads)
            for (const auto& v : pad.voices)
                voices += v.state != 0;
    }
    state.counters["voices"] = voices;
    reportRtf(state);
}
BENCHMARK(BM_SixtyFourKitVoices)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// (c) The synth track: eight held voices of "Saw" at a low note.
void BM_SynthTrackSaw(benchmark::State& state)
{
    FlushToZero ftz;
    Rig rig;
    rig.synth->pads[0].sound.a.clear(); // the regular grid: a held note sustains
    rig.synth->pads[0].sound.b.clear();
    rig.synth->asyncUpdate();
    rig.synth->params[270].setVal(0);
    rig.synth->params[271].setVal(0); // Saw
    rig.synth->params[17].setVal(8);
    for (int v = 0; v < 8; ++v)
        rig.synth->noteEvent(28 + v, 0.8f, 0, 0);
    int voices = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < kBlocksPerSecond; ++b)
            rig.block();
        voices = 0;
        for (const auto& v : rig.synth->pads[0].voices)
            voices += v.state != 0;
    }
    state.counters["voices"] = voices;
    reportRtf(state);
}
BENCHMARK(BM_SynthTrackSaw)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// (d) An idle engine: no notes, default effect slots.
void BM_Idle(benchmark::State& state)
{
    FlushToZero ftz;
    Rig rig;
    for (auto _ : state)
        for (int b = 0; b < kBlocksPerSecond; ++b)
            rig.block();
    reportRtf(state);
}
BENCHMARK(BM_Idle)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// (e) The call that first reads the voices after a long hold: the synth track's eight voices of
// "Saw" held for range(0) minutes of audio with the editor closed, then one call in which the
// editor opens, or in which automation changes an Envelope value. The iteration's time is that
// call's alone; "normal_us" is the median of the 64 calls before it and "extra_us" the
// difference, "most_us" the longest of those calls. Neither may grow with the hold. The last case is the most the waiting envelopes
// can cost: all four in a five-second attack, which no tick leaves as it was, read after three
// seconds.
void heldChordFirstRead(benchmark::State& state, bool editor, bool longAttack = false)
{
    FlushToZero ftz;
    using Clock = std::chrono::steady_clock;
    const long heldBlocks = longAttack ? 3 * kBlocksPerSecond : state.range(0) * 60 * kBlocksPerSecond;
    double normalSum = 0, extraSum = 0, most = 0;
    for (auto _ : state)
    {
        Rig rig;
        BandSynth& s = *rig.synth;
        s.pads[0].sound.a.clear(); // the regular grid: a held note sustains
        s.pads[0].sound.b.clear();
        s.asyncUpdate();
        s.params[270].setVal(0);
        s.params[271].setVal(0); // Saw
        s.params[17].setVal(8);
        for (int e = 0; e < 4 && longAttack; ++e)
            s.mods.envParams[e * ADSR::kNumParams + ADSR::kAttack].setVal(5000.f);
        for (int v = 0; v < 8; ++v)
            s.noteEvent(28 + v, 0.8f, 0, 0);
        for (long b = 0; b < heldBlocks; ++b)
            rig.block();
        double normal[64];
        for (double& t : normal)
        {
            const Clock::time_point t0 = Clock::now();
            rig.block();
            t = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        std::nth_element(normal, normal + 32, normal + 64);
        if (editor)
            s.meter.enabled = true;
        else
            s.mods.envParams[ADSR::kDecay].setVal(0.7f);
        const Clock::time_point t0 = Clock::now();
        rig.block();
        const double first = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(first);
        normalSum += normal[32];
        extraSum += first - normal[32];
        most = std::max(most, first);
    }
    const double n = (double)std::max<benchmark::IterationCount>(state.iterations(), 1);
    state.counters["normal_us"] = normalSum / n * 1e6;
    state.counters["extra_us"] = extraSum / n * 1e6;
    state.counters["most_us"] = most * 1e6;
}

void BM_HeldChordEditorOpens(benchmark::State& state) { heldChordFirstRead(state, true); }
BENCHMARK(BM_HeldChordEditorOpens)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_HeldChordEnvelopeAutomated(benchmark::State& state) { heldChordFirstRead(state, false); }
BENCHMARK(BM_HeldChordEnvelopeAutomated)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_HeldChordEditorOpensMidAttack(benchmark::State& state) { heldChordFirstRead(state, true, true); }
BENCHMARK(BM_HeldChordEditorOpensMidAttack)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

} // namespace
