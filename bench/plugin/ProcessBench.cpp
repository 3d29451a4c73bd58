// The whole plug-in as a host runs it: a factory kit playing eight keys (or one, key 36) on every
// sixteenth at 120 BPM, 48 kHz, 1024-frame host blocks through the VST 3 process call, nine
// stereo outputs. The "rtf" counter is CPU time / audio time on one core. For instructions per
// second of audio, which do not depend on the machine's load (each iteration is two seconds of
// audio):
//     KELPA_BENCH_ITERATIONS=2 valgrind --tool=callgrind --collect-atstart=no
//         --toggle-collect='*Vst3Glue::process*' bench_plugin_ProcessBench
//         --benchmark_filter=BM_FactoryKitEightKeys
// KELPA_VECTOR_PATH=sse2 measures the four-lane path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPlugin.h"
#include "engine/VoiceKernels.h"

namespace
{

constexpr double kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kSixteenth = 6000; // frames at 120 BPM
constexpr int kBlocksPerIteration = 94; // 96256 frames, two seconds

using namespace vst3test;

const bool s_pathForced = [] {
    if (const char* p = std::getenv("KELPA_VECTOR_PATH"); p && std::string(p) == "sse2")
        voice::forcePath(voice::Path::kSse2);
    return true;
}();

void fixedIterations(benchmark::internal::Benchmark* b)
{
    if (const char* n = std::getenv("KELPA_BENCH_ITERATIONS"))
        b->Iterations(std::max(std::atoi(n), 1));
}

// Keys 36 up to lastKey on every sixteenth, each released half a sixteenth later.
void playKit(benchmark::State& state, int lastKey)
{
    benchplug::DataFolder data;
    const std::vector<benchplug::DataFolder::Preset> presets = data.presets();
    if (presets.empty())
    {
        state.SkipWithError("no factory library (the build makes it from Debian's hydrogen-data)");
        return;
    }
    benchplug::Plugin p;
    if (!p.open(presets.front().state, kBlock, kRate))
        state.SkipWithError("the factory preset did not load");
    PulseGarden* plug = p.plug;
    Instance& inst = p.inst;

    Outputs out(9, kBlock);
    EventList events;
    long frame = 0;
    long voiceBlocks = 0, blocks = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < kBlocksPerIteration; ++b, frame += kBlock)
        {
            events.events.clear();
            for (long t = (frame + kSixteenth / 2 - 1) / (kSixteenth / 2) * (kSixteenth / 2); t < frame + kBlock;
                 t += kSixteenth / 2)
                for (int key = 36; key <= lastKey; ++key)
                {
                    if (t % kSixteenth == 0)
                        events.noteOn((int)(t - frame), key, 0.8f);
                    else
                        events.noteOff((int)(t - frame), key);
                }
            processBlock(inst, kBlock, &out, &events);
            for (const auto& pad : plug->engine.pads)
                for (int v = 0; v < pad.numVoices; ++v)
                    voiceBlocks += pad.voices[v].state != 0;
            ++blocks;
        }
    }
    state.counters["voices"] = (double)voiceBlocks / (double)std::max(blocks, 1L);
    state.counters["rtf"] = benchmark::Counter((double)kBlocksPerIteration * kBlock / kRate,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);

    p.close();
}

void BM_FactoryKitEightKeys(benchmark::State& state) { playKit(state, 43); }
BENCHMARK(BM_FactoryKitEightKeys)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// One pad alone: what a sparse part costs.
void BM_FactoryKitOneKey(benchmark::State& state) { playKit(state, 36); }
BENCHMARK(BM_FactoryKitOneKey)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

} // namespace
