// Sixteen instances in one process, as a host runs them on its audio thread: each plays a factory
// preset's pattern (the sequencer playing, the host's transport running) in 64-frame blocks at
// 48 kHz, for KELPA_LOAD_SECONDS of audio (20 unless set), while a UI thread gives every instance
// its idle tick each 20 ms. The four factory presets play on four instances each.
//
// Every process call is timed by the thread's CPU clock beside the wall clock. Per instance the
// worst block by CPU time is printed with what happened in it (engine notes queued, voices
// started, the pattern's loop point, the first call, envelope ticks taken, page faults,
// allocations and locks) and with what the same block cost the instances on the same preset.
// Those render the same samples (each call starts the shared random streams from the block's own
// seed; twins_agree is the share of blocks whose output checksums agree), so the fastest of them
// in a block is the block's own work, and a block far above its twins is time the machine added:
// on a virtual machine, time the host took the CPU away can be charged to the thread's CPU
// clock as well as to the wall clock (sometimes more to the CPU clock than the wall clock). A
// fixed piece of work timed the same way after every round shows what the machine adds alone.
//
// Counters: core_pct (CPU time of all calls / audio time, in % of one core), mb_each (resident
// memory the instances added, per instance), w00..w15 (each instance's worst block, us), worst_us
// and p999_us / p99_us / median_us over all blocks of all instances, first_us (the slowest first
// call), round_max_us / round_p999_us (all sixteen calls of one block, which one audio thread
// must fit into 1333 us), work_max_us / work_p999_us (per block the fastest of the instances on
// the same preset; round_work_max_us: the sixteen calls of one block at that), fixed_median_us /
// fixed_max_us (the fixed work), faults / allocs / locks (in all process calls), nonfinite
// (blocks with a non-finite sample).
//     KELPA_LOAD_SECONDS=60 bench_plugin_LoadBench
// KELPA_LOAD_PACED=1 waits for each block's time as a host's audio thread does (the run then
// takes its seconds of audio); KELPA_LOAD_IDLE=0 leaves the idle ticks out; KELPA_LOAD_LIST=1
// lists every call that faulted, allocated or locked, the first two of each instance and those of
// the block heaviest at its work alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPlugin.h"
#include "engine/EngineRandom.h"
#include "plugin/host/AudioThreadGuard.h"

namespace
{

constexpr double kRate = 48000;
constexpr int kBlock = 64;
constexpr int kInstances = 16;
constexpr double kHostBpm = 120;

using namespace vst3test;

int64_t nowNs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long threadFaults()
{
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

double residentMb()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double envNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// What one process call did, beside what it cost.
struct Block
{
    uint32_t cpuNs = 0;
    uint32_t wallNs = 0;
    uint32_t sum = 0;         // a checksum of every output sample
    uint16_t faults = 0;
    uint16_t allocations = 0; // allocations and releases
    uint16_t locks = 0;
    uint16_t backlogTaken = 0; // waiting envelope ticks the call took
    uint8_t notes = 0;         // engine note events the call queued (on and off)
    uint8_t started = 0;       // voices that started a note in the call
    uint8_t sounding = 0;
    bool loopPoint = false;    // the pattern wrapped to its start
};

std::string describe(const Block& b, long index)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "block %6ld (%7.3f s) cpu %8.1f us wall %8.1f us, notes %d started %d sounding %d%s%s, "
                  "envelope ticks taken %d, faults %d allocs %d locks %d",
                  index, double(index) * kBlock / kRate, b.cpuNs / 1e3, b.wallNs / 1e3, b.notes, b.started,
                  b.sounding, b.loopPoint ? ", loop point" : "", index == 0 ? ", first call" : "", b.backlogTaken,
                  b.faults, b.allocations, b.locks);
    return text;
}

struct Track
{
    std::string preset;
    size_t presetIndex = 0;
    benchplug::Plugin plugin;
    std::vector<Block> blocks;
    int queued = 0; // set by the event tap during a call
    long notes = 0;
    int nonFinite = 0;
};

void countEvent(void* user, const PulseGarden::EngineEvent& e)
{
    if (e.kind == PulseGarden::EngineEvent::kNote)
        ++static_cast<Track*>(user)->queued;
}

struct VoiceSnapshot
{
    int state[BandSynth::kNumPads][BandSynth::kVoicesPerPad];
    float age[BandSynth::kNumPads][BandSynth::kVoicesPerPad];
    int waitingTicks = 0; // the voices' envelope ticks not yet taken

    explicit VoiceSnapshot(const BandSynth& engine)
    {
        for (int p = 0; p < BandSynth::kNumPads; ++p)
            for (int v = 0; v < BandSynth::kVoicesPerPad; ++v)
            {
                const BandSynth::Vox& vox = engine.pads[p].voices[v];
                state[p][v] = vox.state;
                age[p][v] = vox.age;
                waitingTicks += vox.envWait.ticks + vox.waitBeforeReset.ticks;
            }
    }
};

// About as long as one instance's usual call, and always the same work.
float fixedWork(float x)
{
    for (int i = 0; i < 10000; ++i)
        x = x * 0.999999f + 1e-7f;
    return x;
}

// The process-wide random streams the instances draw from.
void reseed(uint32_t seed)
{
    DrumSequencer::seedRandom(seed);
    EngineRandom::reseed(seed);
    GridSynth::reseedRandUnit(seed);
}

uint32_t checksum(const Outputs& out, bool& finite)
{
    uint32_t h = 2166136261u;
    finite = true;
    for (const auto& c : out.channels)
        for (float x : c)
        {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            h = (h ^ bits) * 16777619u;
            finite = finite && std::isfinite(x);
        }
    return h;
}

template <typename T> double percentile(std::vector<T> v, double q)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return double(v[k]);
}

void BM_SixteenInstances(benchmark::State& state)
{
    benchplug::DataFolder data;
    const std::vector<benchplug::DataFolder::Preset> presets = data.presets();
    if (presets.empty())
    {
        state.SkipWithError("no factory library (the build makes it from Debian's hydrogen-data)");
        return;
    }
    const double seconds = std::max(envNumber("KELPA_LOAD_SECONDS", 20), 0.1);
    const bool paced = envNumber("KELPA_LOAD_PACED", 0) != 0;
    const bool idle = envNumber("KELPA_LOAD_IDLE", 1) != 0;
    const long blocks = long(seconds * kRate / kBlock);

    // The records are written before the memory the instances take is measured.
    std::vector<Track> tracks(kInstances);
    for (Track& t : tracks)
        t.blocks.assign(size_t(blocks), Block());
    std::vector<uint32_t> canary(size_t(blocks), 0);
    float canarySink = 1.f;
    const double mbBefore = residentMb();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        Track& t = tracks[i];
        t.presetIndex = i % presets.size();
        t.preset = presets[t.presetIndex].name;
        reseed(12345u); // the engine's noise tables come from the stream too
        if (!t.plugin.open(presets[t.presetIndex].state, kBlock, kRate))
        {
            state.SkipWithError("a factory preset did not load");
            return;
        }
        t.plugin.plug->setSequencerPlay(1); // the editor's play button
        t.plugin.plug->eventTap = countEvent;
        t.plugin.plug->eventTapUser = &t;
    }

    // The host's run loop: each instance's idle tick every 20 ms.
    std::atomic<bool> stop{false};
    std::thread ui;
    if (idle)
        ui = std::thread([&] {
            while (!stop.load())
            {
                for (Track& t : tracks)
                    t.plugin.plug->OnIdle();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    Outputs out(9, kBlock);
    v3_process_context ctx = makeContext(kHostBpm, 0.0, true, kRate);
    std::vector<double> mbPerSecond;
    const long blocksPerSecond = long(kRate / kBlock);
    for (auto _ : state)
    {
        const int64_t wallStart = nowNs(CLOCK_MONOTONIC);
        for (long b = 0; b < blocks; ++b)
        {
            for (Track& t : tracks)
            {
                PulseGarden& plug = *t.plugin.plug;
                const VoiceSnapshot before(plug.engine);
                const double posBefore = plug.sequencer.pos;
                t.queued = 0;
                // The random streams are shared by all instances: each call starts them from the
                // block's own seed, so that instances on the same preset play the same samples.
                const uint32_t seed = 12345u + uint32_t(b) * 2654435761u;
                reseed(seed);

                const long faults0 = threadFaults();
                audioguard::begin();
                const int64_t cpu0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
                const int64_t wall0 = nowNs(CLOCK_MONOTONIC);
                processBlock(t.plugin.inst, kBlock, &out, nullptr, nullptr, &ctx);
                const int64_t wall1 = nowNs(CLOCK_MONOTONIC);
                const int64_t cpu1 = nowNs(CLOCK_THREAD_CPUTIME_ID);
                const audioguard::Counts counts = audioguard::end();
                const long faults1 = threadFaults();

                const VoiceSnapshot after(plug.engine);
                Block& blk = t.blocks[size_t(b)];
                blk.cpuNs = uint32_t(std::min<int64_t>(cpu1 - cpu0, UINT32_MAX));
                blk.wallNs = uint32_t(std::min<int64_t>(wall1 - wall0, UINT32_MAX));
                bool finite = true;
                blk.sum = checksum(out, finite);
                t.nonFinite += !finite;
                blk.faults = uint16_t(std::min(faults1 - faults0, 65535L));
                blk.allocations = uint16_t(std::min(counts.allocations + counts.releases, 65535L));
                blk.locks = uint16_t(std::min(counts.locks, 65535L));
                for (int p = 0; p < BandSynth::kNumPads; ++p)
                    for (int v = 0; v < BandSynth::kVoicesPerPad; ++v)
                    {
                        blk.sounding += after.state[p][v] != 0;
                        blk.started += after.state[p][v] != 0 &&
                                       (before.state[p][v] == 0 || after.age[p][v] < before.age[p][v]);
                    }
                blk.notes = uint8_t(std::min(t.queued, 255));
                t.notes += t.queued;
                blk.loopPoint = plug.sequencer.pos < posBefore;
                // Each waiting voice adds one tick per call; more gone than that was taken.
                blk.backlogTaken = uint16_t(std::clamp(before.waitingTicks - after.waitingTicks, 0, 65535));
            }
            // A fixed piece of work timed the same way after every round: what the machine
            // alone adds to a call's CPU time.
            const int64_t c0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
            canarySink = fixedWork(canarySink);
            benchmark::DoNotOptimize(canarySink);
            canary[size_t(b)] = uint32_t(std::min<int64_t>(nowNs(CLOCK_THREAD_CPUTIME_ID) - c0, UINT32_MAX));
            ctx.project_time_quarters += kBlock / kRate * kHostBpm / 60.0;
            if ((b + 1) % blocksPerSecond == 0)
                mbPerSecond.push_back(residentMb());
            if (paced)
            {
                const int64_t due = wallStart + int64_t(double(b + 1) * kBlock / kRate * 1e9);
                const timespec at{time_t(due / 1000000000), long(due % 1000000000)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            }
        }
    }
    stop.store(true);
    if (ui.joinable())
        ui.join();
    const double mbAfter = residentMb();

    // Instances on the same preset render the same samples block by block (the checksums say
    // whether they did): the fastest of them in a block is what the block's work costs, with what
    // the machine added to the others left out.
    std::vector<uint32_t> all, rounds(size_t(blocks), 0), work, roundWork(size_t(blocks), 0);
    int64_t cpuTotal = 0;
    long faults = 0, allocations = 0, locks = 0, nonFinite = 0, agreeing = 0, compared = 0;
    double worstUs = 0, firstUs = 0;
    std::fprintf(stderr, "\n%ld blocks of %d frames per instance, %s, idle ticks %s\n", blocks, kBlock,
                 paced ? "paced" : "free-running", idle ? "on" : "off");
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const Track& t = tracks[i];
        std::vector<uint32_t> own;
        size_t worst = 0;
        for (size_t b = 0; b < t.blocks.size(); ++b)
        {
            const Block& blk = t.blocks[b];
            own.push_back(blk.cpuNs);
            rounds[b] += blk.cpuNs;
            cpuTotal += blk.cpuNs;
            faults += blk.faults;
            allocations += blk.allocations;
            locks += blk.locks;
            if (blk.cpuNs > t.blocks[worst].cpuNs)
                worst = b;
            uint32_t fastest = blk.cpuNs;
            bool lowest = true; // the first of its twins gives the block's work
            uint32_t group = 1;
            for (size_t j = 0; j < tracks.size(); ++j)
                if (j != i && tracks[j].presetIndex == t.presetIndex)
                {
                    lowest = lowest && j > i;
                    ++group;
                    ++compared;
                    if (tracks[j].blocks[b].sum == blk.sum)
                    {
                        ++agreeing;
                        fastest = std::min(fastest, tracks[j].blocks[b].cpuNs);
                    }
                }
            if (lowest)
            {
                work.push_back(fastest);
                roundWork[b] += fastest * group;
            }
        }
        all.insert(all.end(), own.begin(), own.end());
        nonFinite += t.nonFinite;
        const Block& w = t.blocks[worst];
        worstUs = std::max(worstUs, w.cpuNs / 1e3);
        firstUs = std::max(firstUs, t.blocks.empty() ? 0.0 : t.blocks.front().cpuNs / 1e3);
        char name[24];
        std::snprintf(name, sizeof name, "w%02zu", i);
        state.counters[name] = w.cpuNs / 1e3;

        std::string twins;
        for (size_t j = 0; j < tracks.size(); ++j)
            if (j != i && tracks[j].presetIndex == t.presetIndex)
            {
                const Block& o = tracks[j].blocks[worst];
                char text[64];
                std::snprintf(text, sizeof text, " %zu: %.1f us%s", j, o.cpuNs / 1e3, o.sum == w.sum ? "" : " (differs)");
                twins += text;
            }
        std::fprintf(stderr, "%2zu %-15s median %6.1f us, p99.9 %7.1f us, %ld notes\n   worst: %s\n   the same block on"
                             " the same preset:%s; all instances in it: %.1f us\n",
                     i, t.preset.c_str(), percentile(own, 0.5) / 1e3, percentile(own, 0.999) / 1e3, t.notes,
                     describe(w, long(worst)).c_str(), twins.c_str(), rounds[worst] / 1e3);
    }
    const size_t heaviest = size_t(std::max_element(roundWork.begin(), roundWork.end()) - roundWork.begin());
    if (envNumber("KELPA_LOAD_LIST", 0) != 0)
        for (size_t i = 0; i < tracks.size(); ++i)
            for (size_t b = 0; b < size_t(blocks); ++b)
                if (tracks[i].blocks[b].faults || tracks[i].blocks[b].allocations || tracks[i].blocks[b].locks || b < 2 ||
                    b == heaviest)
                    std::fprintf(stderr, "%zu: %s\n", i, describe(tracks[i].blocks[b], long(b)).c_str());
    std::fprintf(stderr, "heaviest block at its work alone: block %zu, %.1f us for all instances; the second heaviest "
                         "after block 1: %.1f us\n",
                 heaviest, roundWork.empty() ? 0.0 : roundWork[heaviest] / 1e3,
                 roundWork.size() > 2 ? *std::max_element(roundWork.begin() + 2, roundWork.end()) / 1e3 : 0.0);
    std::fprintf(stderr, "fixed work after each round: median %.1f us, p99.9 %.1f us, max %.1f us, %.2f%% above 1 ms\n",
                 percentile(canary, 0.5) / 1e3, percentile(canary, 0.999) / 1e3, percentile(canary, 1.0) / 1e3,
                 100.0 * double(std::count_if(canary.begin(), canary.end(), [](uint32_t ns) { return ns > 1000000; })) /
                     double(std::max<size_t>(canary.size(), 1)));
    std::fprintf(stderr, "resident MB at each second of audio:");
    for (double mb : mbPerSecond)
        std::fprintf(stderr, " %.1f", mb);
    std::fprintf(stderr, "\n");

    const double audioSeconds = double(blocks) * kBlock / kRate;
    state.counters["core_pct"] = 100.0 * (double(cpuTotal) / 1e9) / audioSeconds;
    state.counters["mb_each"] = (mbAfter - mbBefore) / kInstances;
    state.counters["worst_us"] = worstUs;
    state.counters["first_us"] = firstUs;
    state.counters["median_us"] = percentile(all, 0.5) / 1e3;
    state.counters["p99_us"] = percentile(all, 0.99) / 1e3;
    state.counters["p999_us"] = percentile(all, 0.999) / 1e3;
    // All sixteen calls of one block: what one audio thread must fit into 1333 us.
    state.counters["round_max_us"] = percentile(rounds, 1.0) / 1e3;
    state.counters["round_p999_us"] = percentile(rounds, 0.999) / 1e3;
    // The block's work: the fastest of the instances that rendered the same samples in it.
    state.counters["work_max_us"] = percentile(work, 1.0) / 1e3;
    state.counters["work_p999_us"] = percentile(work, 0.999) / 1e3;
    state.counters["fixed_median_us"] = percentile(canary, 0.5) / 1e3;
    state.counters["fixed_max_us"] = percentile(canary, 1.0) / 1e3;
    // All sixteen calls of one block at their work alone.
    state.counters["round_work_max_us"] = percentile(roundWork, 1.0) / 1e3;
    state.counters["twins_agree"] = compared ? double(agreeing) / double(compared) : 0.0;
    state.counters["faults"] = double(faults);
    state.counters["allocs"] = double(allocations);
    state.counters["locks"] = double(locks);
    state.counters["nonfinite"] = double(nonFinite);

    for (Track& t : tracks)
        t.plugin.close();
}
BENCHMARK(BM_SixteenInstances)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
