// A test host: loads the built Kelpa.so with dlopen and drives it only through the exported
// entry points and the VST 3 interfaces, with HOME and XDG_DATA_HOME in a temporary folder.

#include "AudioThreadGuard.h"
#include "platform/iplug/LoadedModule.h"
#include "platform/iplug/Vst3TestKit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace vst3test;

namespace
{
using Module = LoadedModule;

constexpr double kRate = 48000.0;
const uint8_t kIdStart[8] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E};

Module& module()
{
    static Module s_module;
    return s_module;
}

struct HostEnvironment : ::testing::Environment
{
    void SetUp() override { module().open(KELPA_MODULE_PATH, "kelpa-host"); }
    void TearDown() override { module().close(); }
};

[[maybe_unused]] ::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

v3_plugin_factory** factory() { return static_cast<v3_plugin_factory**>(module().getFactory()); }

struct HostTest : ::testing::Test
{
    v3_plugin_factory** fac = nullptr;
    v3_tuid cid = {};
    HostApplication host;
    RunLoop loop;
    ComponentHandler handler;

    void SetUp() override
    {
        host.loop = &loop; // idle ticks come when the test fires the loop
        ASSERT_NE(module().handle, nullptr);
        fac = factory();
        ASSERT_NE(fac, nullptr);
        v3_class_info ci;
        ASSERT_EQ(vt(fac)->get_class_info(fac, 0, &ci), V3_OK);
        memcpy(cid, ci.class_id, sizeof(cid));
    }
    void TearDown() override
    {
        if (fac)
            v3_cpp_obj_unref(fac);
        // Every test: the plug-in called the host back only from the host's run loop.
        EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
    }

    // Creates, initialises and sets up one instance, as a host does; give makes the fresh
    // kit's default sounds audible.
    Instance open(bool activate = true, bool give = true)
    {
        Instance inst;
        v3_component** comp = nullptr;
        EXPECT_EQ(vt(fac)->create_instance(fac, cid, v3_component_iid, reinterpret_cast<void**>(&comp)), V3_OK);
        EXPECT_TRUE(inst.attach(comp));
        EXPECT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
        vt(inst.controller)->set_component_handler(inst.controller, handler.ptr());
        v3_speaker_arrangement nine[9];
        for (auto& a : nine)
            a = V3_SPEAKER_L | V3_SPEAKER_R;
        EXPECT_EQ(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, nine, 9), V3_OK);
        if (activate)
        {
            v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, 512, kRate};
            EXPECT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
            EXPECT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
            EXPECT_EQ(vt(inst.processor)->set_processing(inst.processor, 1), V3_OK);
            if (give)
                giveSounds(inst);
        }
        return inst;
    }
    // A fresh kit is practically silent: its sounds are measured when they are read, so a state
    // round trip makes them audible; the idle tick hands them to the audio side.
    void giveSounds(Instance& inst)
    {
        const std::vector<uint8_t> s = state(inst);
        EXPECT_TRUE(setState(inst, s));
        loop.fire();
    }
    void close(Instance& inst)
    {
        vt(inst.processor)->set_processing(inst.processor, 0);
        vt(inst.component)->set_active(inst.component, 0);
        vt(inst.controller)->set_component_handler(inst.controller, nullptr);
        EXPECT_EQ(v3_cpp_obj_terminate(inst.component), V3_OK);
        EXPECT_EQ(inst.release(), 0u);
    }
    std::vector<uint8_t> state(Instance& inst)
    {
        MemoryStream s;
        EXPECT_EQ(vt(inst.component)->get_state(inst.component, s.ptr()), V3_OK);
        return s.bytes;
    }
    bool setState(Instance& inst, const std::vector<uint8_t>& bytes)
    {
        MemoryStream s;
        s.bytes = bytes;
        return vt(inst.component)->set_state(inst.component, s.ptr()) == V3_OK;
    }
    int paramIndex(Instance& inst, const char* title)
    {
        const int n = vt(inst.controller)->get_parameter_count(inst.controller);
        for (int i = 0; i < n; ++i)
        {
            v3_param_info info;
            vt(inst.controller)->get_parameter_info(inst.controller, i, &info);
            if (utf16(info.title) == title)
                return static_cast<int>(info.param_id);
        }
        return -1;
    }
    // Renders frames after an optional note and returns the energy of Main.
    double render(Instance& inst, int blocks, EventList* first = nullptr, v3_process_context* ctx = nullptr,
                  ParamChanges* params = nullptr, int buses = 9)
    {
        double e = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            Outputs out(buses, 512);
            EXPECT_EQ(processBlock(inst, 512, &out, b == 0 ? first : nullptr, b == 0 ? params : nullptr, ctx), V3_OK);
            EXPECT_TRUE(out.allFinite());
            e += out.energy(0);
            if (b % 2 == 1)
                loop.fire(); // about every 20 ms, as a host's run loop would
            if (ctx)
                ctx->project_time_quarters += 512.0 / kRate * ctx->bpm / 60.0;
        }
        return e;
    }
};

// The pattern block of a state: eight tracks, then the five sequencer Params.
std::vector<uint8_t> patternBlock(int notePosition, float hostSync)
{
    std::vector<uint8_t> b;
    for (int t = 0; t < 8; ++t)
    {
        b.push_back(t == 0 ? 1 : 0);
        b.push_back(16);
        if (t == 0)
        {
            const uint8_t note[6] = {static_cast<uint8_t>(notePosition & 0xFF), static_cast<uint8_t>(notePosition >> 8),
                                     0x00, 0x02, 100, 0};
            b.insert(b.end(), note, note + 6);
        }
    }
    const float values[5] = {120.f, hostSync, 0.f, 0.f, 0.f};
    for (float v : values)
    {
        uint8_t bytes[4];
        memcpy(bytes, &v, 4);
        b.insert(b.end(), bytes, bytes + 4);
    }
    return b;
}

// A state whose pattern is replaced: the empty pattern of a fresh instance is the last
// 8 x 2 + 5 x 4 bytes before the name "*" and its zero, followed by the bypass word.
std::vector<uint8_t> withPattern(const std::vector<uint8_t>& fresh, const std::vector<uint8_t>& pattern)
{
    const size_t tail = 36 + 2 + 4;
    std::vector<uint8_t> s(fresh.begin(), fresh.end() - static_cast<long>(tail));
    s.insert(s.end(), pattern.begin(), pattern.end());
    const uint8_t rest[6] = {0, 0, 0, 0, 0, 0}; // empty name, bypass word 0
    s.insert(s.end(), rest, rest + 5);
    return s;
}
} // namespace

namespace
{
// The first frame of Main (left) that is not silent, rendering in blocks of blockFrames from
// activation with one note-on at noteFrame; -1 when nothing sounds within frames.
int onsetFrame(Instance& inst, int blockFrames, int noteFrame, int frames = 2048)
{
    for (int start = 0; start < frames; start += blockFrames)
    {
        EventList ev;
        const bool here = noteFrame >= start && noteFrame < start + blockFrames;
        if (here)
            ev.noteOn(noteFrame - start, 36, 0.9f);
        Outputs out(9, blockFrames);
        EXPECT_EQ(processBlock(inst, blockFrames, &out, here ? &ev : nullptr), V3_OK);
        for (int i = 0; i < blockFrames; ++i)
            if (out.channels[0][static_cast<size_t>(i)] != 0.f)
                return start + i;
    }
    return -1;
}
} // namespace

TEST_F(HostTest, DeclaredLatencyIsTrueForEveryOffsetAndBlockSize)
{
    // The engine's control tick falls every 64 frames from activation, and a hit's sound rises
    // a fixed number of frames after the tick that starts it. After the host takes the declared
    // 64 frames off, no hit may be early and none more than 63 frames late: a note starts at the
    // first tick at least 64 frames after its own frame, whatever the block size. Besides notes
    // spread over the blocks: a tick's frame and the one after it (the first frames that wait
    // for the next tick), and the frames around the host's largest block (512, where a longer
    // block is cut in two) and around a block of 1000.
    auto firstTick = [](int note) { return (note + 64 + 63) / 64 * 64; };
    std::vector<int> notes = {0, 1, 64, 65, 511, 512, 513, 999, 1000, 1001};
    for (int note = 0; note < 1200; note += 53)
        notes.push_back(note);
    int rise = -1;
    for (int block : {17, 64, 100, 512, 1000})
    {
        for (int note : notes)
        {
            Instance inst = open();
            const int onset = onsetFrame(inst, block, note);
            close(inst);
            if (rise < 0)
            {
                rise = onset - firstTick(note);
                ASSERT_GE(rise, 0);
                ASSERT_LT(rise, 64);
            }
            EXPECT_EQ(onset - rise, firstTick(note)) << "block " << block << ", note at " << note;
        }
    }
}

TEST_F(HostTest, ProcessAllocatesFreesAndBlocksNothing)
{
    // Under the sanitizers (which own the allocator) nothing is counted, but the threads still
    // meet: ThreadSanitizer watches the audio thread against the UI thread here.
    const bool counting = audioguard::available();
    Instance inst = open();
    const std::vector<uint8_t> fresh = state(inst);
    ASSERT_TRUE(setState(inst, withPattern(fresh, patternBlock(0, 1.f))));
    loop.fire();
    v3_param_id cc1 = 0;
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 1, &cc1), V3_OK);
    v3_process_context ctx = makeContext(128.0, -0.5, true, kRate);
    render(inst, 4, nullptr, &ctx); // first calls may set things up

    // A UI thread loads states and moves parameters meanwhile, as an editor and a host would.
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            setState(inst, withPattern(fresh, patternBlock((i % 16) * 1024, 1.f)));
            vt(inst.controller)->set_parameter_normalised(inst.controller, static_cast<v3_param_id>(i % 117), 0.3);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    audioguard::Counts total;
    for (int b = 0; b < 300; ++b)
    {
        const int frames = (b % 3 == 0) ? 512 : (b % 3 == 1 ? 100 : 1000);
        EventList ev;
        ev.noteOn(b % 50, 36 + b % 8, 0.8f);
        ev.noteOff(frames - 1, 36 + (b + 4) % 8);
        ParamChanges params;
        params.add(static_cast<v3_param_id>(b % 117), 10, 0.25);
        params.add(static_cast<v3_param_id>(b % 117), 90, 0.75);
        params.add(cc1, 20, (b % 128) / 127.0);
        Outputs out(9, frames);
        audioguard::begin();
        processBlock(inst, frames, &out, &ev, &params, &ctx);
        const audioguard::Counts c = audioguard::end();
        total.allocations += c.allocations;
        total.releases += c.releases;
        total.locks += c.locks;
        ctx.project_time_quarters += frames / kRate * ctx.bpm / 60.0;
        if (b % 10 == 0)
            loop.fire();
    }
    stop.store(true);
    ui.join();

    // Eight keys held with no editor and no slot reading the voices' envelopes, in the host's
    // smallest usual block: the waiting envelopes reach their bound (2048 ticks of all voices,
    // 256 of eight) and from then on the voice furthest behind takes its ticks, call after call.
    EventList chord;
    for (int pad = 0; pad < 8; ++pad)
        chord.noteOn(0, 36 + pad, 0.9f);
    double lastEnergy = 0;
    for (int b = 0; b < 1200; ++b)
    {
        Outputs out(9, 64);
        audioguard::begin();
        processBlock(inst, 64, &out, b == 0 ? &chord : nullptr, nullptr, &ctx);
        const audioguard::Counts c = audioguard::end();
        total.allocations += c.allocations;
        total.releases += c.releases;
        total.locks += c.locks;
        ctx.project_time_quarters += 64 / kRate * ctx.bpm / 60.0;
        if (b % 14 == 0)
            loop.fire();
        lastEnergy = out.energy(0);
    }
    EXPECT_GT(lastEnergy, 0.0); // the chord still sounds
    if (counting)
    {
        EXPECT_EQ(total.allocations, 0);
        EXPECT_EQ(total.releases, 0);
        EXPECT_EQ(total.locks, 0);
    }
    close(inst);
}

TEST_F(HostTest, OnlyTheEntryPointsAreExported)
{
    for (const char* hidden : {"kelpaGetPluginFactory", "InitModule", "MakePlug", "createInstance",
                               "_Z8MakePlugRKN5iplug12InstanceInfoE", "_ZN11PulseGardenC1ERKN5iplug12InstanceInfoE"})
        EXPECT_EQ(dlsym(module().handle, hidden), nullptr) << hidden;
}

TEST_F(HostTest, FactoryIsOneObjectWithOneClass)
{
    v3_plugin_factory** again = factory();
    EXPECT_EQ(again, fac);
    v3_cpp_obj_unref(again);

    void* f2 = nullptr;
    void* f3 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(fac, v3_plugin_factory_2_iid, reinterpret_cast<v3_plugin_factory_2***>(&f2)), V3_OK);
    ASSERT_EQ(v3_cpp_obj_query_interface(fac, v3_plugin_factory_3_iid, reinterpret_cast<v3_plugin_factory_3***>(&f3)), V3_OK);
    void* none = nullptr;
    EXPECT_NE(v3_cpp_obj_query_interface(fac, v3_component_iid, reinterpret_cast<v3_component***>(&none)), V3_OK);
    EXPECT_EQ(none, nullptr);

    v3_factory_info fi;
    ASSERT_EQ(vt(fac)->get_factory_info(fac, &fi), V3_OK);
    EXPECT_STREQ(fi.vendor, "Quillmark");
    EXPECT_EQ(fi.flags, 16);
    ASSERT_EQ(vt(fac)->num_classes(fac), 1);

    v3_class_info ci;
    ASSERT_EQ(vt(fac)->get_class_info(fac, 0, &ci), V3_OK);
    EXPECT_EQ(memcmp(ci.class_id, kIdStart, 8), 0);
    EXPECT_EQ(memcmp(ci.class_id + 8, "QmrkKelp", 8), 0);
    EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Kelpa");
    EXPECT_NE(vt(fac)->get_class_info(fac, 1, &ci), V3_OK);

    auto** fac2 = static_cast<v3_plugin_factory_2**>(f2);
    v3_class_info_2 c2;
    ASSERT_EQ(v3_cpp_obj(fac2)->get_class_info_2(fac2, 0, &c2), V3_OK);
    EXPECT_EQ(c2.class_flags, 2u);
    EXPECT_STREQ(c2.sub_categories, "Instrument|Synth");
    EXPECT_STREQ(c2.version, "2.0.0");
    EXPECT_STREQ(c2.sdk_version, "VST 3.7.12");
    EXPECT_STREQ(c2.vendor, "");

    auto** fac3 = static_cast<v3_plugin_factory_3**>(f3);
    v3_class_info_3 c3;
    ASSERT_EQ(v3_cpp_obj(fac3)->get_class_info_utf16(fac3, 0, &c3), V3_OK);
    EXPECT_EQ(utf16(c3.name, 64), "Kelpa");
    EXPECT_EQ(utf16(c3.version, 64), "2.0.0");
    EXPECT_EQ(v3_cpp_obj(fac3)->set_host_context(fac3, host.ptr()), V3_OK);
    v3_cpp_obj_unref(fac2);
    v3_cpp_obj_unref(fac3);

    v3_tuid wrong = {};
    void* obj = nullptr;
    EXPECT_NE(vt(fac)->create_instance(fac, wrong, v3_component_iid, &obj), V3_OK);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(HostTest, InterfacesAnswerAndUnknownOnesAreRefused)
{
    Instance inst = open(false);
    ASSERT_TRUE(inst.processor && inst.controller && inst.mapping && inst.requirements);
    const uint8_t* refused[] = {v3_plugin_factory_iid, v3_plugin_view_iid, v3_bstream_iid, v3_component_handler_iid};
    for (const uint8_t* iid : refused)
    {
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_NE(v3_cpp_obj_query_interface(inst.component, iid, reinterpret_cast<v3_funknown***>(&obj)), V3_OK);
        EXPECT_EQ(obj, nullptr);
    }
    // The processor interface may be asked for directly.
    void* proc = nullptr;
    ASSERT_EQ(vt(fac)->create_instance(fac, cid, v3_audio_processor_iid, &proc), V3_OK);
    EXPECT_EQ(v3_cpp_obj_unref(static_cast<v3_audio_processor**>(proc)), 0u);

    v3_tuid controllerClass;
    EXPECT_NE(vt(inst.component)->get_controller_class_id(inst.component, controllerClass), V3_OK);
    EXPECT_NE(vt(inst.requirements)->get_process_context_requirements(inst.requirements) & V3_PROCESS_CTX_NEED_TEMPO, 0u);
    // Only the "editor" view exists; it is created without a window and released by the host.
    EXPECT_EQ(vt(inst.controller)->create_view(inst.controller, "inspector"), nullptr);
    EXPECT_EQ(vt(inst.controller)->create_view(inst.controller, nullptr), nullptr);
    v3_plugin_view** view = vt(inst.controller)->create_view(inst.controller, "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
    close(inst);
}

TEST_F(HostTest, BusesNamesAndArrangements)
{
    Instance inst = open(false);
    EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_AUDIO, V3_INPUT), 0);
    ASSERT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_AUDIO, V3_OUTPUT), 9);
    EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_EVENT, V3_OUTPUT), 0);
    for (int b = 0; b < 9; ++b)
    {
        v3_bus_info info;
        ASSERT_EQ(vt(inst.component)->get_bus_info(inst.component, V3_AUDIO, V3_OUTPUT, b, &info), V3_OK);
        EXPECT_EQ(utf16(info.bus_name), b == 0 ? std::string("Main") : "Bus " + std::to_string(b));
        EXPECT_EQ(info.channel_count, 2);
        EXPECT_EQ(info.bus_type, b == 0 ? V3_MAIN : V3_AUX);
        EXPECT_EQ(info.flags, b == 0 ? static_cast<uint32_t>(V3_DEFAULT_ACTIVE) : 0u);
        v3_speaker_arrangement a = 0;
        EXPECT_EQ(vt(inst.processor)->get_bus_arrangement(inst.processor, V3_OUTPUT, b, &a), V3_OK);
        EXPECT_EQ(a, static_cast<v3_speaker_arrangement>(V3_SPEAKER_L | V3_SPEAKER_R));
    }
    v3_speaker_arrangement stereo[9];
    for (auto& a : stereo)
        a = V3_SPEAKER_L | V3_SPEAKER_R;
    EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, stereo, 1), V3_OK);
    EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, stereo, 8), V3_OK);
    EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, stereo, 1, stereo, 9), V3_OK);
    stereo[4] = V3_SPEAKER_M;
    EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, stereo, 9), V3_OK);
    EXPECT_EQ(vt(inst.processor)->get_latency_samples(inst.processor), 64u);
    EXPECT_EQ(vt(inst.processor)->can_process_sample_size(inst.processor, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(vt(inst.processor)->can_process_sample_size(inst.processor, V3_SAMPLE_64), V3_OK);
    close(inst);
}

TEST_F(HostTest, ParametersTitlesTextsAndRoundTrips)
{
    Instance inst = open(false);
    // 117 host parameters, then the 16 x 130 MIDI-mapped controls, hidden and read-only.
    ASSERT_EQ(vt(inst.controller)->get_parameter_count(inst.controller), 117 + 16 * 130);
    for (int i = 117; i < 117 + 16 * 130; ++i)
    {
        v3_param_info info;
        ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, i, &info), V3_OK);
        v3_param_id mapped = 0;
        const int k = i - 117;
        ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, static_cast<int16_t>(k / 130),
                                                                     static_cast<int16_t>(k % 130), &mapped),
                  V3_OK);
        EXPECT_EQ(info.param_id, mapped);
        EXPECT_EQ(info.flags, V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN);
    }

    EXPECT_EQ(paramIndex(inst, "Track 1 Pan"), 1);
    EXPECT_GE(paramIndex(inst, "Global Amp"), 0);
    for (int i = 0; i < 117; ++i)
    {
        v3_param_info info;
        ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, i, &info), V3_OK);
        EXPECT_EQ(info.param_id, static_cast<v3_param_id>(i));
        EXPECT_FALSE(utf16(info.title).empty());
        EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
        EXPECT_FALSE(info.flags & V3_PARAM_IS_HIDDEN);
        for (double n : {0.0, 0.25, 0.5, 0.75, 1.0})
        {
            const double plain = vt(inst.controller)->normalised_parameter_to_plain(inst.controller, info.param_id, n);
            const double back = vt(inst.controller)->plain_parameter_to_normalised(inst.controller, info.param_id, plain);
            if (info.step_count == 0)
                EXPECT_NEAR(back, n, 1e-9) << utf16(info.title);
            else
                EXPECT_NEAR(back, std::round(n * info.step_count) / info.step_count, 1e-9) << utf16(info.title);
            v3_str_128 text;
            ASSERT_EQ(vt(inst.controller)->get_parameter_string_for_value(inst.controller, info.param_id, n, text), V3_OK);
            EXPECT_FALSE(utf16(text).empty());
            double parsed = -1.0;
            ASSERT_EQ(vt(inst.controller)->get_parameter_value_for_string(inst.controller, info.param_id, text, &parsed), V3_OK)
                << utf16(info.title) << " " << utf16(text);
            // Texts show three decimals of the plain value.
            const double parsedPlain = vt(inst.controller)->normalised_parameter_to_plain(inst.controller, info.param_id, parsed);
            EXPECT_NEAR(parsedPlain, plain, info.step_count ? 1e-9 : 5.1e-4) << utf16(info.title) << " " << utf16(text);
        }
        EXPECT_EQ(vt(inst.controller)->set_parameter_normalised(inst.controller, info.param_id, 1.0), V3_OK);
        EXPECT_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, info.param_id), 1.0);
    }
    v3_param_info info;
    EXPECT_NE(vt(inst.controller)->get_parameter_info(inst.controller, 117 + 16 * 130, &info), V3_OK);
    const int osc = paramIndex(inst, "Synth Oscillator");
    ASSERT_GE(osc, 0);
    ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, osc, &info), V3_OK);
    EXPECT_GT(info.step_count, 0);
    EXPECT_TRUE(info.flags & V3_PARAM_IS_LIST);
    close(inst);
}

TEST_F(HostTest, SilenceNotesAndBlockShapes)
{
    Instance inst = open();
    Outputs quiet(9, 512);
    ASSERT_EQ(processBlock(inst, 512, &quiet), V3_OK);
    EXPECT_TRUE(quiet.allZero());

    EventList note;
    note.noteOn(0, 36, 0.9f);
    EXPECT_GT(render(inst, 20, &note), 0.0);

    // Blocks of 0, 1, 37 and 4096 frames, without a process context, and with only Main.
    for (int buses : {9, 1})
        for (int frames : {0, 1, 37, 4096})
        {
            Outputs out(buses, frames);
            EventList ev;
            ev.noteOn(0, 37, 1.0f);
            ASSERT_EQ(processBlock(inst, frames, &out, &ev), V3_OK);
            EXPECT_TRUE(out.allFinite());
        }
    close(inst);
}

TEST_F(HostTest, AutomationChangesTheEngine)
{
    Instance inst = open();
    EventList note;
    note.noteOn(0, 36, 0.9f);
    const double loud = render(inst, 10, &note);
    ASSERT_GT(loud, 0.0);
    // Track 1 Amp automated to its minimum silences the pad (after a short ramp).
    const int amp = paramIndex(inst, "Track 1 Amp");
    ASSERT_GE(amp, 0);
    ParamChanges params;
    params.add(static_cast<v3_param_id>(amp), 0, 0.0);
    render(inst, 4, nullptr, nullptr, &params);
    const double quiet = render(inst, 10);
    EXPECT_LT(quiet, loud * 1e-9);
    EXPECT_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, static_cast<v3_param_id>(amp)), 0.0);
    close(inst);
}

TEST_F(HostTest, ControllersPressureAndBendThroughTheMapping)
{
    Instance inst = open();
    const int before = vt(inst.controller)->get_parameter_count(inst.controller);
    ParamChanges params;
    for (int16_t ch : {0, 9, 15})
        for (int16_t cc : {1, 7, 64, 127, 128, 129})
        {
            v3_param_id id = 0;
            ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, ch, cc, &id), V3_OK);
            EXPECT_GE(id, 117u); // hidden: never a listed parameter
            params.add(id, 3, cc == 129 ? 0.5 : 1.0);
            EXPECT_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, id), cc == 129 ? 0.5 : 0.0);
        }
    v3_param_id id = 0;
    EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 1, 0, 1, &id), V3_OK);
    EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 130, &id), V3_OK);
    EventList note;
    note.noteOn(0, 36, 0.9f);
    EXPECT_GT(render(inst, 4, &note, nullptr, &params), 0.0);
    EXPECT_EQ(vt(inst.controller)->get_parameter_count(inst.controller), before);
    // Hidden values stay out of the state.
    const std::vector<uint8_t> s1 = state(inst);
    ParamChanges more;
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 1, &id), V3_OK);
    more.add(id, 0, 0.25);
    render(inst, 1, nullptr, nullptr, &more);
    EXPECT_EQ(state(inst), s1);
    close(inst);
}

TEST_F(HostTest, SequencerPlaysUnderHostSyncAndFreeRunning)
{
    Instance inst = open();
    const std::vector<uint8_t> fresh = state(inst);
    // Host sync: a note on step 4 plays when the host transport runs past beat 1.
    ASSERT_TRUE(setState(inst, withPattern(fresh, patternBlock(4 * 1024, 1.f))));
    loop.fire();
    v3_process_context ctx = makeContext(120.0, 0.0, false, kRate);
    EXPECT_EQ(render(inst, 10, nullptr, &ctx), 0.0);
    ctx.state |= V3_PROCESS_CTX_PLAYING;
    EXPECT_GT(render(inst, 40, nullptr, &ctx), 0.0);

    close(inst);

    // Free-running, in a fresh instance: nothing plays until the A sharp key starts the sequencer.
    Instance fresh2 = open();
    ASSERT_TRUE(setState(fresh2, withPattern(fresh, patternBlock(0, 0.f))));
    loop.fire();
    EXPECT_EQ(render(fresh2, 10), 0.0);
    EventList start;
    start.noteOn(0, 58, 1.0f);
    EXPECT_GT(render(fresh2, 10, &start), 0.0);
    close(fresh2);
}

TEST_F(HostTest, StateRoundTripIsByteIdentical)
{
    Instance inst = open();
    ParamChanges params;
    params.add(static_cast<v3_param_id>(paramIndex(inst, "Track 2 Pan")), 0, 0.2);
    render(inst, 1, nullptr, nullptr, &params);
    const std::vector<uint8_t> s1 = state(inst);
    ASSERT_GT(s1.size(), 20u);
    EXPECT_EQ(memcmp(s1.data(), "PulGarState", 12), 0);
    for (size_t i = s1.size() - 4; i < s1.size(); ++i)
        EXPECT_EQ(s1[i], 0); // the bypass word

    Instance other = open();
    handler.restarts.clear();
    ASSERT_TRUE(setState(other, s1));
    EXPECT_EQ(state(other), s1);
    EXPECT_NEAR(vt(other.controller)->get_parameter_normalised(other.controller, static_cast<v3_param_id>(paramIndex(other, "Track 2 Pan"))), 0.2, 1e-6);
    // The controller's own state is empty.
    MemoryStream ctrl;
    EXPECT_EQ(vt(other.controller)->get_state(other.controller, ctrl.ptr()), V3_OK);
    EXPECT_TRUE(ctrl.bytes.empty());
    // Refused data changes nothing.
    std::vector<uint8_t> junk = s1;
    junk[0] = 'X';
    EXPECT_FALSE(setState(other, junk));
    EXPECT_EQ(state(other), s1);
    std::vector<uint8_t> cut(s1.begin(), s1.begin() + 40);
    setState(other, cut);
    EXPECT_TRUE(setState(other, s1));
    EXPECT_EQ(state(other), s1);
    close(other);
    close(inst);
}

TEST_F(HostTest, TwoInstancesCreatedAtOnce)
{
    Instance a, b;
    auto make = [this](Instance* inst) {
        v3_component** comp = nullptr;
        if (vt(fac)->create_instance(fac, cid, v3_component_iid, reinterpret_cast<void**>(&comp)) == V3_OK)
            inst->attach(comp);
    };
    std::thread t1(make, &a);
    std::thread t2(make, &b);
    t1.join();
    t2.join();
    ASSERT_TRUE(a.component && b.component);
    EXPECT_NE(a.component, b.component);
    for (Instance* inst : {&a, &b})
    {
        EXPECT_EQ(v3_cpp_obj_initialize(inst->component, host.ptr()), V3_OK);
        v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, 512, kRate};
        EXPECT_EQ(vt(inst->processor)->setup_processing(inst->processor, &s), V3_OK);
        EXPECT_EQ(vt(inst->component)->set_active(inst->component, 1), V3_OK);
        giveSounds(*inst);
    }
    EventList note;
    note.noteOn(0, 36, 1.0f);
    EXPECT_GT(render(a, 5, &note), 0.0);
    EXPECT_EQ(render(b, 5), 0.0);
    close(a);
    close(b);
}

TEST_F(HostTest, LifecycleLeavesNothingBehind)
{
    // Run under the sanitizer build, any leak or late timer call fails this test. No run
    // loop here: the private timer thread drives the idle ticks.
    host.loop = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        Instance inst = open(i != 1);
        if (i == 2)
        {
            // Released without terminate: the idle timer must stop with the object.
            vt(inst.controller)->set_component_handler(inst.controller, nullptr);
            EXPECT_EQ(inst.release(), 0u);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a few idle ticks
        close(inst);
    }
    EXPECT_EQ(handler.refs.load(), 0);
    EXPECT_EQ(host.refs.load(), 0);
    // The settings file was created in the private data folder.
    const std::string settings = module().home + "/data/Quillmark/Kelpa Data/userSettings.dat";
    std::ifstream in(settings);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "ui_theme\nDefault.txt\n");
}

namespace
{
// The factory library made by the build, copied into the private data folder for one test.
struct FactoryLibrary
{
    std::string maker = module().home + "/data/Quillmark/";
    explicit FactoryLibrary(bool presets)
    {
        const std::filesystem::path src = std::filesystem::path(KELPA_FACTORY_DIR) / "Quillmark";
        for (const char* folder : {"Kelpa Sounds/Factory", "Kelpa Presets/Factory"})
        {
            if (!presets && std::string(folder).find("Presets") != std::string::npos)
                continue;
            std::filesystem::create_directories(maker + folder);
            std::filesystem::copy(src / folder, maker + folder, std::filesystem::copy_options::recursive);
        }
    }
    ~FactoryLibrary()
    {
        std::error_code ec;
        std::filesystem::remove_all(maker + "Kelpa Sounds", ec);
        std::filesystem::remove_all(maker + "Kelpa Presets", ec);
    }
    static bool built() { return std::filesystem::is_directory(std::string(KELPA_FACTORY_DIR) + "/Quillmark/Kelpa Presets/Factory"); }
};
} // namespace

struct FactoryHostTest : HostTest
{
    // Every pad, struck alone, sounds clearly (well above -60 dB of full scale on Main).
    void expectEveryPadAudible(Instance& inst, const std::string& what)
    {
        for (int pad = 0; pad < 8; ++pad)
        {
            render(inst, 30); // let the previous pad ring out
            EventList note;
            note.noteOn(0, 36 + pad, 1.0f);
            const double e = render(inst, 20, &note);
            EXPECT_GT(e, 512.0 * 20 * 1e-6) << what << " pad " << pad;
        }
    }
};

TEST_F(FactoryHostTest, FirstActivationLoadsAFactoryKitAndEveryPadPlays)
{
    if (!FactoryLibrary::built())
        GTEST_SKIP() << "no factory library in " << KELPA_FACTORY_DIR;
    FactoryLibrary library(true);
    Instance inst = open(true, false);
    loop.fire();
    expectEveryPadAudible(inst, "first activation");
    close(inst);

    // Every factory preset plays on every pad (the first activation may pick any of them).
    int presets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(library.maker + "Kelpa Presets/Factory"))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.insert(bytes.end(), 4, 0); // the framework's bypass word follows the chunk
        Instance other = open(true, false);
        ASSERT_TRUE(setState(other, bytes)) << entry.path();
        loop.fire();
        expectEveryPadAudible(other, entry.path().filename().string());
        close(other);
        ++presets;
    }
    EXPECT_GE(presets, 4);
}

// Each load's first calls (with every pad struck, in the host's smallest usual block) allocate,
// free and lock nothing: the first call after a load is no different from any other.
TEST_F(FactoryHostTest, FirstCallsAfterAPresetLoadAllocateFreeAndBlockNothing)
{
    if (!FactoryLibrary::built())
        GTEST_SKIP() << "no factory library in " << KELPA_FACTORY_DIR;
    if (!audioguard::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    FactoryLibrary library(true);
    Instance inst = open(true, false);
    for (const auto& entry : std::filesystem::directory_iterator(library.maker + "Kelpa Presets/Factory"))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.insert(bytes.end(), 4, 0); // the framework's bypass word follows the chunk
        ASSERT_TRUE(setState(inst, bytes)) << entry.path();
        loop.fire();
        v3_process_context ctx = makeContext(120.0, 0.0, true, kRate);
        for (int b = 0; b < 8; ++b)
        {
            EventList ev;
            for (int pad = 0; pad < 8 && b == 0; ++pad)
                ev.noteOn(pad, 36 + pad, 1.0f);
            Outputs out(9, 64);
            audioguard::begin();
            processBlock(inst, 64, &out, &ev, nullptr, &ctx);
            const audioguard::Counts c = audioguard::end();
            EXPECT_EQ(c.allocations, 0) << entry.path().filename() << " call " << b;
            EXPECT_EQ(c.releases, 0) << entry.path().filename() << " call " << b;
            EXPECT_EQ(c.locks, 0) << entry.path().filename() << " call " << b;
            ctx.project_time_quarters += 64.0 / kRate * 2.0;
        }
    }
    close(inst);
}

TEST_F(FactoryHostTest, WithoutPresetsTheFirstActivationDrawsARandomKit)
{
    if (!FactoryLibrary::built())
        GTEST_SKIP() << "no factory library in " << KELPA_FACTORY_DIR;
    FactoryLibrary library(false);
    handler.restarts.clear();
    Instance inst = open(true, false);
    loop.fire();
    expectEveryPadAudible(inst, "random kit");
    // The random kit changed host-linked Params: the host is told to read them again.
    EXPECT_FALSE(handler.restarts.empty());
    close(inst);
}

// A host that holds its own lock through a state or preset load and the reading back of every
// value that follows it (Ardour's preset loader), and waits for that lock in its handler: nothing
// inside may call the handler. The handler here also reads every value back inside a restart.
TEST_F(HostTest, LoadingAStateOrPresetNeverCallsTheHostBackFromInside)
{
    std::vector<std::vector<uint8_t>> loads;
    {
        Instance source = open();
        ParamChanges params;
        params.add(static_cast<v3_param_id>(paramIndex(source, "Track 3 Pan")), 0, 0.9);
        render(source, 1, nullptr, nullptr, &params);
        loads.push_back(state(source));
        close(source);
    }
    // A preset file of the factory library holds the chunk without the bypass word.
    const std::filesystem::path presets = std::filesystem::path(KELPA_FACTORY_DIR) / "Quillmark/Kelpa Presets/Factory";
    if (std::filesystem::is_directory(presets))
        for (const auto& entry : std::filesystem::directory_iterator(presets))
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes.insert(bytes.end(), 4, 0);
            loads.push_back(bytes);
            break;
        }

    for (bool hostLoop : {true, false})
    {
        host.loop = hostLoop ? &loop : nullptr;
        Instance inst = open();
        handler.readBack = inst.controller;
        loop.fire();
        for (const std::vector<uint8_t>& bytes : loads)
        {
            handler.restarts.clear();
            ASSERT_TRUE(setState(inst, bytes));
            const int n = vt(inst.controller)->get_parameter_count(inst.controller);
            for (int i = 0; i < n; ++i)
            {
                v3_param_info info;
                ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, i, &info), V3_OK);
                vt(inst.controller)->get_parameter_normalised(inst.controller, info.param_id);
            }
            EXPECT_TRUE(handler.restarts.empty());
            // Nor later: the host read every value itself, and a restart would tell it the state
            // changed again (Ardour then marks the preset and the session modified).
            loop.fire();
            loop.fire();
            EXPECT_TRUE(handler.restarts.empty());
        }
        handler.readBack = nullptr;
        close(inst);
    }
    host.loop = &loop;
}

TEST_F(HostTest, RefusedPresetLeavesStateAndParameters)
{
    Instance inst = open();
    ParamChanges params;
    params.add(static_cast<v3_param_id>(paramIndex(inst, "Track 2 Pan")), 0, 0.2);
    params.add(static_cast<v3_param_id>(paramIndex(inst, "Track 5 Amp")), 0, 0.7);
    render(inst, 1, nullptr, nullptr, &params);
    const std::vector<uint8_t> before = state(inst);
    const int n = vt(inst.controller)->get_parameter_count(inst.controller);
    std::vector<double> values;
    for (int i = 0; i < n; ++i)
        values.push_back(vt(inst.controller)->get_parameter_normalised(inst.controller, static_cast<v3_param_id>(i)));

    std::vector<uint8_t> newer = before, older = before, junk(before.size(), 0x41);
    newer[14] = 0x03; // version 0x30000
    older[14] = 0x00;
    older[13] = 0x09; // version 0x900
    for (const auto* bad : {&newer, &older, &junk})
    {
        EXPECT_FALSE(setState(inst, *bad));
        loop.fire();
        EXPECT_EQ(state(inst), before);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, static_cast<v3_param_id>(i)), values[static_cast<size_t>(i)]) << i;
    }
    close(inst);
}
