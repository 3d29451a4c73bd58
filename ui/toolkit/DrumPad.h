#pragma once
// The two controls of each row of the track column: DrumTrackUI, the numbered pad button, and
// WaveButton, the pad's sound as an amplitude curve that swells where voices play and that plays
// the pad while held. The display tick supplies the wave, the voice activity and the mute state
// every frame; the view logic sets the pad button's overlay.
//
// UI thread only.

#include <string>
#include <vector>

#include "ui/toolkit/Widget.h"

class StyleData;

class DrumTrackUI : public Widget
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IActionFunction = iplug::igraphics::IActionFunction;

    // Which overlay colour tints the button.
    enum Overlay : int32_t
    {
        kOverlayOff = 0,
        kOverlayNeutral = 1,
        kOverlayOn = 2
    };

    int32_t fontSize;
    int32_t trackIndex;
    int32_t pressed = 0;
    int32_t overlayState = kOverlayOff;
    bool muted = false;
    const char* fontName = "mainFont";
    std::string colourKey;

    DrumTrackUI(const IRECT& bounds, int trackIndex, int fontSize, IActionFunction action);

    // The press makes this pad the edited pad (the action); the release only redraws.
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Its fill covers the whole rectangle: while that is opaque, the panel under it need not be
    // drawn (the wave picture over it redraws on every frame a pad sounds).
    IRECT OpaqueArea(iplug::igraphics::IGraphics& g) const override;

private:
    iplug::igraphics::IColor fillColour(const StyleData& style) const;
};

class WaveButton : public Widget
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IActionFunction = iplug::igraphics::IActionFunction;

    static constexpr int kMaxPoints = 64;
    static constexpr double kDecaySeconds = 0.08;  // time constant of the activity's fall

    int32_t pressed = 0;
    int32_t active = 0;
    int32_t over = 0;
    int32_t muted = 0;
    int32_t waveVersion = -1;
    double waveStamp = -100.0;
    double lastDrawTime = -100.0;
    float waveMorph = -1.f;
    std::vector<float> wave;
    std::vector<float> activity;

    WaveButton(const IRECT& bounds, IActionFunction action);

    // Press and release both fire the action, which reads pressed (note on / note off).
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    void setMute(bool mute);
    // One sounding voice at position 0..1 of the sound: a bump of activity around it.
    void addVoice(float position, float width, float amount);

    // The number of wave points in use (at most kMaxPoints).
    int points() const { return (int)std::min<size_t>(wave.size(), kMaxPoints); }
    // The drawn values: the wave swollen by the activity; decays the activity for the time since
    // the last drawing and sets active. Returns the sum of the swell.
    float swell(std::vector<float>& values, double now);
    // Where the curve ends, in points: where the tail's energy (sum of squares from the end)
    // first exceeds 0.001; N when it never does.
    static float curveEnd(const std::vector<float>& values);
};
