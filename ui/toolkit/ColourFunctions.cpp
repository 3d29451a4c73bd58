/*
 * Implements the colour arithmetic by looping over channel numbers through cc, which maps 0..3
 * onto R, G, B and A, so each function can treat a colour as four integers.
 */
#include "ui/toolkit/ColourFunctions.h"

#include <algorithm>

using iplug::igraphics::IColor;

namespace
{
int clampByte(int x)
{
    return std::clamp(x, 0, 255);
}
} // namespace

IColor scaledAlpha(IColor c, float f)
{
    // With A 100 and f 0.004, 0.4 + 0.7 = 1.1 truncates to 1. With A 1 and f 0.001 it truncates to
    // 0, and lowest lifts it back to 1.
    const int a = (int)((float)c.A * f + 0.7f);
    const int lowest = (f > 0 && c.A > 0) ? 1 : 0;
    c.A = std::max(std::min(a, 255), lowest);
    return c;
}

IColor scaledRGB(IColor c, float f)
{
    for (int ch = 0; ch < 3; ++ch)
        cc(c, ch) = clampByte((int)((float)cc(c, ch) * f + 0.5f));
    return c;
}

IColor addRGB(IColor c, int d)
{
    for (int ch = 0; ch < 3; ++ch)
        cc(c, ch) = clampByte(cc(c, ch) + d);
    return c;
}

IColor blend(IColor a, IColor b)
{
    const float wb = (float)b.A / 255.f;
    const float wa = (1.f - wb) * (float)a.A / 255.f;
    // The tiny term keeps the division finite when both colours are fully transparent; R, G and B
    // then come out 0.
    const float w = wa + wb + 1e-19f;
    IColor r;
    for (int ch = 0; ch < 3; ++ch)
        cc(r, ch) = (int)(((float)cc(a, ch) * wa + (float)cc(b, ch) * wb) / w + 0.5f);
    r.A = (int)((1.f - (1.f - (float)a.A / 255.f) * (1.f - wb)) * 255.f + 0.5f);
    return r;
}

IColor lerp(IColor a, IColor b, float t)
{
    IColor r;
    for (int ch = 0; ch < 4; ++ch)
        cc(r, ch) = (int)((float)cc(a, ch) * (1.f - t) + (float)cc(b, ch) * t + 0.5f);
    return r;
}

float lerp(float a, float b, float t)
{
    return a * (1.f - t) + b * t;
}

IColor invert(IColor c)
{
    c.R = 255 - c.R;
    c.G = 255 - c.G;
    c.B = 255 - c.B;
    return c;
}

int& cc(IColor& c, int channel)
{
    switch (channel)
    {
    case 1: return c.G;
    case 2: return c.B;
    case 3: return c.A;
    default: return c.R;
    }
}
