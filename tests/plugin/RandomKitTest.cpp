/*
 * Tests RandomKit's generator and the plug-in's random preset maker. The generator tests pin down
 * one step, the unit draw, and how drawOther ends for stuck seeds. The fixture writes a small
 * sound library into the test data folder. makeRandomPreset is then checked in its kGenSounds,
 * kGenPattern and kGenAll modes: pad categories, which parts each mode renews, pattern weights and
 * ranges, exact patterns for two seeds, and the kit built on first activation. FolderTest empties
 * the folders around each test, so each library is built from nothing.
 */
#include "PulseGardenTestEnv.h"

#include "engine/EngineCats.h"
#include "engine/Modulators.h"
#include "foundation/FileIO.h"
#include "plugin/RandomKit.h"

#include <cctype>
#include <cmath>

using namespace plugintest;

namespace
{
// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct RandomKitTest : FolderTest
{
    // A sound library with two sounds of every category but vocal, one named in capitals (the
    // category matches ignoring case), and a kick deep in a folder.
    void makeLibrary(PulseGarden* plug)
    {
        for (const char* word : {"kick", "rim", "snare", "clap", "percussion", "tom", "hihat", "cymbal", "fx"})
        {
            ASSERT_TRUE(plug->writeSound(GridGram(), std::string("Lib/") + word + " one", false));
            // The capitalised copy gives each category a second file, so a pad's two layers can
            // differ, and checks that category matching ignores case.
            ASSERT_TRUE(plug->writeSound(GridGram(), "Lib/" + upper(word) + " two", false));
        }
        ASSERT_TRUE(plug->writeSound(GridGram(), "Deep/Er/kick three", false));
        // A non-sound file inside the library, which the category test checks is never drawn.
        writeFile(plug->getSoundPath() + "Lib/readme.txt", "not a sound");
    }
    // Two passes: a null buffer asks only for the size, and the second call fills the buffer.
    static std::vector<uint8_t> stateOf(PulseGarden* plug)
    {
        const int n = plug->serializeState(nullptr, 0);
        std::vector<uint8_t> s(static_cast<size_t>(n));
        plug->serializeState(s.data(), n);
        return s;
    }
    static Param& modSlotParam(PulseGarden* plug, int index)
    {
        // Offsets from the first Param id of the mod-slot category, so index picks a field of the
        // first slot.
        return plug->engine.params[static_cast<size_t>(plug->engine.cats[EngineCats::kModSlots][0] + index)];
    }
};

// Seeds spread over the whole 32-bit range.
uint32_t seedOf(int i) { return static_cast<uint32_t>(i + 1) * 2654435761u; }
} // namespace

TEST(RandomKitGenerator, XorShiftSteps)
{
    RandomKit r(1);
    EXPECT_EQ(r.next(), 33u); // 1 ^ 32 = 33; 33 >> 7 = 0
    // The expected value spells out the step: x is xored with x shifted left by 5, then with that
    // result shifted right by 7.
    EXPECT_EQ(r.next(), 33u ^ (33u << 5) ^ ((33u ^ (33u << 5)) >> 7));
    RandomKit zero(0);
    EXPECT_EQ(zero.next(), 0u); // the fixed point
    // unit() works on the current state without stepping first, so the seed itself is the value
    // scaled.
    EXPECT_FLOAT_EQ(RandomKit(0x0800810Au).unit(), static_cast<float>(0x0800810Au) * 2.3283e-10f);
}

TEST(RandomKitGenerator, DrawOtherIsBounded)
{
    const std::vector<std::string> pool = {"a", "b", "c"};
    // Fixed points and short cycles of the generator still end with a different file.
    for (uint32_t seed : {0u, 0x0800810Au, 0x904993B6u, 0x984912BCu, 12345u})
        for (size_t avoid = 0; avoid < pool.size(); ++avoid)
        {
            RandomKit r(seed);
            // For every excluded index, a different one comes back, even from seeds that would
            // otherwise leave the generator stuck.
            EXPECT_NE(r.drawOther(pool, avoid), avoid) << seed;
        }
    RandomKit r(7);
    // With a one-item pool there is no other choice, so the excluded index is returned and the
    // call still ends.
    EXPECT_EQ(r.drawOther({"only"}, 0), 0u);
}

TEST_F(RandomKitTest, PadsGetSoundsOfTheirCategory)
{
    PlugHolder plug;
    makeLibrary(plug.plug);
    int effects = 0, cymbals = 0, others = 0;
    for (int i = 0; i < 40; ++i)
    {
        plug->makeRandomPreset(PulseGarden::kGenSounds, seedOf(i));
        for (int p = 0; p < 8; ++p)
        {
            const GridGram& a = plug->engine.pads[p].sound.a;
            const GridGram& b = plug->engine.pads[p].sound.b;
            // Made possible by the two files per category in makeLibrary.
            EXPECT_NE(a.name, b.name) << "pad " << p;
            for (const GridGram* layer : {&a, &b})
            {
                // Pads 0 to 6 take their category from kSoundCategories by pad index.
                if (p < 7)
                    EXPECT_TRUE(hasSubString(layer->name, RandomKit::kSoundCategories[p], kAnywhere, true))
                        << p << " " << layer->name;
                else // no vocal sounds here: pad 7 is a cymbal or effect, or anything for vocal
                    EXPECT_FALSE(hasSubString(layer->name, "readme", kAnywhere, true));
            }
            // Pad 7's layer a is tallied as an effect first, then as a cymbal, and otherwise as
            // other.
            if (p == 7)
                ++(hasSubString(a.name, "fx", kAnywhere, true) ? effects : hasSubString(a.name, "cymbal", kAnywhere, true) ? cymbals : others);
        }
    }
    // Vocal, cymbal and effect each a third of the time; vocal then draws from the whole library.
    EXPECT_GE(effects, 8);
    // About 13 of 40 are expected for each case. The bound for others is lower because a vocal
    // draw from the whole library can also land on an effect or cymbal and count there.
    EXPECT_GE(cymbals, 8);
    EXPECT_GE(others, 6);
}

TEST_F(RandomKitTest, DegenerateSeedsAndTinyLibrariesEnd)
{
    PlugHolder plug;
    ASSERT_TRUE(plug->writeSound(GridGram(), "lonely kick", false));
    // With a single file, drawOther can only return it, as at 380, so even degenerate seeds end
    // with that file on both layers of every pad.
    for (uint32_t seed : {0u, 0x0800810Au, 0x904993B6u, 0x984912BCu})
    {
        plug->makeRandomPreset(PulseGarden::kGenAll, seed);
        // One file: both layers of every pad hold it.
        for (int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(plug->engine.pads[p].sound.a.name, "lonely kick");
            EXPECT_EQ(plug->engine.pads[p].sound.b.name, "lonely kick");
        }
    }
}

TEST_F(RandomKitTest, OnlyLowerCaseBlobEndingsAreDrawn)
{
    // The sound loader takes only the lower-case ending: other spellings would be drawn and never load.
    PlugHolder plug;
    ASSERT_TRUE(plug->writeSound(GridGram(), "kick one", false));
    const std::vector<uint8_t> sound = fileToBuffer((plug->getSoundPath() + "kick one.blob").c_str());
    // Copies of a valid sound that differ only in the case of the ending.
    for (const char* name : {"kick loud.BLOB", "kick soft.Blob", "kick hard.bloB"})
        writeFile(plug->getSoundPath() + name, std::string(sound.begin(), sound.end()));
    for (int i = 0; i < 4; ++i)
    {
        plug->makeRandomPreset(PulseGarden::kGenSounds, seedOf(i));
        for (int p = 0; p < 8; ++p)
        {
            EXPECT_EQ(plug->engine.pads[p].sound.a.name, "kick one") << "pad " << p;
            EXPECT_EQ(plug->engine.pads[p].sound.b.name, "kick one") << "pad " << p;
        }
    }
}

TEST_F(RandomKitTest, EmptyLibraryChangesNothing)
{
    PlugHolder plug;
    const std::vector<uint8_t> before = stateOf(plug.plug);
    plug->makeRandomPreset(PulseGarden::kGenAll, seedOf(1));
    plug->makeRandomPreset(PulseGarden::kGenSounds, seedOf(2));
    // With no sounds, even kGenAll leaves the serialized state byte for byte unchanged, so the
    // pattern is not renewed either.
    EXPECT_EQ(stateOf(plug.plug), before);
}

TEST_F(RandomKitTest, ModesRenewOnlyTheirPart)
{
    PlugHolder plug;
    makeLibrary(plug.plug);

    // A note at step 5 (1024 ticks a step), one step long, at velocity 77.
    plug->sequencer.addNote(3, 5 * 1024, 1024, 77);
    plug->makeRandomPreset(PulseGarden::kGenSounds, seedOf(3));
    // kGenSounds leaves the pattern, the modulation slot and the tempo alone.
    EXPECT_EQ(plug->sequencer.tracks[3].notes.size(), 1u);
    EXPECT_EQ(modSlotParam(plug.plug, Modulators::kSource).value, 0.f);
    EXPECT_EQ(plug->sequencer.params[DrumSequencer::kBPM].value, 120.f);

    const std::string kick = plug->engine.pads[0].sound.a.name;
    plug->makeRandomPreset(PulseGarden::kGenPattern, seedOf(4));
    // kGenPattern keeps the sounds.
    EXPECT_EQ(plug->engine.pads[0].sound.a.name, kick);
    EXPECT_EQ(modSlotParam(plug.plug, Modulators::kSource).value, 0.f);

    plug->makeRandomPreset(PulseGarden::kGenAll, seedOf(5));
    // Only kGenAll sets the first mod slot: BPM-octave source, amount -1/6, aimed at the global
    // timescale.
    EXPECT_EQ(modSlotParam(plug.plug, Modulators::kSource).value, static_cast<float>(Modulators::kBpmOctave));
    EXPECT_FLOAT_EQ(modSlotParam(plug.plug, Modulators::kAmount).value, -1.f / 6.f);
    const int target = static_cast<int>(modSlotParam(plug.plug, Modulators::kTarget).value);
    ASSERT_GE(target, 0);
    // The target Param holds an index into mods.targets, which maps it to an engine Param id.
    EXPECT_EQ(plug->engine.mods.targets[static_cast<size_t>(target)],
              plug->engine.cats.id(EngineCats::kGlobal, 0, EngineCats::Global::kTimescale));
    // The host holds the new values of host-linked Params.
    for (int i = 0; i < plug->NParams(); ++i)
    {
        // hostParams maps host index i to its engine Param. The tolerance is 1e-3, scaled by the
        // value's size once that is above 1.
        const Param& p = plug->engine.params[static_cast<size_t>(plug->engine.hostParams[static_cast<size_t>(i)])];
        ASSERT_NEAR(plug->GetParam(i)->Value(), p.value, 1e-3 * std::max(1.f, std::fabs(p.value))) << p.name;
    }
}

TEST_F(RandomKitTest, PatternFollowsTheWeights)
{
    PlugHolder plug;
    constexpr int kRolls = 400;
    // Hit counts per track and step over all rolls.
    int hits[8][16] = {};
    for (int i = 0; i < kRolls; ++i)
    {
        plug->makeRandomPreset(PulseGarden::kGenPattern, seedOf(i));
        const float bpm = plug->sequencer.params[DrumSequencer::kBPM].value;
        EXPECT_GE(bpm, 105.f);
        EXPECT_LE(bpm, 120.f);
        EXPECT_EQ(bpm, std::round(bpm));
        for (int k : {DrumSequencer::kSwing, DrumSequencer::kLooseTime, DrumSequencer::kLooseVelo})
        {
            EXPECT_GE(plug->sequencer.params[static_cast<size_t>(k)].value, 0.f);
            EXPECT_LE(plug->sequencer.params[static_cast<size_t>(k)].value, 20.f);
        }
        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ(plug->sequencer.tracks[static_cast<size_t>(t)].lengthSteps, 16);
            for (const DrumSequencer::Note& n : plug->sequencer.tracks[static_cast<size_t>(t)].notes)
            {
                // Every note sits on a step boundary and lasts exactly one step.
                ASSERT_EQ(n.position % 1024, 0);
                ASSERT_EQ(n.length, 1024);
                if (t == 0) {
                    EXPECT_EQ(n.velocity, 100);
                }
                // The velocity floor drops by 7 per track, so track 0 is always 100 and track 7
                // can go as low as 51.
                EXPECT_GE(n.velocity, 100 - 7 * t);
                EXPECT_LE(n.velocity, 100);
                ++hits[t][n.position / 1024];
            }
        }
    }
    // Steps with zero weight are never hit in 400 rolls. Weights are out of 10, so a first step's
    // hit rate should match its weight divided by 10, within 0.07.
    for (int t = 0; t < 8; ++t)
        for (int s = 0; s < 16; ++s)
            if (RandomKit::kStepWeights[t][s] == 0) {
                EXPECT_EQ(hits[t][s], 0) << t << "," << s;
            }
    // The first step of a track is drawn with its plain weight.
    for (int t = 0; t < 8; ++t)
        EXPECT_NEAR(hits[t][0] / double(kRolls), RandomKit::kStepWeights[t][0] / 10.0, 0.07) << t;
    // Track 7's velocities spread down to 51.
    int lowest = 127;
    // Re-checks the 51 floor on track 7's notes from the last roll.
    for (const DrumSequencer::Note& n : plug->sequencer.tracks[7].notes)
        lowest = std::min(lowest, static_cast<int>(n.velocity));
    EXPECT_GE(lowest, 51);
}

// Each track reads as "step:velocity" pairs in stored order, with an empty string for a track with
// no hits.
TEST_F(RandomKitTest, PatternGoldens)
{
    // Worked out apart from the plug-in, step by step in single precision: per track the hit
    // steps with their velocities, and the tempo.
    const struct { uint32_t seed; float bpm; const char* tracks[8]; } rows[] = {
        {seedOf(0), 106.f,
         {"0:100 3:100 7:100 15:100", "6:93 15:97", "3:93 6:88 7:96", "11:80 14:93", "2:93 6:97 10:81 15:88",
          "11:82", "0:63 1:64 7:75 10:65 13:83 14:72", "6:68 11:98 14:53"}},
        {seedOf(2), 115.f,
         {"0:100 2:100 3:100 10:100 14:100", "1:96 3:99 10:96", "4:99 12:98 15:99", "4:85 10:89 13:85 15:96",
          "7:73 11:92", "", "0:61 2:65 6:80", "14:52"}},
    };
    // Both rows share one plug-in, so each seed's result must not depend on the pattern made
    // before it.
    PlugHolder plug;
    for (const auto& r : rows)
    {
        plug->makeRandomPreset(PulseGarden::kGenPattern, r.seed);
        EXPECT_EQ(plug->sequencer.params[DrumSequencer::kBPM].value, r.bpm) << r.seed;
        for (int t = 0; t < 8; ++t)
        {
            std::string got;
            for (const DrumSequencer::Note& n : plug->sequencer.tracks[static_cast<size_t>(t)].notes)
                got += (got.empty() ? "" : " ") + std::to_string(n.position / 1024) + ":" + std::to_string(n.velocity);
            EXPECT_EQ(got, r.tracks[t]) << r.seed << " track " << t;
        }
    }
}

TEST_F(RandomKitTest, FirstActivationBuildsARandomKitFromTheLibrary)
{
    {
        // This instance only writes the library to disk; the next one finds it there.
        PlugHolder plug;
        makeLibrary(plug.plug);
    }
    PlugHolder plug;
    // The first activation restores once and builds a random kit from the library.
    plug->init(48000.f);
    EXPECT_EQ(plug->restoreCount, 1);
    for (int p = 0; p < 7; ++p)
        EXPECT_TRUE(hasSubString(plug->engine.pads[p].sound.a.name, RandomKit::kSoundCategories[p], kAnywhere, true));
    EXPECT_EQ(modSlotParam(plug.plug, Modulators::kSource).value, static_cast<float>(Modulators::kBpmOctave));

    // With a preset whose path holds "start" (in any case), that preset is loaded instead of one
    // picked at random from the others.
    PlugHolder maker;
    maker->presetName = "x";
    // Nineteen other presets make a random pick of the start preset unlikely.
    for (int i = 0; i < 19; ++i)
        ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "other " + std::to_string(i) + ".kelpa"));
    // Added after the others are written, so only the start preset has a note on track 1, which
    // marks it when loaded.
    maker->sequencer.addNote(1, 0, 512, 99);
    ASSERT_TRUE(maker->writePreset(maker->getPresetPath() + "My Start/kit.kelpa"));
    PlugHolder fresh;
    // Its folder, "My Start", holds "start", so this preset is loaded on activation.
    fresh->init(44100.f);
    EXPECT_EQ(fresh->presetName, "kit");
    EXPECT_EQ(fresh->sequencer.tracks[1].notes.size(), 1u);
}
