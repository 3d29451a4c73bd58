#pragma once
// Colour arithmetic shared by every control that dims, mixes or frames a theme colour. Each takes
// colours by value and returns a new one; "truncation" below is conversion toward zero after the
// stated rounding addition. Any thread (pure functions).

#include "platform/graphics/IGraphicsStructs.h"

// A scaled by f (rounded with +0.7), at most 255; a visible colour (A > 0, f > 0) keeps A >= 1.
iplug::igraphics::IColor scaledAlpha(iplug::igraphics::IColor c, float f);
// R, G, B scaled by f, rounded, limited to 0..255; A unchanged.
iplug::igraphics::IColor scaledRGB(iplug::igraphics::IColor c, float f);
// d added to R, G, B, limited to 0..255; A unchanged.
iplug::igraphics::IColor addRGB(iplug::igraphics::IColor c, int d);
// b laid over a by b's alpha.
iplug::igraphics::IColor blend(iplug::igraphics::IColor a, iplug::igraphics::IColor b);
// All four channels a (1 - t) + b t, rounded.
iplug::igraphics::IColor lerp(iplug::igraphics::IColor a, iplug::igraphics::IColor b, float t);
float lerp(float a, float b, float t);
// R, G, B become 255 - x; A unchanged.
iplug::igraphics::IColor invert(iplug::igraphics::IColor c);
// One channel by number: 1 G, 2 B, 3 A, any other R.
int& cc(iplug::igraphics::IColor& c, int channel);
