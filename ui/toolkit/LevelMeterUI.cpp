/*
 * Draws one bar per channel from a level array it does not own, and decides when to redraw. Draw
 * eases each shown level toward the current one and fills a main segment and an over segment with
 * a gradient between the two. It also saves the previous shown levels and the levels it saw, which
 * update compares against to call SetDirty. So update only sees a change after Draw has run at
 * least once.
 */
#include "ui/toolkit/LevelMeterUI.h"

#include <algorithm>
#include <cmath>

#include "foundation/Relaxed.h"
#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

LevelMeterUI::LevelMeterUI(const IRECT& bounds, const float* levels, int numChannels, const std::string& style)
    : Widget(bounds, kNoParameter, nullptr), style(style), meter(levels),
      numChannels(std::clamp(numChannels, 0, kMaxChannels))
{
}

LevelMeterUI::LevelMeterUI(const IRECT& bounds, const LevelMeter& meter, int numChannels, const std::string& style)
    : LevelMeterUI(bounds, meter.levels, numChannels, style)
{
}

void LevelMeterUI::Draw(IGraphics& g)
{
    const double now = g.GetTime();
    // Seconds since the last drawing, capped at 1, so the first drawing and any long pause close
    // the whole gap.
    const float f = (float)std::min(now - lastDrawTime, 1.0);
    lastDrawTime = now;

    const StyleData& look = theme(g);
    const IColor bg = look.getColour(style + "_bg");
    const IColor on = look.getColour(style + "_on");

    const float W = mRECT.W(), H = mRECT.H();
    const int o = orientation >= 0 ? orientation : (H > W ? 1 : 0);
    const float length = o == 0 ? W : H;
    const float cross = o == 1 ? W : H;
    const float d = o == 1 ? -1.f : 1.f;
    const float origin = o == 0 ? mRECT.L : mRECT.B;
    const float crossStart = o == 0 ? mRECT.T : mRECT.L;
    // Levels go through sqrt onto the first 80% of the length: 0.25 reaches 0.5 m, 1 reaches m,
    // and higher levels run into the over segment.
    const float m = std::floor(0.8f * length);

    std::copy(shownLevel, shownLevel + kMaxChannels, previousShownLevel);

    if (numChannels >= 1)
    {
        // Bar thickness, for example: cross 20, two channels and a gap of 1 give (20 - 1) / 2 =
        // 9.5.
        const float t = (cross - (float)(numChannels - 1) * barGap) / (float)numChannels;
        // A point at distance `along` on the bar's axis and `across` on the cross axis.
        auto point = [&](float along, float across, float& x, float& y) {
            x = o == 0 ? origin + d * along : across;
            y = o == 0 ? across : origin + d * along;
        };
        for (int i = 0; i < numChannels; ++i)
        {
            const float r = relaxedLoad(meter[i]);
            const float s = shownLevel[i];
            const float lo = std::sqrt(std::min(s, r)), hi = std::sqrt(std::max(s, r));
            // Solid "_on" up to just below the lower level, fading to "_bg" at the higher one.
            float x1, y1, x2, y2;
            point((lo - 0.003f) * m, crossStart, x1, y1);
            point(hi * m, crossStart, x2, y2);
            const IPattern gradient = IPattern::CreateLinearGradient(x1, y1, x2, y2, {on, 0.f}, {bg, 1.f});

            // A rise, or a fall smaller than 0.001, jumps to the new level; a larger fall closes
            // fraction f of the gap, so s = 0.5, r = 0.1 and f = 0.25 give 0.4.
            shownLevel[i] = s < r + 0.001f ? r : s + (r - s) * f;

            const float c = crossStart + (float)i * (t + barGap);
            auto fillSegment = [&](float from, float to) {
                float ax, ay, bx, by;
                point(from, c, ax, ay);
                point(to, c + t, bx, by);
                const IRECT seg = IRECT(ax, ay, bx, by).GetNormalised();
                g.PathClear();
                // Edges are rounded to whole pixels.
                g.PathRect(IRECT(std::floor(seg.L + 0.5f), std::floor(seg.T + 0.5f), std::floor(seg.R + 0.5f),
                                 std::floor(seg.B + 0.5f)));
                g.PathFill(gradient);
            };
            fillSegment(0, m);
            fillSegment(m + segmentGap, length);
        }
    }
    // Both channels of the record, whatever numChannels says, so update() sees every change.
    seenLevel[0] = relaxedLoad(meter[0]);
    seenLevel[1] = relaxedLoad(meter[1]);
}

void LevelMeterUI::update()
{
    if (IsHidden())
        return;
    if (relaxedLoad(meter[0]) != seenLevel[0] || relaxedLoad(meter[1]) != seenLevel[1] || shownLevel[0] != previousShownLevel[0] ||
        shownLevel[1] != previousShownLevel[1])
        SetDirty(false);
}
