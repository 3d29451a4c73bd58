/*
 * Checks the text form of integers, unit floats and strings as fixed runs of base-64 printable
 * digits, and the Safe variants that take a buffer, a position advanced by each field and a buffer
 * size. The tables fix the digit order: least significant digit first, with digits 0–9, a–z, A–Z,
 * then '(' for 62 and ')' for 63. A field that would run past the size leaves the buffer untouched
 * but still moves the position, so a null buffer can be used to measure.
 */
#include "foundation/CharCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CharCode, WriteDigits)
{
    struct Row { int value; int n; const char* expected; };
    // 100 = 1·64 + 36 is written "A1": digit 36 ('A') first, then 1. In three digits, -1 keeps its
    // low 18 bits, all set, which gives ")))".
    const Row rows[] = {
        {0, 2, "00"}, {63, 1, ")"}, {64, 2, "01"}, {100, 2, "A1"}, {62, 1, "("}, {-1, 3, ")))"},
        {35, 1, "z"}, {36, 1, "A"},
    };
    for (const Row& r : rows)
    {
        char text[8] = {};
        writeCharCode(r.value, text, r.n);
        EXPECT_STREQ(text, r.expected) << r.value;
    }
}

TEST(CharCode, ReadDigits)
{
    struct Row { const char* text; int n; SignedType sign; int expected; };
    // A signed read gives the top digit a negative weight: "Z" is 61 unsigned but 61 − 64 = −3
    // signed, and "))" is 4095 or −1. Zero digits read as 0.
    const Row rows[] = {
        {"Z", 1, kSigned, -3}, {"Z", 1, kUnsigned, 61}, {"A1", 2, kUnsigned, 100}, {"))", 2, kSigned, -1},
        {"))", 2, kUnsigned, 4095}, {"x", 0, kUnsigned, 0}, {"(", 1, kUnsigned, 62},
    };
    for (const Row& r : rows)
        EXPECT_EQ(readCharCode(r.text, r.n, r.sign), r.expected) << r.text;
}

TEST(CharCode, RoundTripTable)
{
    struct Row { int value; int n; SignedType sign; };
    // Six digits hold 36 bits, more than an int's 32, so INT32_MIN and INT32_MAX survive a signed
    // read and -1 comes back even from an unsigned one.
    const Row rows[] = {
        {-5, 1, kSigned}, {-100000, 4, kSigned}, {123456, 4, kUnsigned}, {-1, 6, kUnsigned},
        {INT32_MIN, 6, kSigned}, {INT32_MAX, 6, kSigned}, {-12345678, 5, kSigned},
    };
    for (const Row& r : rows)
    {
        char text[8] = {};
        writeCharCode(r.value, text, r.n);
        EXPECT_EQ(readCharCode(text, r.n, r.sign), r.value) << r.value;
        for (int k = 0; k < r.n; ++k)
            EXPECT_TRUE(isAlphaNum(text[k]) || text[k] == '(' || text[k] == ')');
    }
}

TEST(CharCode, UnitFloats)
{
    char buf[8] = {};
    int pos = 0;
    // A unit float is scaled to the largest value its digits can hold: 1 gives 4095, "))", and 0.5
    // gives 2048, the digits 0 and 32, "0w".
    writeUnitFloatAsCCSafe(1.f, buf, pos, 2, 8);
    writeUnitFloatAsCCSafe(0.5f, buf, pos, 2, 8);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(std::string(buf, 4), "))0w");
    pos = 0;
    EXPECT_EQ(readUnitFloatFromCCSafe(buf, pos, 2, 8), 1.f);
    // The tolerance is one step of the 12-bit scale.
    EXPECT_NEAR(readUnitFloatFromCCSafe(buf, pos, 2, 8), 0.5f, 1.f / 4095.f);
    EXPECT_EQ(readUnitFloatFromCCSafe(buf, pos, 0, 8), 0.f);
    EXPECT_EQ(pos, 4);
    // 4 + 5 runs past the size 8, so 0 is read, yet pos still moves past the whole field.
    EXPECT_EQ(readUnitFloatFromCCSafe(buf, pos, 5, 8), 0.f);  // does not fit
    EXPECT_EQ(pos, 9);
    pos = 0;
    writeUnitFloatAsCCSafe(7.f, buf, pos, 1, 8);  // out of range: clamped, no undefined conversion
    EXPECT_EQ(buf[0], ')');
}

TEST(CharCode, CCorFloat)
{
    char buf[8] = {};
    int pos = 0;
    // The width chooses the form: four digits come back as exactly 0.3f, while three go through
    // the unit-float scale, on which 1 is exact.
    writeCCorFloat(0.3f, buf, pos, 4, 8);
    EXPECT_EQ(pos, 4);
    writeCCorFloat(1.f, buf, pos, 3, 8);
    EXPECT_EQ(pos, 7);
    pos = 0;
    EXPECT_EQ(readCCorFloat(buf, pos, 4, 8), 0.3f);  // raw float bytes
    EXPECT_EQ(readCCorFloat(buf, pos, 3, 8), 1.f);
    EXPECT_EQ(readCCorFloat(buf, pos, 0, 8), 0.f);
    EXPECT_EQ(pos, 7);
}

TEST(CharCode, FieldThatDoesNotFitWritesNothing)
{
    char buf[4];
    std::memset(buf, '#', 4);
    int pos = 2;
    // 2 + 3 runs past the size 4, so nothing is written, though pos still advances by the field's
    // width.
    writeCharCodeSafe(100, buf, pos, 3, 4);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(std::string(buf, 4), "####");
    pos = 2;
    EXPECT_EQ(readCharCodeSafe(buf, pos, 3, kUnsigned, 4), 0);
    EXPECT_EQ(pos, 5);
    pos = 0;
    // With no buffer the call only measures.
    writeCharCodeSafe(100, nullptr, pos, 2, 4);
    EXPECT_EQ(pos, 2);
    pos = 3;
    writeUnitFloatAsCCSafe(0.5f, buf, pos, 2, 4);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(std::string(buf, 4), "####");
}

TEST(CharCode, Strings)
{
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    int pos = 0;
    // A length byte comes first, then the characters, with the space written as '-': 7 bytes for
    // "Kick 1".
    writeCCStringSafe("Kick 1", 100, buf, pos, 16);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(std::string(buf + 1, 6), "Kick-1");

    int measured = 0;
    writeCCStringSafe("Kick 1", 100, nullptr, measured, 0);
    EXPECT_EQ(measured, 7);

    char out[16];
    pos = 0;
    EXPECT_EQ(readCCStringSafe(buf, pos, 16, out, 16), 6);
    EXPECT_STREQ(out, "Kick-1");
    EXPECT_EQ(pos, 7);

    // Cut by the size: the length byte still counts every character.
    std::memset(buf, '#', sizeof(buf));
    pos = 0;
    writeCCStringSafe("Snare", 100, buf, pos, 4);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(std::string(buf + 1, 3), "Sna");
    EXPECT_EQ(buf[4], '#');
    pos = 0;
    // The read returns the stored length 5 and moves pos past all of it, but copies only the 3
    // bytes that lie within the size.
    EXPECT_EQ(readCCStringSafe(buf, pos, 4, out, 16), 5);
    EXPECT_EQ(pos, 6);
    EXPECT_STREQ(out, "Sna");

    // Starting past the size, only the length byte's place is skipped, and out comes back empty.
    pos = 20;
    EXPECT_EQ(readCCStringSafe(buf, pos, 16, out, 16), 0);
    EXPECT_EQ(pos, 21);
    EXPECT_STREQ(out, "");

    buf[0] = (char)-5;  // a hostile negative length
    pos = 0;
    EXPECT_EQ(readCCStringSafe(buf, pos, 16, out, 16), 0);
    EXPECT_EQ(pos, 1);
    EXPECT_STREQ(out, "");
}

TEST(CharCode, IsAlphaNum)
{
    for (char c : std::string("09azAZ"))
        EXPECT_TRUE(isAlphaNum(c));
    for (char c : std::string(" -()_/\x80"))
        EXPECT_FALSE(isAlphaNum(c));
}
