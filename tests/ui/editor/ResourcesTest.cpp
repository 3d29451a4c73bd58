// The embedded resource table and the help texts parsed from it.
#include "ui/editor/Binary.h"
#include "ui/editor/HelpStrings.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds the string from the pointer and the byte count, so the data needs no terminating zero and
// any embedded zero bytes are kept.
std::string text(const Binary::Obj& obj)
{
    return std::string(reinterpret_cast<const char*>(obj.data), (size_t)obj.size);
}

TEST(Resources, TableHoldsTheTwentyOneFixedNames)
{
    const char* names[] = {"Barlow-500.ttf", "Barlow-600.ttf", "kelpa600.ttf", "blob.vert", "blob_glass.frag",
                           "blob_dome.jpg", "helpStrings.txt", "style_default.txt", "theme_default.txt",
                           "finger-drag.svg", "magnet.svg", "eraser.svg", "reflectHori.svg", "reflectVert.svg",
                           "undo.svg", "unundo.svg", "playIcon.svg", "pauseIcon.svg", "lock_open.svg", "lock.svg",
                           "kelpaLogo.svg"};
    // Asserted rather than expected, so that the loop below can never index past the 21 names
    // listed here.
    ASSERT_EQ(Binary::kCount, 21);
    for (int i = 0; i < Binary::kCount; ++i)
        EXPECT_STREQ(Binary::kAll[i]->name, names[i]);
    // Compares addresses, so the table must point at the very object the editor kit reads its
    // style from, not at an equal copy.
    EXPECT_EQ(&Binary::style_default_txt, Binary::kAll[7]);
}

TEST(Resources, FontsAreOpenTypeFiles)
{
    for (const Binary::Obj* font : {&Binary::Barlow_500_ttf, &Binary::Barlow_600_ttf, &Binary::kelpa600_ttf}) {
        // Anything under 10000 bytes is taken as no real font; the name is printed on failure
        // because the loop covers three objects.
        ASSERT_GT(font->size, 10000) << font->name;
        // "OTTO" (CFF outlines) or 0x00010000 (TrueType outlines)
        bool otto = std::memcmp(font->data, "OTTO", 4) == 0;
        // Bytes 00 01 00 00 are the big-endian form of 0x00010000, the TrueType-outline signature
        // named above.
        bool ttf = font->data[0] == 0 && font->data[1] == 1 && font->data[2] == 0 && font->data[3] == 0;
        EXPECT_TRUE(otto || ttf) << font->name;
    }
    // Compares only the shorter of the two lengths, so neither buffer is read past its end; a
    // nonzero result shows the two Barlow weights are different data.
    EXPECT_NE(std::memcmp(Binary::Barlow_500_ttf.data, Binary::Barlow_600_ttf.data,
                          (size_t)std::min(Binary::Barlow_500_ttf.size, Binary::Barlow_600_ttf.size)), 0);
}

TEST(Resources, IconsAreFilledPathDrawings)
{
    // Index 9 is the first .svg in table order, and every entry from there to kCount is an icon,
    // so all twelve icons are checked.
    for (int i = 9; i < Binary::kCount; ++i) {
        std::string svg = text(*Binary::kAll[i]);
        // rfind with start 0 can match only at position 0, so this is a prefix test.
        EXPECT_EQ(svg.rfind("<svg", 0), 0u) << Binary::kAll[i]->name;
        EXPECT_NE(svg.find("<path fill="), std::string::npos) << Binary::kAll[i]->name;
        // Any occurrence of "stroke" fails, including in attribute names.
        EXPECT_EQ(svg.find("stroke"), std::string::npos) << Binary::kAll[i]->name;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << Binary::kAll[i]->name;
    }
}

TEST(Resources, DomePictureIs512SquareRgb)
{
    int w = 0, h = 0, channels = 0;
    // Asks for 3 components; the channels output still reports the file's own count, so the check
    // below confirms the JPEG itself is RGB.
    unsigned char* pixels = stbi_load_from_memory(Binary::blob_dome_jpg.data, Binary::blob_dome_jpg.size, &w, &h,
                                                  &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(channels, 3);
    // Row-major with 3 bytes per pixel: pixel (150, 256) starts at byte (150 * 512 + 256) * 3 =
    // 231168.
    auto at = [&](int row, int col, int c) { return (int)pixels[(row * 512 + col) * 3 + c]; };
    auto brightness = [&](int row, int col) { return at(row, col, 0) + at(row, col, 1) + at(row, col, 2); };
    // Dark navy in the middle (outside the central smudge), bright ring near the border.
    EXPECT_LT(brightness(150, 256), 60);
    // Blue above red at the same dark point is what makes it navy rather than grey.
    EXPECT_GT(at(150, 256, 2), at(150, 256, 0));
    EXPECT_GT(brightness(30, 30), 200);
    // Blue upper left, yellow upper right, green lower right.
    EXPECT_GT(at(60, 40, 2), at(60, 40, 1));
    EXPECT_GT(at(150, 500, 1), 150);
    EXPECT_GT(at(150, 500, 0), 150);
    EXPECT_GT(at(360, 490, 1), at(360, 490, 0));
    // Smooth: neighbouring pixels never jump.
    int maxJump = 0;
    // Samples every seventh row but every horizontal neighbour pair in it, per channel, and keeps
    // the largest difference.
    for (int row = 0; row < 512; row += 7)
        for (int col = 1; col < 512; ++col)
            for (int c = 0; c < 3; ++c)
                maxJump = std::max(maxJump, std::abs(at(row, col, c) - at(row, col - 1, c)));
    EXPECT_LT(maxJump, 24);
    // Reached whenever decoding succeeded, since EXPECT failures do not leave the test; only the
    // null check above returns early.
    stbi_image_free(pixels);
}

TEST(Resources, VertexProgramIsTheFixedOne)
{
    std::string vert = text(Binary::blob_vert);
    // Both programs must open with exactly this directive and its line feed.
    EXPECT_EQ(vert.rfind("#version 150 core\n", 0), 0u);
    EXPECT_NE(vert.find("gl_Position = vec4(aPos.x, aPos.y, 1.0, 1.0);"), std::string::npos);
    EXPECT_NE(vert.find("vTexCoord = aPos.zw;"), std::string::npos);
    std::string frag = text(Binary::blob_glass_frag);
    EXPECT_EQ(frag.rfind("#version 150 core\n", 0), 0u);
    // Each name is looked for as a plain substring of the fragment program's text.
    for (const char* uniform : {"uDensity", "uOpacity", "uDim2", "uGridWarp2", "uLightPos", "uColBg", "uColGrid",
                                "uTexMap", "uTexBG", "outColor"})
        EXPECT_NE(frag.find(uniform), std::string::npos) << uniform;
}

// Both programs compile with the reference GLSL front end.
TEST(Resources, ShadersPassGlslangValidator)
{
    // An empty path, or one containing NOTFOUND, is treated as no validator and the test is
    // skipped.
    std::string validator = KELPA_GLSLANG_VALIDATOR;
    if (validator.empty() || validator.find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "glslangValidator is not installed";
    std::string dir = ::testing::TempDir();
    for (const Binary::Obj* obj : {&Binary::blob_vert, &Binary::blob_glass_frag}) {
        // Each program is written under its own resource name, so the validator sees the .vert or
        // .frag extension and can tell the stage from it.
        std::string path = dir + "/" + obj->name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(obj->data), obj->size);
        // Paths are single-quoted for the shell, and all output goes to a .log file beside the
        // program; a zero exit status is taken as a clean compile.
        std::string command = validator + " '" + path + "' > '" + path + ".log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << obj->name;
    }
}

TEST(HelpStrings, EmbeddedFileHas99EntriesInOrderWithoutFinalLineFeed)
{
    std::string file = text(Binary::helpStrings_txt);
    ASSERT_FALSE(file.empty());
    // Without this, the split below would yield a trailing empty line, which fails the bar check
    // and makes 100 pieces.
    EXPECT_NE(file.back(), '\n');
    const char* order[] = {
        "Sound View", "Sequence View", "Modulate View", "Mix View", "BPM", "Play Button", "Preset Selector",
        "Random Dice", "Logo", "Help View", "Track", "Mute Button", "Solo Button", "Track Waveform", "Drag Tool",
        "Attract Tool", "Repel Tool", "Mirror X Button", "Mirror Y Button", "Undo Button", "Redo Button",
        "Blob Editor", "Blob Selector A", "Blob Selector B", "Transform", "Timescale", "Frequency", "Contrast",
        "Density", "Seed", "Seed Mode", "Polyphony", "Voice Release", "Damping", "Model", "Dynamics",
        "Velocity Curve", "Sequencer", "Swing", "Loose Time", "Loose Velo", "Host Sync", "Export MIDI", "Source",
        "Amount", "Scaler", "Target", "Env Editor", "Env Selector", "Initial", "Attack", "Decay", "Sustain",
        "Release", "LFO Editor", "LFO Selector", "Beatsync", "Rate", "Beat Rate", "Loop", "Retrigger",
        "Per Voice", "Amp", "Pan", "Filter", "Clip", "Width", "Send 1", "Send 2", "Output", "FX Enable", "FX Type",
        "Length", "Color", "Depth", "Feedback", "Brightness", "Pre-delay", "Age", "Bias", "Drive", "Ratio",
        "Gain", "Speed", "All Timescale", "All Frequency", "All Contrast", "All Transform", "All Density",
        "Detune", "Glide Time", "Key Track", "Legato", "Oscillator", "Stretch", "Sustain Pos", "Unison",
        "Pitchbend Down", "Pitchbend Up"};
    std::vector<std::string> ids;
    size_t start = 0;
    // The <= lets the last line, which has no line feed, be read: find returns npos, the min
    // clamps end to the size, and start becomes size + 1, ending the loop.
    while (start <= file.size()) {
        size_t end = std::min(file.find('\n', start), file.size());
        std::string line = file.substr(start, end - start);
        EXPECT_NE(line.find('|'), std::string::npos) << line;
        // Fails when the bar is the line's last character, that is, when the text after it is
        // empty.
        EXPECT_GT(line.size(), line.find('|') + 1) << "empty text: " << line;
        // The id is everything before the first bar.
        ids.push_back(line.substr(0, line.find('|')));
        start = end + 1;
    }
    ASSERT_EQ(ids.size(), 99u);
    for (size_t i = 0; i < 99; ++i)
        EXPECT_EQ(ids[i], order[i]);
    // The parsed map also holding 99 entries shows that no id repeats, since a duplicate would
    // replace an earlier entry.
    EXPECT_EQ(s_helpstrings.size(), 99u);
}

TEST(HelpStrings, QuotedTextsAreExact)
{
    struct Row { const char* id; const char* text; };
    const Row rows[] = {
        {"Logo", "Click to enter settings"},
        {"Help View", "Displays info about whatever the mouse is pointing to"},
        {"Drag Tool", "Push and pull the blob when dragging on it. Click and hold on icon to change tool size"},
        {"Voice Release", "Attenuate decay after note-off"},
        {"Release", "Sets the Release time of the envelope"},
        {"Host Sync", "Toggle to sync the transport of Kelpa with your DAW"},
        {"Beatsync", "Locks the LFO to the tempo of Kelpa or the host, or let it run free"},
        {"Export MIDI", "Drag the current sequence into your DAW (or elsewhere)"},
        {"Key Track", "Makes the blob\xE2\x80\x99s frequency content track the pitch of each note"},
        {"Output", "Chooses output channel for this track. All FX are applied to Main only."},
        {"Swing", "Controls the amount swing/shuffle in the sequence"},
        {"Pitchbend Up", "Sets the pitch-bend range upward in semitones"},
        // A press rolls at once; the choice of what to roll is on the right button.
        {"Random Dice", "Click to roll a random kit and pattern. Right-click to roll only the sounds or only the sequence"},
    };
    for (const Row& row : rows) {
        auto it = s_helpstrings.find(row.id);
        // Asserted, so a missing id stops the test before the end iterator is dereferenced.
        ASSERT_NE(it, s_helpstrings.end()) << row.id;
        EXPECT_EQ(it->second, row.text) << row.id;
    }
}

TEST(HelpStrings, ParserSkipsLinesWithoutBarAndKeepsTheLastDuplicate)
{
    struct Row { const char* input; size_t entries; const char* id; const char* expect; };
    // Each row gives an input, the expected entry count, an id to look up and its expected text; a
    // null text means the id must be absent.
    const Row rows[] = {
        {"A|one\nB|two", 2, "B", "two"},
        {"A|one\nB|two\n", 2, "B", "two"},     // final line feed: an empty piece, skipped
        {"A|one\n\nno bar here\nB|two", 2, "A", "one"},
        {"A|one\nA|again", 1, "A", "again"},  // a later line replaces an earlier one
        {"A|one|extra", 1, "A", "one"},       // further pieces are ignored
        {"|empty id", 1, "", "empty id"},
        {"A|", 1, "A", ""},
        {"", 0, "A", nullptr},
        {"\n\n\n", 0, "A", nullptr},
    };
    for (const Row& row : rows) {
        // Each input is parsed into a fresh table, so the rows do not affect one another.
        HelpTable table = parseHelpStrings(row.input);
        EXPECT_EQ(table.size(), row.entries) << row.input;
        auto it = table.find(row.id);
        if (row.expect)
            EXPECT_TRUE(it != table.end() && it->second == row.expect) << row.input;
        else
            EXPECT_TRUE(it == table.end()) << row.input;
    }
}

} // namespace

namespace {

// The carried second copy of the default theme: the default style without the tonal-panel
// colours, with the number-box background for the sound column's value box and the velocity editor.
TEST(Resources, ThemeCopyDiffersFromTheDefaultStyleAsStated)
{
    std::string style = text(Binary::style_default_txt), theme = text(Binary::theme_default_txt);
    ASSERT_FALSE(theme.empty());
    EXPECT_NE(style.find("color_toneParam_"), std::string::npos);
    // The tonal-panel colours are in the style but must be absent from the theme copy.
    EXPECT_EQ(theme.find("color_toneParam_"), std::string::npos);
    // The leading line feed requires each key to start a line, not to end some longer key.
    EXPECT_NE(theme.find("\ncolor_soundParam_value_bg: var_numbox_bg"), std::string::npos);
    EXPECT_NE(theme.find("\ncolor_velocityEditor_bg: var_numbox_bg"), std::string::npos);
    EXPECT_LT(theme.size(), style.size());
    // Every other line is the default style's.
    size_t kept = 0;
    size_t start = 0;
    while (start < theme.size()) {
        size_t end = std::min(theme.find('\n', start), theme.size());
        std::string line = theme.substr(start, end - start);
        // Only lines that use var_numbox_bg as a value are exempt; lines defining a var_ variable,
        // and all other lines, must occur in the default style verbatim, as substrings.
        if (line.find("var_numbox_bg") == std::string::npos || line.rfind("var_", 0) == 0) {
            EXPECT_NE(style.find(line), std::string::npos) << line;
        }
        // Counts every theme line, the exempt ones included.
        ++kept;
        start = end + 1;
    }
    // More than 200 lines confirms the copy is a near-complete theme and not a short fragment.
    EXPECT_GT(kept, 200u);
}

} // namespace
