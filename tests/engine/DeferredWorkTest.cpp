// The work the engine puts off or leaves out between ticks (DeferredWork) against doing all of it
// every tick: random scripts that change everything the decisions read, rendered both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/BandSynth.h"
#include "engine/EngineHarness.h"
#include "foundation/VectorPath.h"

namespace
{

constexpr int kSynthPad = 5;
constexpr int kNumTargets = 109;

// One engine driven by a random script: kit notes and synth notes (legato, releases, steals),
// the synth track switched on and off, tempo and play state, LFO and Envelope values (Per Voice
// and Retrigger among them), slots reading every source onto every target (the macros among
// them) with every scaler, the macros deflected, controllers, sends rising and dropping to 0
// into a Room Reverb, effect slots switched, polyphony, host block sizes, the host's processing
// restarted at its rate or set up at another, and the editor opened and closed: mostly closed for
// long stretches, so that work waits as long as it can.
//
// After every call into the engine it checks the bound: the envelope ticks that wait, counted
// voice by voice, are the engine's own count, and stay within kMaxEnvBacklog but for the one tick
// each voice adds after the bound is kept at the tick's start. A call takes no more ticks than
// wait when it starts, so this holds every call's work within the bound.
struct Script
{
    static constexpr int kMostWaiting = BandSynth::kMaxEnvBacklog + BandSynth::kNumPads * BandSynth::kVoicesPerPad;

    std::unique_ptr<BandSynth> s;
    std::unique_ptr<harness::Harness> h;
    std::mt19937 rng;
    std::vector<int> held;
    bool editor = false;
    int mostBacklog = 0;
    int calls = 0;
    int rateChanges = 0;
    int stillFrom; // the call that starts the script's still stretch
    int still = 0; // calls of it still to come
    std::string outOfBound; // the first call that broke the bound, and how

    Script(uint32_t seed, bool everyTick) : rng(seed), stillFrom(500 + 100 * (int)(seed % 8))
    {
        s = harness::freshEngine();
        h = std::make_unique<harness::Harness>(*s);
        h->afterProcess = [this] { checkBound(); };
        harness::giveSounds(*s);
        BandSynth& e = *s;
        e.deferred.everyTick = everyTick;
        for (int p = 0; p < BandSynth::kNumPads; ++p)
            e.params[(size_t)(20 * p + 17)].setVal((float)(1 + (p * 3 + (int)seed) % 8));
        e.params[254].setVal(1); // Send 1's slot: Room Reverb
        e.params[255].setVal(3);
        e.params[258].setVal(1); // Send 2's slot on its default effect
        // Long envelopes, so that held notes stay in motion while they wait.
        Param* env = e.mods.envParams;
        env[0 * ADSR::kNumParams + ADSR::kAttack].setVal(3000.f);
        env[1 * ADSR::kNumParams + ADSR::kDecay].setVal(8.f);
        const bool zeroed = seed % 3 == 0;
        e.outputsZeroed = zeroed;
        h->zeroed = zeroed;
        e.init(seed % 4 == 1 ? 48000.f : 44100.f, 2);
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    float unit() { return std::uniform_real_distribution<float>(0.f, 1.f)(rng); }
    bool chance(float p) { return unit() < p; }

    void checkBound()
    {
        const BandSynth& e = *s;
        int waiting = 0;
        for (const BandSynth::Pad& pad : e.pads)
            for (const BandSynth::Vox& v : pad.voices)
                waiting += v.envWait.ticks + v.waitBeforeReset.ticks;
        mostBacklog = std::max(mostBacklog, waiting);
        if (!outOfBound.empty())
            return;
        if (waiting != e.deferred.envBacklog)
            outOfBound = "call " + std::to_string(calls) + ": the voices wait " + std::to_string(waiting) +
                         " ticks, the engine counts " + std::to_string(e.deferred.envBacklog);
        else if (waiting > kMostWaiting)
            outOfBound = "call " + std::to_string(calls) + ": " + std::to_string(waiting) + " ticks wait";
    }

    void call()
    {
        BandSynth& e = *s;
        ++calls;
        if (calls == stillFrom)
        {
            // Once in each script, a chord held on the synth track with the editor closed and no
            // modulation, while for a stretch nothing else plays or changes: the voices' waiting
            // envelopes go past their bound.
            still = 400;
            editor = false;
            e.params[270].setVal((float)kSynthPad);
            for (int k = 0; k < 8; ++k)
                e.mods.slotParams[k * Modulators::kParamsPerSlot + Modulators::kSource].setVal(0);
        }
        if (still == 0 && chance(0.004f))
        {
            // The host stops processing and starts again, mostly at another rate: the plug-in
            // core resets the engine at the rate it has and prepares it again at a new one. The
            // host's sample count starts over.
            constexpr float kRates[] = {44100.f, 48000.f, 88200.f, 96000.f};
            const float rate = kRates[pick(4)];
            if (rate == e.sampleRate)
                e.reset(0);
            else
            {
                e.init(rate, 2);
                ++rateChanges;
            }
            h->time = 0;
        }
        // The editor: closed for long stretches, open for short ones.
        if (still == 0 && (editor ? chance(0.2f) : chance(0.006f)))
            editor = !editor;
        e.meter.enabled = editor;

        int n = 64;
        if (chance(0.3f))
            n = 1 + pick(300);
        const int t = (int)h->time;
        std::vector<harness::NoteEvent> ev;
        const bool synth = e.params[270].value >= 0;
        for (int k = 0; k < 2 && still == 0; ++k)
        {
            if (chance(0.16f))
            {
                const int note = synth ? 40 + pick(24) : 36 + pick(12);
                ev.push_back({t + pick(n), note, 0.2f + 0.8f * unit(), pick(3)});
                held.push_back(note);
            }
            else if (chance(0.2f) && !held.empty())
            {
                const size_t i = (size_t)pick((int)held.size());
                ev.push_back({t + pick(n), held[i], 0.f, chance(0.5f) ? -1 : pick(3)});
                held.erase(held.begin() + (long)i);
            }
        }
        if (synth && (calls == stillFrom || chance(0.004f)))
        {
            // A chord held long: the voices' waiting envelopes reach their bound.
            e.params[(size_t)(20 * kSynthPad + 17)].setVal(8);
            for (int k = 0; k < 8; ++k)
                ev.push_back({t + pick(n), 40 + 3 * k, 0.5f + 0.05f * (float)k});
        }
        if (still > 0)
        {
            --still;
            h->render(n, n, ev);
            return;
        }
        if (chance(0.004f))
            e.params[270].setVal(synth ? -1.f : (float)kSynthPad);
        if (chance(0.01f))
            e.params[276].setVal(1.f - e.params[276].value); // legato
        if (chance(0.01f))
            e.params[277].setVal(chance(0.5f) ? 0.f : 300.f * unit()); // glide
        if (chance(0.02f))
            e.tempo = 60 + 140 * unit();
        if (chance(0.02f))
            e.hostPlaying = !e.hostPlaying;
        if (chance(0.01f))
            e.songPos = 64 * unit();
        if (chance(0.03f))
        {
            // An LFO value: Per Voice mostly off, so that the LFOs follow the engine-wide ones.
            Param* lfo = e.mods.lfoParams + pick(4) * e.mods.paramsPerLfo;
            switch (pick(6))
            {
            case LFO::kBeatsync: lfo[LFO::kBeatsync].setVal(chance(0.3f) ? 1.f : 0.f); break;
            case LFO::kRate: lfo[LFO::kRate].setVal(0.01f + 20 * unit() * unit()); break;
            case LFO::kBeatRate: lfo[LFO::kBeatRate].setVal((float)pick(15)); break;
            case LFO::kLoop: lfo[LFO::kLoop].setVal(chance(0.7f) ? 1.f : 0.f); break;
            case LFO::kRetrigger: lfo[LFO::kRetrigger].setVal(chance(0.4f) ? 1.f : 0.f); break;
            default: lfo[LFO::kPerVoice].setVal(chance(0.4f) ? 1.f : 0.f); break;
            }
        }
        if (chance(0.02f))
        {
            Param* env = e.mods.envParams + pick(4) * ADSR::kNumParams;
            const int k = pick(ADSR::kNumParams);
            env[k].setFromUnit(unit());
        }
        if (chance(0.025f))
        {
            // A slot: any source (mostly the envelopes and LFOs), scaler and target, or off.
            Param* slot = e.mods.slotParams + pick(8) * Modulators::kParamsPerSlot;
            const int source = chance(0.7f) ? 1 + pick(8) : pick(Modulators::kNumSources);
            slot[Modulators::kSource].setVal((float)source);
            slot[Modulators::kAmount].setVal(chance(0.15f) ? 0.f : 2 * unit() - 1);
            slot[Modulators::kScaler].setVal(chance(0.6f) ? 0.f : (float)pick(6));
            slot[Modulators::kTarget].setVal((float)(chance(0.3f) ? pick(6) : pick(kNumTargets)));
        }
        if (chance(0.004f))
        {
            // A preset without modulation: the slots off, the macros at their defaults.
            for (int k = 0; k < 8; ++k)
                e.mods.slotParams[k * Modulators::kParamsPerSlot + Modulators::kSource].setVal(0);
            for (int g = 0; g < 6; ++g)
                e.params[(size_t)(160 + g)].setVal(e.params[(size_t)(160 + g)].defaultValue);
        }
        if (chance(0.015f))
        {
            Param& macro = e.params[(size_t)(160 + pick(6))];
            macro.setVal(chance(0.4f) ? macro.defaultValue : macro.convertUnitToVal(unit()));
        }
        if (chance(0.01f))
            e.midiEvent(pick(2) == 0 ? 0 : 1001, 2 * unit() - 1, pick(3));
        if (chance(0.01f))
            e.setAftertouch(unit(), held.empty() ? 36 : held.back(), -1);
        if (chance(0.03f))
        {
            // A send level, often back to 0, where the send goes quiet while its reverb rings.
            const int pad = pick(BandSynth::kNumPads);
            e.params[(size_t)(20 * pad + 4 + pick(2))].setVal(chance(0.5f) ? 0.f : unit());
        }
        if (chance(0.004f))
        {
            const int slot = pick(4);
            e.params[(size_t)(254 + 4 * slot)].setVal(chance(0.6f) ? 1.f : 0.f);
        }
        if (chance(0.005f))
            e.params[(size_t)(20 * pick(BandSynth::kNumPads) + 17)].setVal((float)(1 + pick(8)));
        h->render(n, n, ev);
    }
};

// What a call leaves for others to read, as bytes in parts: the modulation targets (what the
// audio path reads of them and what they show), the effect slots' meters, and, while the editor
// is open, what it reads: the engine-wide LFOs, the bus meters and every sounding voice's state
// and modulators.
struct Snapshot
{
    std::vector<uint8_t> targets, slotMeters, display;
};

template <class T> void put(std::vector<uint8_t>& out, const T& value)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), b, b + sizeof value);
}

Snapshot snapshot(const BandSynth& e, bool editor)
{
    Snapshot s;
    for (int id : e.mods.targets)
    {
        const Param& p = e.params[(size_t)id];
        put(s.targets, p.getEffective());
        put(s.targets, p.getShown());
        put(s.targets, p.modActive);
    }
    for (const FxWrapper& slot : e.fxSlots)
    {
        put(s.slotMeters, slot.inPeak);
        put(s.slotMeters, slot.outPeak);
    }
    if (!editor)
        return s;
    put(s.display, e.globalMod.lfo);
    put(s.display, e.meter.levels);
    for (const BandSynth::Pad& pad : e.pads)
    {
        put(s.display, pad.numVoices);
        for (const BandSynth::Vox& v : pad.voices)
        {
            put(s.display, v.state);
            if (v.state == 0)
                continue;
            put(s.display, v.mod.env);
            put(s.display, v.mod.lfo);
            put(s.display, v.releaseProgress);
            put(s.display, v.reader.gridPos);
            put(s.display, v.getLevel());
        }
    }
    return s;
}

struct Render
{
    std::vector<Snapshot> calls;
    std::vector<size_t> ends; // output length after each call
    std::vector<float> out[BandSynth::kNumOutChannels];
    std::vector<bool> editor;
    int mostBacklog = 0;
    int rateChanges = 0;
    std::string outOfBound;
};

// The script of one seed, rendered from a fresh process state (the generators are process-wide,
// so the two renders of a seed run one after the other).
Render render(uint32_t seed, int calls, bool everyTick)
{
    Script script(seed, everyTick);
    Render r;
    for (int c = 0; c < calls; ++c)
    {
        script.call();
        r.calls.push_back(snapshot(*script.s, script.editor));
        r.ends.push_back(script.h->out[0].size());
        r.editor.push_back(script.editor);
    }
    for (int ch = 0; ch < BandSynth::kNumOutChannels; ++ch)
        r.out[ch] = std::move(script.h->out[ch]);
    r.mostBacklog = script.mostBacklog;
    r.rateChanges = script.rateChanges;
    r.outOfBound = script.outOfBound;
    return r;
}

const char* pathName(VectorPath path) { return path == VectorPath::kAvx2 ? "Avx2" : "Sse2"; }

// One script per vector path and seed, each a case of its own so that they run side by side.
class DeferredWorkScript : public testing::TestWithParam<std::tuple<VectorPath, uint32_t>>
{
protected:
    void SetUp() override
    {
        const VectorPath path = std::get<0>(GetParam());
        if (!vectorPathAvailable(path))
            GTEST_SKIP() << "this processor has no " << pathName(path);
        forceVectorPath(path);
    }
    void TearDown() override { clearForcedVectorPath(); }
};

} // namespace

// The path by name where ctest lists the cases.
static void PrintTo(VectorPath path, std::ostream* out) { *out << pathName(path); }

// The script of a seed rendered with the work put off and with all of it done every tick: after
// every call the outputs, the modulation targets and the slot meters must be the same bits, and
// while the editor is open everything it reads. Both renders keep the bound at every call into
// the engine; the one that puts work off goes past kMaxEnvBacklog, so that the bound's catch-up
// runs, and follows the host to other rates.
TEST_P(DeferredWorkScript, GivesTheBitsOfWorkingEveryTick)
{
    constexpr int kCalls = 2000;
    const uint32_t seed = std::get<1>(GetParam());
    const Render lazy = render(seed, kCalls, false);
    const Render every = render(seed, kCalls, true);
    EXPECT_EQ(lazy.outOfBound, "");
    EXPECT_EQ(every.outOfBound, "");
    EXPECT_EQ(every.mostBacklog, 0);
    size_t from = 0;
    int openCalls = 0;
    for (int c = 0; c < kCalls; ++c)
    {
        const size_t to = lazy.ends[(size_t)c];
        for (int ch = 0; ch < BandSynth::kNumOutChannels; ++ch)
            ASSERT_TRUE(std::memcmp(lazy.out[ch].data() + from, every.out[ch].data() + from, (to - from) * sizeof(float)) == 0)
                << "output " << ch << " differs in call " << c;
        from = to;
        const Snapshot& x = lazy.calls[(size_t)c];
        const Snapshot& y = every.calls[(size_t)c];
        for (const auto& [part, a, b] : {std::tuple{"modulation targets", &x.targets, &y.targets},
                                         std::tuple{"slot meters", &x.slotMeters, &y.slotMeters},
                                         std::tuple{"display", &x.display, &y.display}})
            ASSERT_TRUE(*a == *b) << part << " differ after call " << c;
        openCalls += lazy.editor[(size_t)c];
    }
    EXPECT_GT(harness::energy(lazy.out[0]), 0.0);
    EXPECT_GT(openCalls, 12);
    // The bound's catch-up ran: the voices' waiting ticks went past it.
    EXPECT_GT(lazy.mostBacklog, BandSynth::kMaxEnvBacklog);
    EXPECT_GT(lazy.rateChanges, 0);
}

INSTANTIATE_TEST_SUITE_P(RandomScripts, DeferredWorkScript,
                         testing::Combine(testing::Values(VectorPath::kSse2, VectorPath::kAvx2), testing::Range(1u, 9u)),
                         [](const testing::TestParamInfo<DeferredWorkScript::ParamType>& info) {
                             return std::string(pathName(std::get<0>(info.param))) + "Seed" +
                                    std::to_string(std::get<1>(info.param));
                         });
