// The analysis dialog: geometry, the button state machine, texts and the progress bar.

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "ui/toolkit/AnalyzeWizard.h"
#include "ui/toolkit/TabButton.h"

using namespace iplug::igraphics;
using Nums = std::vector<double>;

namespace
{
std::vector<std::string> texts(const RecordingBackend& rec)
{
    std::vector<std::string> out;
    for (const DrawRecord& r : rec.Find("DrawText"))
        out.push_back(r.text);
    return out;
}
} // namespace

TEST(AnalyzeWizard, GeometryAndButtons)
{
    ControlHarness h;
    int below = 0;
    h.attach(new TabButton(IRECT(0, 0, 792, 602), "x", "mainFont", [&](IControl*) { ++below; }));
    auto* dialog = h.attach(new AnalyzeWizard(IRECT(0, 0, 792, 602), nullptr));
    EXPECT_EQ(dialog->styleName, "modal");
    EXPECT_EQ(dialog->startRect, IRECT(216, 301, 576, 361));
    EXPECT_EQ(dialog->cancelRect, IRECT(476, 381, 576, 413));

    // Each row: a press at (x, y) in a state, and the state after it.
    struct Row { int before; float x, y; int after; };
    const Row rows[] = {
        {0, 300, 330, 1},   // START while waiting
        {1, 300, 330, 1},   // START while running: nothing
        {2, 300, 330, 2},   // START after CANCEL: nothing
        {0, 500, 400, 2},   // CANCEL while waiting
        {1, 500, 400, 2},   // CANCEL while running
        {0, 100, 100, 0},   // the dimmed area: nothing
        {0, 576, 330, 0},   // the right edge is outside
        {0, 216, 301, 1},   // the top-left corner is inside
    };
    for (const Row& r : rows)
    {
        dialog->state = r.before;
        h.now += 1;
        h.g->OnMouseDown(r.x, r.y, IMouseMod(true));
        h.g->OnMouseUp(r.x, r.y, IMouseMod(true));
        EXPECT_EQ(dialog->state, r.after) << r.before << " at " << r.x << ", " << r.y;
    }
    EXPECT_EQ(below, 0);  // nothing under the dialog gets the mouse

    dialog->state = 1;
    dialog->SetClean();
    dialog->update();
    EXPECT_TRUE(dialog->IsDirty());  // redraws every frame while running
    dialog->state = 0;
    dialog->SetClean();
    dialog->update();
    EXPECT_FALSE(dialog->IsDirty());
}

TEST(AnalyzeWizard, WaitingAndRunningTexts)
{
    ControlHarness h;
    auto* dialog = h.attach(new AnalyzeWizard(IRECT(0, 0, 792, 602), nullptr));
    dialog->numFiles = 3;
    h.draw(*dialog);
    EXPECT_EQ(texts(*h.rec), (std::vector<std::string>{"START", "Audio Analyzer", "Found 3 files to be analyzed", "CANCEL"}));
    // Default colours: dimming grey 200/50/50/50 and the text colour 245/245/235/90.
    EXPECT_EQ(h.rec->Find("FillRect").at(0).num, (Nums{200, 50, 50, 50, 0, 0, 792, 602}));
    const std::vector<DrawRecord> frames = h.rec->Find("DrawRect");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].num, (Nums{245, 245, 235, 90, 216, 301, 576, 361, 2}));
    EXPECT_EQ(frames[1].num, (Nums{245, 245, 235, 90, 476, 381, 576, 413, 2}));
    // The title spans exactly START's width (the recorder measures 0.5 x size per character).
    const DrawRecord title = h.rec->Find("DrawText").at(1);
    EXPECT_FLOAT_EQ((float)title.num.at(8) * 0.5f * 14, 360.f);
    EXPECT_EQ(Nums(title.num.begin() + 4, title.num.begin() + 8), (Nums{216, 161, 576, 221}));
    const DrawRecord message = h.rec->Find("DrawText").at(2);
    EXPECT_EQ(Nums(message.num.begin() + 4, message.num.begin() + 11), (Nums{216, 225, 576, 285, 16, 0, 1}));

    // Three files, the queue at 1: file 2 of 3, a third of the inner width.
    dialog->state = 1;
    dialog->fileIndex = 1;
    dialog->fileName = "snare.wav";
    h.draw(*dialog);
    EXPECT_EQ(texts(*h.rec), (std::vector<std::string>{"Audio Analyzer", "Analyzing file 2 of 3: snare.wav", "CANCEL"}));
    const std::vector<DrawRecord> fills = h.rec->Find("FillRect");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_FLOAT_EQ((float)fills[1].num.at(6), 220 + 352.f / 3);
    EXPECT_EQ(Nums(fills[1].num.begin() + 4, fills[1].num.begin() + 6), (Nums{220, 305}));
    EXPECT_EQ(fills[1].num.at(7), 357);

    // A long name is cut at the message buffer, not overrun.
    dialog->fileName = std::string(1000, 'x');
    h.draw(*dialog);
    EXPECT_EQ(h.rec->Find("DrawText").at(1).text.size(), 255u);
}

TEST(AnalyzeWizard, ProgressGuardsTheFileCount)
{
    // Each row: file count, queue position, the bar's fraction.
    struct Row { int numFiles, fileIndex; float p; };
    const Row rows[] = {
        {3, 1, 1.f / 3}, {3, 3, 1}, {3, 7, 1}, {3, -1, 0},
        {0, 0, 0}, {0, 2, 0},       // an empty queue: no division
        {-1, -1, 0}, {-1, 2, 0},    // unknown count: -1 / -1 must not give a full bar
    };
    for (const Row& r : rows)
    {
        ControlHarness h;
        auto* dialog = h.attach(new AnalyzeWizard(IRECT(0, 0, 792, 602), nullptr));
        dialog->state = 1;
        dialog->numFiles = r.numFiles;
        dialog->fileIndex = r.fileIndex;
        EXPECT_FLOAT_EQ(dialog->progress(), r.p) << r.numFiles << " " << r.fileIndex;
        h.draw(*dialog);
        EXPECT_EQ(h.rec->Count("FillRect"), r.p > 0 ? 2 : 1) << r.numFiles << " " << r.fileIndex;
    }
}
