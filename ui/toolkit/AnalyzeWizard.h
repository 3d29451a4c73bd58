#pragma once
// The modal dialog over the editor while audio files wait in the import queue: how many files
// were found, START and CANCEL, then which file is analysed with a progress bar. It only draws
// and records the button pressed (`state`); the editor's display tick feeds numFiles, fileIndex
// and fileName every frame and acts on `state`. It covers the whole editor and answers hits
// everywhere, so no control under it gets the mouse. Theme keys: "modal_bg", "modal_txt". UI thread.

#include "ui/toolkit/Widget.h"

class AnalyzeWizard : public Widget
{
public:
    enum State : int { kWaiting = 0, kStarted = 1, kCancelled = 2 };

    AnalyzeWizard(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action);

    int state = kWaiting;
    int numFiles = -1;    // queued files
    int fileIndex = -1;   // queue position of the file being analysed; -1 before the start
    std::string fileName;
    iplug::igraphics::IRECT startRect;   // START, and the frame of the progress bar
    iplug::igraphics::IRECT cancelRect;  // CANCEL

    // START (while waiting) starts, CANCEL cancels in any state; nothing else happens.
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    // Redraws every frame while the analysis runs.
    void update() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // The progress bar's fraction: fileIndex / numFiles within 0..1; 0 while no file count is known.
    float progress() const;
};
