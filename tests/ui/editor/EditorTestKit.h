#pragma once
// A real plug-in object over a temporary data folder, and an editor-sized graphics context on the
// recording back-end with a hand-moved clock, a scripted platform and a delegate that holds the
// theme tables, for tests of the editor's controls and of the whole editor.

#include "platform/graphics/GraphicsTestKit.h"
#include "plugin/PulseGardenTestEnv.h"
#include "ui/editor/Binary.h"
#include "ui/editor/PulseGardenGUI.h"
#include "ui/toolkit/StyleOwner.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace editortest {

struct ThemedDelegate : kelpa_test::FakeDelegate, StyleOwner
{
};

struct EditorGraphics
{
    ThemedDelegate host;
    kelpa_test::FakePlatform platform;
    double now = 100.0;
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    iplug::igraphics::RecordingBackend* rec = nullptr;

    explicit EditorGraphics(float scale = 1.f)
    {
        g = std::make_unique<iplug::igraphics::IGraphics>(&host, 792, 602, 60, scale);
        auto backend = std::make_unique<iplug::igraphics::RecordingBackend>();
        rec = backend.get();
        g->SetBackend(std::move(backend));
        g->SetPlatform(&platform);
        g->SetClock([this] { return now; });
        g->EnableMouseOver(true);
        host.style.setFromString(reinterpret_cast<const char*>(Binary::style_default_txt.data),
                                 Binary::style_default_txt.size, true);
    }

    template <typename T>
    T* attach(T* control)
    {
        g->AttachControl(control);
        return control;
    }
    // Draws the control's rectangle; returns the recorder.
    iplug::igraphics::RecordingBackend& draw(const iplug::igraphics::IControl& c)
    {
        rec->Clear();
        g->Draw(c.GetRECT());
        return *rec;
    }
    // One display frame: tick, then draw what is dirty. Returns whether anything was drawn.
    bool frame()
    {
        g->OnDisplayTick();
        iplug::igraphics::IRECTList dirty;
        if (!g->IsDirty(dirty))
            return false;
        rec->Clear();
        g->Draw(dirty);
        return true;
    }
    void click(float x, float y, bool right = false)
    {
        iplug::igraphics::IMouseMod mod(!right, right);
        g->OnMouseDown(x, y, mod);
        g->OnMouseUp(x, y, mod);
    }
    void drag(float x0, float y0, float x1, float y1, int steps = 1)
    {
        iplug::igraphics::IMouseMod mod(true);
        g->OnMouseDown(x0, y0, mod);
        float px = x0, py = y0;
        for (int i = 1; i <= steps; ++i) {
            float x = x0 + (x1 - x0) * (float)i / (float)steps, y = y0 + (y1 - y0) * (float)i / (float)steps;
            g->OnMouseDrag(x, y, x - px, y - py, mod);
            px = x;
            py = y;
        }
        g->OnMouseUp(x1, y1, mod);
    }
};

// Waits until the theme on trial has its verdict (the trial itself ends: no fixed time decides it,
// so the limit here is only a guard against a hang), drawing nothing.
inline void awaitThemeTrial(PulseGardenGUI& ed)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (ed.pendingTheme && std::chrono::steady_clock::now() < giveUp) {
        ed.pollThemeTrial();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Trial limits that no quick program misses on any machine, for tests of a theme whose program
// passes; the defaults come back at the end of the scope.
struct GenerousThemeTrial
{
    ThemeTrialLimits before = PulseGardenGUI::themeTrialLimits;
    GenerousThemeTrial() { PulseGardenGUI::themeTrialLimits = {600.0, 600.0, 600.0}; }
    ~GenerousThemeTrial() { PulseGardenGUI::themeTrialLimits = before; }
};

} // namespace editortest
