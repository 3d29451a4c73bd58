#include "platform/unicode/Precompose.h"

#include <gtest/gtest.h>

TEST(Precompose, Table)
{
    struct Row { const char* in; const char* out; };
    const Row rows[] = {
        {"Cafe\xcc\x81", "Caf\xc3\xa9"},        // e + combining acute
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},         // already precomposed
        {"A\xcc\x8a", "\xc3\x85"},              // A + ring above
        {"plain.blob", "plain.blob"},
        {"", ""},
    };
    for (const Row& r : rows)
    {
        std::string out = "?";
        EXPECT_TRUE(unicode::precompose(r.in, out)) << r.in;
        EXPECT_EQ(out, r.out);
    }
    std::string out = "kept";
    EXPECT_FALSE(unicode::precompose("bad\xff", out));
    EXPECT_EQ(out, "kept");
}
