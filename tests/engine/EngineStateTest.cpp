// The engine's part of the saved state, and sound files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/EngineHarness.h"
#include "tests/foundation/BytesRead.h"

using harness::Harness;

namespace
{

std::vector<uint8_t> stateOf(BandSynth& s)
{
    std::vector<uint8_t> buf((size_t)s.writeState(nullptr, 0));
    const int n = s.writeState(buf.data(), (int)buf.size());
    EXPECT_EQ(n, (int)buf.size());
    return buf;
}

// An engine with edited content, so that a round trip has something to lose.
std::unique_ptr<BandSynth> makeEdited()
{
    auto s = std::make_unique<BandSynth>();
    harness::giveSounds(*s);
    s->pads[1].sound.a.name = "kicks/deep";
    s->pads[1].sound.a.editCount = 2;
    s->pads[2].sound.b.enabled = 0;
    s->pads[3].velocityCurve.points[1].y = 0.5f;
    s->pads[3].velocityCurve.prepare();
    s->params[20 * 4 + 9].setVal(120);
    s->params[257].setVal(0.3f);
    s->muteMask = 0x22;
    s->soloPad = 5;
    return s;
}

} // namespace

TEST(EngineState, FreshEngineWritesItsKnownSize)
{
    BandSynth s;
    EXPECT_EQ(s.writeState(nullptr, 0), 19702);
    EXPECT_EQ(s.writeState(nullptr, 0), 2 + 281 * 4 + 8 * (2 * (1 + 1 + 1137) + 25) + 4 * 37 + 4);
    const auto bytes = stateOf(s);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 0);
    // Too small a buffer writes what fits and still reports the full size.
    std::vector<uint8_t> small(100, 0xAB);
    EXPECT_EQ(s.writeState(small.data(), 100), 19702);
}

TEST(EngineState, RoundTripIsByteIdenticalAndRendersTheSame)
{
    auto a = makeEdited();
    const auto bytes = stateOf(*a);

    harness::reseedGenerators();
    auto b = std::make_unique<BandSynth>();
    EXPECT_EQ(b->loadState(bytes.data(), (int)bytes.size()), (int)bytes.size());
    EXPECT_EQ(stateOf(*b), bytes);

    EXPECT_EQ(b->pads[1].sound.a.name, "kicks/deep");
    EXPECT_EQ(b->pads[1].sound.a.editCount, 1);
    EXPECT_EQ(b->pads[2].sound.b.name, "<off>");
    EXPECT_EQ(b->pads[2].sound.b.enabled, 0);
    EXPECT_EQ(b->muteMask, 0x22);
    EXPECT_EQ(b->soloPad, 5);
    EXPECT_TRUE(b->restoreFxParams.load());

    // The loaded engine plays as the original does. Sound records store their lines quantised,
    // so the original's sounds are given in stored form first (as sounds read from files are).
    auto original = makeEdited();
    for (auto& pad : original->pads)
        for (GridGram* layer : {&pad.sound.a, &pad.sound.b})
        {
            std::vector<uint8_t> rec((size_t)layer->serialize(nullptr, 0, nullptr));
            layer->serialize(rec.data(), (int)rec.size(), nullptr);
            ASSERT_EQ(layer->unserialize(rec.data(), (int)rec.size(), nullptr), (int)rec.size());
        }
    const auto saved = stateOf(*original);
    auto render = [](BandSynth& s) {
        s.init(44100.f, 2);
        Harness h(s);
        h.render(16384, 128, {{0, 1, 0.8f}, {2048, 5, 0.6f}, {4096, 4, 1.f}, {6000, 3, 0.9f}});
        return std::move(h.out[0]);
    };
    harness::reseedGenerators();
    auto loaded = std::make_unique<BandSynth>();
    ASSERT_EQ(loaded->loadState(saved.data(), (int)saved.size()), (int)saved.size());
    const auto fromLoaded = render(*loaded);
    harness::reseedGenerators();
    const auto fromOriginal = render(*original);
    EXPECT_GT(harness::energy(fromOriginal), 1e-6);
    EXPECT_EQ(fromLoaded, fromOriginal);
}

TEST(EngineState, OlderVersionLeavesNewerParamsAtDefault)
{
    auto a = makeEdited();
    a->params[279].setVal(-12); // Pitchbend Down exists from version 4
    auto bytes = stateOf(*a);
    // Rewrite as version 3: the two version-4 Params are dropped from the data.
    bytes[0] = 3;
    bytes.erase(bytes.begin() + 2 + 279 * 4, bytes.begin() + 2 + 281 * 4);
    BandSynth b;
    b.params[279].setVal(-5);
    EXPECT_EQ(b.loadState(bytes.data(), (int)bytes.size()), (int)bytes.size());
    EXPECT_EQ(b.params[279].value, -2.f);
    EXPECT_EQ(b.params[280].value, 2.f);
    EXPECT_EQ(b.params[20 * 4 + 9].value, 120.f);
}

TEST(EngineState, DamagedDataLoadsWhatCanBeRead)
{
    // Nothing but the readers' own bounds is checked: one bad byte never loses the whole state.
    auto a = makeEdited();
    const auto good = stateOf(*a);
    const int firstBlob = 2 + 281 * 4 + 1 + 1; // pad 0 layer A: present byte, empty name
    const int recordSize = 1137;
    const int padCurve = 2 + 281 * 4 + 2 * (1 + 1 + recordSize); // pad 0's velocity curve count

    {
        // A flipped bit inside a sound record: that layer stays as the record reader leaves it
        // (untouched), and everything around it loads.
        auto bytes = good;
        bytes[(size_t)firstBlob + 2] ^= 0x80;
        BandSynth target;
        harness::giveSounds(target);
        target.pads[0].sound.a.timeLines[0][5] += 0.01f;
        const auto before = stateOf(target);
        EXPECT_EQ(target.loadState(bytes.data(), (int)bytes.size()), (int)bytes.size());
        const auto after = stateOf(target);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + firstBlob, good.begin()));
        EXPECT_TRUE(std::equal(after.begin() + firstBlob, after.begin() + firstBlob + recordSize,
                               before.begin() + firstBlob));
        EXPECT_TRUE(std::equal(after.begin() + firstBlob + recordSize, after.end(), good.begin() + firstBlob + recordSize));
        EXPECT_TRUE(target.restoreFxParams.load());
    }
    {
        // A curve count beyond the curve's room: the points that fit are read, the rest skipped,
        // and what follows stays aligned.
        auto bytes = good;
        bytes[(size_t)padCurve] = 9;
        bytes.insert(bytes.begin() + padCurve + 1 + 24, 12 * 7, 0);
        BandSynth target;
        EXPECT_EQ(target.loadState(bytes.data(), (int)bytes.size()), (int)bytes.size());
        EXPECT_EQ(target.pads[1].sound.a.name, "kicks/deep");
        EXPECT_EQ(target.muteMask, 0x22);
        EXPECT_EQ(target.soloPad, 5);
    }
    {
        // Cut inside a sound: everything before the cut loads; past it integers read as 0
        // (absent layers, empty curves, no mute, solo 0) and Params keep their values.
        const std::vector<uint8_t> cut(good.begin(), good.begin() + 3000);
        BandSynth target;
        // The position advances over what is missing, as every reader's does.
        EXPECT_GT(target.loadState(cut.data(), (int)cut.size()), 3000);
        EXPECT_EQ(target.params[20 * 4 + 9].value, 120.f);
        EXPECT_EQ(target.pads[7].sound.b.name, "<off>");
        EXPECT_EQ(target.muteMask, 0);
        EXPECT_EQ(target.soloPad, 0);
    }
    {
        // Nothing at all: Params keep their values.
        BandSynth target;
        target.params[5].setVal(2);
        target.loadState(nullptr, 0);
        EXPECT_EQ(target.params[5].value, 2.f);
    }
}

TEST(EngineState, LoadingFromAStateWithTrailingDataReportsItsOwnLength)
{
    auto a = makeEdited();
    auto bytes = stateOf(*a);
    const int n = (int)bytes.size();
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    BandSynth b;
    EXPECT_EQ(b.loadState(bytes.data(), (int)bytes.size()), n);
}

TEST(EngineSounds, LoadSoundFromPath)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kelpa_engine_sounds_" + std::to_string(::getpid()));
    fs::create_directories(dir / "kicks");
    GridGram g;
    g.timeLines[0][10] += 1.f;
    g.regularize();
    std::vector<uint8_t> rec((size_t)g.serialize(nullptr, 0, nullptr));
    g.serialize(rec.data(), (int)rec.size(), nullptr);
    auto write = [&](const fs::path& p, const std::vector<uint8_t>& b) {
        std::ofstream f(p, std::ios::binary);
        f.write((const char*)b.data(), (std::streamsize)b.size());
    };
    write(dir / "kicks/deep.blob", rec);
    auto longer = rec;
    longer.push_back(0);
    write(dir / "kicks/long.blob", longer);
    write(dir / "kicks/tiny.blob", {1});
    // A whole record at its start, then a gigabyte (sparse): nothing that large can be a sound,
    // and it is refused without being read.
    write(dir / "kicks/huge.blob", rec);
    fs::resize_file(dir / "kicks/huge.blob", 1ull << 30);

    BandSynth s;
    s.soundFolder = dir.string() + "/";
    GridGram& b = s.pads[0].sound.b;
    b.editCount = 3;
    b.enabled = 0;
    const int changes = b.changeCount;
    s.loadSoundFromPath(0, 1, "kicks/deep");
    EXPECT_EQ(b.name, "kicks/deep");
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.editCount, 0);
    EXPECT_NE(b.changeCount, changes);
    EXPECT_NEAR(b.timeLines[0][10], g.timeLines[0][10], 0.001f);

    s.pads[1].sound.a.name = "before";
    s.loadSoundFromPath(1, 0, "kicks/deep.blob");
    EXPECT_EQ(s.pads[1].sound.a.name, "kicks/deep");

    for (const char* bad : {"kicks/long", "kicks/tiny", "kicks/missing", "", "kicks/huge"})
    {
        s.pads[2].sound.a.name = "kept";
        const int cc = s.pads[2].sound.a.changeCount;
        const long long before = bytesReadSoFar();
        s.loadSoundFromPath(2, 0, bad);
        EXPECT_EQ(s.pads[2].sound.a.name, "kept") << bad;
        EXPECT_EQ(s.pads[2].sound.a.changeCount, cc) << bad;
        EXPECT_LE(bytesReadSoFar() - before, (long long)rec.size() + 1024) << bad;
    }
    fs::remove_all(dir);
}
