/*
 * These tests check GridGram's binary record: a version byte followed by little-endian 16-bit
 * deltas between successive points of each time line and then each band line. They check the
 * record size and the golden values of the regularized default grid, and that values read back
 * within half a quantisation step. They also cover writing at an offset or into a short buffer,
 * and what a rejected record returns and where it leaves the read position. A fuzz loop then
 * checks that random or mutated input either loads lines within the axes or leaves the blob
 * untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/GridGram.h"

namespace {

// Reads a little-endian unsigned 16-bit value. For example, bytes 0x9A 0x09 give 0x099A.
int readU16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

GridGram regularDefault() {
    GridGram g;
    g.regularize();
    return g;
}

TEST(BlobBytes, DefaultGridGoldenBytes) {
    const GridGram g = regularDefault();
    // With a null buffer, serialize only counts the bytes. The count is 1 + 2*(7*40) + 2*(6*48) =
    // 1137, because 41 points give 40 deltas and 49 points give 48.
    EXPECT_EQ(g.serialize(nullptr, 0), 1137);
    const auto bytes = g.serializeToVec();
    ASSERT_EQ(bytes.size(), 1137u);
    const std::vector<uint8_t> head = {0x01, 0x9A, 0x09, 0x99, 0x09};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), head);
    for (int k = 0; k < 280; ++k) {
        const int q = readU16(bytes, size_t(1 + 2 * k));
        // The default lines are evenly spaced, so rounding makes each delta one of two
        // neighbouring integers.
        EXPECT_TRUE(q == 2458 || q == 2457) << k;
    }
    // Offset 561 = 1 + 2*280 is where the band deltas begin.
    EXPECT_EQ(readU16(bytes, 561), 1707);
    for (int k = 0; k < 288; ++k) {
        const int q = readU16(bytes, size_t(561 + 2 * k));
        EXPECT_TRUE(q == 1707 || q == 1706) << k;
    }
    EXPECT_EQ(g.getSerialSize(), 1162);

    GridGram r;
    // This stray value proves that unserialize overwrites the existing lines instead of merging
    // with them.
    r.timeLines[0][3] = 50.f;
    EXPECT_EQ(r.unserialize(bytes.data(), int(bytes.size())), 1137);
    for (size_t k = 0; k < 7; ++k)
        for (size_t i = 0; i < 41; ++i)
            EXPECT_NEAR(r.timeLines[k][i], g.timeLines[k][i], 6e-4f);
    for (size_t k = 0; k < 6; ++k)
        for (size_t j = 0; j < 49; ++j)
            EXPECT_NEAR(r.bandLines[k][j], g.bandLines[k][j], 6e-4f);
    EXPECT_EQ(r.tailIndex, 41);
}

TEST(BlobBytes, ReadsBackWithinHalfAStep) {
    GridGram g;
    g.timeLines[2][10] = 20.f;
    g.bandLines[4][30] = 55.f;
    g.regularize();
    const auto bytes = g.serializeToVec();
    GridGram r;
    r.name = "keep";
    int pos = 0;
    // pos advances by the full record, and the name survives because it is not part of the record.
    EXPECT_EQ(r.unserialize(bytes.data(), int(bytes.size()), &pos), 1137);
    EXPECT_EQ(pos, 1137);
    EXPECT_EQ(r.name, "keep");
    for (size_t k = 0; k < 7; ++k)
        for (size_t i = 0; i < 41; ++i)
            EXPECT_NEAR(r.timeLines[k][i], g.timeLines[k][i], 6e-4f);
    for (size_t k = 0; k < 6; ++k)
        for (size_t j = 0; j < 49; ++j)
            EXPECT_NEAR(r.bandLines[k][j], g.bandLines[k][j], 6e-4f);
    EXPECT_EQ(r.tailIndex, g.tailIndex);
    EXPECT_NEAR(r.perceptualAmp, g.perceptualAmp, 1e-3f * g.perceptualAmp);
}

TEST(BlobBytes, WritesAtPositionAndSkipsWhatDoesNotFit) {
    const GridGram g = regularDefault();
    std::vector<uint8_t> buf(1200, 0xEE);
    int pos = 10;
    // Writing starts at pos 10 and fills bytes 10 through 1146, so the bytes at 9 and 1147 keep
    // their fill value.
    EXPECT_EQ(g.serialize(buf.data(), int(buf.size()), &pos), 1137);
    EXPECT_EQ(pos, 1147);
    EXPECT_EQ(buf[9], 0xEE);
    EXPECT_EQ(buf[10], 0x01);
    EXPECT_EQ(buf[1147], 0xEE);

    std::vector<uint8_t> small(100, 0xEE);
    // Even when the buffer holds only 100 bytes, serialize returns the full record size.
    EXPECT_EQ(g.serialize(small.data(), int(small.size())), 1137); // counts, writes what fits
    EXPECT_EQ(small[0], 0x01);
}

struct RejectCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
};

TEST(BlobBytes, RejectedRecordsLeaveTheBlobUnchanged) {
    const auto good = regularDefault().serializeToVec();
    auto v2 = good;
    v2[0] = 2;
    auto v255 = good;
    v255[0] = 255;
    auto truncated = good;
    truncated.resize(1136);
    auto shortTime = good; // a time line ending at 95
    shortTime[1 + 2 * 39] = 0;
    shortTime[2 + 2 * 39] = 0;
    auto longBand = good; // a band line overshooting 80 by ~64
    longBand[561 + 2 * 10] = 0xFF;
    longBand[562 + 2 * 10] = 0xFF;
    // A bad version or bad content returns 0, while input shorter than a record returns 1.
    const std::vector<RejectCase> cases = {
        {"version 2", v2, 0},
        {"version 255", v255, 0},
        {"truncated by one byte", truncated, 1},
        {"empty", {}, 1},
        {"time line not reaching 96", shortTime, 0},
        {"band line beyond 80", longBand, 0},
        {"all zero deltas", std::vector<uint8_t>(1137, 0), 0},
    };
    for (const auto& c : cases) {
        GridGram g;
        g.timeLines[1][7] = 12.5f;
        g.regularize();
        const GridGram before = g;
        EXPECT_EQ(g.unserialize(c.bytes.data(), int(c.bytes.size())), c.result) << c.what;
        EXPECT_EQ(g.timeLines, before.timeLines) << c.what;
        EXPECT_EQ(g.bandLines, before.bandLines) << c.what;
        EXPECT_EQ(g.changeCount, before.changeCount) << c.what;
        EXPECT_EQ(g.perceptualAmp, before.perceptualAmp) << c.what;
    }
}

TEST(BlobBytes, RejectionPositions) {
    const auto good = regularDefault().serializeToVec();
    auto bad = good;
    bad[0] = 7;
    GridGram g;
    int pos = 0;
    EXPECT_EQ(g.unserialize(bad.data(), int(bad.size()), &pos), 0);
    // A rejected version leaves pos just past the version byte.
    EXPECT_EQ(pos, 1); // past the version byte only
    auto wrongEnd = good;
    wrongEnd[3] = 0;
    pos = 0;
    EXPECT_EQ(g.unserialize(wrongEnd.data(), int(wrongEnd.size()), &pos), 0);
    // A content failure still moves pos past the whole record.
    EXPECT_EQ(pos, 1137); // past the record: a containing stream stays aligned
    pos = 0;
    EXPECT_EQ(g.unserialize(good.data(), 1136, &pos), 1);
    // Input one byte too short also stops pos after the version byte.
    EXPECT_EQ(pos, 1);
    // Version 0 reads like version 1.
    auto v0 = good;
    v0[0] = 0;
    EXPECT_EQ(g.unserialize(v0.data(), int(v0.size())), 1137);
}

TEST(BlobBytes, WriteKeepsDeltasWithinSixteenBits) {
    GridGram g;
    // Not regularized: a huge gap and a backward step.
    g.timeLines[0][1] = 100.f;
    g.timeLines[0][2] = 50.f;
    const auto bytes = g.serializeToVec();
    ASSERT_EQ(bytes.size(), 1137u);
    // The delta saturates at 65535 instead of wrapping, and the backward step is written as 0.
    EXPECT_EQ(readU16(bytes, 1), 65535);
    EXPECT_EQ(readU16(bytes, 3), 0);
}

// Random and mutated records must never be read out of bounds (run under the sanitizer build)
// and must either load a sound within the axes or leave the blob unchanged.
TEST(BlobBytes, FuzzRandomAndMutatedRecords) {
    std::mt19937 rng(1234);
    GridGram src;
    src.timeLines[3][12] = 40.f;
    src.bandLines[1][5] = 30.f;
    src.regularize();
    const auto good = src.serializeToVec();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes;
        // Rounds cycle through three kinds: pure random bytes, a mutated good record, and a
        // mutated record that is also cut short.
        const int kind = round % 3;
        if (kind == 0) {
            bytes.resize(size_t(rng() % 1300));
            for (auto& b : bytes)
                b = uint8_t(rng());
        } else {
            bytes = good;
            const int flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips; ++f)
                bytes[rng() % bytes.size()] = uint8_t(rng());
            if (kind == 2)
                bytes.resize(size_t(rng() % 1140));
        }
        GridGram g;
        const GridGram before = g;
        int pos = 0;
        const int used = g.unserialize(bytes.data(), int(bytes.size()), &pos);
        ASSERT_GE(used, 0);
        // The bound allows pos to run past the end of a short input by as much as one record
        // length.
        ASSERT_LE(pos, int(bytes.size()) + 1137);
        if (used == 1137) {
            for (const auto& v : g.timeLines) {
                ASSERT_EQ(v.front(), 0.f);
                // The end of each line must lie within 0.051 of its axis end. A loaded record's
                // time lines must also start at 0 and rise strictly.
                ASSERT_NEAR(v.back(), 96.f, 0.051f);
                for (size_t i = 1; i < v.size(); ++i)
                    ASSERT_GT(v[i], v[i - 1]);
            }
            for (const auto& v : g.bandLines)
                ASSERT_NEAR(v.back(), 80.f, 0.051f);
            ASSERT_TRUE(std::isfinite(g.perceptualAmp));
            ASSERT_GE(g.tailIndex, 0);
        } else {
            ASSERT_EQ(g.timeLines, before.timeLines);
            ASSERT_EQ(g.bandLines, before.bandLines);
            ASSERT_EQ(g.changeCount, before.changeCount);
        }
    }
}

} // namespace
