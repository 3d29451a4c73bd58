#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

TEST(StringUtils, HasSubString)
{
    struct Row { const char* s; const char* sub; StringPos pos; bool ignoreCase; bool expected; };
    const Row rows[] = {
        {"Kick.blob", ".BLOB", kAtEnd, true, true},
        {"Kick.blob", ".BLOB", kAtEnd, false, false},
        {"Kick.blob", ".blob", kAtEnd, false, true},
        {"Kick.blob", "kick", kAtStart, true, true},
        {"Kick.blob", "Kick", kAtEnd, false, false},
        {"ab", "abc", kAtStart, false, false},
        {"ab", "abc", kAnywhere, true, false},
        {"ab", "", kAtEnd, false, true},
        {"", "", kAnywhere, false, true},
        {"my start kit", "START", kAnywhere, true, true},
        {"my start kit", "start", (StringPos)7, false, true},  // 2 or more: anywhere
    };
    for (const Row& r : rows)
        EXPECT_EQ(hasSubString(r.s, r.sub, r.pos, r.ignoreCase), r.expected) << r.s << " / " << r.sub;
}

TEST(StringUtils, FindAndCase)
{
    EXPECT_EQ(findSubStringPos("abcabc", "ca"), 2);
    EXPECT_EQ(findSubStringPos("abc", ""), 0);
    EXPECT_EQ(findSubStringPos("abc", "x"), -1);
    EXPECT_EQ(toLowerCase("AbC-\xc3\x84"), "abc-\xc3\x84");
    EXPECT_EQ(standardizePath("C:\\x\\y/z"), "C:/x/y/z");
}

TEST(StringUtils, PathPieces)
{
    struct Row { const char* in; const char* stripped; const char* filename; };
    const Row rows[] = {
        {"a.b/c", "a", "c"},
        {"noext", "noext", "noext"},
        {".hidden", "", ".hidden"},
        {"/x/y/z.blob", "/x/y/z", "z.blob"},
        {"/x/y/", "/x/y/", "y/"},
        {"z", "z", "z"},
        {"C:\\kits\\a.kelpa", "C:\\kits\\a", "a.kelpa"},
        {"", "", ""},
        // Only the last ending goes: names with dots of their own, and a dot at either end.
        {"Snare v1.2.blob", "Snare v1.2", "Snare v1.2.blob"},
        {"/kits/My.Kit.kelpa", "/kits/My.Kit", "My.Kit.kelpa"},
        {"a.", "a", "a."},
        {"..", ".", ".."},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(stripFileEnding(r.in), r.stripped) << r.in;
        EXPECT_EQ(getFilenameFromPath(r.in), r.filename) << r.in;
    }
}

TEST(StringUtils, StripEndingTakesOnlyThatEnding)
{
    struct Row { const char* in; const char* out; };
    const Row rows[] = {
        {"kicks/deep.blob", "kicks/deep"},
        {"Kick v1.2", "Kick v1.2"},
        {"Kick v1.2.blob", "Kick v1.2"},
        {"kit.v2/rim", "kit.v2/rim"},
        {"snare.BLOB", "snare.BLOB"},
        {".blob", ""},
        {"blob", "blob"},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(stripEnding(r.in, ".blob"), r.out) << r.in;
}

TEST(StringUtils, SplitPathAndFilename)
{
    struct Row { const char* path; const char* folder; const char* name; };
    const Row rows[] = {
        {"/x/y.kelpa", "/x/", "y.kelpa"},
        {"y.kelpa", "", "y.kelpa"},
        {"/x/y/", "/x/y/", ""},
        {"a\\b", "a\\", "b"},
    };
    for (const Row& r : rows)
    {
        std::string folder = "?", name = "?";
        splitPathAndFilename(r.path, &folder, &name);
        EXPECT_EQ(folder, r.folder) << r.path;
        EXPECT_EQ(name, r.name) << r.path;
    }
    std::string name;
    splitPathAndFilename("/q/r", nullptr, &name);
    EXPECT_EQ(name, "r");
}

TEST(StringUtils, LastChar)
{
    EXPECT_EQ(stringUpToLastChar("a.b.c", '.', false), "a.b");
    EXPECT_EQ(stringUpToLastChar("a.b.c", '.', true), "a.b.");
    EXPECT_EQ(stringFromLastChar("a.b.c", '.', true), ".c");
    EXPECT_EQ(stringFromLastChar("a.b.c", '.', false), "c");
    EXPECT_EQ(stringUpToLastChar("abc", '.', true), "abc");
    EXPECT_EQ(stringFromLastChar("abc", '.', true), "abc");
}

TEST(StringUtils, SplitString)
{
    EXPECT_EQ(splitString("a,,b,", std::string(",")), (Strings{"a", "", "b", ""}));
    EXPECT_EQ(splitString("", std::string(",")), (Strings{""}));
    EXPECT_EQ(splitString("a--b", std::string("--")), (Strings{"a", "b"}));
    EXPECT_EQ(splitString("abc", std::string()), (Strings{"abc"}));
    EXPECT_EQ(splitString("\na\n\nb\n", '\n'), (Strings{"a", "b"}));
    EXPECT_EQ(splitString("", '\n'), Strings{});
    EXPECT_EQ(splitString("x", '\n'), (Strings{"x"}));
}

TEST(StringUtils, SortStrings)
{
    Strings s = {"banana2", "Banana", "apple", "b", "B"};
    sortStrings(s);
    EXPECT_EQ(s, (Strings{"apple", "b", "B", "Banana", "banana2"}));
}
