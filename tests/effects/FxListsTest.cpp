/*
 * Checks the two effect lists that setupFx fills. The post list must name six effects in a fixed
 * order, and the send list must keep a fixed relative order ending in two set effects. Each name
 * list must match its prototype list, repeated setup must change nothing, and clones of the
 * prototypes must hold no Params.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/FxLists.h"

namespace {

// The saved order: a slot's Type value is the position in its list.
const std::vector<std::string> kSendOrder = {"Chorus", "Diffuser", "Plate Reverb", "Room Reverb",
                                             "Spring Reverb", "Tempo Delay", "Compressor", "Stereo Fuzz"};
// Compared whole, so the post list may not add, drop or move an effect.
const std::vector<std::string> kPostOrder = {"Sticky Compressor", "L.A. Optical", "Upward Compressor",
                                             "Limiter", "Tape Simulator", "Transformer Amp"};

std::vector<std::string> names(const std::vector<FxBase*>& list)
{
    std::vector<std::string> out;
    for (FxBase* fx : list)
        out.push_back(fx->getName());
    return out;
}

// Every listed name appears in the saved order, in that order, once.
bool inSavedOrder(const std::vector<std::string>& listed, const std::vector<std::string>& order)
{
    // at only moves forward, so names must come in order. A repeated name fails because its
    // earlier match is already passed, and an empty list passes.
    size_t at = 0;
    for (const std::string& name : listed)
    {
        while (at < order.size() && order[at] != name)
            ++at;
        if (at == order.size())
            return false;
        ++at;
    }
    return true;
}

TEST(FxLists, PostListHoldsTheSixMainBusEffectsInSavedOrder)
{
    setupFx();
    EXPECT_EQ(names(getPostFxMakers()), kPostOrder);
}

TEST(FxLists, SendListFollowsTheSavedOrder)
{
    setupFx();
    const std::vector<std::string> listed = names(getSendFxMakers());
    EXPECT_TRUE(inSavedOrder(listed, kSendOrder));
    // The two send effects of the dynamics family are always there, as the last two.
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[listed.size() - 2], "Compressor");
    EXPECT_EQ(listed.back(), "Stereo Fuzz");
    // Only when every send effect is present must the list match the saved order exactly.
    if (listed.size() == kSendOrder.size())
    {
        EXPECT_EQ(listed, kSendOrder);
    }
}

TEST(FxLists, NameListsAreThePrototypesOwnStrings)
{
    setupFx();
    // Sizes are checked first, so the indexed loops below stay in range.
    ASSERT_EQ(getSendFxNames().size(), getSendFxMakers().size());
    ASSERT_EQ(getPostFxNames().size(), getPostFxMakers().size());
    for (size_t i = 0; i < getSendFxMakers().size(); ++i)
        EXPECT_EQ(getSendFxNames()[i], getSendFxMakers()[i]->getName());
    for (size_t i = 0; i < getPostFxMakers().size(); ++i)
        EXPECT_EQ(getPostFxNames()[i], getPostFxMakers()[i]->getName());
}

TEST(FxLists, SecondSetupAddsNothing)
{
    setupFx();
    const size_t send = getSendFxMakers().size(), post = getPostFxMakers().size();
    // The first prototype's address is kept, to show that later calls neither rebuild nor reorder
    // the list.
    const FxBase* first = getPostFxMakers()[0];
    setupFx();
    setupFx();
    EXPECT_EQ(getSendFxMakers().size(), send);
    EXPECT_EQ(getPostFxMakers().size(), post);
    EXPECT_EQ(getPostFxMakers()[0], first);
}

TEST(FxLists, PrototypesAreNeverInitialised)
{
    setupFx();
    for (const auto* list : {&getSendFxMakers(), &getPostFxMakers()})
        for (FxBase* fx : *list)
        {
            ASSERT_NE(fx, nullptr);
            // A clone of a prototype holds no Params until setParamPtr.
            std::unique_ptr<FxBase> c(fx->clone());
            EXPECT_EQ(c->params, nullptr) << fx->getName();
        }
}

} // namespace
