/*
 * Word-wraps text and draws it on the theme's styled box. splitTextLines does the wrapping against
 * any width measure. TextBox::setString wraps with the context's measure at wrapWidth, fixes
 * lineHeight on first use and may re-lay the box. Draw then stacks the lines in slots of
 * lineHeight inside the box's margin.
 */
#include "ui/toolkit/TextBox.h"

#include <algorithm>

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

float splitTextLines(const std::function<float(const std::string&)>& measure, const std::string& str, float width,
                     std::vector<std::string>& lines)
{
    lines.clear();
    std::string line;
    size_t breakAt = std::string::npos;  // length of the line at its last space
    size_t breakSource = 0;              // where that space is in str
    float breakWidth = 0, widest = 0;

    auto emit = [&](float w) {
        if (!line.empty())
        {
            lines.push_back(line);
            widest = std::max(widest, w);
        }
        line.clear();
        breakAt = std::string::npos;
    };

    // The loop runs one step past the end, so the last line is measured and emitted like one ended
    // by a line break.
    for (size_t i = 0; i <= str.size(); ++i)
    {
        const bool end = i == str.size();
        const char c = end ? '\0' : str[i];
        if (!end && c != ' ' && c != '\n')
        {
            line += c;
            continue;
        }
        // The line is measured without the space or break that ends it. Example with width 5 and
        // one unit per character, "ab cd ef": at the second space "ab cd" (5) fits and is marked
        // as the break; at the end "ab cd ef" (8) does not, so "ab cd" is emitted and scanning
        // resumes after that space, giving "ef".
        const float w = measure(line);
        if (w <= width)
        {
            if (c == ' ')
            {
                breakAt = line.size();
                breakSource = i;
                breakWidth = w;
                line += ' ';
            }
            else
                emit(w);
        }
        else if (breakAt != std::string::npos)
        {
            // Back to the last space: the word after it starts the next line.
            line.resize(breakAt);
            emit(breakWidth);
            // The loop's increment then starts the next word just after the space.
            i = breakSource;
        }
        else
        {
            // One word wider than the width: it keeps a line of its own.
            emit(w);
        }
    }
    return widest;
}

float splitTextLines(IGraphics& g, const IText& text, const std::string& str, const IRECT& r,
                     std::vector<std::string>& lines)
{
    return splitTextLines(
        [&](const std::string& line) {
            IRECT bounds = r;
            return g.MeasureText(text, line.c_str(), bounds);
        },
        str, r.R - r.L, lines);
}

TextBox::TextBox(IRECT bounds, const std::string& style, float textSize, float margin, float shadowSize)
    : Widget(bounds, kNoParameter, nullptr), textSize(textSize), margin(margin), shadowSize(shadowSize),
      shadowOffset(shadowSize / 2), wrapWidth(bounds.W())
{
    styleName = style;
    // box and the bounds both start as the given bounds widened by the shadow.
    box = getShadowedBounds(bounds, shadowOffset, shadowSize);
    SetRECT(box);
}

IText TextBox::textStyle(const IColor& colour) const
{
    return IText(textSize, colour, font, EAlign::Near, EVAlign::Top);
}

IRECT TextBox::setString(const std::string& newText, bool resize, EVAlign newValign)
{
    text = newText;
    valign = newValign;
    IGraphics* g = GetUI();
    if (!g)
        return mRECT;
    const IText look = textStyle(COLOR_BLACK);
    // Lines wrap at wrapWidth, the constructed width, whatever the box's size is now.
    const float widest = splitTextLines(*g, look, text, IRECT(0, 0, wrapWidth, 0), lines);
    if (lineHeight == 0)
    {
        IRECT pp = mRECT;
        g->MeasureText(look, "Pp", pp);
        lineHeight = 1.15f * pp.H();
    }
    if (resize)
    {
        // v is the share of the text block above the anchor y: with 3 lines of 20, Middle puts 30
        // above y and 30 below, plus the margin.
        const float v = valign == EVAlign::Top ? 0.f : valign == EVAlign::Middle ? 0.5f : 1.f;
        const float total = (float)lines.size() * lineHeight;
        const float x = mRECT.L, y = mRECT.T;
        box = IRECT(x - margin, y - v * total - margin, x + widest + margin, y - v * total + total + margin);
        // The bounds take in the shadow and 2 more pixels on every side.
        SetRECT(getShadowedBounds(box, shadowOffset, shadowSize).GetPadded(2));
    }
    SetDirty(false);
    return mRECT;
}

void TextBox::setLeftTop(float x, float y)
{
    // Box and bounds move by the same delta, so the shadow margin between them is kept.
    const float dx = x - mRECT.L, dy = y - mRECT.T;
    box.Translate(dx, dy);
    SetRECT(mRECT.GetTranslated(dx, dy));
    SetDirty(false);
}

void TextBox::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    style.drawRect(g, styleName, box, 0.f, shadowOffset, shadowSize);
    if (lines.empty())
        return;
    IText look = textStyle(style.getColour(styleName + "_text"));
    look.mVAlign = EVAlign::Middle;
    const IRECT area = box.GetPadded(-margin);
    const float v = valign == EVAlign::Top ? 0.f : valign == EVAlign::Middle ? 0.5f : 1.f;
    const float n = (float)lines.size();
    // Spare height is split as valign asks, and each line is centred in its own slot of
    // lineHeight.
    const float y0 = area.T + v * (area.H() - n * lineHeight);
    for (size_t i = 0; i < lines.size(); ++i)
        g.DrawText(look, lines[i].c_str(),
                   IRECT(area.L, y0 + i * lineHeight, area.R, y0 + (i + 1) * lineHeight));
}
