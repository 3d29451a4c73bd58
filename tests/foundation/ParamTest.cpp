#include "foundation/Param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct CountingListener : Param::Listener
{
    int calls = 0;
    Param* last = nullptr;
    void didChangeVal(Param* p) override
    {
        ++calls;
        last = p;
    }
};

Param make(Param::MapType type, float min, float max, float shape, float def, const char* format = nullptr)
{
    Param p;
    p.set(type, min, max, shape, format, "Test", def, false);
    return p;
}
} // namespace

TEST(Param, ConstructedEmpty)
{
    Param p;
    EXPECT_EQ(p.mapType, Param::kLinear);
    EXPECT_EQ(p.min, 0.f);
    EXPECT_EQ(p.max, 1.f);
    EXPECT_EQ(p.value, 0.f);
    EXPECT_EQ(p.hostMark, -1);
    EXPECT_EQ(p.listener, nullptr);
    EXPECT_TRUE(std::isnan(p.modValue));
    EXPECT_EQ(p.numSnaps, 0);
}

TEST(Param, MapTypesAndInverses)
{
    struct Row { Param::MapType type; float min, max, shape, u, expected; };
    const Row rows[] = {
        {Param::kLinear, -1.f, 1.f, 1.f, 0.75f, 0.5f},
        {Param::kPower, 0.f, 10.f, 2.f, 0.5f, 2.5f},
        {Param::kSignedPower, -2.f, 2.f, 3.f, 0.75f, 1.f},
        {Param::kSignedPower, -2.f, 2.f, 3.f, 0.25f, -1.f},
        {Param::kExponential, 0.125f, 8.f, 1.f, 0.5f, 1.f},
        {Param::kExponential, 20.f, 20000.f, 1.f, 0.f, 20.f},
        {Param::kLogarithmic, 0.f, 4.f, 2.f, 0.25f, 0.f},
        {Param::kInteger, 0.f, 1.f, 1.f, 0.5f, 1.f},
        {Param::kInteger, 0.f, 1.f, 1.f, 0.49f, 0.f},
        {Param::kInteger, 1.f, 8.f, 1.f, 1.f, 8.f},
    };
    for (const Row& r : rows)
    {
        Param p = make(r.type, r.min, r.max, r.shape, r.min);
        float v = p.convertUnitToVal(r.u);
        EXPECT_NEAR(v, r.expected, 1e-5f) << "type " << r.type << " u " << r.u;
        if (r.type != Param::kInteger)
        {
            EXPECT_NEAR(p.convertValToUnit(v), r.u, 1e-5f) << "type " << r.type << " u " << r.u;
        }
    }
}

TEST(Param, IntegerInverseDividesByAtLeastOne)
{
    Param p = make(Param::kInteger, 0.f, 0.5f, 1.f, 0.f);
    EXPECT_EQ(p.convertValToUnit(0.25f), 0.25f);
    Param q = make(Param::kInteger, 2.f, 6.f, 1.f, 2.f);
    EXPECT_EQ(q.convertValToUnit(4.f), 0.5f);
}

TEST(Param, UnknownMapTypeWarnsAndGivesMinusOne)
{
    Param p;
    p.mapType = (Param::MapType)9;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.convertUnitToVal(0.5f), -1.f);
    EXPECT_EQ(p.convertValToUnit(0.5f), -1.f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: check is false!\nWarning: check is false!\n");
}

TEST(Param, SetValNotifyRule)
{
    CountingListener l;
    Param p = make(Param::kLinear, 0.f, 10.f, 1.f, 5.f);
    p.listener = &l;

    p.setVal(5.f);  // the value already held: only requested changes
    EXPECT_EQ(l.calls, 0);
    EXPECT_EQ(p.requested, 5.f);

    p.setVal(3.f);
    EXPECT_EQ(l.calls, 1);
    EXPECT_EQ(l.last, &p);
    EXPECT_EQ(p.value, 3.f);

    p.setVal(12.f);  // clamped to max
    EXPECT_EQ(p.value, 10.f);
    EXPECT_EQ(p.requested, 12.f);
    EXPECT_EQ(l.calls, 2);
    p.setVal(13.f);  // still max, but differs from value: notifies again
    EXPECT_EQ(p.value, 10.f);
    EXPECT_EQ(l.calls, 3);
    p.setVal(-4.f);
    EXPECT_EQ(p.value, 0.f);
}

TEST(Param, SetValClampsInEitherOrder)
{
    Param p = make(Param::kLinear, 1.f, -1.f, 1.f, 0.f);  // reversed range
    p.setVal(5.f);
    EXPECT_EQ(p.value, 1.f);
    p.setVal(-5.f);
    EXPECT_EQ(p.value, -1.f);
}

TEST(Param, RangeSetLaterAppliesAtNextDifferingSetVal)
{
    Param p = make(Param::kLinear, 0.f, 10.f, 1.f, 8.f);
    p.setRange(Param::kLinear, 0.f, 5.f, 1.f);
    p.setVal(8.f);
    EXPECT_EQ(p.value, 8.f);
    p.setVal(9.f);
    EXPECT_EQ(p.value, 5.f);
}

TEST(Param, DefinitionSet)
{
    CountingListener l;
    Param p;
    p.prefix = "Old";
    p.listener = &l;
    p.set(Param::kLinear, 0.f, 2.f, 1.f, "%.1f", "Amp", 1.5f, true, nullptr, 4);
    EXPECT_STREQ(p.prefix, "Old");  // a null prefix keeps the previous one
    EXPECT_EQ(p.value, 1.5f);
    EXPECT_EQ(p.defaultValue, 1.5f);
    EXPECT_EQ(p.hostMark, 0);
    EXPECT_EQ(p.version, 4);
    EXPECT_EQ(l.calls, 1);
    p.set(Param::kLinear, 0.f, 2.f, 1.f, "%.1f", "Amp", 1.f, false, "Track", 0);
    EXPECT_STREQ(p.prefix, "Track");
    EXPECT_EQ(p.hostMark, -1);
}

TEST(Param, SetFromUnit)
{
    Param p = make(Param::kExponential, 0.125f, 8.f, 1.f, 1.f);
    EXPECT_NEAR(p.setFromUnit(1.f), 8.f, 1e-5f);
    testing::internal::CaptureStdout();
    EXPECT_NEAR(p.setFromUnit(-0.5f), 0.125f, 1e-6f);
    p.setFromUnit(NAN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: check is false!\nWarning: check is false!\n");
    EXPECT_NEAR(p.value, 0.125f, 1e-6f);
}

TEST(Param, SnapPoints)
{
    Param p;
    p.setSnapPoints(0.f, 1e35f, 1e35f, 1e35f);
    EXPECT_EQ(p.numSnaps, 1);
    p.setSnapPoints(0.f, 0.5f, 1e35f, 1e35f);
    EXPECT_EQ(p.numSnaps, 2);
    EXPECT_EQ(p.snaps[1], 0.5f);
    p.setSnapPoints(1.f, 2.f, 3.f, 4.f);
    EXPECT_EQ(p.numSnaps, 4);
    for (int k = 0; k < 10; ++k)
        p.addSnapPoint(9.f);
    EXPECT_EQ(p.numSnaps, 8);
}

TEST(Param, Modulation)
{
    Param p = make(Param::kLinear, 0.f, 10.f, 1.f, 5.f);
    p.addMod(0.25f);
    EXPECT_EQ(p.modActive, 1);
    EXPECT_EQ(p.modComputed, 1);
    EXPECT_EQ(p.modValue, 7.5f);
    EXPECT_EQ(p.getEffective(), 7.5f);
    p.addVoiceMod(0.5f);
    EXPECT_EQ(p.modValue, 12.5f);  // not clamped
    p.addVoiceMod(-0.75f);         // sums cancel to exactly 0
    EXPECT_EQ(p.modActive, 0);
    EXPECT_EQ(p.modValue, 12.5f);  // left as it was
    EXPECT_EQ(p.getEffective(), 5.f);
    p.resetMod();
    EXPECT_EQ(p.modValue, 5.f);
    EXPECT_EQ(p.modSum, 0.f);
    EXPECT_EQ(p.voiceModSum, 0.f);
    EXPECT_EQ(p.modComputed, 0);

    Param i = make(Param::kInteger, 0.f, 4.f, 1.f, 1.f);
    i.addMod(0.3f);
    EXPECT_EQ(i.modValue, 2.f);  // whole numbers
}

TEST(Param, UnitOffsetAndCentered)
{
    Param p = make(Param::kLinear, -1.f, 1.f, 1.f, 0.f);
    EXPECT_TRUE(p.isCentered());
    p.setVal(0.5f);
    EXPECT_NEAR(p.getUnitOffset(), 0.25f, 1e-6f);
    Param q = make(Param::kLinear, 0.f, 1.f, 1.f, 0.f);
    EXPECT_FALSE(q.isCentered());
}

TEST(Param, GetDesc)
{
    struct Row { Param::MapType type; float min, max; const char* format; float v; const char* expected; };
    const Row rows[] = {
        {Param::kInteger, 0.f, 1.f, "off|on", 1.f, "on"},
        {Param::kInteger, 0.f, 1.f, "off|on", 0.f, "off"},
        {Param::kInteger, 0.f, 3.f, "a||c", 1.f, ""},
        {Param::kInteger, 0.f, 3.f, "a||c", 2.f, "c"},
        {Param::kInteger, 0.f, 5.f, "a|b", 4.f, ""},  // no such item: empty, not garbage
        {Param::kLinear, 0.f, 1.f, nullptr, 0.25f, "0.250"},
        {Param::kLinear, 0.f, 1.f, "", 0.5f, "0.500"},
        {Param::kLinear, 0.f, 100.f, "%.0f %%", 42.f, "42 %"},
    };
    for (const Row& r : rows)
    {
        Param p = make(r.type, r.min, r.max, 1.f, r.min, r.format);
        char text[32];
        std::memset(text, 'X', sizeof(text));
        p.getDesc(text, 32, r.v);
        EXPECT_STREQ(text, r.expected) << (r.format ? r.format : "(null)") << " " << r.v;
    }
}

TEST(Param, GetDescValueNames)
{
    static const char* names[] = {"Sine", "Saw|Up", "Square"};
    Param p = make(Param::kInteger, 1.f, 3.f, 1.f, 1.f);
    p.setDescList(names, 3);
    char text[16];
    p.getDesc(text, 16, 1.f);
    EXPECT_STREQ(text, "Sine");  // named from min
    p.getDesc(text, 16, 2.f);
    EXPECT_STREQ(text, "Saw Up");  // '|' shows as a blank
    p.getDesc(text, 4, 3.f);
    EXPECT_STREQ(text, "Squ");  // cut and terminated within the size
    p.getDesc(text, 16, 7.f);  // out of range, no format: the number
    EXPECT_STREQ(text, "7.000");
    p.getDesc(text, 16, -1.f);
    EXPECT_STREQ(text, "-1.000");
}

TEST(Param, GetDescTruncatesWithinSize)
{
    Param p = make(Param::kInteger, 0.f, 1.f, 1.f, 0.f, "longname|other");
    char text[8];
    std::memset(text, 'X', sizeof(text));
    p.getDesc(text, 5, 0.f);
    EXPECT_STREQ(text, "long");
    Param q = make(Param::kLinear, 0.f, 1000.f, 1.f, 0.f);
    q.getDesc(text, 4, 123.456f);
    EXPECT_STREQ(text, "123");
}

TEST(Param, PrintCallable)
{
    Param p = make(Param::kLinear, 0.f, 1.f, 1.f, 0.f);
    p.setPrintPair([](float v, char* t) { std::snprintf(t, 16, "v=%g", (double)v); },
                   [](float x) { return x / 100.f; });
    char text[16];
    p.getDesc(text, 16, 0.5f);
    EXPECT_STREQ(text, "v=0.5");
    EXPECT_EQ(p.parse(50.f), 0.5f);
}

TEST(Param, SetDescSplitsIntoOwnStorage)
{
    Param p = make(Param::kInteger, 0.f, 2.f, 1.f, 0.f);
    p.setDesc("low|mid|high");
    EXPECT_EQ(p.numDescs, 3);
    EXPECT_STREQ(p.descList[2], "high");
    Param copy = p;  // the copy names its own storage
    p.setDesc("x|y");
    EXPECT_EQ(copy.numDescs, 3);
    EXPECT_STREQ(copy.descList[1], "mid");
    char text[8];
    copy.getDesc(text, 8, 2.f);
    EXPECT_STREQ(text, "high");

    std::string longText(40, 'a');
    p.setDesc(longText.c_str());
    EXPECT_EQ(std::strlen(p.descList[0]), 32u);
    p.setDesc(nullptr);
    EXPECT_EQ(p.numDescs, 0);

    Param src = make(Param::kInteger, 0.f, 1.f, 1.f, 0.f, "no|yes");
    Param q;
    q.set(src, "Flag", 1.f, true);
    EXPECT_EQ(q.mapType, Param::kInteger);
    EXPECT_EQ(q.value, 1.f);
    EXPECT_EQ(q.hostMark, 0);
    EXPECT_STREQ(q.descList[1], "yes");
}

TEST(Param, SerializeContract)
{
    Param p = make(Param::kLinear, 0.f, 1.f, 1.f, 0.75f);
    int pos = 0;
    p.serialize(nullptr, pos, 0);
    EXPECT_EQ(pos, 4);
    uint8_t buf[6] = {};
    pos = 3;
    p.serialize(buf, pos, 6);  // does not fit: nothing written, still advances
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(buf[3], 0);
    pos = 0;
    p.serialize(buf, pos, 6);
    EXPECT_EQ(buf[3], 0x3F);  // 0.75f = 0x3F400000, little-endian
    EXPECT_EQ(buf[2], 0x40);

    CountingListener l;
    Param q = make(Param::kLinear, 0.f, 1.f, 1.f, 0.f);
    q.listener = &l;
    pos = 0;
    q.unserialize(buf, pos, 6, 3);
    EXPECT_EQ(q.value, 0.75f);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(l.calls, 1);
    q.unserialize(buf, pos, 6, 3);  // truncated
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(q.value, 0.75f);
}

TEST(Param, UnserializeVersionGate)
{
    uint8_t buf[4];
    int pos = 0;
    writeFloatSafe(buf, pos, 4, 0.25f);

    CountingListener l;
    Param p;
    p.set(Param::kLinear, 0.f, 1.f, 1.f, nullptr, "New", 0.5f, true, nullptr, 4);
    p.setVal(0.9f);
    p.listener = &l;
    pos = 0;
    p.unserialize(buf, pos, 4, 3);  // the Param did not exist in version 3
    EXPECT_EQ(p.value, 0.5f);
    EXPECT_EQ(p.requested, 0.5f);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(l.calls, 0);
    p.unserialize(buf, pos, 4, 4);
    EXPECT_EQ(p.value, 0.25f);
    pos = 0;
    p.setVal(0.5f);
    p.unserialize(buf, pos, 4, -1);  // test disabled
    EXPECT_EQ(p.value, 0.25f);
    EXPECT_EQ(pos, 4);
}
