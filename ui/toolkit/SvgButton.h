#pragma once
// Small controls that draw pictures and flat colour with theme colours: SvgButton, an icon button
// whose look follows its on/off value and which can report vertical drags; SvgView, a picture the
// mouse passes through (the logo); SimpleRect, a rectangle in one theme colour. They share one
// sizing rule, fitSvgInsideRect.
//
// UI thread only.

#include <string>
#include <vector>

#include "platform/graphics/IControl.h"
#include "ui/toolkit/Widget.h"

// The rectangle of the picture's proportions, as large as fits r times scale, centred in r.
// A picture without a size (one that failed to load) gets an empty rectangle at r's centre, so
// that nothing is drawn.
iplug::igraphics::IRECT fitSvgInsideRect(const iplug::igraphics::ISVG& svg, const iplug::igraphics::IRECT& r,
                                         float scale);

class SvgButton : public Widget
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using ISVG = iplug::igraphics::ISVG;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IActionFunction = iplug::igraphics::IActionFunction;

    // Looks.
    static constexpr int kBoxLook = 1;
    static constexpr int kTwoIconLook = 2;

    float dragDelta = 0.f;  // vertical movement of the last drag event, positive downwards
    int pressed = 0;
    int dragMode = 0;       // not 0: drags and the release call the action too
    int dimmed = 0;
    int look = kBoxLook;
    int shownValue = -1;
    ISVG icon;
    ISVG iconOn;
    IRECT iconRect;
    IRECT boxRect;
    IRECT labelRect;
    std::string label;

    SvgButton(const IRECT& bounds, const ISVG& icon, const std::string& style, IActionFunction action);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Redraws when the value was changed from outside since the last drawing.
    void update() override;

    void setScale(float s);
};

class SvgView : public Widget
{
public:
    iplug::igraphics::ISVG svg;
    float scale;

    SvgView(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::ISVG& svg, const std::string& style,
            float scale);
    void Draw(iplug::igraphics::IGraphics& g) override;
    // The mouse passes through to the control below.
    bool IsHit(float, float) const override { return false; }
};

class SimpleRect : public iplug::igraphics::IControl
{
public:
    std::string colourKey;

    SimpleRect(const iplug::igraphics::IRECT& bounds, const std::string& colourKey);
    void Draw(iplug::igraphics::IGraphics& g) override;
};

// A list of closed cubic Bézier paths over one flat coordinate list. Nothing creates one yet.
class PathArray
{
public:
    std::vector<float> coords;
    std::vector<int> starts;  // where each path begins in coords; one more entry closes the last

    // Builds the paths into the context's current path; filling or stroking is the caller's.
    void Draw(iplug::igraphics::IGraphics& g) const;
    static void fromSvgString(const char* text);
};
