// Properties every effect of both lists must have, whatever its kind: checked over every listed
// effect at three sample rates, three call sizes and three parameter settings.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>

#include <malloc.h>

#include <gtest/gtest.h>

#include "FxTestUtil.h"

namespace {

using namespace fxtest;

// One listed effect: which list it is in, its position there, and its name for messages and test
// names.
struct FxCase
{
    bool send;
    int index;
    std::string name;
};

// gtest calls this to print the parameter in failure messages.
void PrintTo(const FxCase& c, std::ostream* os)
{
    *os << (c.send ? "send " : "post ") << c.index << " \"" << c.name << "\"";
}

// setupFx runs first so both lists are filled when read. Send effects come before post ones.
std::vector<FxCase> listedEffects()
{
    setupFx();
    std::vector<FxCase> cases;
    for (int i = 0; i < (int)getSendFxMakers().size(); ++i)
        cases.push_back({true, i, getSendFxMakers()[i]->getName()});
    for (int i = 0; i < (int)getPostFxMakers().size(); ++i)
        cases.push_back({false, i, getPostFxMakers()[i]->getName()});
    return cases;
}

// Test names may hold only letters, digits and underscores, so other characters are dropped. The
// prefix keeps a send and a post effect of the same name apart: "L.A. Optical" becomes
// Post_LAOptical.
std::string caseName(const testing::TestParamInfo<FxCase>& info)
{
    std::string s = info.param.send ? "Send_" : "Post_";
    for (char c : info.param.name)
        if (std::isalnum((unsigned char)c))
            s += c;
    return s;
}

const float kRates[] = {44100.0f, 48000.0f, 96000.0f};
// 37 goes into 9000 frames 243 times with 9 left, and 4096 goes twice with 808 left, so each size
// ends on a short last call.
const int kCallSizes[] = {64, 37, 4096};
const float kSettings[] = {-1.0f, 0.0f, 1.0f}; // defaults, both Params at 0, both at 1
constexpr size_t kFrames = 9000;               // more than two calls of the largest size

class FxProperties : public testing::TestWithParam<FxCase>
{
protected:
    // Returns the prototype itself. Tests build Instances or clones from it and never change it.
    const FxBase& prototype() const
    {
        const FxCase& c = GetParam();
        return *(c.send ? getSendFxMakers() : getPostFxMakers())[(size_t)c.index];
    }

    std::string where(float sr, int callSize, float setting) const
    {
        return GetParam().name + " at " + std::to_string((int)sr) + " Hz, calls of " +
               std::to_string(callSize) + ", setting " + std::to_string(setting);
    }
};

TEST_P(FxProperties, ListNameIsTheEffectName)
{
    const FxCase& c = GetParam();
    const auto& names = c.send ? getSendFxNames() : getPostFxNames();
    ASSERT_LT((size_t)c.index, names.size());
    EXPECT_EQ(names[(size_t)c.index], prototype().getName()); // the same string, not a copy
}

// Silence must come out as exact zeros, with no residue, at every rate, call size and setting.
TEST_P(FxProperties, FreshInstanceTurnsZerosIntoExactZeros)
{
    const Stereo zeros(kFrames);
    for (float sr : kRates)
        for (int size : kCallSizes)
            for (float setting : kSettings)
            {
                // Reseeding gives any random state the same start in every case.
                Rand::reseed();
                Instance inst(prototype(), sr);
                inst.setUnits(setting);
                const Stereo out = inst.render(zeros, size, false);
                EXPECT_EQ(peak(out), 0.0f) << where(sr, size, setting);
            }
}

TEST_P(FxProperties, HugeAndNonFiniteInputsGiveFiniteOutput)
{
    // Loud noise, large DC of both signs, one NaN, infinities of both signs and samples near
    // FLT_MAX. Each must leave this output and the next 1024 frames finite.
    std::vector<std::pair<std::string, Stereo>> inputs;
    for (float amp : {1e3f, 1e6f})
    {
        inputs.push_back({"noise " + std::to_string(amp), noise(kFrames, amp, 7)});
        inputs.push_back({"DC +" + std::to_string(amp), dc(kFrames, amp)});
        inputs.push_back({"DC -" + std::to_string(amp), dc(kFrames, -amp)});
    }
    Stereo nan = noise(kFrames, 0.5f, 9);
    nan.l[1000] = std::numeric_limits<float>::quiet_NaN();
    inputs.push_back({"one NaN", nan});
    Stereo inf = noise(kFrames, 0.5f, 10);
    inf.r[1500] = std::numeric_limits<float>::infinity();
    inf.l[2500] = -std::numeric_limits<float>::infinity();
    inputs.push_back({"infinities", inf});
    Stereo edge = noise(kFrames, 0.5f, 11);
    for (size_t i = 3000; i < 3010; ++i)
        edge.l[i] = edge.r[i] = (i & 1) ? 3.0e38f : -3.0e38f;
    inputs.push_back({"near the float limit", edge});

    for (float sr : kRates)
        for (int size : kCallSizes)
            for (float setting : {-1.0f, 1.0f}) // defaults, and both Params at their maximum
                for (const auto& [label, in] : inputs)
                {
                    Rand::reseed();
                    Instance inst(prototype(), sr);
                    inst.setUnits(setting);
                    const Stereo out = inst.render(in, size, false);
                    EXPECT_TRUE(allFinite(out)) << where(sr, size, setting) << ", input " << label;
                    // And the effect keeps working afterwards.
                    const Stereo after = inst.render(noise(1024, 0.5f, 12), size, false);
                    EXPECT_TRUE(allFinite(after)) << where(sr, size, setting) << ", after " << label;
                }
}

TEST_P(FxProperties, InPlaceEqualsOutOfPlaceBitForBit)
{
    Stereo in = noise(kFrames, 0.5f, 3);
    // Samples 2000 to 2399 go from amplitude 0.5 to 4.
    for (size_t i = 2000; i < 2400; ++i) // a loud burst, so the dynamics move
        in.l[i] *= 8.0f, in.r[i] *= 8.0f;
    for (float sr : kRates)
        for (int size : kCallSizes)
            for (float setting : kSettings)
            {
                // Both instances start from the same seed, so only the buffer layout differs
                // between them.
                Rand::reseed();
                Instance a(prototype(), sr);
                a.setUnits(setting);
                const Stereo outOfPlace = a.render(in, size, false);
                Rand::reseed();
                Instance b(prototype(), sr);
                b.setUnits(setting);
                const Stereo inPlace = b.render(in, size, true);
                EXPECT_TRUE(outOfPlace.bitEqual(inPlace)) << where(sr, size, setting);
            }
}

TEST_P(FxProperties, InitTwiceEqualsInitOnce)
{
    const Stereo in = noise(kFrames, 0.5f, 4);
    for (float sr : kRates)
    {
        Rand::reseed();
        Instance once(prototype(), sr);
        const Stereo a = once.render(in, 64, false);

        Rand::reseed();
        // Built at 48000 Hz and then re-initialised to sr, it must match an instance built at sr
        // directly. When sr is 48000, this is init run twice at one rate.
        Instance twice(prototype(), 48000.0f);
        twice.fx->init(sr);
        const Stereo b = twice.render(in, 64, false);
        EXPECT_TRUE(a.bitEqual(b)) << GetParam().name << " re-initialised to " << sr;

        // Re-initialising a used effect keeps it working.
        twice.fx->init(sr);
        EXPECT_TRUE(allFinite(twice.render(in, 37, false))) << GetParam().name;
    }
}

TEST_P(FxProperties, CloneIsADefaultInstanceOfTheSameType)
{
    std::unique_ptr<FxBase> fresh(prototype().clone());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(typeid(*fresh), typeid(prototype()));
    EXPECT_STREQ(fresh->getName(), prototype().getName());
    EXPECT_EQ(fresh->params, nullptr);

    // A clone of a used, re-parameterised instance behaves exactly like a clone of the prototype.
    const Stereo in = noise(kFrames, 0.5f, 5);
    Instance used(prototype(), 44100.0f);
    used.setUnits(1.0f);
    used.render(in, 64, false);
    // Fresh Params for the clone, which setParamPtr fills with their defaults.
    Param params[2];
    // Cloned after being driven at setting 1, the copy must carry over neither the settings nor
    // the state.
    std::unique_ptr<FxBase> copy(used.fx->clone());
    EXPECT_EQ(copy->params, nullptr);
    copy->setParamPtr(params);
    copy->init(44100.0f);

    Rand::reseed();
    Stereo a(in.size());
    {
        const float* src[2] = {in.l.data(), in.r.data()};
        float* dst[2] = {a.l.data(), a.r.data()};
        // One call of all 9000 frames. The reference also renders in one call, so the call size is
        // the same on both sides.
        copy->process(src, dst, (int)in.size());
    }
    Rand::reseed();
    Instance reference(prototype(), 44100.0f);
    const Stereo b = reference.render(in, (int)in.size(), false);
    EXPECT_TRUE(a.bitEqual(b)) << GetParam().name;
}

TEST_P(FxProperties, SetParamPtrLeavesBothParamsAtTheirDefaults)
{
    Param params[2];
    std::unique_ptr<FxBase> fx(prototype().clone());
    fx->setParamPtr(params);
    EXPECT_EQ(fx->params, params);
    for (Param& p : params)
    {
        EXPECT_NE(p.name, nullptr);
        EXPECT_EQ(p.hostMark, -1);
        EXPECT_EQ(p.version, 0);
        // Moves each Param to the end of its range away from its default: a default at unit 0.3
        // goes to 1, one at 0.7 goes to 0.
        p.setFromUnit(p.convertValToUnit(p.defaultValue) < 0.5f ? 1.0f : 0.0f);
        EXPECT_NE(p.value, p.defaultValue);
    }
    // A second setParamPtr on the same array must restore the defaults.
    fx->setParamPtr(params);
    for (const Param& p : params)
        EXPECT_EQ(p.value, p.defaultValue) << GetParam().name << " " << p.name;
}

TEST_P(FxProperties, EmptyCallsChangeNothing)
{
    Rand::reseed();
    Instance a(prototype(), 44100.0f);
    float dummy[2] = {1.0f, 1.0f};
    float* io[2] = {&dummy[0], &dummy[1]};
    // A zero-frame call, with input and output in the same buffer, must not write the buffer.
    // Matching a fresh instance afterwards shows that the state is unchanged too.
    a.fx->process(io, io, 0);
    EXPECT_EQ(dummy[0], 1.0f);
    const Stereo in = noise(2048, 0.5f, 6);
    const Stereo x = a.render(in, 64, false);
    Rand::reseed();
    Instance b(prototype(), 44100.0f);
    EXPECT_TRUE(x.bitEqual(b.render(in, 64, false))) << GetParam().name;
}

TEST_P(FxProperties, ProcessAllocatesNothing)
{
    // Calls of operator new, and bytes held from malloc, before and after a stretch of calls.
    const Stereo in = noise(4096, 0.5f, 8);
    Stereo out(in.size());
    for (float sr : kRates)
    {
        Instance inst(prototype(), sr);
        // Tempo is set and reset done before counting starts, so the cost of their first use falls
        // outside the measured stretch.
        inst.fx->setBPM(137.0f);
        inst.fx->reset();
        const long newsBefore = allocationCount();
        // mallinfo2 is glibc's: uordblks counts heap bytes in use and hblkhd counts bytes in
        // mmapped blocks, so their sum catches allocations that bypass operator new.
        const struct mallinfo2 before = mallinfo2();
        for (int pass = 0; pass < 4; ++pass)
            for (int pos = 0; pos + 37 <= (int)in.size(); pos += 37)
            {
                const float* src[2] = {in.l.data() + pos, in.r.data() + pos};
                float* dst[2] = {out.l.data() + pos, out.r.data() + pos};
                inst.fx->process(src, dst, 37);
                // 1036 is 28 calls of 37, so the tempo changes at pos 0, 1036, 2072 and 3108, to
                // 90, 100.36, 110.72 and 121.08 BPM, each followed by reset.
                if (pos % 1036 == 0)
                {
                    inst.fx->setBPM(90.0f + (float)pos / 100.0f);
                    inst.fx->reset();
                }
            }
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(allocationCount(), newsBefore) << GetParam().name;
        EXPECT_EQ(after.uordblks + after.hblkhd, before.uordblks + before.hblkhd) << GetParam().name;
    }
}

// One case per listed effect, named by caseName.
INSTANTIATE_TEST_SUITE_P(Listed, FxProperties, testing::ValuesIn(listedEffects()), caseName);

} // namespace
