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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/VoiceKernels.h"
#include "platform/iplug/Vst3TestKit.h"
#include "plugin/PulseGarden.h"

namespace
{

constexpr double kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kSixteenth = 6000; // frames at 120 BPM
constexpr int kBlocksPerIteration = 94; // 96256 frames, two seconds

namespace fs = std::filesystem;
using namespace vst3test;

// A private data folder holding a copy of the factory library, set before the first instance
// reads its paths.
struct DataFolder
{
    fs::path home;
    DataFolder()
    {
        std::string templ = (fs::temp_directory_path() / "kelpa-bench-XXXXXX").string();
        if (mkdtemp(templ.data()))
            home = templ;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        const fs::path src = fs::path(KELPA_FACTORY_DIR) / "Quillmark";
        std::error_code ec;
        for (const char* folder : {"Kelpa Sounds/Factory", "Kelpa Presets/Factory"})
        {
            fs::create_directories(home / "Quillmark" / folder, ec);
            fs::copy(src / folder, home / "Quillmark" / folder, fs::copy_options::recursive, ec);
        }
    }
    ~DataFolder()
    {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // The first factory preset by name; empty when the build could not make the library.
    std::vector<uint8_t> firstPreset() const
    {
        std::vector<fs::path> presets;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home / "Quillmark" / "Kelpa Presets" / "Factory", ec))
            presets.push_back(entry.path());
        if (presets.empty())
            return {};
        std::sort(presets.begin(), presets.end());
        std::ifstream in(presets.front(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.insert(bytes.end(), 4, 0); // the framework's bypass word follows the chunk
        return bytes;
    }
};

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
    DataFolder data;
    const std::vector<uint8_t> preset = data.firstPreset();
    if (preset.empty())
    {
        state.SkipWithError("no factory library (the build makes it from Debian's hydrogen-data)");
        return;
    }

    PulseGarden* plug = new PulseGarden(iplug::InstanceInfo());
    Instance inst;
    inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid)));
    v3_speaker_arrangement nine[9];
    for (auto& a : nine)
        a = V3_SPEAKER_L | V3_SPEAKER_R;
    vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, nine, 9);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, kBlock, kRate};
    vt(inst.processor)->setup_processing(inst.processor, &setup);
    vt(inst.component)->set_active(inst.component, 1);
    vt(inst.processor)->set_processing(inst.processor, 1);
    MemoryStream stream;
    stream.bytes = preset;
    if (vt(inst.component)->set_state(inst.component, stream.ptr()) != V3_OK)
        state.SkipWithError("the factory preset did not load");
    plug->OnIdle(); // hands the loaded sounds to the audio side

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

    vt(inst.processor)->set_processing(inst.processor, 0);
    vt(inst.component)->set_active(inst.component, 0);
    inst.release();
    plug->ReleaseVST3();
}

void BM_FactoryKitEightKeys(benchmark::State& state) { playKit(state, 43); }
BENCHMARK(BM_FactoryKitEightKeys)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

// One pad alone: what a sparse part costs.
void BM_FactoryKitOneKey(benchmark::State& state) { playKit(state, 36); }
BENCHMARK(BM_FactoryKitOneKey)->Unit(benchmark::kMillisecond)->Apply(fixedIterations);

} // namespace
