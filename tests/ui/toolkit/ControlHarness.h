#pragma once
// A graphics context for control tests on the drawing layer's fakes: a clock moved by hand, the
// recording back-end, a scripted platform, and an editor delegate that is a StyleOwner.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTestKit.h"
#include "ui/toolkit/StyleOwner.h"

// The drawing layer's fake delegate, which logs what reaches the host ("value 3 0.5",
// "begin 3", "end 3"), as a StyleOwner, so that controls find their theme behind it.
struct TestHost : kelpa_test::FakeDelegate, StyleOwner
{
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

struct ControlHarness
{
    TestHost host;
    kelpa_test::FakePlatform platform;
    double now = 100.0;
    std::unique_ptr<iplug::igraphics::IGraphics> g;
    iplug::igraphics::RecordingBackend* rec = nullptr;

    explicit ControlHarness(float scale = 1.f, int width = 792, int height = 602)
    {
        g = std::make_unique<iplug::igraphics::IGraphics>(&host, width, height, 60, scale);
        auto backend = std::make_unique<iplug::igraphics::RecordingBackend>();
        rec = backend.get();
        g->SetBackend(std::move(backend));
        g->SetPlatform(&platform);
        g->SetClock([this] { return now; });
    }

    template <typename T>
    T* attach(T* control)
    {
        g->AttachControl(control);
        return control;
    }

    // Draws everything under the control's rectangle and returns what it drew.
    const std::vector<iplug::igraphics::DrawRecord>& draw(const iplug::igraphics::IControl& c)
    {
        rec->Clear();
        g->Draw(c.GetRECT());
        return rec->records;
    }

    void colour(const std::string& key, iplug::igraphics::IColor c) { host.style.colours[key] = c; }
    void value(const std::string& key, float v) { host.style.values[key] = v; }
};
