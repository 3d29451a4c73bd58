/*
 * Tests the theme text parser and its helpers: how lines of "color_", "value_" and "var_" keys
 * fill the colours, values and vars tables, how colour and number text is read, what each lookup
 * falls back to, the colour arithmetic, shadowed bounds, and how a StyleOwner is reached from an
 * IGraphics's delegate. Each test builds a StyleData from text, through parsed or setFromString
 * directly, and checks the tables or lookups. The last argument of setFromString chooses between
 * clearing colours and values first (true) and laying the new lines over them (false). Colours are
 * compared as text so that a failure prints all four channels. The built-in default theme is
 * parsed from its embedded resource, and its counts and sample entries are pinned.
 */
#include "ui/toolkit/StyleData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ToolkitResources.h"
#include "platform/graphics/IGraphics.h"
#include "platform/iplug/IPlugVST3.h"
#include "platform/window/IGraphicsLinux.h"
#include "ui/toolkit/ColourFunctions.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IRECT;

namespace
{
// The three fallbacks the tests tell apart: red for colour text that has no leading '#' or names
// an unresolved variable, black for a '#' form of the wrong length, and grey for getColour of a
// key that is not in the table.
const IColor kRed(255, 255, 0, 0);
const IColor kBlack(255, 0, 0, 0);
const IColor kGrey(255, 150, 150, 150);

// Spells out every channel, so that a failed EXPECT_EQ shows which channel differs rather than two
// opaque objects.
std::string show(const IColor& c)
{
    return "A" + std::to_string(c.A) + " R" + std::to_string(c.R) + " G" + std::to_string(c.G) + " B" +
           std::to_string(c.B);
}

// The text of what is added to the failure message, so each table row can be told apart.
void expectColour(const IColor& got, const IColor& want, const std::string& what)
{
    EXPECT_EQ(show(got), show(want)) << what;
}

// Parses with the reset flag set, so the result holds only what this text defines.
StyleData parsed(const std::string& text)
{
    StyleData s;
    s.setFromString(text, true);
    return s;
}
} // namespace

TEST(StyleText, LinesAndSeparators)
{
    // Each row: text, the key looked up (colour key), whether it is stored.
    struct Row { const char* text; const char* key; bool stored; };
    const Row rows[] = {
        {"color_a: #fff", "a", false},                 // last line without a line break
        {"color_a: #fff\n", "a", true},
        {"color_a: #fff\r\n", "a", true},
        {"\n\n  color_a: #fff\r\n\r\n", "a", true},      // blank lines, leading blanks
        {"  # color_a: #fff\n", "a", false},           // blanks then '#': a comment
        {"color_a:#fff\n", "a", true},                 // no blanks around the colon
        {"color_a::#fff\n", "a", true},                // two colons: empty piece dropped
        {":#fff\n", "", false},                        // nothing before the colon
        {"color_a:\n", "a", false},                    // nothing after the colon
        {"color_a #fff\n", "a", false},                // no colon at all
        {"Color_a: #fff\n", "a", false},               // prefixes are case-sensitive
        {"other_a: #fff\n", "a", false},
        {"\tcolor_a: #fff\n", "a", false},             // a tab is not skipped: key starts with it
    };
    // A fresh StyleData for each row, so a key stored by one row cannot make a later row pass.
    for (const Row& r : rows)
    {
        StyleData s;
        s.setFromString(std::string(r.text), true);
        EXPECT_EQ(s.hasColour(r.key), r.stored) << '"' << r.text << '"';
    }
    // A NUL ends the text, whatever follows it.
    const char withNul[] = "color_a: #fff\n\0color_b: #fff\n";
    StyleData s;
    // The length passed includes the bytes after the embedded NUL (only the final terminator is
    // left out), so the test shows that the parse stops at the NUL itself and not at the end of
    // the given length.
    s.setFromString(withNul, (int)sizeof(withNul) - 1, true);
    EXPECT_TRUE(s.hasColour("a"));
    EXPECT_FALSE(s.hasColour("b"));
}

TEST(StyleText, ValuesKeepTheirTextUpToTheNextColon)
{
    StyleData s = parsed("color_a: #f75:ignored\n"
                         "color_b: #f75 remark\n"  // a remark stays in the value: wrong length, black
                         "color_c:\t#f75\n"        // a tab stays in the value: no '#', red
                         "color_d:  \n"            // blank value after trimming: red
                         "value_n: 12 \n");
    // "#f75" doubles each digit: f gives 0xff = 255, 7 gives 0x77 = 119, 5 gives 0x55 = 85, and
    // alpha stays 255; the text after the second colon is never part of the value.
    expectColour(s.getColour("a"), IColor(255, 255, 119, 85), "a");
    expectColour(s.getColour("b"), kBlack, "b");
    expectColour(s.getColour("c"), kRed, "c");
    expectColour(s.getColour("d"), kRed, "d");
    EXPECT_EQ(s.getValue("n"), 12.f);
}

TEST(StyleText, VariablesResolveOneLevelWhenRead)
{
    StyleData s = parsed("color_early: var_x\n"
                         "var_x: #0f0\n"
                         "var_y: var_x\n"
                         "color_late: var_x\n"
                         "var_x: #00f\n"
                         "color_fromY: var_y\n"
                         "color_unknown: var_nope\n"
                         "value_v: var_n\n"
                         "var_n: 2.5\n"
                         "value_w: var_n\n");
    // var_x is not yet defined on the line of color_early, so that colour gets the unresolved red.
    expectColour(s.getColour("early"), kRed, "variable used before its line");
    // color_late takes the value var_x had on its own line (#0f0); the later redefinition to #00f
    // does not change it, so the substitution happens as each line is parsed.
    expectColour(s.getColour("late"), IColor(255, 0, 255, 0), "after its line");
    expectColour(s.getColour("fromY"), IColor(255, 0, 255, 0), "y keeps the colour x had");
    expectColour(s.getColour("unknown"), kRed, "unresolved name");
    // var_y holds the text var_x had when var_y was parsed, not the name var_x, which is why fromY
    // stays green after var_x changes.
    EXPECT_EQ(s.vars.at("var_y"), "#0f0");
    EXPECT_EQ(s.getValue("w"), 2.5f);
    // "var_n" read by the digit rule before the variable exists: a finite garbage number.
    EXPECT_TRUE(std::isfinite(s.getValue("v")));
}

TEST(StyleText, ResetKeepsVariablesAndParsingTwiceIsStable)
{
    StyleData s;
    // The second parse resets colours and values but not vars, which is why var_a survives while x
    // and y are gone.
    s.setFromString(std::string("var_a: #123\ncolor_x: var_a\nvalue_y: 3\n"), true);
    s.setFromString(std::string("color_z: #fff\n"), true);
    EXPECT_FALSE(s.hasColour("x"));
    EXPECT_EQ(s.getValueOrDefault("y", -7.f), -7.f);
    EXPECT_EQ(s.vars.at("var_a"), "#123");
    // With the reset flag off, earlier colours stay next to the new ones.
    s.setFromString(std::string("color_w: #fff\n"), false);  // overlay keeps z
    EXPECT_TRUE(s.hasColour("z"));

    // The resource may have no name; the theme text is then empty, and the stability checks below
    // compare two empty parses.
    const std::string theme(Binary::style_default_txt.name ? (const char*)Binary::style_default_txt.data : "",
                            (size_t)Binary::style_default_txt.size);
    StyleData once, twice;
    once.setFromString(theme, true);
    twice.setFromString(theme, true);
    // Parsing the same text twice with reset must not add entries on top of the first parse;
    // colours are compared by count only.
    twice.setFromString(theme, true);
    EXPECT_EQ(once.colours.size(), twice.colours.size());
    EXPECT_EQ(once.values, twice.values);
    EXPECT_EQ(once.vars, twice.vars);
}

TEST(StyleText, Colours)
{
    struct Row { const char* text; IColor want; };
    // In four- and eight-digit forms the last digit or pair is alpha: "#3336" gives A 0x66 = 102
    // and RGB 0x33 = 51; six-digit forms keep alpha at 255.
    const Row rows[] = {
        {"#f75", IColor(255, 255, 119, 85)},
        {"#0000", IColor(0, 0, 0, 0)},
        {"#f0f0f018", IColor(24, 240, 240, 240)},
        {"#1b1c1e", IColor(255, 27, 28, 30)},
        {"#3336", IColor(102, 51, 51, 51)},
        {"#12345", kBlack},             // five digits: wrong length
        {"#", kBlack},
        {"#fzf", IColor(255, 255, 0, 255)}, // a non-digit counts as 0, alpha stays 255
        {"#FfA", IColor(255, 255, 255, 170)},
        // Each digit range at both ends, and the character just past each end (worth 0).
        {"#09aF", IColor(255, 0, 153, 170)},
        {"#fA9", IColor(255, 255, 170, 153)},
        {"#/:@`", IColor(0, 0, 0, 0)},
        {"#gG0", IColor(255, 0, 0, 0)},
        {"#00ff09af", IColor(175, 0, 255, 9)},
        {"#FFFFFFFF", IColor(255, 255, 255, 255)},
        // Lengths just past the two-digit forms.
        {"#1234567", kBlack},
        {"#123456789", kBlack},
        {"f75", kRed},
        {"", kRed},
        {"var_unset", kRed},
    };
    // The length is passed explicitly, so the parser is given exactly the row's text and nothing
    // past it.
    for (const Row& r : rows)
        expectColour(colourFromString(r.text, (int)std::char_traits<char>::length(r.text)), r.want, r.text);
}

TEST(StyleText, Numbers)
{
    struct Row { const char* text; float want; };
    const Row rows[] = {
        {"0.7", 0.7f},
        {"-2.25", -2.25f},
        {"5.", 5.f},
        {".5", 0.5f},
        {"  12", 12.f},
        {"", 0.f},
        {"-", 0.f},
        {"1,5", 65.f},     // ',' counts as its code minus '0' (-4): 10 - 4 = 6, then 65
        {"1e3", 633.f},    // no exponent: 'e' counts 53, 10 + 53 = 63, then 633
        {"3 ", 14.f},      // a trailing blank counts -16: 30 - 16
    };
    // Each row traces the digit rule: every character adds its code minus '0' at the current
    // place, so non-digits give the odd sums noted on the rows instead of failing.
    for (const Row& r : rows)
        EXPECT_EQ(str2num(r.text, (int)std::char_traits<char>::length(r.text)), r.want) << r.text;
}

TEST(StyleText, NonFiniteNumbersFallBackToTheDefault)
{
    // Sixty nines exceed the largest single-precision value (about 3.4e38), so the digit sum
    // becomes infinite.
    const std::string digits(60, '9');  // overflows single precision
    StyleData s;
    s.setFromString("value_x: 4\nvalue_big: " + digits + "\nvalue_neg: -" + digits + "\n", true);
    EXPECT_FALSE(std::isfinite(str2num(digits.data(), (int)digits.size())));
    // A non-finite number is not kept as a value: the lookup falls back to the default given, for
    // both signs.
    EXPECT_EQ(s.getValueOrDefault("big", 3.f), 3.f);
    EXPECT_EQ(s.getValueOrDefault("neg", 3.f), 3.f);
    // An overlay with a runaway number drops the earlier value too: the key falls back.
    s.setFromString("value_x: " + digits + "\n", false);
    // The earlier value 4 is not kept either: after this overlay, x reads the default.
    EXPECT_EQ(s.getValueOrDefault("x", 1.5f), 1.5f);
}

TEST(StyleText, LookupsAndWholeTableChanges)
{
    StyleData s = parsed("color_a: #102030\nvalue_v: 2\n");
    // A missing colour key gives grey, a missing value key gives 0, and the OrDefault forms give
    // the caller's default.
    expectColour(s.getColour("missing"), kGrey, "getColour of a missing key");
    expectColour(s.getColourOrDefault("missing", IColor(1, 2, 3, 4)), IColor(1, 2, 3, 4), "default");
    EXPECT_EQ(s.getValueOrDefault("missing", 9.f), 9.f);
    EXPECT_EQ(s.getValue("missing"), 0.f);
    s.invertColours();
    // Inversion takes each RGB channel from 255 (0x10 becomes 239) and keeps alpha; the values
    // table is left as it was.
    expectColour(s.getColour("a"), IColor(255, 255 - 16, 255 - 32, 255 - 48), "inverted");
    EXPECT_EQ(s.getValue("v"), 2.f);
    // Fifty draws, each checked so that alpha lies in 128 to 254 and no RGB channel reaches 255.
    for (int i = 0; i < 50; ++i)
    {
        s.setRandomColours();
        const IColor c = s.getColour("a");
        EXPECT_TRUE(c.A >= 128 && c.A <= 254 && c.R <= 254 && c.G <= 254 && c.B <= 254) << show(c);
    }
    EXPECT_EQ(StyleData::toUpper("abC-9"), "ABC-9");
    EXPECT_EQ(StyleData::toLower("ABc-9"), "abc-9");
}

TEST(StyleText, TextHelpers)
{
    // Only spaces are trimmed: the leading pair and the last space go, but the tab stops the trim
    // from the right, so "b \t" stays.
    EXPECT_EQ(trimSpaces("  a b \t "), "a b \t");
    EXPECT_EQ(trimSpaces("   "), "");
    EXPECT_EQ(charHexToInt('b'), 11);
    // Only 0-9, a-f and A-F have hex worth; 'G' counts 0.
    EXPECT_EQ(charHexToInt('G'), 0);
    // A match returns the prefix length (6); a given length shorter than the prefix, or an empty
    // prefix, returns 0.
    EXPECT_EQ(stringStartsWith("color_x", "color_", 7), 6);
    EXPECT_EQ(stringStartsWith("color_x", "color_", 5), 0);
    EXPECT_EQ(stringStartsWith("color_x", "", 7), 0);
    char buf[8];
    // Copies the first three characters, ends the buffer with a NUL and returns the count copied.
    EXPECT_EQ(strCopy(buf, "abcdef", 3), 3);
    EXPECT_STREQ(buf, "abc");
}

TEST(StyleText, DefaultTheme)
{
    const Binary::Obj& res = Binary::style_default_txt;
    EXPECT_STREQ(res.name, "style_default.txt");
    StyleData s;
    s.setFromString((const char*)res.data, res.size, true);
    // These counts pin the embedded theme: any edit to its lines must update them.
    EXPECT_EQ(s.vars.size(), 29u);
    EXPECT_EQ(s.colours.size(), 163u);
    EXPECT_EQ(s.values.size(), 40u);
    EXPECT_EQ(s.vars.at("var_shader"), "blob_glass.frag");

    struct Colour { const char* key; IColor want; };
    const Colour colours[] = {
        {"logo", IColor(255, 245, 245, 245)},
        {"helpBox_text", IColor(255, 204, 204, 204)},
        {"topTab_off_text", IColor(255, 0x68, 0x68, 0x72)},
        {"fxLabel_bg", IColor(0, 0, 0, 0)},
        {"top_bg", IColor(255, 0x1b, 0x1c, 0x1e)},
        {"tracks_bg", kBlack},
        {"seqParam_bg", IColor(255, 51, 51, 51)},
        {"mixParam_value_bg", IColor(255, 17, 17, 17)},
        {"soundParam_track_on", IColor(255, 0x38, 0x38, 0x38)},
        {"envParam_track_on", IColor(255, 0x28, 0x28, 0x28)},
        {"soundCol_border", IColor(255, 85, 85, 85)},
        {"dice_border", IColor(255, 51, 51, 51)},
        {"blob_grid", IColor(255, 68, 68, 68)},
        {"fxToggle_on", IColor(255, 255, 255, 255)},
        {"soundParam_mod", IColor(255, 153, 255, 153)},
        {"fxMeter_on", IColor(255, 255, 119, 85)},
        {"sequencer_resizer", IColor(255, 136, 136, 136)},
        {"fxMeter_off", IColor(255, 102, 102, 102)},
        {"main_meter_bg", IColor(255, 51, 51, 51)},
        {"envEditor_fill", IColor(102, 51, 51, 51)},
        {"mutebutton_on_bg", IColor(85, 0, 0, 0)},
        {"bottomRight_bg", kRed},  // names an undefined variable
        {"track1", IColor(255, 102, 187, 255)},
        {"track8", IColor(255, 153, 255, 153)},
        {"track_text", IColor(221, 0, 0, 0)},
        {"wavebox_fill_over", IColor(24, 240, 240, 240)},
        {"toneParam_value_bg", IColor(85, 204, 204, 204)},  // trailing blanks trimmed
        {"style_help_text", IColor(0, 255, 255, 0)},
    };
    for (const Colour& c : colours)
    {
        // ASSERT stops the test at a missing key, so a missing entry is not also reported as a
        // grey mismatch.
        ASSERT_TRUE(s.hasColour(c.key)) << c.key;
        expectColour(s.getColour(c.key), c.want, c.key);
    }

    struct Value { const char* key; float want; };
    const Value values[] = {
        {"top_border", 0.7f}, {"bottom_fade", 5.f}, {"soundCol_fade_size", 16.f},
        {"dice_corner", 1.f}, {"soundCol_border", 1.f}, {"macroParam_shadow", 10.f},
        {"track_mute_alpha", 0.24f}, {"wave_resolution", 12.f}, {"blob_animate_seconds", 0.15f},
        {"mixParam_usePadColor", 1.f}, {"fxParam_fade", 0.f},
    };
    // The theme's digit rule sums the fraction digit by digit: close to, not always exactly, the
    // nearest float.
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(s.getValueOrDefault(v.key, -1.f), v.want) << v.key;
}

TEST(ColourFunctions, Table)
{
    struct Row { const char* what; IColor got; IColor want; };
    // Every channel of c differs from the others, so a swapped or dropped channel shows up in the
    // results.
    const IColor c(200, 100, 50, 250);
    // The lerp 0.25 row traces as R 200 + (0 - 200) x 0.25 = 150, G 255 x 0.25 = 63.75 rounded to
    // 64, and A 255 - 63.75 = 191.25 rounded to 191.
    const Row rows[] = {
        {"scaledAlpha A1 x0.1 keeps 1", scaledAlpha(IColor(1, 9, 9, 9), 0.1f), IColor(1, 9, 9, 9)},
        {"scaledAlpha A0 stays 0", scaledAlpha(IColor(0, 9, 9, 9), 0.5f), IColor(0, 9, 9, 9)},
        {"scaledAlpha A200 x2 is 255", scaledAlpha(c, 2.f), IColor(255, 100, 50, 250)},
        {"scaledAlpha rounds with 0.7", scaledAlpha(IColor(100, 0, 0, 0), 0.034f), IColor(4, 0, 0, 0)},
        {"scaledAlpha by 0 may vanish", scaledAlpha(c, 0.f), IColor(0, 100, 50, 250)},
        {"scaledAlpha 0.8", scaledAlpha(IColor(255, 1, 2, 3), 0.8f), IColor(204, 1, 2, 3)},
        {"scaledRGB 0.7", scaledRGB(c, 0.7f), IColor(200, 70, 35, 175)},
        {"scaledRGB clamps", scaledRGB(c, 2.f), IColor(200, 200, 100, 255)},
        {"scaledRGB rounds 178.5 up", scaledRGB(IColor(9, 255, 10, 1), 0.7f), IColor(9, 179, 7, 1)},
        {"addRGB +10", addRGB(c, 10), IColor(200, 110, 60, 255)},
        {"addRGB -60", addRGB(c, -60), IColor(200, 40, 0, 190)},
        {"blend transparent b", blend(c, IColor(0, 1, 2, 3)), c},
        {"blend opaque b", blend(c, IColor(255, 1, 2, 3)), IColor(255, 1, 2, 3)},
        {"blend half over opaque", blend(IColor(255, 0, 0, 0), IColor(128, 255, 255, 255)),
         IColor(255, 128, 128, 128)},
        {"lerp 0.5", lerp(IColor(0, 0, 0, 0), IColor(255, 255, 100, 1), 0.5f), IColor(128, 128, 50, 1)},
        {"lerp 0", lerp(c, IColor(0, 0, 0, 0), 0.f), c},
        {"lerp 0.25 rounds", lerp(IColor(255, 200, 0, 10), IColor(0, 0, 255, 250), 0.25f), IColor(191, 150, 64, 70)},
        {"blend half over half", blend(IColor(128, 255, 0, 0), IColor(128, 0, 0, 255)), IColor(192, 85, 0, 170)},
        {"invert", invert(c), IColor(200, 155, 205, 5)},
    };
    for (const Row& r : rows)
        expectColour(r.got, r.want, r.what);
    EXPECT_FLOAT_EQ(lerp(2.f, 4.f, 0.25f), 2.5f);
    IColor d(1, 2, 3, 4);
    // Channel numbers 0 to 3 map to R, G, B and A: setting them to 10, 11, 12, 13 and then adding
    // 1 to red through channel 7 gives A 13, R 11, G 11, B 12.
    cc(d, 0) = 10;
    cc(d, 1) = 11;
    cc(d, 2) = 12;
    cc(d, 3) = 13;
    cc(d, 7) += 1;  // any other channel number is red
    expectColour(d, IColor(13, 11, 11, 12), "cc");
}

TEST(StyledBox, ShadowedBounds)
{
    struct Row { IRECT box; float o, f; IRECT want; };
    // All rows fit L - f/2, T + o - f/2, R + f/2, B + o + f/2: with o 1 and f 6, left 10 - 3 = 7,
    // top 10 + 1 - 3 = 8, bottom 30 + 1 + 3 = 34.
    const Row rows[] = {
        {IRECT(10, 10, 50, 30), 2, 4, IRECT(8, 10, 52, 34)},
        {IRECT(10, 10, 50, 30), 1, 6, IRECT(7, 8, 53, 34)},
        {IRECT(10, 10, 50, 30), 3, 6, IRECT(7, 10, 53, 36)},
        {IRECT(10, 10, 50, 30), 0, 0, IRECT(10, 10, 50, 30)},
    };
    for (const Row& r : rows)
    {
        const IRECT got = getShadowedBounds(r.box, r.o, r.f);
        EXPECT_EQ(got.L, r.want.L);
        EXPECT_EQ(got.T, r.want.T);
        EXPECT_EQ(got.R, r.want.R);
        EXPECT_EQ(got.B, r.want.B);
    }
}

TEST(StyleOwner, FoundBehindTheDelegate)
{
    // The plug-in object is the StyleOwner; the editor's delegate wraps it.
    struct Plug : iplug::IPlugVST3, StyleOwner
    {
        // Empty InstanceInfo and Config are enough here, since only the StyleOwner base is looked
        // up.
        Plug() : IPlugVST3(iplug::InstanceInfo{}, iplug::Config{}) {}
    } plug;
    plug.style.setColour("a", IColor(255, 1, 2, 3));
    // The editor sees only the delegate that wraps the plug-in, so getStyle has to find the
    // StyleOwner behind that delegate.
    iplug::igraphics::PlugEditorDelegate wrapper(plug);
    iplug::igraphics::IGraphics wrapped(&wrapper, 100, 100);
    EXPECT_EQ(StyleOwner::getStyle(wrapped), &plug.style);

    struct Direct : iplug::igraphics::IGEditorDelegate, StyleOwner
    {
        // The delegate can itself be the StyleOwner; these overrides do nothing, so it can stand
        // as a delegate without a plug-in.
        void SendParameterValueFromUI(int, double) override {}
        void BeginInformHostOfParamChangeFromUI(int) override {}
        void EndInformHostOfParamChangeFromUI(int) override {}
    } direct;
    iplug::igraphics::IGraphics g(&direct, 100, 100);
    EXPECT_EQ(StyleOwner::getStyle(g), &direct.style);

    // No delegate, or one that is no StyleOwner: null, and the empty tables for the lookups.
    iplug::igraphics::IGraphics bare(nullptr, 100, 100);
    // With no delegate there is no style; getStyleOrEmpty gives an empty table instead of null, so
    // lookups through it still work.
    EXPECT_EQ(StyleOwner::getStyle(bare), nullptr);
    EXPECT_TRUE(StyleOwner::getStyleOrEmpty(bare).colours.empty());
    struct NotOwner : iplug::IPlugVST3
    {
        NotOwner() : IPlugVST3(iplug::InstanceInfo{}, iplug::Config{}) {}
    } other;
    iplug::igraphics::PlugEditorDelegate otherWrapper(other);
    iplug::igraphics::IGraphics g2(&otherWrapper, 100, 100);
    // A wrapped plug-in that is not a StyleOwner also gives null rather than a style.
    EXPECT_EQ(StyleOwner::getStyle(g2), nullptr);
}
