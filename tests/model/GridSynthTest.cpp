/*
 * Checks GridSynth, which reads one or two GridGram blobs frame by frame into 80 band amplitudes.
 * The tests cover construction defaults, the flat result on an even grid, the squared link between
 * getBandAmps and getBandAudWarped, band shifting, velocity tables, contrast, the decaying tail
 * after position 96, re-pointing blobs mid-play and the shared random generator the tail draws
 * from. init binds the blobs, mix, velocity and gain; every later read moves forward by the step
 * it is given, so outputs depend on the order of calls. Two fingerprint tests pin the exact output
 * bits on every vector path, and through the batched stepBandAmps and shapeBandAmps route.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "foundation/VectorPath.h"
#include "model/GridSynth.h"

namespace {

// The amounts subtracted from the band density and the time density in the expected values below.
constexpr float kBandFloor = 0.25220588f;
constexpr float kTimeFloor = 0.17585784f;

GridGram regularBlob() {
    GridGram g;
    g.regularize();
    return g;
}

// A blob with uneven lines: energy early and low.
GridGram shapedBlob(float bend) {
    GridGram g;
    for (auto& v : g.timeLines)
        for (size_t i = 0; i < v.size(); ++i) {
            const float u = float(i) / 40.f;
            // A positive bend bunches points near the start: with bend 0.6, index 20 lands at
            // 96*0.5^1.6 ≈ 31.7 instead of 48. A negative bend bunches them near the end.
            v[i] = 96.f * std::pow(u, 1.f + bend);
        }
    for (auto& v : g.bandLines)
        for (size_t j = 0; j < v.size(); ++j) {
            const float u = float(j) / 48.f;
            v[j] = 80.f * std::pow(u, 1.f + 0.5f * bend);
        }
    // Twenty passes pull the gaps toward the spacing limits and fill tailPos, decay and
    // perceptualAmp before any reader uses the blob.
    for (int pass = 0; pass < 20; ++pass)
        g.regularize();
    return g;
}

// Runs the reader to grid position ~10 in unit steps.
void advance(GridSynth& s, int steps, float* out, float* hist = nullptr) {
    for (int k = 0; k < steps; ++k)
        s.getBandAudWarped(1.f, out, hist);
}

TEST(GridSynth, ConstructedValues) {
    GridSynth s;
    EXPECT_EQ(s.mix, 0.f);
    EXPECT_EQ(s.level, 1.f);
    EXPECT_EQ(s.velocityModel, -1);
    EXPECT_EQ(s.a, nullptr);
    // After the 49 band points, bandWork carries extra entries, 160 and 240, and ends at 1e9, all
    // well past the band range of 80.
    ASSERT_EQ(s.bandWork.size(), 53u);
    EXPECT_EQ(s.bandWork[49], 160.f);
    EXPECT_EQ(s.bandWork[50], 240.f);
    EXPECT_EQ(s.bandWork[52], 1e9f);
    EXPECT_EQ(s.bandOffsets.size(), 11u);
    EXPECT_EQ(s.bandRow.size(), 9u);
    float out[80];
    std::fill(out, out + 80, 5.f);
    s.getBandAmps(1.f, out); // unbound: silence, no crash
    for (float x : out)
        EXPECT_EQ(x, 0.f);
}

TEST(GridSynth, RegularGridGivesTheFlatFormula) {
    const GridGram g = regularBlob();
    GridSynth s;
    // Called as init(first blob, second blob or null, mix, velocity, gain), the same order used in
    // the random tests below.
    s.init(&g, nullptr, 0.f, 0.5f, 1.f);
    float out[80], hist[80];
    advance(s, 10, out, hist);
    // Even time lines of gap 2.4 and band lines of gap 80/48.
    const float L = 1.f / 2.4f - kTimeFloor;
    const float h = 48.f / 80.f - kBandFloor;
    for (int b = 0; b < 80; ++b) {
        // lineRate holds one value per time line, and b % 7 cycles through all seven.
        EXPECT_NEAR(s.lineRate[size_t(b % 7)], L, 1e-4f);
        EXPECT_NEAR(hist[b], h, 1e-4f) << b;
        EXPECT_NEAR(out[b], h * L / std::sqrt(g.perceptualAmp), 1e-4f * out[b] + 1e-9f) << b;
    }
    // After ten unit steps, bandRow[3] is 10/2.4/8 ≈ 0.521.
    EXPECT_NEAR(s.bandRow[3], 10.f / 2.4f / 8.f, 1e-4f);
}

TEST(GridSynth, BandAmpsAreSquaredAmplitudes) {
    const GridGram g = shapedBlob(0.6f);
    GridSynth s1, s2;
    s1.init(&g, nullptr, 0.f, 0.5f, 1.f);
    s2.init(&g, nullptr, 0.f, 0.5f, 1.f);
    float p[80], a[80];
    for (int f = 0; f < 20; ++f) {
        s1.getBandAmps(1.f, p);
        const float pos = float(f + 1);
        // The step passed is pos - gridPos, and gridPos is then set to pos, so both readers cover
        // positions 1..20 in unit steps.
        s2.getBandAudWarped(pos - s2.gridPos, a, nullptr);
        s2.gridPos = pos;
    }
    // frames accumulates the steps, so twenty unit steps leave both frames and gridPos at 20.
    EXPECT_EQ(s1.frames, 20.f);
    EXPECT_EQ(s1.gridPos, 20.f);
    // Each getBandAmps value is the square of the warped amplitude in the same bin.
    for (int b = 0; b < 80; ++b)
        EXPECT_NEAR(p[b], a[b] * a[b], 1e-6f * p[b] + 1e-12f);
}

// One band-shift case: the range of bins that must be silent, and one bin that must sound. A
// liveBin of -1 skips the sounding check.
struct ShiftCase {
    float shift;
    int zeroLo, zeroHi; // bins [zeroLo, zeroHi) must be 0
    int liveBin;        // a bin that must sound
};

TEST(GridSynth, BandShiftEdges) {
    const GridGram g = regularBlob();
    const std::vector<ShiftCase> cases = {
        {3.7f, 0, 4, 4},    // bin 3 reads -0.7..0.3: below the floor
        {-5.2f, 75, 80, 74},
        {0.f, 0, 0, 0},
        {NAN, 0, 0, 40},    // NaN acts as no shift
        {1000.f, 0, 80, -1}, // clamped to the band range: all silent, nothing read outside
        {-1000.f, 0, 80, -1},
        {80.f, 0, 80, -1},
        {-80.f, 0, 80, -1},
        {INFINITY, 0, 80, -1},
    };
    for (const auto& c : cases) {
        // A fresh reader for each case, so no state carries over from one shift to the next.
        GridSynth s;
        s.init(&g, nullptr, 0.f, 0.5f, 1.f);
        s.bandShift = c.shift;
        float out[80];
        advance(s, 10, out);
        for (int b = c.zeroLo; b < c.zeroHi; ++b)
            EXPECT_EQ(out[b], 0.f) << c.shift << " bin " << b;
        if (c.liveBin >= 0) {
            EXPECT_GT(out[c.liveBin], 0.f) << c.shift;
        }
        for (float x : out)
            EXPECT_TRUE(std::isfinite(x));
    }
    // A shift of +3.7 reads bin 4 from band positions 0.3..1.3.
    GridSynth s;
    s.init(&g, nullptr, 0.f, 0.5f, 1.f);
    s.bandShift = 3.7f;
    float out[80], hist[80];
    advance(s, 10, out, hist);
    // Bin 4 reads the even band density, 0.6 less kBandFloor, just as the unshifted flat-grid test
    // does; bin 3 reads below band 0 and stays 0.
    EXPECT_NEAR(hist[4], 0.6f - kBandFloor, 1e-4f);
    EXPECT_EQ(hist[3], 0.f);
}

TEST(GridSynth, ZeroStepReusesTheState) {
    const GridGram g = shapedBlob(0.5f);
    GridSynth s;
    s.init(&g, nullptr, 0.f, 0.5f, 1.f);
    float a[80], b[80];
    advance(s, 12, a);
    const auto rates = s.lineRate;
    // A zero step repeats the last frame: the line rates and every amplitude are bit-identical.
    s.getBandAudWarped(0.f, b, nullptr);
    EXPECT_EQ(s.lineRate, rates);
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ(a[k], b[k]);
    float sum = 0.f;
    for (float x : b)
        sum += x;
    // A nonzero sum rules out the case where both frames are simply silent.
    EXPECT_GT(sum, 0.f);
}

TEST(GridSynth, NullBReadsAAloneWhateverTheMix) {
    const GridGram g = shapedBlob(0.7f);
    GridSynth s1, s2;
    // s1 has no second blob but a mix of 0.7, while s2 blends the blob with itself at mix 0; their
    // outputs must agree within 1e-4 relative.
    s1.init(&g, nullptr, 0.7f, 0.5f, 1.f);
    s1.mix = 0.7f;
    s2.init(&g, &g, 0.f, 0.5f, 1.f);
    float a[80], b[80];
    for (int f = 0; f < 30; ++f) {
        s1.getBandAmps(1.5f, a);
        s2.getBandAmps(1.5f, b);
        for (int k = 0; k < 80; ++k)
            ASSERT_NEAR(a[k], b[k], 1e-4f * b[k] + 1e-9f) << f << " " << k;
    }
    EXPECT_EQ(s1.b, &g);
}

TEST(GridSynth, TailDecaysWithinTheUpperRows) {
    GridGram g = shapedBlob(0.4f);
    // Reseeding first makes the random draws of the tail repeatable.
    GridSynth::reseedRandUnit();
    GridSynth s;
    s.init(&g, nullptr, 0.f, 0.5f, 1.f);
    float out[80];
    // Steps of 4 run until past 96, and one more frame is then taken before tailLevel is sampled.
    while (s.gridPos < 96.f)
        s.getBandAmps(4.f, out);
    s.getBandAmps(4.f, out);
    const float first = s.tailLevel;
    float prev = first;
    for (int f = 0; f < 400; ++f) {
        s.getBandAmps(4.f, out);
        // tailLevel may never rise from one frame to the next, and the first seven bandRow entries
        // stay between 3.999 and 4.999 throughout.
        EXPECT_LE(s.tailLevel, prev);
        prev = s.tailLevel;
        for (int k = 0; k < 7; ++k) {
            EXPECT_GE(s.bandRow[size_t(k)], 3.999f);
            EXPECT_LE(s.bandRow[size_t(k)], 4.999f);
        }
    }
    EXPECT_GT(first, 0.f);
    // After 400 frames, tailLevel has fallen below half of its first value.
    EXPECT_LT(s.tailLevel, 0.5f * first);

    // A decay of 0 acts as 0.001 s: every line rate shrinks by 0.001 / (dt + 0.001) per step.
    for (float& d : g.decay)
        d = 0.f;
    GridSynth z;
    z.init(&g, nullptr, 0.f, 0.5f, 1.f);
    while (z.gridPos < 96.f)
        z.getBandAmps(4.f, out);
    // top is the largest of the seven line rates when the reader reaches 96.
    const float top = *std::max_element(z.lineRate.begin(), z.lineRate.begin() + 7);
    const float p0 = z.gridPos;
    z.getBandAmps(4.f, out);
    // dt is this step's length in seconds: the frames between the two positions, divided by
    // 689.0625 frames per second.
    const float dt = (GridGram::gridPosToFrames(z.gridPos) - GridGram::gridPosToFrames(p0)) / 689.0625f;
    const float expect = top * 0.001f / (dt + 0.001f);
    // The level is the squared rate. For example, a step of 0.009 s would cut the rate to
    // 0.001/0.01, one tenth.
    EXPECT_NEAR(z.tailLevel, expect * expect, 1e-3f * expect * expect);
}

TEST(GridSynth, VelocityRowPositions) {
    struct Row {
        float velocity;
        float pos;
    };
    // Up to 100/127 the position grows in proportion (50/127 gives 1.5, 100/127 gives exactly 3).
    // A velocity of 1 or more reaches the cap of 3.999, and negative values and NaN give 0.
    const std::vector<Row> rows = {
        {0.f, 0.f}, {100.f / 127.f, 3.f}, {1.f, 3.999f}, {-1.f, 0.f}, {2.f, 3.999f},
        {50.f / 127.f, 1.5f}, {NAN, 0.f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(getVeloTabPos(r.velocity), r.pos, 1e-5f) << r.velocity;
    EXPECT_EQ(getVeloTabPos(100.f / 127.f), 3.f);

    GridSynth s;
    // For model 0, velocity 100/127 lands exactly on row 3, which gives unit gain on all twelve
    // bandGain entries.
    s.setVelocityModel(0);
    const GridGram g = regularBlob();
    s.init(&g, nullptr, 0.f, 100.f / 127.f, 1.f);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s.bandGain[i], 1.f);
    s.init(&g, nullptr, 0.f, 0.f, 1.f);
    EXPECT_EQ(s.bandGain[0], 1.496f); // kick row 0
    EXPECT_EQ(s.bandGain[11], 0.952f);
    s.init(&g, nullptr, 0.f, 1.f, 1.f);
    EXPECT_NEAR(s.bandGain[0], 0.903f, 1e-3f); // kick row 4
}

TEST(GridSynth, ModelsChangeTheSoundAndStayFinite) {
    const GridGram g = shapedBlob(0.5f);
    // Models run from -1, the constructor's value, up to the last model, each at four velocities.
    // The 700 unit steps carry every reader well past 96 and into the tail.
    for (int m = -1; m < GridSynth::getNumVelocityModels(); ++m)
        for (float v : {0.f, 0.3f, 100.f / 127.f, 1.f}) {
            GridSynth s;
            s.setVelocityModel(m);
            s.init(&g, nullptr, 0.f, v, 1.f);
            s.contrast = 0.4f;
            float out[80];
            float total = 0.f;
            for (int f = 0; f < 700; ++f) {
                s.getBandAmps(1.f, out);
                for (float x : out) {
                    ASSERT_TRUE(std::isfinite(x)) << m << " " << v;
                    ASSERT_GE(x, 0.f);
                    total += x;
                }
            }
            EXPECT_GT(total, 0.f);
        }
    EXPECT_STREQ(GridSynth::getVelocityModelName(0), "Kick");
    EXPECT_STREQ(GridSynth::getVelocityModelName(3), "Hihat Closed");
    EXPECT_STREQ(GridSynth::getVelocityModelName(6), "Piano");
    // Index 7 is past the last model, so its name is empty and getVeloData returns null for it, as
    // it does for -1.
    EXPECT_STREQ(GridSynth::getVelocityModelName(7), "");
    EXPECT_EQ(getVeloData(-1), nullptr);
    EXPECT_EQ(getVeloData(7), nullptr);
}

TEST(GridSynth, ContrastCurve) {
    struct Row {
        float x, c, y;
    };
    // c = -1: 0.2x^2/(x^2 + 0.0004); c = 0 leaves values alone.
    const std::vector<Row> rows = {
        {0.5f, 0.f, 0.5f},
        {1.f, -1.f, 0.2f / 1.0004f},
        {0.02f, -1.f, 0.2f * 0.0004f / 0.0008f},
        {0.f, 1.f, 0.f},
        {0.05f, 1.f, 0.f}, // below 0.1c everything goes
    };
    // With c = -1, x = 1 gives 0.2/1.0004, and x = 0.02 gives 0.2*0.0004/0.0008 = 0.1, half of the
    // 0.2 ceiling.
    for (const auto& r : rows) {
        float x = r.x;
        GridSynth::applyContrast(&x, 1, r.c);
        EXPECT_NEAR(x, r.y, 1e-5f) << r.x << " " << r.c;
    }
    // Positive contrast widens the ratio between strong and weak values.
    float v[2] = {2.f, 0.3f};
    GridSynth::applyContrast(v, 2, 0.7f);
    EXPECT_GT(v[0] / v[1], 2.f / 0.3f);
}

TEST(GridSynth, RepointKeepsPositionAndDropsTheOldCopy) {
    const GridGram src = shapedBlob(0.5f);
    // first lives on the heap so that it can be overwritten and then deleted once setBlobs moves
    // the reader off it; the outputs must not change.
    GridGram* first = new GridGram(src);
    GridGram second(src);
    GridSynth ref, s;
    ref.init(&src, nullptr, 0.f, 0.5f, 1.f);
    s.init(first, nullptr, 0.f, 0.5f, 1.f);
    float a[80], b[80];
    for (int f = 0; f < 10; ++f) {
        ref.getBandAmps(1.f, a);
        s.getBandAmps(1.f, b);
    }
    // The engine publishes a newer copy; the old one is overwritten and freed.
    s.setBlobs(&second, nullptr);
    *first = shapedBlob(2.f);
    delete first;
    for (int f = 0; f < 50; ++f) {
        ref.getBandAmps(1.f, a);
        s.getBandAmps(1.f, b);
        // Bit-for-bit equality with the untouched reference shows that setBlobs kept the read
        // position and the line state.
        for (int k = 0; k < 80; ++k)
            ASSERT_EQ(a[k], b[k]) << f << " " << k;
    }
    for (int k = 0; k < 7; ++k) {
        // Both line pointers of each of the seven line states now address the time-line data of
        // the new blob.
        EXPECT_EQ(s.lines[k].lineA, second.timeLines[size_t(k)].data());
        EXPECT_EQ(s.lines[k].lineB, second.timeLines[size_t(k)].data());
    }
    // Re-pointing a and b directly is safe as well: the line states follow on the next call.
    GridGram third(src);
    s.a = &third;
    s.b = &third;
    s.getBandAmps(1.f, b);
    EXPECT_EQ(s.lines[0].lineA, third.timeLines[0].data());
}

TEST(GridSynth, TailGeneratorReseedsAndNeverRaces) {
    GridSynth::reseedRandUnit();
    // These three values pin the sequence that follows the default reseed.
    EXPECT_FLOAT_EQ(GridSynth::randUnit(), 3845.f * 2.3283e-10f);
    EXPECT_FLOAT_EQ(GridSynth::randUnit(), 126074.f * 2.3283e-10f);
    EXPECT_FLOAT_EQ(GridSynth::randUnit(), 3939324.f * 2.3283e-10f);

    // Draws taken together are the draws taken one by one.
    GridSynth::reseedRandUnit(5);
    float single[7], together[7];
    for (float& r : single)
        r = GridSynth::randUnit();
    GridSynth::reseedRandUnit(5);
    // randUnits(out, n) must advance the generator exactly as n single draws would.
    GridSynth::randUnits(together, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(together[i], single[i]) << i;

    constexpr int kDraws = 20000;
    GridSynth::reseedRandUnit(77);
    std::vector<float> sequential;
    for (int i = 0; i < 2 * kDraws; ++i)
        sequential.push_back(GridSynth::randUnit());
    GridSynth::reseedRandUnit(77);
    std::vector<float> t1, t2;
    // Each thread fills its own vector, so the generator is the only state the two threads share.
    std::thread a([&] { for (int i = 0; i < kDraws; ++i) t1.push_back(GridSynth::randUnit()); });
    std::thread b([&] { for (int i = 0; i < kDraws; ++i) t2.push_back(GridSynth::randUnit()); });
    a.join();
    b.join();
    // Every state step happened exactly once: together the threads drew the same values.
    t1.insert(t1.end(), t2.begin(), t2.end());
    // Once both lists are sorted, the threads' 40000 draws must equal the sequential 40000 draws
    // exactly.
    std::sort(t1.begin(), t1.end());
    std::sort(sequential.begin(), sequential.end());
    EXPECT_EQ(t1, sequential);
    for (float r : sequential) {
        EXPECT_GE(r, 0.f);
        EXPECT_LE(r, 1.f);
    }
    // Restores the default seed so that later tests see the usual sequence.
    GridSynth::reseedRandUnit();
}

TEST(GridSynth, RandomControlsStayFinite) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const GridGram a = shapedBlob(0.3f), b = shapedBlob(-0.3f);
    for (int round = 0; round < 30; ++round) {
        GridSynth s;
        // rng() % 9 - 2 gives models -2..6, so an out-of-range model below -1 is tried as well.
        s.setVelocityModel(int(rng() % 9) - 2);
        s.init(&a, round % 2 ? &b : nullptr, u(rng), u(rng), 2.f * u(rng));
        float out[80];
        for (int f = 0; f < 300; ++f) {
            s.mix = u(rng);
            // Shifts span -100..100, beyond the 80-band range on both sides.
            s.bandShift = 200.f * u(rng) - 100.f;
            s.contrast = 2.f * u(rng) - 1.f;
            s.getBandAmps(3.f * u(rng), out);
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x) && x >= 0.f);
        }
    }
}

// A blob whose band lines are ragged: positions that fall back, repeat and jump, as a corrupt or
// hand-edited blob could give; the reader's scans must take them as the plain loops did.
GridGram raggedBlob(uint32_t seed) {
    GridGram g = shapedBlob(0.2f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (auto& v : g.bandLines)
        for (size_t j = 1; j < v.size(); ++j) {
            const float r = u(rng);
            // About 10% of points repeat the previous one, 10% step back by up to 3, and the rest
            // step forward by up to 4.
            v[j] = r < 0.1f ? v[j - 1] : r < 0.2f ? v[j - 1] - 3.f * u(rng) : v[j - 1] + 4.f * u(rng);
        }
    return g;
}

// FNV-1a over the bits of the reader's outputs.
uint64_t hashFloats(const float* x, int n, uint64_t h) {
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        // memcpy copies the float's bit pattern into an integer; the bytes are then folded in low
        // byte first.
        std::memcpy(&bits, &x[i], sizeof bits);
        for (int k = 0; k < 4; ++k) {
            h ^= (bits >> (8 * k)) & 0xffu;
            // The 64-bit FNV prime.
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Random controls over smooth and ragged blobs, every model and wide shifts (NaN among them):
// the bits of every frame's amplitudes and histogram.
uint64_t readerFingerprint() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    const GridGram blobs[] = {shapedBlob(0.3f), shapedBlob(-0.3f), raggedBlob(1), raggedBlob(2)};
    GridSynth::reseedRandUnit();
    // The 64-bit FNV offset basis.
    uint64_t h = 1469598103934665603ull;
    for (int round = 0; round < 24; ++round) {
        GridSynth s;
        s.setVelocityModel(int(rng() % 9) - 2);
        const GridGram& a = blobs[rng() % 4];
        const GridGram& b = blobs[rng() % 4];
        // Every third round, starting with round 0, runs with no second blob.
        s.init(&a, round % 3 ? &b : nullptr, u(rng), u(rng), 2.f * u(rng));
        float out[80], hist[80];
        for (int f = 0; f < 160; ++f) {
            s.mix = u(rng);
            const float r = u(rng);
            // About 5% of frames get a NaN shift, 25% a zero shift and the rest a shift in
            // -100..100; contrast is 0 whenever r is above 0.8.
            s.bandShift = r < 0.05f ? std::nanf("") : r < 0.3f ? 0.f : 200.f * u(rng) - 100.f;
            s.contrast = r > 0.8f ? 0.f : 2.f * u(rng) - 1.f;
            // Odd frames use getBandAmps. Even frames use getBandAudWarped with a zeroed
            // histogram, and that histogram is hashed as well.
            if (f % 2)
                s.getBandAmps(3.f * u(rng), out);
            else {
                std::fill(hist, hist + 80, 0.f);
                s.getBandAudWarped(3.f * u(rng), out, hist);
                h = hashFloats(hist, 80, h);
            }
            h = hashFloats(out, 80, h);
        }
    }
    GridSynth::reseedRandUnit();
    return h;
}

// Every vector path reads the bits the plain scalar reader read (the recorded fingerprint).
TEST(GridSynth, EveryVectorPathReadsTheRecordedBits) {
    // The body runs once per vector path, and each run must reproduce the same 64-bit fingerprint.
    forEachVectorPath([](VectorPath path) {
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", (unsigned long long)readerFingerprint());
        EXPECT_STREQ(text, "de707a5d4c79e25b") << "path " << int(path);
    });
}

// Frames shaped side by side, one per lane, give the bits each reader gives on its own: readers
// over smooth and ragged blobs with every model, wide shifts (NaN among them) and contrasts of
// both signs, in rows of every length up to eleven (one whole row of lanes and a part).
TEST(GridSynth, FramesShapedSideBySideMatchTheLoneReader) {
    forEachVectorPath([](VectorPath path) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        const GridGram blobs[] = {shapedBlob(0.3f), shapedBlob(-0.3f), raggedBlob(3), raggedBlob(4)};
        constexpr int kMax = 11;
        // The lone readers are read one at a time and the side readers through the batch; each
        // pair gets the same model and the same init.
        GridSynth lone[kMax], side[kMax];
        for (int count = 2; count <= kMax; ++count) {
            for (int v = 0; v < count; ++v) {
                const int model = int(rng() % 9) - 2;
                const GridGram& a = blobs[rng() % 4];
                const GridGram* b = v % 3 ? &blobs[rng() % 4] : nullptr;
                const float mix = u(rng), velocity = u(rng), gain = 2.f * u(rng);
                for (GridSynth* s : {&lone[v], &side[v]}) {
                    s->setVelocityModel(model);
                    s->init(&a, b, mix, velocity, gain);
                }
            }
            for (int f = 0; f < 200; ++f) {
                float dFrames[kMax];
                for (int v = 0; v < count; ++v) {
                    const float r = u(rng);
                    const float shift = r < 0.05f ? std::nanf("") : r < 0.3f ? 0.f : 200.f * u(rng) - 100.f;
                    const float contrast = r > 0.8f ? 0.f : 2.f * u(rng) - 1.f;
                    const float mix = u(rng);
                    // Frames 7, 57, 107 and 157 use a zero step, so a repeated frame also goes
                    // through the batch.
                    dFrames[v] = f % 50 == 7 ? 0.f : 6.f * u(rng);
                    for (GridSynth* s : {&lone[v], &side[v]}) {
                        s->mix = mix;
                        s->bandShift = shift;
                        s->contrast = contrast;
                    }
                }
                // The tail draws from the shared generator: both rows draw the same values.
                float expected[kMax][80], got[kMax][80];
                // Each frame uses the same seed on both routes, for example 1007 at frame 7, so
                // the two routes draw identical tail values.
                GridSynth::reseedRandUnit(uint32_t(1000 + f));
                for (int v = 0; v < count; ++v)
                    lone[v].getBandAmps(dFrames[v], expected[v]);
                GridSynth::reseedRandUnit(uint32_t(1000 + f));
                GridSynth::BandFrame frames[kMax];
                const GridSynth::BandFrame* fp[kMax];
                float* outs[kMax];
                for (int v = 0; v < count; ++v) {
                    // Every reader is stepped and its frame recorded first; only then does
                    // shapeBandAmps fill all of the outputs in one call.
                    side[v].stepBandAmps(dFrames[v], frames[v]);
                    fp[v] = &frames[v];
                    outs[v] = got[v];
                }
                GridSynth::shapeBandAmps(fp, outs, count);
                // memcmp demands identical bits, which is stricter than float equality: +0 and -0
                // would differ.
                for (int v = 0; v < count; ++v)
                    ASSERT_EQ(0, std::memcmp(expected[v], got[v], sizeof got[v]))
                        << "path " << int(path) << ", " << count << " lanes, voice " << v << ", frame " << f;
            }
        }
        // Restores the default seed once all paths have run.
        GridSynth::reseedRandUnit();
    });
}

} // namespace
