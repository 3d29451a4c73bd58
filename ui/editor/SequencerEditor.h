#pragma once
// The sequence view's step grid: eight track rows of sixteen steps over the plug-in's
// sequencer, every note drawn as its pad's sound envelope stretched to the tempo. Gestures and
// geometry live in SequencerGrid; this control routes the mouse to it and draws. UI thread only.

#include "ui/editor/SequencerGrid.h"
#include "ui/toolkit/Widget.h"

#include "platform/graphics/IPopupMenu.h"

#include <vector>

class SequencerEditor : public Widget
{
public:
    SequencerEditor(const iplug::igraphics::IRECT& bounds, DrumSequencer* sequencer);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    void update() override;

    // Inputs the display tick writes each frame, per track.
    std::vector<float> trackGain, trackVelocityExponent, trackTimeScale, trackRelease, trackMute;
    std::vector<const std::vector<float>*> trackWaves; // the track buttons' waves
    std::vector<double> waveStamps;
    int colourTrack = -1; // >= 0: every row takes this track's colour, mute and wave (tonal mode)

    SequencerGrid grid;
    iplug::igraphics::IPopupMenu menu;

private:
    double now() const;
    int menuRow = -1;
};
