// Greedy line splitting with a fixed-width fake measure, and the text box laid around its text.

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "ui/toolkit/TextBox.h"

using namespace iplug::igraphics;
using Lines = std::vector<std::string>;

TEST(SplitTextLines, Greedy)
{
    // Ten points per byte.
    const auto measure = [](const std::string& s) { return 10.f * (float)s.size(); };
    struct Row { const char* text; float width; Lines lines; float widest; };
    const Row rows[] = {
        {"a bb ccc", 40, {"a bb", "ccc"}, 40},  // holds "a bb", not the whole text
        {"one\n\ntwo", 100, {"one", "two"}, 30},
        {"x \ny", 100, {"x ", "y"}, 20},        // a trailing space before a line break stays
        {"fits here", 100, {"fits here"}, 90},
        {"", 100, {}, 0},
        {"aa\nbb cc dd", 50, {"aa", "bb cc", "dd"}, 50},  // the second line is cut at its own last space
        {"aa bb cc dd ee", 50, {"aa bb", "cc dd", "ee"}, 50},
        {"a  b", 20, {"a ", "b"}, 20},           // the cut drops only the space it happens at
        // A word wider than the width keeps a line of its own; nothing is lost.
        {"abcdefghij k", 50, {"abcdefghij", "k"}, 100},
        {"k abcdefghij", 50, {"k", "abcdefghij"}, 100},
        {"\n\n", 50, {}, 0},
    };
    for (const Row& r : rows)
    {
        Lines lines{"stale"};
        const float widest = splitTextLines(measure, r.text, r.width, lines);
        EXPECT_EQ(lines, r.lines) << '"' << r.text << '"';
        EXPECT_EQ(widest, r.widest) << '"' << r.text << '"';
    }
}

TEST(SplitTextLines, MeasuresWithTheGraphicsContext)
{
    ControlHarness h;
    Lines lines;
    // The recorder measures 0.5 x size per character: 5 at size 10.
    const float widest = splitTextLines(*h.g, IText(10), "a bb ccc", IRECT(0, 0, 20, 0), lines);
    EXPECT_EQ(lines, (Lines{"a bb", "ccc"}));
    EXPECT_EQ(widest, 20);
}

TEST(TextBox, LineHeightResizeAndDrawing)
{
    ControlHarness h;
    // No shadow: the bounds are the given ones.
    auto* box = h.attach(new TextBox(IRECT(100, 200, 300, 260), "helpBox", 10, 4, 0));
    EXPECT_EQ(box->wrapWidth, 200);
    box->setString("one", false, EVAlign::Top);
    EXPECT_FLOAT_EQ(box->lineHeight, 11.5f);  // 1.15 x the measured height of "Pp"
    box->textSize = 20;
    box->setString("two", false, EVAlign::Top);
    EXPECT_FLOAT_EQ(box->lineHeight, 11.5f);  // fixed by the first text

    // Three lines of height 18 anchored at (100, 200), margin 4, widest 80, centred: (96, 169, 184, 231).
    box->textSize = 10;
    box->lineHeight = 18;
    const IRECT bounds = box->setString(std::string(16, 'a') + "\nbb\ncc", true, EVAlign::Middle);
    EXPECT_EQ(box->box, IRECT(96, 169, 184, 231));
    EXPECT_EQ(bounds, IRECT(94, 167, 186, 233));  // shadowed bounds (none) grown by 2

    h.colour("helpBox_text", IColor(255, 3, 3, 3));
    h.draw(*box);
    const std::vector<DrawRecord> texts = h.rec->Find("DrawText");
    ASSERT_EQ(texts.size(), 3u);
    // The text area is the box inset by the margin: 173..227, three lines of 18 filling it.
    const float tops[] = {173, 191, 209};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ((float)texts[i].num.at(5), tops[i]);
        EXPECT_FLOAT_EQ((float)texts[i].num.at(7), tops[i] + 18);
        EXPECT_EQ(texts[i].num.at(4), 100);
        EXPECT_EQ(texts[i].num.at(9), (double)(int)EAlign::Near);
    }

    box->setLeftTop(10, 20);
    EXPECT_EQ(box->GetRECT(), IRECT(10, 20, 102, 86));
    EXPECT_EQ(box->box, IRECT(12, 22, 100, 84));

    box->setString("", false, EVAlign::Top);
    h.draw(*box);
    EXPECT_EQ(h.rec->Count("DrawText"), 0);
}

TEST(TextBox, ShadowWidensTheBounds)
{
    ControlHarness h;
    h.value("helpBox_shadow", 0.5f);
    auto* box = h.attach(new TextBox(IRECT(10, 10, 50, 30), "helpBox", 15, 4, 6));
    EXPECT_EQ(box->shadowOffset, 3);
    EXPECT_EQ(box->GetRECT(), IRECT(7, 10, 53, 36));
    EXPECT_EQ(box->box, box->GetRECT());
    h.draw(*box);
    EXPECT_EQ(h.rec->Find("BoxShadow").at(0).num.at(5), 6);  // feather = the shadow size
}
