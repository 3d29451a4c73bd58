#pragma once
// Peak levels of one stereo signal as bars (the main output, each effect slot's input and
// output): a solid bar up to the lower of the shown and the current level, a soft fade up to the
// higher one, a main segment for levels up to full scale and a short over segment beyond. A
// falling level is shown falling smoothly (the fraction of the gap closed is the seconds since
// the last drawing); a meter at rest is not redrawn. Theme keys: style + "_bg", style + "_on".
//
// The levels are read from the engine without locks (the audio thread writes them once per
// block); a torn value shows for one frame. UI thread.

#include "engine/LevelMeter.h"
#include "ui/toolkit/Widget.h"

class LevelMeterUI : public Widget
{
public:
    static constexpr int kMaxChannels = 2;

    // levels: channel 0 and 1 of the signal (not owned; the engine outlives the editor).
    // numChannels is limited to 0..2: the meter shows one stereo signal.
    LevelMeterUI(const iplug::igraphics::IRECT& bounds, const float* levels, int numChannels,
                 const std::string& style);
    // The engine's output meters: the main bus, levels 0 and 1.
    LevelMeterUI(const iplug::igraphics::IRECT& bounds, const LevelMeter& meter, int numChannels,
                 const std::string& style);

    std::string style;
    double lastDrawTime = -1;
    const float* meter;
    float shownLevel[kMaxChannels] = {};
    float seenLevel[kMaxChannels] = {};
    float previousShownLevel[kMaxChannels] = {};
    int numChannels;
    int orientation = -1;     // -1 automatic (vertical when taller than wide), 0 horizontal, 1 vertical
    float barGap = 1.f;       // between two channels' bars
    float segmentGap = 1.f;   // between the main and the over segment

    void Draw(iplug::igraphics::IGraphics& g) override;
    // Redraws when the levels or the shown levels changed since the last drawing.
    void update() override;
};
