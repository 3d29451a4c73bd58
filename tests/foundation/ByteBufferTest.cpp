/*
 * Exercises the bounds-checked byte-buffer helpers, which read and write fixed-width integers,
 * floats, strings and raw bytes given a buffer, a position passed by reference and a size. The
 * tests pin down a shared contract. A call that cannot complete still advances the position by the
 * amount it would have consumed. Writers then return false, and readers yield zero or an empty
 * string. This lets a caller run the same write sequence once over a null buffer to measure and
 * again to fill. A version-string parser and a bounded length helper are checked alongside.
 */
#include "foundation/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Each int is truncated to its low eight bits, so expected contents can be written as inline
// literals.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back((uint8_t)b);
    return v;
}
} // namespace

TEST(ByteBuffer, IntegerByteOrder)
{
    // Each row writes the low n bytes of 0x01020304. Little-endian starts from the least
    // significant byte and big-endian ends with it, so big-endian with n=3 gives 02 03 04.
    struct Row { bool big; int n; std::vector<uint8_t> expected; };
    const Row rows[] = {
        {false, 4, bytes({4, 3, 2, 1})},
        {false, 2, bytes({4, 3})},
        {false, 1, bytes({4})},
        {true, 4, bytes({1, 2, 3, 4})},
        {true, 2, bytes({3, 4})},
        {true, 3, bytes({2, 3, 4})},
    };
    for (const Row& r : rows)
    {
        uint8_t buf[8] = {};
        int pos = 0;
        bool ok = r.big ? writeBESafe(buf, pos, 8, 0x01020304, r.n) : writeLESafe(buf, pos, 8, 0x01020304, r.n);
        EXPECT_TRUE(ok);
        EXPECT_EQ(pos, r.n);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + r.n), r.expected) << "big " << r.big << " n " << r.n;
        // The byte just after the written span must stay zero, proving the writer touches exactly
        // n bytes.
        EXPECT_EQ(buf[r.n], 0);
    }
}

TEST(ByteBuffer, WriterWithoutRoomOrBufferAdvances)
{
    int pos = 0;
    // With a null buffer the writer still advances pos by the width, which is what a measuring
    // pass relies on.
    EXPECT_FALSE(writeLESafe(nullptr, pos, 100, 7, 3));
    EXPECT_EQ(pos, 3);

    uint8_t buf[4] = {9, 9, 9, 9};
    pos = 1;
    EXPECT_FALSE(writeLESafe(buf, pos, 4, 0x01020304, 4));  // would end one byte past the size
    EXPECT_EQ(pos, 5);
    // A failed write is all-or-nothing, so buf[1] keeps its old value rather than receiving a
    // partial prefix.
    EXPECT_EQ(buf[1], 9);
    pos = 0;
    EXPECT_TRUE(writeLESafe(buf, pos, 4, 0x01020304, 4));
    // After a full four-byte write pos equals size, so even a one-byte write fails, and it still
    // moves pos to 5.
    EXPECT_FALSE(writeBESafe(buf, pos, 4, 1, 1));
    EXPECT_EQ(pos, 5);
}

TEST(ByteBuffer, ReadSignExtension)
{
    // Rows sit on both sides of the sign bit: 0x80 becomes -128 with kSigned but stays 128 with
    // kUnsigned.
    struct Row { int byte; SignedType sign; int expected; };
    const Row rows[] = {
        {0xFF, kSigned, -1}, {0x80, kSigned, -128}, {0x7F, kSigned, 127},
        {0xFF, kUnsigned, 255}, {0x80, kUnsigned, 128}, {0x00, kSigned, 0},
    };
    for (const Row& r : rows)
    {
        uint8_t buf[1] = {(uint8_t)r.byte};
        int pos = 0;
        EXPECT_EQ(readLESafe(buf, pos, 1, 1, r.sign), r.expected) << r.byte;
        EXPECT_EQ(pos, 1);
    }
    uint8_t two[2] = {0x00, 0x80};
    int pos = 0;
    // Little-endian 00 80 is 0x8000, which sign-extends to -32768 as a two-byte value.
    EXPECT_EQ(readLESafe(two, pos, 2, 2, kSigned), -32768);
    uint8_t four[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    pos = 0;
    EXPECT_EQ(readLESafe(four, pos, 4, 4, kUnsigned), -1);  // 4 bytes spell the 32-bit integer
    pos = 0;
    // Three bytes with kUnsigned are not sign-extended, so FF FF FF reads as 0xFFFFFF.
    EXPECT_EQ(readLESafe(four, pos, 4, 3, kUnsigned), 0xFFFFFF);
}

TEST(ByteBuffer, ReadPastEndGivesZeroAndAdvances)
{
    uint8_t buf[3] = {0xFF, 0xFF, 0xFF};
    int pos = 1;
    // Start 1 plus width 3 ends at 4, past size 3. The whole read is rejected with 0 instead of
    // using the two bytes that exist.
    EXPECT_EQ(readLESafe(buf, pos, 3, 3, kSigned), 0);
    EXPECT_EQ(pos, 4);
    pos = 0;
    EXPECT_EQ(readLESafe(nullptr, pos, 3, 2, kSigned), 0);
    EXPECT_EQ(pos, 2);
    pos = 0;
    // A float needs four bytes and size 3 cannot hold them, so 0.f comes back while pos still
    // moves by 4.
    EXPECT_EQ(readFloatSafe(buf, pos, 3), 0.f);
    EXPECT_EQ(pos, 4);
}

TEST(ByteBuffer, FloatRoundTripAndLayout)
{
    uint8_t buf[8] = {};
    int pos = 0;
    writeFloatSafe(buf, pos, 8, 1.0f);  // 0x3F800000
    writeFloatSafe(buf, pos, 8, -2.5f);
    EXPECT_EQ(pos, 8);
    // The float's bit pattern is stored lowest byte first.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), bytes({0x00, 0x00, 0x80, 0x3F}));
    pos = 0;
    EXPECT_EQ(readFloatSafe(buf, pos, 8), 1.0f);
    EXPECT_EQ(readFloatSafe(buf, pos, 8), -2.5f);
    pos = 6;
    // Position 6 leaves only two bytes before size 8, so nothing is written. buf[6] keeps 0x20, a
    // byte of -2.5f (bits 0xC0200000) from the earlier write.
    writeFloatSafe(buf, pos, 8, 3.f);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(buf[6], 0x20);  // untouched: the float did not fit
}

TEST(ByteBuffer, StringFitsOnlyWithTerminator)
{
    uint8_t buf[8];
    std::memset(buf, 0x55, sizeof(buf));
    int pos = 4;
    // "abc" plus its zero terminator takes four bytes, exactly filling positions 4 to 7.
    EXPECT_TRUE(writeStringSafe(buf, pos, 8, "abc", 4096));
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(0, std::memcmp(buf + 4, "abc", 4));

    std::memset(buf, 0x55, sizeof(buf));
    pos = 5;
    // From position 5 only three bytes remain, one short of the terminator, so nothing is written
    // and pos still advances by 4.
    EXPECT_FALSE(writeStringSafe(buf, pos, 8, "abc", 4096));
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(buf[5], 0x55);

    pos = 0;
    EXPECT_TRUE(writeStringSafe(buf, pos, 8, "abcdefgh", 2));  // cut to maxLen
    EXPECT_EQ(pos, 3);
    // Even when the text is cut to two characters, a terminator is appended, making three bytes.
    EXPECT_EQ(0, std::memcmp(buf, "ab", 3));

    pos = 0;
    EXPECT_FALSE(writeStringSafe(nullptr, pos, 8, std::string("xyz")));
    EXPECT_EQ(pos, 4);
    pos = 0;
    EXPECT_TRUE(writeStringSafe(buf, pos, 8, std::string("ab\0cd", 5)));  // up to the first zero byte
    EXPECT_EQ(pos, 3);
}

TEST(ByteBuffer, ReadString)
{
    const uint8_t buf[] = {'x', 'y', 0, 'a', 'b'};
    int pos = 0;
    // Reading stops at the zero byte and consumes it, leaving pos on 'a'.
    EXPECT_EQ(readStringSafe(buf, pos, 5), "xy");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(readStringSafe(buf, pos, 5), "ab");  // unterminated at the end
    EXPECT_EQ(pos, 6);
    // Once pos is past size, the reader returns empty and does not move pos, unlike the
    // fixed-width readers.
    EXPECT_EQ(readStringSafe(buf, pos, 5), "");
    EXPECT_EQ(pos, 6);
    pos = 0;
    EXPECT_EQ(readStringSafe(nullptr, pos, 5), "");
    EXPECT_EQ(pos, 0);

    char out[3] = {'q', 'q', 'q'};
    pos = 0;
    EXPECT_TRUE(readStringSafe(buf, pos, 5, out, 3));
    EXPECT_STREQ(out, "xy");
    EXPECT_EQ(pos, 3);
    out[0] = 'q';
    EXPECT_TRUE(readStringSafe(buf, pos, 5, out, 2));  // "ab" does not fit in 2: output untouched
    EXPECT_EQ(out[0], 'q');
    EXPECT_EQ(pos, 6);
    // At the end of the data this overload still returns true and writes an empty string.
    EXPECT_TRUE(readStringSafe(buf, pos, 5, out, 3));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pos, 6);
}

TEST(ByteBuffer, Bytes)
{
    uint8_t buf[3] = {};
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    int pos = 0;
    // Unlike the integer writers, a too-long byte copy writes the three bytes that fit before
    // returning false.
    EXPECT_FALSE(writeBytesSafe(buf, pos, 3, src, 5));
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), bytes({1, 2, 3}));
    pos = 0;
    EXPECT_TRUE(writeBytesSafe(buf, pos, 3, src + 2, 3));
    uint8_t dst[4] = {};
    pos = 1;
    // From position 1 only buf[1] and buf[2] exist, holding 4 and 5 after the second write. Only
    // they are copied, and the rest of dst stays at its initial zero.
    EXPECT_FALSE(readBytesSafe(buf, pos, 3, dst, 4));
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), bytes({4, 5, 0, 0}));
    pos = 4;
    EXPECT_FALSE(readBytesSafe(buf, pos, 3, dst, 2));  // beyond the end: nothing copied
    EXPECT_EQ(pos, 6);
}

TEST(ByteBuffer, CompareString)
{
    const uint8_t buf[] = "PulGarState";  // 11 characters and a zero byte
    EXPECT_TRUE(compareStringSafe(buf, 0, 12, "PulGarState", 11));
    // Matching the ten characters is not enough while the range continues, because the next byte
    // must end the string. With size 10 the range end serves that role, so the following call
    // matches.
    EXPECT_FALSE(compareStringSafe(buf, 0, 12, "PulGarStat", 10));
    EXPECT_TRUE(compareStringSafe(buf, 0, 10, "PulGarStat", 10));
    EXPECT_FALSE(compareStringSafe(buf, 0, 12, "PulGarStatf", 11));
    // At offset 11 the stored zero byte matches the empty pattern.
    EXPECT_TRUE(compareStringSafe(buf, 11, 12, "", 0));
    EXPECT_FALSE(compareStringSafe(buf, 20, 12, "P", 1));
}

TEST(ByteBuffer, MeasuringPassMatchesWritingPass)
{
    // The same writes run over a null buffer to measure and over a real one to fill.
    auto block = [](uint8_t* buf, int size) {
        int pos = 0;
        writeStringSafe(buf, pos, size, "PulGarState", 4096);
        writeLESafe(buf, pos, size, 0x20000, 4);
        writeFloatSafe(buf, pos, size, 0.25f);
        writeLESafe(buf, pos, size, -3, 2);
        return pos;
    };
    int size = block(nullptr, 0);
    // The string and its terminator take 12 bytes, the int 4, the float 4 and the final value 2.
    EXPECT_EQ(size, 12 + 4 + 4 + 2);
    std::vector<uint8_t> buf((size_t)size);
    EXPECT_EQ(block(buf.data(), size), size);
    int pos = 0;
    EXPECT_EQ(readStringSafe(buf.data(), pos, size), "PulGarState");
    EXPECT_EQ(readLESafe(buf.data(), pos, size, 4, kSigned), 0x20000);
    EXPECT_EQ(readFloatSafe(buf.data(), pos, size), 0.25f);
    EXPECT_EQ(readLESafe(buf.data(), pos, size, 2, kSigned), -3);
    EXPECT_EQ(pos, size);
}

TEST(ByteBuffer, VersionStringToInt)
{
    struct Row { const char* text; int expected; };
    const Row rows[] = {
        {"2.0.0", 20000000},
        {"1.2.3.4", 10203004},
        {"2", 20000000},
        {"", 0},
        {"2.0.0beta", 19999900},
        {"2.x", 0},
        {"1.2.3.4.5", 10203004},
    };
    for (const Row& r : rows)
        EXPECT_EQ(versionStringToInt(r.text), r.expected) << r.text;
    EXPECT_LT(versionStringToInt("2.0.0beta"), versionStringToInt("2.0.0"));
    std::string longText(70, '1');
    EXPECT_EQ(versionStringToInt(longText.c_str()), 0);  // no terminator within 64: t without c
}

TEST(ByteBuffer, StringLength)
{
    EXPECT_EQ(stringLengthSafe("abc", 10), 3);
    // When no terminator comes sooner, the result is capped at the limit.
    EXPECT_EQ(stringLengthSafe("abc", 2), 2);
    EXPECT_EQ(stringLengthSafe("abc", 0), 0);
}

// Readers given arbitrary positions and sizes over a buffer exactly that large never touch a
// byte outside it (the sanitizer build checks the "never").
TEST(ByteBuffer, ReadersStayInsideWhateverTheyAreGiven)
{
    for (int size = 0; size <= 6; ++size)
    {
        std::vector<uint8_t> bytes((size_t)size, 0xAB);
        // A size of zero is paired with a null pointer, covering both degenerate inputs at once.
        const uint8_t* buf = size ? bytes.data() : nullptr;
        for (int start = 0; start <= size + 2; ++start)
            for (int n = -1; n <= 5; ++n)
            {
                int pos = start;
                readLESafe(buf, pos, size, n, kSigned);
                // Even a negative width moves pos by that amount, so pos can go backwards.
                EXPECT_EQ(pos, start + n);
                pos = start;
                readFloatSafe(buf, pos, size);
                pos = start;
                std::string s = readStringSafe(buf, pos, size);
                EXPECT_LE(s.size(), (size_t)size);
                char out[8];
                pos = start;
                readStringSafe(buf, pos, size, out, 8);
                uint8_t dst[8];
                pos = start;
                readBytesSafe(buf, pos, size, dst, n < 0 ? 0 : n);
                compareStringSafe(buf, start, size, "\xAB\xAB", n < 0 ? 0 : n);
            }
    }
}
