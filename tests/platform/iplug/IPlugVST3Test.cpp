#include "platform/iplug/IPlugVST3.h"

#include "platform/iplug/Vst3TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>
#include <xmmintrin.h>

using namespace iplug;
using namespace vst3test;

namespace
{
Config testConfig()
{
  Config c;
  c.channelIOStr = "0-2 0-2.2 0-2.2.2";
  c.pluginName = "Test";
  c.latency = 64;
  c.plugDoesMidiIn = true;
  c.plugType = kInstrument;
  return c;
}

// A plug-in that records what the framework calls.
class TestPlug : public IPlugVST3
{
public:
  TestPlug() : IPlugVST3(InstanceInfo(), testConfig())
  {
    IParam* mode = AddParam();
    mode->InitInt("Mode", 0, 0, 2);
    mode->SetDisplayText(0, "A");
    mode->SetDisplayText(1, "B");
    mode->SetDisplayText(2, "C");
    AddParam()->InitDouble("Track 1 Pan", 0.0, -1.0, 1.0, 0.001, "", 0, "Track 1");
    AddParam()->InitDouble("Rate", 1.0, 0.125, 8.0, 0.001, "", 0, "", IParam::ShapeExp());
    ++sAlive;
  }
  ~TestPlug() override { --sAlive; }

  void OnParamChange(int idx, EParamSource source, int offset) override
  {
    changes.push_back({idx, source, offset, GetParam(idx) ? GetParam(idx)->Value() : 0.0});
  }
  void OnParamChangeUI(int idx, EParamSource) override { uiChanges.push_back(idx); }
  void OnMidiMsgUI(const IMidiMsg& msg) override { uiMidi.push_back(msg); }
  void ProcessMidiMsg(const IMidiMsg& msg) override { midi.push_back(msg); }
  void ProcessBlock(sample**, sample** outputs, int nFrames) override
  {
    blocks.push_back(nFrames);
    // Sub-blocks as a plug-in with a control rate cuts them: automation is asked for per piece.
    for (int start = 0; subBlock > 0 && start < nFrames; start += subBlock)
    {
      ApplyHostParamChanges(start + subBlock);
      seen.emplace_back(start, GetParam(1)->Value());
    }
    csr = _mm_getcsr();
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      for (int i = 0; i < nFrames; ++i)
      {
        if (outputs[c][i] != 0.0f) dirtyInput = true;
        outputs[c][i] = 0.25f + 0.0f * static_cast<float>(c);
      }
  }
  void OnReset() override { ++resets; }
  void OnIdle() override
  {
    idles.fetch_add(1);
    if (onIdle) onIdle();
  }
  bool SerializeState(IByteChunk& chunk) override
  {
    chunk.PutBytes("ABCD", 4);
    const double v = GetParam(1)->Value();
    chunk.Put(&v);
    return true;
  }
  int UnserializeState(const IByteChunk& chunk, int pos) override
  {
    char tag[4];
    if (chunk.GetBytes(tag, 4, pos) < 0 || memcmp(tag, "ABCD", 4) != 0) return pos;
    double v = 0;
    const int end = chunk.Get(&v, pos + 4);
    if (end < 0) return pos;
    GetParam(1)->Set(v);
    return end;
  }
  void GetBusName(ERoute dir, int idx, int, WDL_String& name) const override
  {
    if (dir == kOutput) idx == 0 ? name.Set("Main") : name.SetFormatted(32, "Bus %d", idx);
  }

  struct Change
  {
    int idx;
    EParamSource source;
    int offset;
    double value;
  };
  std::vector<Change> changes;
  std::vector<int> uiChanges;
  std::vector<IMidiMsg> uiMidi;
  std::vector<IMidiMsg> midi;
  std::vector<int> blocks;
  int subBlock = 0;
  std::vector<std::pair<int, double>> seen; // (sub-block start, value of parameter 1)
  unsigned csr = 0;
  bool dirtyInput = false;
  int resets = 0;
  std::atomic<int> idles{0};
  std::function<void()> onIdle; // run inside OnIdle when set (the editor's input arrives there)
  static inline int sAlive = 0;
};

struct Fixture : ::testing::Test
{
  TestPlug* plug = nullptr;
  Instance inst;
  HostApplication host;
  RunLoop loop;

  void SetUp() override
  {
    plug = new TestPlug();
    // The creation reference goes to the component interface.
    auto** comp = static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid));
    plug->ReleaseVST3();
    ASSERT_TRUE(inst.attach(comp));
  }
  void TearDown() override
  {
    if (inst.component)
    {
      v3_cpp_obj_terminate(inst.component);
      EXPECT_EQ(inst.release(), 0u);
    }
    EXPECT_EQ(TestPlug::sAlive, 0);
  }
  void setup(int maxBlock = 512, double rate = 48000.0)
  {
    v3_process_setup s{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &s), V3_OK);
    ASSERT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
  }
};
} // namespace

TEST_F(Fixture, InterfacesShareOneReferenceCount)
{
  const struct { const uint8_t* iid; bool answers; } rows[] = {
    {v3_funknown_iid, true},          {v3_plugin_base_iid, true},   {v3_component_iid, true},
    {v3_audio_processor_iid, true},   {v3_edit_controller_iid, true}, {v3_midi_mapping_iid, true},
    {v3_process_context_requirements_iid, true}, {v3_plugin_factory_iid, false}, {v3_plugin_view_iid, false},
    {v3_bstream_iid, false},
  };
  for (const auto& r : rows)
  {
    void* obj = reinterpret_cast<void*>(1);
    const v3_result res = static_cast<v3_funknown*>(static_cast<void*>(*inst.component))->query_interface(inst.component, r.iid, &obj);
    EXPECT_EQ(res == V3_OK, r.answers);
    if (r.answers)
    {
      ASSERT_NE(obj, nullptr);
      static_cast<v3_funknown*>(*static_cast<void**>(obj))->unref(obj);
    }
    else
      EXPECT_EQ(obj, nullptr);
  }
  // One count: a reference taken through one interface is given back through another.
  const uint32_t base = v3_cpp_obj_ref(inst.component);
  EXPECT_EQ(v3_cpp_obj_ref(inst.controller), base + 1);
  EXPECT_EQ(v3_cpp_obj_unref(inst.processor), base);
  EXPECT_EQ(v3_cpp_obj_unref(inst.mapping), base - 1);
  v3_tuid cid;
  EXPECT_NE(vt(inst.component)->get_controller_class_id(inst.component, cid), V3_OK);
}

TEST_F(Fixture, BusesAndArrangements)
{
  EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_AUDIO, V3_INPUT), 0);
  EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_AUDIO, V3_OUTPUT), 3);
  EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_EVENT, V3_INPUT), 1);
  EXPECT_EQ(vt(inst.component)->get_bus_count(inst.component, V3_EVENT, V3_OUTPUT), 0);
  const struct { int idx; const char* name; int type; uint32_t flags; } rows[] = {
    {0, "Main", V3_MAIN, V3_DEFAULT_ACTIVE}, {1, "Bus 1", V3_AUX, 0}, {2, "Bus 2", V3_AUX, 0},
  };
  for (const auto& r : rows)
  {
    v3_bus_info info;
    ASSERT_EQ(vt(inst.component)->get_bus_info(inst.component, V3_AUDIO, V3_OUTPUT, r.idx, &info), V3_OK);
    EXPECT_EQ(utf16(info.bus_name), r.name);
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(info.bus_type, r.type);
    EXPECT_EQ(info.flags, r.flags);
  }
  v3_bus_info info;
  EXPECT_NE(vt(inst.component)->get_bus_info(inst.component, V3_AUDIO, V3_OUTPUT, 3, &info), V3_OK);
  EXPECT_NE(vt(inst.component)->get_bus_info(inst.component, V3_AUDIO, V3_INPUT, 0, &info), V3_OK);
  ASSERT_EQ(vt(inst.component)->get_bus_info(inst.component, V3_EVENT, V3_INPUT, 0, &info), V3_OK);
  EXPECT_EQ(info.channel_count, 16);

  v3_speaker_arrangement three[3] = {3, 3, 3};
  v3_speaker_arrangement mono[3] = {V3_SPEAKER_M, 3, 3};
  EXPECT_EQ(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, three, 3), V3_OK);
  EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, three, 2), V3_OK);
  EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, mono, 3), V3_OK);
  EXPECT_NE(vt(inst.processor)->set_bus_arrangements(inst.processor, three, 1, three, 3), V3_OK);
  v3_speaker_arrangement a = 0;
  EXPECT_EQ(vt(inst.processor)->get_bus_arrangement(inst.processor, V3_OUTPUT, 2, &a), V3_OK);
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(vt(inst.processor)->get_latency_samples(inst.processor), 64u);
  EXPECT_EQ(vt(inst.processor)->can_process_sample_size(inst.processor, V3_SAMPLE_32), V3_OK);
  EXPECT_NE(vt(inst.processor)->can_process_sample_size(inst.processor, V3_SAMPLE_64), V3_OK);
}

TEST_F(Fixture, ParameterInfoAndTexts)
{
  // Three host parameters; the MIDI-mapped controls follow them.
  ASSERT_EQ(vt(inst.controller)->get_parameter_count(inst.controller), 3 + 16 * 130);
  v3_param_info info;
  ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, 0, &info), V3_OK);
  EXPECT_EQ(info.param_id, 0u);
  EXPECT_EQ(utf16(info.title), "Mode");
  EXPECT_EQ(info.step_count, 2);
  EXPECT_TRUE(info.flags & V3_PARAM_IS_LIST);
  EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
  ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, 1, &info), V3_OK);
  EXPECT_EQ(utf16(info.title), "Track 1 Pan");
  EXPECT_EQ(info.step_count, 0);
  EXPECT_DOUBLE_EQ(info.default_normalised_value, 0.5);
  EXPECT_NE(vt(inst.controller)->get_parameter_info(inst.controller, 3 + 16 * 130, &info), V3_OK);

  v3_str_128 text;
  ASSERT_EQ(vt(inst.controller)->get_parameter_string_for_value(inst.controller, 0, 1.0, text), V3_OK);
  EXPECT_EQ(utf16(text), "C");
  toUtf16("B", text);
  double n = -1;
  ASSERT_EQ(vt(inst.controller)->get_parameter_value_for_string(inst.controller, 0, text, &n), V3_OK);
  EXPECT_DOUBLE_EQ(n, 0.5);
  EXPECT_NEAR(vt(inst.controller)->normalised_parameter_to_plain(inst.controller, 2, 0.5), 1.0, 1e-12);
  EXPECT_NEAR(vt(inst.controller)->plain_parameter_to_normalised(inst.controller, 2, 8.0), 1.0, 1e-12);

  ComponentHandler handler;
  ASSERT_EQ(vt(inst.controller)->set_component_handler(inst.controller, handler.ptr()), V3_OK);
  ASSERT_EQ(vt(inst.controller)->set_parameter_normalised(inst.controller, 1, 0.75), V3_OK);
  EXPECT_DOUBLE_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, 1), 0.75);
  EXPECT_DOUBLE_EQ(plug->GetParam(1)->Value(), 0.5);
  ASSERT_EQ(plug->uiChanges.size(), 1u);
  EXPECT_NE(vt(inst.controller)->set_parameter_normalised(inst.controller, 99, 0.5), V3_OK);
  EXPECT_EQ(vt(inst.controller)->create_view(inst.controller, "editor"), nullptr);
  vt(inst.controller)->set_component_handler(inst.controller, nullptr);
  EXPECT_EQ(handler.refs.load(), 0);
  EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
}

// Every parameter call at both ends of each id range: the first and the last host parameter, the
// first and the last mapped MIDI control, and the ids just past each end (and the largest id), which
// no call may take for a parameter. Listing at both ends of the index range and just past them.
TEST_F(Fixture, ParameterCallsAtTheEndsOfEachIdRange)
{
  constexpr v3_param_id kMidi = 1000000, kMidiCount = 16 * 130;
  const struct { v3_param_id id; int kind; } rows[] = {
    // kind: 0 no parameter, 1 host parameter, 2 mapped MIDI control
    {0, 1},    {2, 1},    {3, 0}, {kMidi - 1, 0}, {kMidi, 2}, {kMidi + kMidiCount - 1, 2}, {kMidi + kMidiCount, 0},
    {0xFFFFFFFFu, 0},
  };
  auto* c = inst.controller;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.id);
    v3_str_128 text;
    toUtf16("x", text);
    const v3_result shown = vt(c)->get_parameter_string_for_value(c, r.id, 1.0, text);
    EXPECT_EQ(shown == V3_OK, r.kind != 0);
    if (r.kind == 2)
      EXPECT_EQ(utf16(text), "127");
    double n = -1.0;
    toUtf16("1", text);
    EXPECT_EQ(vt(c)->get_parameter_value_for_string(c, r.id, text, &n) == V3_INVALID_ARG, r.kind != 1);
    // Either end of the normalised range, and a value past it, which is held to the end.
    for (const double v : {0.0, 1.0, 1.5})
    {
      EXPECT_EQ(vt(c)->set_parameter_normalised(c, r.id, v) == V3_OK, r.kind != 0) << v;
      EXPECT_EQ(vt(c)->get_parameter_normalised(c, r.id), r.kind == 0 ? 0.0 : std::min(v, 1.0)) << v;
    }
    if (r.kind != 1)
    {
      // Without a host parameter the values pass as they are.
      EXPECT_EQ(vt(c)->normalised_parameter_to_plain(c, r.id, 0.25), 0.25);
      EXPECT_EQ(vt(c)->plain_parameter_to_normalised(c, r.id, 0.25), 0.25);
    }
  }
  // The last host parameter's plain range at both ends and past them.
  EXPECT_NEAR(vt(c)->normalised_parameter_to_plain(c, 2, 0.0), 0.125, 1e-12);
  EXPECT_NEAR(vt(c)->normalised_parameter_to_plain(c, 2, 1.0), 8.0, 1e-12);
  EXPECT_NEAR(vt(c)->plain_parameter_to_normalised(c, 2, 0.125), 0.0, 1e-12);
  EXPECT_NEAR(vt(c)->plain_parameter_to_normalised(c, 2, 0.0625), 0.0, 1e-12);
  EXPECT_NEAR(vt(c)->plain_parameter_to_normalised(c, 2, 16.0), 1.0, 1e-12);
  // Listing: indices just past either end are refused, the ends give the ids above.
  const int32_t count = vt(c)->get_parameter_count(c);
  const struct { int32_t index; bool ok; v3_param_id id; } listed[] = {
    {-1, false, 0}, {0, true, 0}, {2, true, 2}, {3, true, kMidi}, {count - 1, true, kMidi + kMidiCount - 1},
    {count, false, 0}, {INT32_MIN, false, 0},
  };
  for (const auto& l : listed)
  {
    v3_param_info info;
    info.param_id = 77;
    EXPECT_EQ(vt(c)->get_parameter_info(c, l.index, &info) == V3_OK, l.ok) << l.index;
    if (l.ok)
      EXPECT_EQ(info.param_id, l.id) << l.index;
  }
}

TEST_F(Fixture, GesturesReachTheHostOnlyFromItsRunLoop)
{
  host.loop = &loop;
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  ComponentHandler handler;
  vt(inst.controller)->set_component_handler(inst.controller, handler.ptr());
  // Inside a callback of the host's loop (where the editor's input arrives) the host hears at once.
  plug->onIdle = [&] {
    plug->BeginInformHostOfParamChangeFromUI(2);
    plug->SendParameterValueFromUI(2, 0.5);
    plug->EndInformHostOfParamChangeFromUI(2);
  };
  loop.fire();
  EXPECT_EQ(handler.begins, 1);
  EXPECT_EQ(handler.ends, 1);
  ASSERT_EQ(handler.edits.size(), 1u);
  EXPECT_EQ(handler.edits[0].first, 2u);
  EXPECT_EQ(handler.edits[0].second, 0.5);
  ASSERT_FALSE(plug->changes.empty());
  EXPECT_EQ(plug->changes.back().source, kUI);
  EXPECT_TRUE(handler.restarts.empty());

  // Anywhere else (here: a call the host makes itself) nothing is sent: the gesture stays ours and
  // its value reaches the host by a restart from the next loop callback.
  plug->onIdle = nullptr;
  plug->BeginInformHostOfParamChangeFromUI(1);
  plug->SendParameterValueFromUI(1, 0.25);
  plug->EndInformHostOfParamChangeFromUI(1);
  EXPECT_EQ(handler.begins, 1);
  EXPECT_EQ(handler.edits.size(), 1u);
  EXPECT_EQ(plug->GetParam(1)->GetNormalized(), 0.25);
  loop.fire();
  EXPECT_EQ(handler.ends, 1);
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_EQ(handler.restarts[0], V3_RESTART_PARAM_VALUES_CHANGED);

  // A gesture the host saw begin ends for the host even when its end comes outside the loop (the
  // host closed the editor in the middle of a drag): at the next loop callback.
  plug->onIdle = [&] { plug->BeginInformHostOfParamChangeFromUI(0); };
  loop.fire();
  plug->onIdle = nullptr;
  EXPECT_EQ(handler.begins, 2);
  plug->EndInformHostOfParamChangeFromUI(0);
  EXPECT_EQ(handler.ends, 1);
  loop.fire();
  EXPECT_EQ(handler.ends, 2);
  loop.fire();
  EXPECT_EQ(handler.ends, 2);
  EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
  vt(inst.controller)->set_component_handler(inst.controller, nullptr);
}

TEST_F(Fixture, AutomationAndMidiMapping)
{
  setup();
  Outputs out(3, 64);
  ParamChanges params;
  params.add(1, 5, 0.25);
  params.add(1, 40, 1.0); // every point counts, in order
  v3_param_id bend = 0, ch3cc7 = 0, pressure = 0;
  ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 129, &bend), V3_OK);
  ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 3, 7, &ch3cc7), V3_OK);
  ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 128, &pressure), V3_OK);
  EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 1, 0, 7, &bend), V3_OK);
  EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 16, 7, &bend), V3_OK);
  EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 130, &bend), V3_OK);
  ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, 0, 129, &bend), V3_OK);
  // Listed after the host parameters, hidden and read-only.
  EXPECT_GE(bend, 3u);
  ASSERT_EQ(vt(inst.controller)->get_parameter_count(inst.controller), 3 + 16 * 130);
  bool listed = false;
  for (int i = 0; i < vt(inst.controller)->get_parameter_count(inst.controller); ++i)
  {
    v3_param_info info;
    ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, i, &info), V3_OK);
    const bool mapped = i >= 3;
    EXPECT_EQ(info.param_id >= 1000000u, mapped) << i;
    EXPECT_EQ((info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY)) != 0, mapped) << i;
    EXPECT_EQ((info.flags & V3_PARAM_CAN_AUTOMATE) != 0, !mapped) << i;
    if (info.param_id == bend)
    {
      listed = true;
      EXPECT_EQ(utf16(info.title), "MIDI Ch 1 Pitch Bend");
      EXPECT_EQ(info.default_normalised_value, 0.5);
    }
  }
  EXPECT_TRUE(listed);
  v3_param_info none;
  EXPECT_NE(vt(inst.controller)->get_parameter_info(inst.controller, 3 + 16 * 130, &none), V3_OK);
  EXPECT_DOUBLE_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, bend), 0.5);
  params.add(bend, 10, 0.5);
  params.add(ch3cc7, 20, 1.0);
  params.add(pressure, 30, 0.5);
  ASSERT_EQ(processBlock(inst, 64, &out, nullptr, &params), V3_OK);

  ASSERT_EQ(plug->changes.size(), 2u);
  EXPECT_EQ(plug->changes[0].idx, 1);
  EXPECT_EQ(plug->changes[0].source, kHost);
  EXPECT_EQ(plug->changes[0].offset, 5);
  EXPECT_DOUBLE_EQ(plug->changes[0].value, -0.5);
  EXPECT_EQ(plug->changes[1].offset, 40);
  EXPECT_DOUBLE_EQ(plug->changes[1].value, 1.0);
  ASSERT_EQ(plug->midi.size(), 3u);
  EXPECT_EQ(plug->midi[0].mStatus, 0xE0);
  EXPECT_EQ(plug->midi[0].mData1, 0x00); // exactly 8192
  EXPECT_EQ(plug->midi[0].mData2, 0x40);
  EXPECT_EQ(plug->midi[0].mOffset, 10);
  EXPECT_EQ(plug->midi[1].mStatus, 0xB3);
  EXPECT_EQ(plug->midi[1].mData1, 7);
  EXPECT_EQ(plug->midi[1].mData2, 127);
  EXPECT_EQ(plug->midi[2].mStatus, 0xD0);
  EXPECT_EQ(plug->midi[2].mData1, 64);
  EXPECT_FALSE(plug->dirtyInput);
  // FTZ and DAZ are on inside the block.
  EXPECT_EQ(plug->csr & 0x8040u, 0x8040u);
}

TEST_F(Fixture, AutomationTakesEffectAtTheSubBlockOfItsFrame)
{
  setup();
  plug->subBlock = 16;
  // A ramp inside the block, points out of order across two queues of the same parameter.
  ParamChanges params;
  params.add(1, 40, 0.75);
  params.add(1, 10, 0.25);
  params.add(1, 47, 1.0);
  Outputs out(3, 64);
  ASSERT_EQ(processBlock(inst, 64, &out, nullptr, &params), V3_OK);
  // A point counts from the sub-block its frame falls in: 10 in the first, 40 and 47 in the third.
  const std::vector<std::pair<int, double>> expected = {{0, -0.5}, {16, -0.5}, {32, 1.0}, {48, 1.0}};
  EXPECT_EQ(plug->seen, expected);
  ASSERT_EQ(plug->changes.size(), 3u);
  EXPECT_EQ(plug->changes[0].offset, 10);
  EXPECT_EQ(plug->changes[2].offset, 47);
}

// One point per block, on each edge of the 16-frame sub-blocks (the first frame of one, the last
// of the one before), on the block's first and last frame, and past either end of the block
// (held to the nearest frame of it).
TEST_F(Fixture, AutomationPointOnASubBlockEdge)
{
  setup();
  plug->subBlock = 16;
  const struct { int32_t offset; int firstSubBlock; int frame; } rows[] = {
    {0, 0, 0},   {15, 0, 15}, {16, 1, 16}, {31, 1, 31}, {32, 2, 32},
    {47, 2, 47}, {48, 3, 48}, {63, 3, 63}, {-1, 0, 0},  {64, 3, 63},
  };
  double value = -1.0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.offset);
    const double before = plug->GetParam(1)->Value();
    value = -value;
    plug->seen.clear();
    plug->changes.clear();
    ParamChanges params;
    params.add(1, r.offset, (value + 1.0) / 2.0);
    Outputs out(3, 64);
    ASSERT_EQ(processBlock(inst, 64, &out, nullptr, &params), V3_OK);
    ASSERT_EQ(plug->seen.size(), 4u);
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(plug->seen[static_cast<size_t>(s)].second, s < r.firstSubBlock ? before : value) << "sub-block " << s;
    ASSERT_EQ(plug->changes.size(), 1u);
    EXPECT_EQ(plug->changes[0].offset, r.frame);
  }
}

// A block longer than the largest the host announced is rendered in pieces; a point on the first
// frame of a later piece takes effect in that piece, at its own frame there.
TEST_F(Fixture, AutomationPointOnAPieceEdge)
{
  setup(64);
  plug->subBlock = 16;
  const struct { int32_t offset; int piece; int frame; } rows[] = {
    {63, 0, 63}, {64, 1, 0}, {127, 1, 63}, {128, 2, 0}, {191, 2, 63},
  };
  double value = -1.0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.offset);
    const double before = plug->GetParam(1)->Value();
    value = -value;
    plug->seen.clear();
    plug->changes.clear();
    plug->blocks.clear();
    ParamChanges params;
    params.add(1, r.offset, (value + 1.0) / 2.0);
    Outputs out(3, 192);
    ASSERT_EQ(processBlock(inst, 192, &out, nullptr, &params), V3_OK);
    ASSERT_EQ(plug->blocks, (std::vector<int>{64, 64, 64}));
    ASSERT_EQ(plug->seen.size(), 12u);
    const int firstSeen = 4 * r.piece + (r.frame / 16);
    for (int s = 0; s < 12; ++s)
      EXPECT_EQ(plug->seen[static_cast<size_t>(s)].second, s < firstSeen ? before : value) << "sub-block " << s;
    ASSERT_EQ(plug->changes.size(), 1u);
    EXPECT_EQ(plug->changes[0].offset, r.frame);
  }
}

// A block keeps 8192 automation points for its sub-blocks. One parameter's ramp of exactly that
// many points, and of one more: either way the last point is the value the block ends with, in
// the sub-block of its frame, and the points before it come in their order.
TEST_F(Fixture, AutomationPointsAtAndPastTheMostABlockKeeps)
{
  setup();
  plug->subBlock = 16;
  for (const int points : {8192, 8193})
  {
    SCOPED_TRACE(points);
    ParamChanges params;
    for (int i = 0; i < points - 1; ++i)
      params.add(1, static_cast<int32_t>(i * 64 / points), i % 2 ? 0.75 : 0.25);
    params.add(1, 63, 1.0);
    plug->seen.clear();
    plug->changes.clear();
    Outputs out(3, 64);
    ASSERT_EQ(processBlock(inst, 64, &out, nullptr, &params), V3_OK);
    ASSERT_EQ(plug->seen.size(), 4u);
    int before48 = 0; // the last point before the last sub-block
    while (static_cast<int>((before48 + 1) * 64 / points) < 48) ++before48;
    EXPECT_EQ(plug->seen[2].second, before48 % 2 ? 0.5 : -0.5);
    EXPECT_EQ(plug->seen[3].second, 1.0);
    EXPECT_EQ(plug->GetParam(1)->Value(), 1.0);
    ASSERT_FALSE(plug->changes.empty());
    EXPECT_EQ(plug->changes.back().offset, 63);
    EXPECT_EQ(plug->changes.back().value, 1.0);
    for (size_t i = 1; i < plug->changes.size(); ++i)
      ASSERT_LE(plug->changes[i - 1].offset, plug->changes[i].offset) << i;
    // The next block starts from there.
    plug->seen.clear();
    ASSERT_EQ(processBlock(inst, 64, &out), V3_OK);
    ASSERT_EQ(plug->seen.size(), 4u);
    EXPECT_EQ(plug->seen[0].second, 1.0);
  }
}

TEST_F(Fixture, RestartWaitsForARunLoopCallback)
{
  // Without a run loop on the host context the idle tick runs on our own timer thread, which is
  // no thread of the host's; and no call the host makes may be answered with a restart: a host
  // may hold its own lock through a state load and all the reading back that follows it.
  ComponentHandler handler;
  handler.readBack = inst.controller;
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  vt(inst.controller)->set_component_handler(inst.controller, handler.ptr());
  MemoryStream saved;
  ASSERT_EQ(vt(inst.component)->get_state(inst.component, saved.ptr()), V3_OK);
  saved.pos = 0;
  ASSERT_EQ(vt(inst.component)->set_state(inst.component, saved.ptr()), V3_OK);
  plug->InformHostOfParamValuesChange();
  const int idles = plug->idles.load();
  for (int i = 0; i < 200 && plug->idles.load() < idles + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(plug->idles.load(), idles + 3);
  const int n = vt(inst.controller)->get_parameter_count(inst.controller);
  for (int i = 0; i < n; ++i)
  {
    v3_param_info info;
    ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, i, &info), V3_OK);
    vt(inst.controller)->get_parameter_normalised(inst.controller, info.param_id);
  }
  vt(inst.controller)->set_parameter_normalised(inst.controller, 0, 1.0);
  EXPECT_TRUE(handler.restarts.empty());
  EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();

  // The first run loop offered (an editor's frame, whose view marks its callbacks so) makes it,
  // once, on its own thread, and the host may read the values back from inside.
  {
    LoopCallback hostSide;
    IPlugVST3::RunLoopCallback callback(*plug);
  }
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_EQ(handler.restarts[0], V3_RESTART_PARAM_VALUES_CHANGED);
  EXPECT_EQ(handler.restartThreads[0], std::this_thread::get_id());
  {
    LoopCallback hostSide;
    IPlugVST3::RunLoopCallback callback(*plug);
  }
  EXPECT_EQ(handler.restarts.size(), 1u);
  EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();
  vt(inst.controller)->set_component_handler(inst.controller, nullptr);
  v3_cpp_obj_terminate(inst.component);
}

TEST_F(Fixture, EventsBecomeMidiMessages)
{
  setup();
  Outputs out(3, 32);
  EventList ev;
  ev.noteOn(3, 36, 0.5f, 2);
  ev.noteOn(4, 37, 0.001f); // soft but still a note-on
  ev.noteOff(500, 36, 2);   // beyond the block: held to its last frame
  ev.polyPressure(6, 36, 1.0f);
  ASSERT_EQ(processBlock(inst, 32, &out, &ev), V3_OK);
  ASSERT_EQ(plug->midi.size(), 4u);
  EXPECT_EQ(plug->midi[0].mStatus, 0x92);
  EXPECT_EQ(plug->midi[0].mData2, 64);
  EXPECT_EQ(plug->midi[0].mOffset, 3);
  EXPECT_EQ(plug->midi[1].mData2, 1);
  EXPECT_EQ(plug->midi[2].mStatus, 0x82);
  EXPECT_EQ(plug->midi[2].mOffset, 31);
  EXPECT_EQ(plug->midi[3].mStatus, 0xA0);
  EXPECT_EQ(plug->midi[3].mData2, 127);
  // The editor's messages arrive at the next block, at offset 0.
  IMidiMsg preview;
  preview.MakeNoteOnMsg(36, 100, 99);
  EXPECT_TRUE(plug->SendMidiMsgFromUI(preview));
  plug->midi.clear();
  ASSERT_EQ(processBlock(inst, 32, &out), V3_OK);
  ASSERT_EQ(plug->midi.size(), 1u);
  EXPECT_EQ(plug->midi[0].mOffset, 0);
}

// Events at both ends of the key, channel, velocity and frame ranges; keys just past them are dropped.
TEST_F(Fixture, EventsAtTheEndsOfEveryRange)
{
  setup();
  Outputs out(3, 32);
  EventList ev;
  ev.noteOn(-1, 0, 1.0f, 0);     // a frame before the block: its first frame
  ev.noteOn(32, 127, 0.0f, 15);  // past its end: the last frame
  ev.noteOn(5, -1, 0.5f);
  ev.noteOn(5, 128, 0.5f);
  ev.noteOff(6, 0, 0);
  ev.noteOff(7, 127, 15);
  ev.noteOff(8, 128, 15);
  ev.polyPressure(9, 0, 0.0f, 0);
  ev.polyPressure(10, 127, 1.0f, 15);
  ev.polyPressure(11, -1, 1.0f, 15);
  ASSERT_EQ(processBlock(inst, 32, &out, &ev), V3_OK);
  const struct { uint8_t status, d1, d2; int offset; } expected[] = {
    {0x90, 0, 127, 0}, {0x9F, 127, 0, 31}, {0x80, 0, 0, 6}, {0x8F, 127, 0, 7}, {0xA0, 0, 0, 9}, {0xAF, 127, 127, 10},
  };
  ASSERT_EQ(plug->midi.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i)
  {
    EXPECT_EQ(plug->midi[i].mStatus, expected[i].status) << i;
    EXPECT_EQ(plug->midi[i].mData1, expected[i].d1) << i;
    EXPECT_EQ(plug->midi[i].mData2, expected[i].d2) << i;
    EXPECT_EQ(plug->midi[i].mOffset, expected[i].offset) << i;
  }
}

// The host's MIDI mapping at the first and last channel and controller number, pressure and bend
// at both ends of their values; numbers just past either end have no parameter.
TEST_F(Fixture, MappedControllersAtTheEndsOfEveryRange)
{
  setup();
  const struct { int16_t channel; int16_t cc; double value; uint8_t status, d1, d2; } rows[] = {
    {0, 0, 1.0, 0xB0, 0, 127},     {15, 127, 0.0, 0xBF, 127, 0}, {0, 128, 0.0, 0xD0, 0, 0},
    {15, 128, 1.0, 0xDF, 127, 0},  {0, 129, 0.0, 0xE0, 0, 0},    {15, 129, 1.0, 0xEF, 0x7F, 0x7F},
  };
  std::vector<v3_param_id> ids;
  for (const auto& r : rows)
  {
    v3_param_id id = 0;
    ASSERT_EQ(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, 0, r.channel, r.cc, &id), V3_OK);
    ids.push_back(id);
    plug->midi.clear();
    ParamChanges params;
    params.add(id, 3, r.value);
    Outputs out(3, 16);
    ASSERT_EQ(processBlock(inst, 16, &out, nullptr, &params), V3_OK);
    ASSERT_EQ(plug->midi.size(), 1u) << r.channel << " " << r.cc;
    EXPECT_EQ(plug->midi[0].mStatus, r.status) << r.channel << " " << r.cc;
    EXPECT_EQ(plug->midi[0].mData1, r.d1) << r.channel << " " << r.cc;
    if (r.cc != 128)
      EXPECT_EQ(plug->midi[0].mData2, r.d2) << r.channel << " " << r.cc;
    EXPECT_EQ(plug->midi[0].mOffset, 3);
    EXPECT_EQ(vt(inst.controller)->get_parameter_normalised(inst.controller, id), r.value);
  }
  // Every mapped control has its own parameter; the first and the last are listed last of all.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  const int32_t count = vt(inst.controller)->get_parameter_count(inst.controller);
  v3_param_info first, last;
  ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, 3, &first), V3_OK);
  ASSERT_EQ(vt(inst.controller)->get_parameter_info(inst.controller, count - 1, &last), V3_OK);
  EXPECT_EQ(first.param_id, ids.front());
  EXPECT_EQ(last.param_id, ids.back());
  EXPECT_EQ(utf16(first.title), "MIDI Ch 1 CC 0");
  EXPECT_EQ(utf16(last.title), "MIDI Ch 16 Pitch Bend");
  const struct { int32_t bus; int16_t channel; int16_t cc; } refused[] = {
    {0, -1, 0}, {0, 16, 0}, {0, 0, -1}, {0, 15, 130}, {1, 0, 0}, {-1, 0, 0},
  };
  for (const auto& r : refused)
  {
    v3_param_id id = 77;
    EXPECT_NE(vt(inst.mapping)->get_midi_controller_assignment(inst.mapping, r.bus, r.channel, r.cc, &id), V3_OK)
      << r.bus << " " << r.channel << " " << r.cc;
  }
  // The id after the last mapped one is no parameter: a point for it changes nothing.
  plug->midi.clear();
  plug->changes.clear();
  ParamChanges past;
  past.add(ids.back() + 1, 0, 1.0);
  Outputs out(3, 16);
  ASSERT_EQ(processBlock(inst, 16, &out, nullptr, &past), V3_OK);
  EXPECT_TRUE(plug->midi.empty());
  EXPECT_TRUE(plug->changes.empty());
}

TEST_F(Fixture, OutputBuffersAlwaysValid)
{
  setup(1024);
  const struct { int buses; int frames; } rows[] = {{3, 0}, {3, 1}, {3, 37}, {1, 64}, {0, 64}, {3, 4096}};
  for (const auto& r : rows)
  {
    plug->blocks.clear();
    Outputs out(r.buses, r.frames, 9.0f);
    ASSERT_EQ(processBlock(inst, r.frames, r.buses ? &out : nullptr), V3_OK);
    int total = 0;
    for (int n : plug->blocks) total += n;
    EXPECT_EQ(total, r.frames);
    for (int n : plug->blocks) EXPECT_LE(n, 1024);
    // Main is written; the inactive auxiliary buses are silenced.
    if (r.buses > 0 && r.frames > 0)
    {
      EXPECT_EQ(out.channels[0][static_cast<size_t>(r.frames) - 1], 0.25f);
    }
    if (r.buses > 1 && r.frames > 0)
    {
      EXPECT_EQ(out.channels[2][0], 0.0f);
    }
  }
  ASSERT_EQ(vt(inst.component)->activate_bus(inst.component, V3_AUDIO, V3_OUTPUT, 2, 1), V3_OK);
  Outputs out(3, 16, 9.0f);
  ASSERT_EQ(processBlock(inst, 16, &out), V3_OK);
  EXPECT_EQ(out.channels[4][15], 0.25f);
  EXPECT_EQ(out.channels[2][15], 0.0f);
  EXPECT_FALSE(plug->dirtyInput);
}

// The first and the last output bus turn on and off; a bus number past either end is refused.
TEST_F(Fixture, BusActivationAtEitherEnd)
{
  setup();
  const struct { int32_t type, dir, idx; bool ok; } rows[] = {
    {V3_AUDIO, V3_OUTPUT, 0, true},  {V3_AUDIO, V3_OUTPUT, 2, true}, {V3_AUDIO, V3_OUTPUT, -1, false},
    {V3_AUDIO, V3_OUTPUT, 3, false}, {V3_AUDIO, V3_INPUT, 0, false}, {V3_EVENT, V3_INPUT, 0, true},
    {V3_EVENT, V3_INPUT, 1, false},  {V3_EVENT, V3_INPUT, -1, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(vt(inst.component)->activate_bus(inst.component, r.type, r.dir, r.idx, 1) == V3_OK, r.ok)
      << r.type << " " << r.dir << " " << r.idx;
  // Main off, the last bus on: only the last bus is written, the others are silenced.
  ASSERT_EQ(vt(inst.component)->activate_bus(inst.component, V3_AUDIO, V3_OUTPUT, 0, 0), V3_OK);
  Outputs out(3, 16, 9.0f);
  ASSERT_EQ(processBlock(inst, 16, &out), V3_OK);
  for (int c = 0; c < 6; ++c)
    for (int i : {0, 15})
      EXPECT_EQ(out.channels[static_cast<size_t>(c)][static_cast<size_t>(i)], c >= 4 ? 0.25f : 0.0f) << c << " " << i;
  EXPECT_FALSE(plug->dirtyInput);
}

TEST_F(Fixture, TransportKeepsLastValidTempo)
{
  setup();
  Outputs out(1, 16);
  const struct { double bpm; double ppq; bool playing; bool withCtx; double tempo; double pos; } rows[] = {
    {140.0, 4.0, true, true, 140.0, 4.0},   {0.0, 5.0, true, true, 140.0, 5.0},
    {-20.0, -1.5, true, true, 140.0, -1.5}, {NAN, INFINITY, false, true, 140.0, -1.5},
    {90.0, 1.0, false, true, 90.0, 1.0},    {0.0, 0.0, false, false, 90.0, 1.0},
  };
  for (const auto& r : rows)
  {
    v3_process_context ctx = makeContext(r.bpm, r.ppq, r.playing);
    ASSERT_EQ(processBlock(inst, 16, &out, nullptr, nullptr, r.withCtx ? &ctx : nullptr), V3_OK);
    EXPECT_EQ(plug->GetTempo(), r.tempo);
    EXPECT_EQ(plug->GetPPQPos(), r.pos);
    EXPECT_EQ(plug->GetTransportIsRunning(), r.playing && r.withCtx);
  }
}

TEST_F(Fixture, StateCarriesBypassWord)
{
  host.loop = &loop;
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  ComponentHandler handler;
  vt(inst.controller)->set_component_handler(inst.controller, handler.ptr());
  plug->GetParam(1)->Set(0.5);
  MemoryStream saved;
  ASSERT_EQ(vt(inst.component)->get_state(inst.component, saved.ptr()), V3_OK);
  ASSERT_EQ(saved.bytes.size(), 4u + 8u + 4u);
  EXPECT_EQ(memcmp(saved.bytes.data(), "ABCD", 4), 0);
  for (size_t i = 12; i < 16; ++i) EXPECT_EQ(saved.bytes[i], 0);

  plug->GetParam(1)->Set(-1.0);
  saved.pos = 0;
  // A change of the plug-in's own waits for the run loop when the host's load arrives.
  plug->InformHostOfParamValuesChange();
  ASSERT_EQ(vt(inst.component)->set_state(inst.component, saved.ptr()), V3_OK);
  EXPECT_EQ(plug->GetParam(1)->Value(), 0.5);
  // The host reads every value after its own setState: nothing is announced back, neither inside
  // its call nor later (hosts would mark the preset and the project modified).
  EXPECT_TRUE(handler.restarts.empty());
  loop.fire();
  EXPECT_TRUE(handler.restarts.empty());
  // The plug-in's own changes are still announced.
  plug->InformHostOfParamValuesChange();
  loop.fire();
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_TRUE(handler.restarts[0] & V3_RESTART_PARAM_VALUES_CHANGED);

  MemoryStream again;
  ASSERT_EQ(vt(inst.component)->get_state(inst.component, again.ptr()), V3_OK);
  EXPECT_EQ(again.bytes, saved.bytes);
  EXPECT_TRUE(handler.refused.empty()) << handler.refused.text();

  // Refused data changes nothing and asks the host for nothing.
  MemoryStream junk;
  junk.bytes = {'X', 'Y', 'Z', 'W', 1, 2, 3};
  EXPECT_NE(vt(inst.component)->set_state(inst.component, junk.ptr()), V3_OK);
  EXPECT_EQ(plug->GetParam(1)->Value(), 0.5);
  loop.fire();
  EXPECT_EQ(handler.restarts.size(), 1u);
  // The controller has no state of its own.
  MemoryStream ctrl;
  EXPECT_EQ(vt(inst.controller)->get_state(inst.controller, ctrl.ptr()), V3_OK);
  EXPECT_TRUE(ctrl.bytes.empty());
  vt(inst.controller)->set_component_handler(inst.controller, nullptr);
}

TEST_F(Fixture, IdleFromHostRunLoop)
{
  host.loop = &loop;
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  // The same object as controller: a second initialise changes nothing.
  ASSERT_EQ(v3_cpp_obj_initialize(inst.controller, host.ptr()), V3_OK);
  EXPECT_EQ(loop.registered, 1);
  WDL_String name;
  plug->GetHostName(name);
  EXPECT_STREQ(name.Get(), "Kelpa Test Host");
  setup();
  Outputs out(1, 8);
  EventList ev;
  ev.noteOn(0, 40, 1.0f);
  processBlock(inst, 8, &out, &ev);
  loop.fire();
  EXPECT_EQ(plug->idles.load(), 1);
  ASSERT_EQ(plug->uiMidi.size(), 1u);
  EXPECT_EQ(plug->uiMidi[0].mData1, 40);
  v3_cpp_obj_terminate(inst.controller);
  EXPECT_EQ(loop.unregistered, 0);
  v3_cpp_obj_terminate(inst.component);
  EXPECT_EQ(loop.unregistered, 1);
  EXPECT_EQ(loop.refs.load(), 0);
  EXPECT_EQ(host.refs.load(), 0);
}

TEST_F(Fixture, IdleFromPrivateTimer)
{
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  for (int i = 0; i < 200 && plug->idles.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(plug->idles.load(), 2);
  v3_cpp_obj_terminate(inst.component);
  const int after = plug->idles.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(plug->idles.load(), after);
}

TEST_F(Fixture, ReleaseWithoutTerminateStopsTimer)
{
  ASSERT_EQ(v3_cpp_obj_initialize(inst.component, host.ptr()), V3_OK);
  EXPECT_EQ(inst.release(), 0u);
  EXPECT_EQ(TestPlug::sAlive, 0);
  EXPECT_EQ(host.refs.load(), 0);
}

TEST_F(Fixture, ActivationResets)
{
  setup(256, 44100.0);
  EXPECT_EQ(plug->resets, 1);
  EXPECT_EQ(plug->GetSampleRate(), 44100.0);
  EXPECT_EQ(plug->GetBlockSize(), 256);
  vt(inst.component)->set_active(inst.component, 0);
  vt(inst.component)->set_active(inst.component, 1);
  EXPECT_EQ(plug->resets, 2);
  v3_process_setup bad{V3_REALTIME, V3_SAMPLE_64, 256, 44100.0};
  EXPECT_NE(vt(inst.processor)->setup_processing(inst.processor, &bad), V3_OK);
}
