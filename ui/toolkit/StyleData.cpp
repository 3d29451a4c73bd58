/*
 * Parses style text into colour, number and variable tables, answers lookups with caller defaults,
 * and holds the small text and number helpers the parser uses. setFromString walks the text one
 * line at a time and resolves var_ values against variables from earlier lines before storing
 * color_ and value_ entries, so line order matters. The getters only look keys up and never insert
 * them.
 */
#include "ui/toolkit/StyleData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/StringUtils.h"
#include "ui/toolkit/ColourFunctions.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IRECT;

namespace
{
bool isLineEnd(char c)
{
    return c == '\0' || c == '\n' || c == '\r';
}

bool startsWith(const std::string& s, const char* prefix)
{
    return stringStartsWith(s.c_str(), prefix, (int)s.size()) > 0;
}
} // namespace

void StyleData::setFromString(const char* text, int length, bool reset)
{
    if (reset)
    {
        colours.clear();
        values.clear();
    }
    if (text == nullptr || length < 1)
        return;

    int pos = 0;
    while (pos < length)
    {
        // A NUL inside the given length ends parsing.
        if (text[pos] == '\0')
            return;
        while (pos < length && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
        if (pos >= length)
            return;

        int end = pos;
        while (end < length && !isLineEnd(text[end]))
            ++end;
        // Text after the last line break never counts: a final line needs its line feed. (Moving
        // on byte by byte, as the rule reads, finds no later line either; stopping is the same
        // result in linear time.)
        if (end >= length)
            return;

        if (text[pos] != '#')
        {
            // Only pieces 0 and 1 are read, as key and value.
            const std::vector<std::string> pieces = splitString(std::string(text + pos, (size_t)(end - pos)), ':');
            if (pieces.size() >= 2)
            {
                const std::string key = trimSpaces(pieces[0]);
                std::string value = trimSpaces(pieces[1]);
                // An undefined variable leaves the literal var_ text as the value.
                if (startsWith(value, "var_"))
                {
                    // One level, resolved now: a variable must be defined on an earlier line.
                    auto var = vars.find(value);
                    if (var != vars.end())
                        value = var->second;
                }

                // Both prefixes are 6 characters long, so color_knob_bg is stored as knob_bg.
                if (startsWith(key, "color_"))
                    colours[key.substr(6)] = colourFromString(value.data(), (int)value.size());
                else if (startsWith(key, "value_"))
                {
                    const float v = str2num(value.data(), (int)value.size());
                    // Endless digit strings overflow: such a number leaves the key at the
                    // caller's default rather than feeding infinity into the drawing.
                    if (std::isfinite(v))
                        values[key.substr(6)] = v;
                    else
                        values.erase(key.substr(6));
                }
                else if (startsWith(key, "var_"))
                    vars[key] = value;
            }
        }
        // The line break at end is skipped by the blank loop on the next pass.
        pos = end;
    }
}

void StyleData::setFromString(const std::string& text, bool reset)
{
    // Longer texts than an int can count are read up to the largest int.
    const size_t n = std::min(text.size(), (size_t)0x7fffffff);
    setFromString(text.data(), (int)n, reset);
}

IColor StyleData::getColour(const std::string& key) const
{
    return getColourOrDefault(key, IColor(255, 150, 150, 150));
}

IColor StyleData::getColourOrDefault(const std::string& key, const IColor& fallback) const
{
    auto it = colours.find(key);
    return it == colours.end() ? fallback : it->second;
}

float StyleData::getValueOrDefault(const std::string& key, float fallback) const
{
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

void StyleData::invertColours()
{
    for (auto& entry : colours)
        entry.second = invert(entry.second);
}

void StyleData::setRandomColours()
{
    for (auto& entry : colours)
    {
        IColor& c = entry.second;
        // Alpha falls in 128..254 and each colour channel in 0..254.
        c.A = 128 + std::rand() % 127;
        c.R = std::rand() % 255;
        c.G = std::rand() % 255;
        c.B = std::rand() % 255;
    }
}

std::string StyleData::toUpper(std::string s)
{
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string StyleData::toLower(std::string s)
{
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

IRECT getShadowedBounds(const IRECT& box, float shadowOffset, float feather)
{
    const float g = feather / 2;
    // Example: offset 4 and feather 8 give g = 4, growing the box 4 left and right, 8 down and 0
    // up; the top rises only when the offset is below g.
    return IRECT(box.L - g, box.T + std::min(0.f, shadowOffset - g), box.R + g, box.B + shadowOffset + g);
}

IColor colourFromString(const char* text, int length)
{
    if (text == nullptr || length < 1 || text[0] != '#')
        return IColor(255, 255, 0, 0);
    IColor c(255, 0, 0, 0);
    // Example: #f80 gives R 255, G 136, B 0 with alpha left at 255; a fourth digit sets alpha.
    if (length == 4 || length == 5)
    {
        // Channels in the order R, G, B, A (cc's channel numbers 0..3).
        for (int i = 1; i < length; ++i)
            cc(c, i - 1) = charHexToInt(text[i]) * 17;
    }
    else if (length == 7 || length == 9)
    {
        // Pairs start at positions 1, 3, 5 and, for 9 characters, 7.
        for (int i = 1; i + 1 < length; i += 2)
            cc(c, (i - 1) / 2) = 16 * charHexToInt(text[i]) + charHexToInt(text[i + 1]);
    }
    return c;
}

float str2num(const char* text, int length)
{
    if (text == nullptr)
        return 0.f;
    int i = 0;
    while (i < length && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < length && text[i] == '-')
    {
        negative = true;
        ++i;
    }
    float v = 0.f;
    // Example: -1.5 gives 1 here, then 0.5 from the fraction loop, and -1.5 at the end.
    for (; i < length && text[i] != '.'; ++i)
        v = 10 * v + (float)(text[i] - '0');
    if (i < length)
    {
        float p = 1.f;
        for (++i; i < length; ++i)
        {
            // Fraction digits add at 0.1, 0.01 and so on; a long run of integer digits can reach
            // infinity, which setFromString drops.
            p *= 0.1f;
            v += (float)(text[i] - '0') * p;
        }
    }
    return negative ? -v : v;
}

std::string trimSpaces(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

int charHexToInt(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// dest must hold n + 1 bytes, and source at least n.
int strCopy(char* dest, const char* source, int n)
{
    std::memcpy(dest, source, (size_t)n);
    dest[n] = '\0';
    return n;
}

int stringStartsWith(const char* text, const char* prefix, int maxLen)
{
    const int n = (int)std::strlen(prefix);
    // strncmp stops at a NUL in text, so a text shorter than prefix never matches.
    if (n == 0 || n > maxLen)
        return 0;
    return std::strncmp(text, prefix, (size_t)n) == 0 ? n : 0;
}
