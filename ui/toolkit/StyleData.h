#pragma once
// The theme tables: named colours, named numbers and named text variables, filled from style
// text ("key: value" lines, "color_" / "value_" / "var_" keys). Every control reads its look here
// at every draw through StyleOwner::getStyle, building keys from its style prefix and a suffix,
// so every key is optional and a new theme shows at the next redraw.
//
// Style text is outside input (user theme files): the parser reads only inside the given length,
// whatever the bytes, and a number that does not come out finite leaves the key at its default.
//
// UI thread only.

#include <map>
#include <string>

#include "platform/graphics/IGraphicsStructs.h"

namespace iplug::igraphics
{
class IGraphics;
}

class StyleData
{
public:
    using IColor = iplug::igraphics::IColor;
    using IRECT = iplug::igraphics::IRECT;

    // Keys without their "color_" / "value_" prefix; vars keep the whole key ("var_headers_bg").
    std::map<std::string, IColor> colours;
    std::map<std::string, float> values;
    std::map<std::string, std::string> vars;
    // What the tables were made from (a theme's name and text): an editor opened again with the
    // same theme keeps them as they are, with the menu's colour changes.
    std::string source;

    // Parses style text into the tables; reset empties colours and values first (vars never).
    void setFromString(const char* text, int length, bool reset);
    void setFromString(const std::string& text, bool reset);

    // A missing colour is opaque grey 150.
    IColor getColour(const std::string& key) const;
    IColor getColourOrDefault(const std::string& key, const IColor& fallback) const;
    float getValueOrDefault(const std::string& key, float fallback) const;
    float getValue(const std::string& key) const { return getValueOrDefault(key, 0.f); }
    bool hasColour(const std::string& key) const { return colours.count(key) != 0; }
    void setColour(const std::string& key, const IColor& colour) { colours[key] = colour; }

    // Whole-table changes of the settings menu ("Invert Colors", "Randomize Colors").
    void invertColours();
    void setRandomColours();

    // The styled box of a style name N: shadow (N_shadow), fill (N_bg), border (N_border) and a
    // top-edge shine (N_shine), with corner radius N_corner (defaultCorner when missing).
    // A feather of -1 means twice the shadow offset.
    void drawRect(iplug::igraphics::IGraphics& g, const std::string& name, const IRECT& box,
                  float defaultCorner, float shadowOffset, float shadowFeather) const;
    // Where drawRect's box is surely opaque: inside its corners, when N_bg is opaque; else empty.
    IRECT opaqueArea(const std::string& name, const IRECT& box, float defaultCorner) const;

    // Every byte through the C library's toupper / tolower.
    static std::string toUpper(std::string s);
    static std::string toLower(std::string s);
};

// A shadow feather of -1 means twice the shadow offset.
inline float effectiveShadowFeather(float shadowOffset, float feather)
{
    return feather == -1.f ? 2 * shadowOffset : feather;
}

// The rectangle a styled box of this shadow offset and (effective) feather covers, shadow included.
iplug::igraphics::IRECT getShadowedBounds(const iplug::igraphics::IRECT& box, float shadowOffset, float feather);

// "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA"; no '#' gives opaque red, another length opaque black.
iplug::igraphics::IColor colourFromString(const char* text, int length);
// The theme's number rule: optional '-', digits, optional '.' and fraction digits; every other
// byte counts by its code minus '0' (no exponent, no '+').
float str2num(const char* text, int length);
// Without leading and trailing blanks (only ' ', not tabs).
std::string trimSpaces(const std::string& s);

// Value of one hexadecimal digit, 0 for any other character.
int charHexToInt(char c);
// Copies n bytes of source and a terminating NUL into dest (n + 1 bytes); returns n.
int strCopy(char* dest, const char* source, int n);
// Length of prefix when text begins with it within maxLen bytes, else 0 (0 for an empty prefix).
int stringStartsWith(const char* text, const char* prefix, int maxLen);
