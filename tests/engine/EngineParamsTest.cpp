// The engine's parameter table: ids, names, groups, ranges, defaults, host flags and versions,
// the host list, the modulation target lists and the display texts.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/FxLists.h"
#include "engine/EngineParams.h"
#include "engine/LFOData.h"
#include "engine/Modulators.h"
#include "foundation/Param.h"

namespace
{
struct Table
{
    std::vector<Param> params;
    EngineCats cats;
    std::vector<LFOData> shapes;
    Modulators mods;
    std::array<std::vector<int>, 8> trackTargets;
    std::vector<int> shared;
    std::vector<int> host;

    Table() : shapes(4, LFOData(64))
    {
        setupFx();
        params.resize((size_t)cats.count());
        defineEngineParams(params, cats, shapes, mods, trackTargets.data(), shared, host);
    }
};

Table& table()
{
    static Table t;
    return t;
}

struct Row
{
    const char* name;
    Param::MapType map;
    float min, max, def;
    bool host;
    int version;
};

constexpr auto L = Param::kLinear;
constexpr auto P = Param::kPower;
constexpr auto E = Param::kExponential;
constexpr auto I = Param::kInteger;

const Row kTrackRows[20] = {
    {"Amp", P, 0, 4, 1, true, 0},
    {"Pan", L, -100, 100, 0, true, 0},
    {"Filter", L, -100, 100, 0, true, 0},
    {"Clip", L, 0, 100, 0, true, 0},
    {"Send 1", P, 0, 4, 0, true, 0},
    {"Send 2", P, 0, 4, 0, true, 0},
    {"Output", I, 0, 8, 0, false, 0},
    {"Width", L, 0, 100, 25, true, 0},
    {"Timescale", E, 0.125f, 8, 1, true, 0},
    {"Frequency", L, -800, 800, 0, true, 0},
    {"Contrast", L, -100, 100, 0, true, 0},
    {"Transform", L, 0, 100, 0, true, 0},
    {"Model", I, 0, 10, 0, false, 0},
    {"Dynamics", L, 0, 100, 50, false, 0},
    {"Density", L, -100, 100, 0, true, 0},
    {"Seed Mode", I, 0, 1, 0, false, 0},
    {"Seed", I, 0, 999, 555, false, 0},
    {"Polyphony", I, 1, 8, 1, false, 0},
    {"Release", E, 0.01f, 100, 10, false, 0},
    {"Damping", L, 0, 100, 25, false, 0},
};
const Row kGlobalRows[6] = {
    {"Amp", L, -100, 100, 1, true, 0},       {"Timescale", E, 0.125f, 8, 1, true, 0},
    {"Frequency", L, -800, 800, 0, true, 0}, {"Contrast", L, -100, 100, 0, true, 0},
    {"Transform", L, -100, 100, 0, true, 0}, {"Density", L, -100, 100, 0, true, 0},
};
const Row kEnvRows[8] = {
    {"Initial", L, 0, 1, 0.2f, false, 0},      {"Attack", P, 0, 5000, 10, false, 0},
    {"Decay", P, 0.01f, 10, 0.3f, false, 0},   {"Sustain", L, 0, 1, 0.5f, false, 0},
    {"Release", P, 0.01f, 10, 0.2f, false, 0}, {"Attack Shape", L, -1, 1, -0.5f, false, 0},
    {"Decay Shape", L, -1, 1, 0.3f, false, 0}, {"Release Shape", L, -1, 1, 0.5f, false, 0},
};
const Row kLfoRows[6] = {
    {"Beatsync", I, 0, 1, 0, false, 0},   {"Rate", P, 0.01f, 20, 0.25f, false, 0},
    {"Beat Rate", I, 0, 14, 7, false, 0}, {"Loop", I, 0, 1, 1, false, 0},
    {"Retrigger", I, 0, 1, 0, false, 0},  {"Per Voice", I, 0, 1, 0, false, 0},
};
const Row kSlotRows[4] = {
    {"Source", I, 0, 14, 0, false, 0},
    {"Amount", L, -1, 1, 0, true, 0},
    {"Scaler", I, 0, 5, 0, false, 0},
    {"Target", I, 0, 108, 0, false, 0},
};
const Row kSynthRows[11] = {
    {"SynthTrack", I, -1, 7, -1, false, 3},    {"Oscillator", I, 0, 11, 0, true, 3},
    {"Stretch", L, -100, 100, 0, true, 3},     {"Unison", L, 0, 50, 10, true, 3},
    {"Key Track", L, 0, 100, 20, true, 3},     {"Sustain Pos", P, 0.01f, 5, 0.3f, true, 3},
    {"Legato", I, 0, 1, 0, false, 3},          {"Glide Time", P, 0, 500, 0, true, 3},
    {"Detune", L, -1200, 1200, 0, true, 3},    {"Pitchbend Down", I, -24, 24, -2, false, 4},
    {"Pitchbend Up", I, -24, 24, 2, false, 4},
};

struct Expected
{
    Row row;
    std::string prefix;
};

// The whole table, in id order, written out from the groups: 281 rows.
std::vector<Expected> expectedTable()
{
    std::vector<Expected> t;
    for (int k = 0; k < 8; ++k)
        for (const Row& r : kTrackRows)
            t.push_back({r, "Track " + std::to_string(k + 1)});
    for (const Row& r : kGlobalRows)
        t.push_back({r, "Global"});
    for (int i = 0; i < 4; ++i)
        for (Row r : kEnvRows)
        {
            if (std::strcmp(r.name, "Decay") == 0)
                r.def = 0.3f * (float)(i + 1);
            t.push_back({r, "Env" + std::to_string(i + 1)});
        }
    for (int i = 0; i < 4; ++i)
        for (const Row& r : kLfoRows)
            t.push_back({r, "LFO" + std::to_string(i + 1)});
    for (int k = 0; k < 8; ++k)
        for (Row r : kSlotRows)
        {
            if (std::strcmp(r.name, "Target") == 0)
                r.def = (float)k;
            t.push_back({r, "Mod" + std::to_string(k + 1)});
        }
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 4; ++i)
            t.push_back({Row{i == 0 ? "Power" : (i == 1 ? "Type" : nullptr), I, 0, 0, 0, false, 0}, ""});
    for (const Row& r : kSynthRows)
        t.push_back({r, "Synth"});
    return t;
}
} // namespace

TEST(EngineParamTable, GroupTable)
{
    const EngineCats& c = table().cats;
    EXPECT_EQ(c[EngineCats::kTracks], (std::vector<int>{0, 20, 40, 60, 80, 100, 120, 140}));
    EXPECT_EQ(c[EngineCats::kGlobal], (std::vector<int>{160}));
    EXPECT_EQ(c[EngineCats::kEnvelopes], (std::vector<int>{166, 174, 182, 190}));
    EXPECT_EQ(c[EngineCats::kLfos], (std::vector<int>{198, 204, 210, 216}));
    EXPECT_EQ(c[EngineCats::kModSlots], (std::vector<int>{222, 226, 230, 234, 238, 242, 246, 250}));
    EXPECT_EQ(c[EngineCats::kFxSlots], (std::vector<int>{254, 258, 262, 266}));
    EXPECT_EQ(c[EngineCats::kSynth], (std::vector<int>{270}));
    EXPECT_EQ(c[EngineCats::kEnd], (std::vector<int>{281}));
}

TEST(EngineParamTable, EveryParamMatchesTheTable)
{
    const auto& params = table().params;
    const auto expected = expectedTable();
    ASSERT_EQ(params.size(), 281u);
    ASSERT_EQ(expected.size(), 281u);
    for (size_t id = 0; id < expected.size(); ++id)
    {
        SCOPED_TRACE("id " + std::to_string(id));
        const Param& p = params[id];
        const Expected& e = expected[id];
        if (id >= 254 && id < 270)
            continue; // effect slots: below
        EXPECT_STREQ(p.name, e.row.name);
        EXPECT_STREQ(p.prefix ? p.prefix : "", e.prefix.c_str());
        EXPECT_EQ(p.mapType, e.row.map);
        EXPECT_FLOAT_EQ(p.min, e.row.min);
        EXPECT_FLOAT_EQ(p.max, e.row.max);
        EXPECT_FLOAT_EQ(p.defaultValue, e.row.def);
        EXPECT_FLOAT_EQ(p.value, e.row.def);
        EXPECT_EQ(p.hostMark >= 0, e.row.host);
        EXPECT_EQ(p.version, e.row.version);
    }
}

TEST(EngineParamTable, PowerShapes)
{
    const auto& p = table().params;
    EXPECT_FLOAT_EQ(p[0].shape, 2.0f);   // Amp
    EXPECT_FLOAT_EQ(p[4].shape, 2.0f);   // Send 1
    EXPECT_FLOAT_EQ(p[167].shape, 4.0f); // Env1 Attack
    EXPECT_FLOAT_EQ(p[168].shape, 3.0f); // Env1 Decay
    EXPECT_FLOAT_EQ(p[199].shape, 2.0f); // LFO1 Rate
    EXPECT_FLOAT_EQ(p[275].shape, 4.0f); // Sustain Pos
    EXPECT_FLOAT_EQ(p[277].shape, 3.0f); // Glide Time
}

TEST(EngineParamTable, EffectSlotsTakeTheirListsAndDefaults)
{
    const auto& params = table().params;
    const int powerDefaults[4] = {1, 0, 1, 0};
    const int typeDefaults[4] = {0, 1, 0, 1};
    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE("slot " + std::to_string(s));
        const Param* p = &params[(size_t)(254 + 4 * s)];
        auto& names = s < 2 ? getSendFxNames() : getPostFxNames();
        auto& makers = s < 2 ? getSendFxMakers() : getPostFxMakers();
        const int n = (int)names.size();
        ASSERT_GE(n, 1);
        EXPECT_STREQ(p[0].name, "Power");
        EXPECT_EQ(p[0].value, (float)powerDefaults[s]);
        EXPECT_STREQ(p[1].name, "Type");
        EXPECT_EQ(p[1].max, (float)(n - 1));
        EXPECT_EQ(p[1].numDescs, n);
        const int type = std::min(typeDefaults[s], n - 1);
        EXPECT_EQ(p[1].value, (float)type);
        char text[64];
        p[1].getDesc(text, sizeof text);
        EXPECT_STREQ(text, names[(size_t)type]);
        // The slot's two effect Params are those the default effect defines.
        std::unique_ptr<FxBase> fx(makers[(size_t)type]->clone());
        Param fresh[2];
        fx->setParamPtr(fresh);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_STREQ(p[2 + i].name, fresh[i].name);
            EXPECT_EQ(p[2 + i].min, fresh[i].min);
            EXPECT_EQ(p[2 + i].max, fresh[i].max);
            EXPECT_EQ(p[2 + i].defaultValue, fresh[i].defaultValue);
            EXPECT_EQ(p[2 + i].hostMark, -1);
        }
        EXPECT_EQ(p[0].prefix, nullptr);
    }
}

TEST(EngineParamTable, HostList)
{
    const Table& t = table();
    ASSERT_EQ(t.host.size(), 117u);
    EXPECT_EQ(std::vector<int>(t.host.begin(), t.host.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8}));
    EXPECT_EQ(t.host.back(), 278);
    for (size_t i = 0; i < t.host.size(); ++i)
    {
        EXPECT_EQ(t.params[(size_t)t.host[i]].hostMark, (int)i);
        if (i > 0)
        {
            EXPECT_LT(t.host[i - 1], t.host[i]);
        }
    }
    EXPECT_EQ(t.params[14].hostMark, 11);
    EXPECT_EQ(t.params[20].hostMark, 12);
    EXPECT_EQ(t.params[6].hostMark, -1);
    // Mod slot Amounts and the seven synth Params close the list.
    const std::vector<int> tail = {160, 161, 162, 163, 164, 165, 223, 227, 231, 235, 239,
                                   243, 247, 251, 271, 272, 273, 274, 275, 277, 278};
    EXPECT_EQ(std::vector<int>(t.host.end() - 21, t.host.end()), tail);
}

TEST(EngineParamTable, ModulationTargets)
{
    const Table& t = table();
    ASSERT_EQ(t.mods.targets.size(), 109u);
    const int order[12] = {8, 9, 10, 11, 14, 0, 1, 7, 2, 3, 4, 5};
    std::vector<int> expected = {160, 161, 162, 163, 164, 165};
    for (int k = 0; k < 8; ++k)
    {
        std::vector<int> track;
        for (int i : order)
            track.push_back(20 * k + i);
        EXPECT_EQ(t.trackTargets[(size_t)k], track);
        expected.insert(expected.end(), track.begin(), track.end());
    }
    const std::vector<int> synth = {271, 272, 273, 274, 275, 277, 278};
    expected.insert(expected.end(), synth.begin(), synth.end());
    EXPECT_EQ(t.mods.targets, expected);
    std::vector<int> shared = {160, 161, 162, 163, 164, 165};
    shared.insert(shared.end(), synth.begin(), synth.end());
    EXPECT_EQ(t.shared, shared);
}

TEST(EngineParamTable, DisplayTexts)
{
    Table& t = table();
    struct Case
    {
        int id;
        float v;
        const char* text;
    } cases[] = {
        {0, 0.0f, "-inf dB"},
        {0, 1.0f, "+0 dB"},
        {0, 4.0f, "+12 dB"},
        {4, 4.0f, "+12 dB"},
        {1, -30.0f, "30 L"},
        {1, 30.0f, "30 R"},
        {1, 0.0f, "0  "},
        {12, 0.0f, "None"},
        {12, 3.0f, "Contrast"},
        {12, 4.0f, "Kick"},
        {12, 10.0f, "Piano"},
        {6, 0.0f, "Main"},
        {6, 8.0f, "Bus 8"},
        {15, 1.0f, "Frozen"},
        {200, 0.0f, "4/1"},
        {200, 7.0f, "1/4"},
        {200, 14.0f, "1/32"},
        {271, 0.0f, "Saw"},
        {271, 11.0f, "MinorChord"},
        {276, 1.0f, "on"},
        {9, 120.0f, "+120 mel"},
        {18, 10.0f, "10.00 s"},
        {222, 10.0f, "BPM Octave"},
        {224, 5.0f, "Note Octave"},
        {225, 0.0f, "Global Amp"},
        {225, 6.0f, "Track 1 Timescale"},
        {225, 108.0f, "Synth Detune"},
    };
    for (const Case& c : cases)
    {
        char text[64] = {};
        t.params[(size_t)c.id].getDesc(text, sizeof text, c.v);
        EXPECT_STREQ(text, c.text) << "id " << c.id << " value " << c.v;
    }
    // Typed decibels come back as a linear gain.
    ASSERT_TRUE(t.params[0].parse);
    EXPECT_NEAR(t.params[0].parse(-6.0f), 0.501f, 0.001f);
    EXPECT_FALSE(t.params[1].parse);
}

TEST(EngineParamTable, SnapValues)
{
    const auto& p = table().params;
    struct Case
    {
        int id;
        std::vector<float> snaps;
    } cases[] = {{0, {1}},  {1, {0}},   {2, {0}},   {3, {}},         {8, {1}},   {9, {0}}, {10, {0}},
                 {14, {0}}, {160, {0}}, {161, {1}}, {164, {0, 100}}, {223, {0}}, {272, {}}};
    for (const Case& c : cases)
    {
        ASSERT_EQ(p[(size_t)c.id].numSnaps, (int)c.snaps.size()) << "id " << c.id;
        for (size_t i = 0; i < c.snaps.size(); ++i)
            EXPECT_EQ(p[(size_t)c.id].snaps[i], c.snaps[i]);
    }
    // The global Amp defaults to 1 while it snaps to 0.
    EXPECT_EQ(p[160].defaultValue, 1.0f);
}

TEST(EngineParamTable, SecondEngineSharesTextsAndListSizes)
{
    Table second;
    EXPECT_EQ(second.params[0].prefix, table().params[0].prefix);
    EXPECT_EQ(second.params[6].descList, table().params[6].descList);
    EXPECT_EQ(second.host, table().host);
    EXPECT_EQ(getSendFxMakers().size(), getSendFxNames().size());
}
