/*
 * Draws the import-analysis dialog and turns clicks on its two buttons into a state value. The
 * constructor places START, 360 x 60, just below the centre of the bounds, and CANCEL, 100 x 32,
 * 20 pixels under START's right end. Draw reads state, numFiles, fileIndex and fileName, which the
 * owner sets each frame. While waiting it shows the file count and a START label; after that it
 * shows the current file and a progress bar inside START's frame. update keeps the dialog
 * redrawing only while the state is started.
 */
#include "ui/toolkit/AnalyzeWizard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/graphics/IGraphics.h"

using namespace iplug::igraphics;

namespace
{
// Rounds half up to a whole number, so the START box sits on whole pixels; for example 12.5 gives
// 13 and -0.5 gives 0.
float whole(float v)
{
    return std::floor(v + 0.5f);
}

IRECT rounded(const IRECT& r)
{
    return IRECT(whole(r.L), whole(r.T), whole(r.R), whole(r.B));
}
} // namespace

AnalyzeWizard::AnalyzeWizard(const IRECT& bounds, IActionFunction action)
    : Widget(bounds, kNoParameter, std::move(action))
{
    styleName = "modal";
    const float cx = bounds.MW(), cy = bounds.MH();
    startRect = rounded(IRECT(cx - 180, cy, cx + 180, cy + 60));
    // cancelRect is derived from the already rounded startRect, so it gets whole coordinates as
    // well.
    cancelRect = IRECT(startRect.R - 100, startRect.B + 20, startRect.R, startRect.B + 52);
}

void AnalyzeWizard::OnMouseDown(float x, float y, const IMouseMod&)
{
    // A click on START counts only while waiting. The CANCEL test follows without a state guard,
    // so it cancels from any state, including after the start.
    if (state == kWaiting && startRect.Contains(x, y))
        state = kStarted;
    if (cancelRect.Contains(x, y))
        state = kCancelled;
}

void AnalyzeWizard::update()
{
    if (state == kStarted)
        SetDirty(false);
}

float AnalyzeWizard::progress() const
{
    // The count comes from the queue every frame; an empty or unknown count (0 or -1) must not
    // divide, nor turn a -1 position into a full bar.
    if (numFiles <= 0)
        return 0.f;
    return std::clamp((float)fileIndex / (float)numFiles, 0.f, 1.f);
}

void AnalyzeWizard::Draw(IGraphics& g)
{
    const StyleData& style = theme(g);
    const IColor bg = style.getColourOrDefault(styleName + "_bg", IColor(200, 50, 50, 50));
    const IColor txt = style.getColourOrDefault(styleName + "_txt", IColor(245, 245, 235, 90));

    g.FillRect(bg, mRECT);
    g.DrawRect(txt, startRect, nullptr, 2);

    char message[256];
    if (state == kWaiting)
    {
        std::snprintf(message, sizeof(message), "Found %d files to be analyzed", numFiles);
        g.DrawText(IText(24, txt, "mainFont"), "START", startRect);
    }
    else
    {
        std::snprintf(message, sizeof(message), "Analyzing file %d of %d: %s", fileIndex + 1, numFiles,
                      fileName.c_str());
        const IRECT inner = startRect.GetPadded(-4);
        const float p = progress();
        // At a zero fraction no bar is drawn; fileIndex 3 of numFiles 12 fills a quarter of the
        // padded START frame.
        if (p > 0)
            g.FillRect(txt, IRECT(inner.L, inner.T, inner.L + p * inner.W(), inner.B));
    }

    // The title spans exactly the START button's width.
    IText title(48, txt, "bigFont");
    IRECT measured = startRect;
    // The font is scaled so the title's measured width equals START's width: a measure of 180
    // against the 360-wide box doubles the size from 48 to 96. A zero measure leaves it at 48.
    const float width = g.MeasureText(title, "Audio Analyzer", measured);
    if (width > 0)
        title.mSize *= startRect.W() / width;
    g.DrawText(title, "Audio Analyzer", startRect.GetVShifted(-140));

    const IRECT messageBand(startRect.L, startRect.T - 76, startRect.R, startRect.T - 16);
    g.DrawText(IText(16, txt, "mainFont", EAlign::Near, EVAlign::Middle), message, messageBand);

    g.DrawRect(txt, cancelRect, nullptr, 2);
    g.DrawText(IText(20, txt, "mainFont"), "CANCEL", cancelRect);
}
