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

    // A drawing input of the track changed (its wave, gain, time scale, mute, release): redraws
    // what its notes can cover, its row and the two above (a body reaches 4/3 rows over its
    // baseline). A negative track: the whole grid.
    void trackChanged(int track);

    // Inputs the display tick writes each frame, per track.
    std::vector<float> trackGain, trackVelocityExponent, trackTimeScale, trackRelease, trackMute;
    std::vector<const std::vector<float>*> trackWaves; // the track buttons' waves
    std::vector<double> waveStamps;
    int colourTrack = -1; // >= 0: every row takes this track's colour, mute and wave (tonal mode)

    SequencerGrid grid;
    iplug::igraphics::IPopupMenu menu;

private:
    double now() const;
    // The track's play step as the audio thread last wrote it.
    int livePlayStep(int track) const;
    // The area of the grid that track t's notes can reach (see trackChanged).
    iplug::igraphics::IRECT trackReach(int track) const;
    // Redraws the step cell (with its gaps) of the track at the step.
    void markCell(int track, int step);

    int menuRow = -1;
    // The play step each row shows: taken in update, drawn as taken, so that the cells marked
    // for redrawing are the ones that change even when the audio thread moves on in between.
    std::vector<int> shownStep;
};
