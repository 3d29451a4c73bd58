// What a state load leaves behind: edits after it count, and effect values it brings wait for
// their effect.
#include "PulseGardenTestEnv.h"

#include <cstring>
#include <vector>

using namespace plugintest;
using namespace vst3test;

namespace
{
std::vector<uint8_t> stateOf(PulseGarden& plug)
{
    std::vector<uint8_t> s(static_cast<size_t>(plug.serializeState(nullptr, 0)));
    plug.serializeState(s.data(), static_cast<int>(s.size()));
    return s;
}

// Engine Param id of the state chunk: the chunk's 16-byte header, the engine's 16-bit version,
// then every Param as 4 bytes.
size_t paramOffset(int id) { return 16 + 2 + 4 * static_cast<size_t>(id); }

float paramIn(const std::vector<uint8_t>& s, int id)
{
    float v = 0.f;
    memcpy(&v, s.data() + paramOffset(id), 4);
    return v;
}

void setParamIn(std::vector<uint8_t>& s, int id, float v) { memcpy(s.data() + paramOffset(id), &v, 4); }

constexpr int kSlot0Type = 255;
constexpr int kSlot0Second = 257; // Diffuser: Pre-delay, 0..300 ms; Chorus: a smaller range
} // namespace

TEST_F(FolderTest, EditsAfterAStateRestoredBeforeActivationCount)
{
    PlugHolder plug;
    ASSERT_EQ(plug->engine.sampleRate, 0.f);
    plug->savedChangeCount = plug->sequencer.changeCount; // saved unmodified
    const std::vector<uint8_t> s = stateOf(*plug.plug);
    ASSERT_EQ(plug->unserializeState(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
    EXPECT_FALSE(plug->isModified());
    plug->OnIdle(); // the load is over at the next idle tick, activated or not
    plug->engine.params[20].setVal(2.f);
    EXPECT_TRUE(plug->isModified());
}

TEST_F(FolderTest, LoadedEffectValuesWaitForTheirEffect)
{
    PlugHolder plug;
    Instance inst;
    ASSERT_TRUE(inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid))));
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, 48000.0};
    ASSERT_EQ(vt(inst.processor)->setup_processing(inst.processor, &setup), V3_OK);
    ASSERT_EQ(vt(inst.component)->set_active(inst.component, 1), V3_OK);
    plug->OnIdle();
    ASSERT_EQ(plug->engine.fxSlots[0].type.load(), 0); // a Chorus plays in send slot 1

    // A state with a Diffuser there, pre-delay 147 ms: beyond what the Chorus Param allows.
    std::vector<uint8_t> s = stateOf(*plug.plug);
    setParamIn(s, kSlot0Type, 1.f);
    setParamIn(s, kSlot0Second, 147.f);
    ASSERT_GT(plug->unserializeState(s.data(), static_cast<int>(s.size())), 0);
    // The host saves before audio or an idle tick has run: the loaded value is what it gets.
    EXPECT_EQ(paramIn(stateOf(*plug.plug), kSlot0Second), 147.f);

    for (int i = 0; i < 20 && plug->engine.fxSlots[0].type.load() != 1; ++i)
    {
        Outputs out(9, 512);
        ASSERT_EQ(processBlock(inst, 512, &out), V3_OK);
        plug->OnIdle();
    }
    ASSERT_EQ(plug->engine.fxSlots[0].type.load(), 1);
    EXPECT_EQ(plug->engine.params[kSlot0Second].value, 147.f);
    EXPECT_EQ(paramIn(stateOf(*plug.plug), kSlot0Second), 147.f);
    inst.release();
}

TEST_F(FolderTest, OneBadByteInASoundLosesNothingElse)
{
    // A flipped bit inside pad 0's first sound record: that layer stays as it was, and the rest
    // of the chunk (Params, pattern, name) loads. Only a wrong tag or version refuses a chunk.
    PlugHolder source;
    source->engine.params[21].setVal(-40.f); // Track 2 Pan
    source->sequencer.addNote(3, 2048, 300, 77);
    source->presetName = "Groove";
    std::vector<uint8_t> s = stateOf(*source.plug);
    const size_t firstRecord = paramOffset(281) + 2; // present byte, empty name
    s[firstRecord + 2] ^= 0x80;

    PlugHolder target;
    EXPECT_EQ(target->unserializeState(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
    EXPECT_EQ(target->engine.params[21].value, -40.f);
    ASSERT_EQ(target->sequencer.tracks[3].notes.size(), 1u);
    EXPECT_EQ(target->sequencer.tracks[3].notes[0].velocity, 77);
    EXPECT_EQ(target->presetName, "Groove");
}
