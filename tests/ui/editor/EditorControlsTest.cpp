// The editor's own controls on the recording back-end: mouse events reach the pattern, the curve
// and the envelope; drawing follows the theme; the blob view's menu and drops.
#include "EditorTestKit.h"

#include "engine/BandSynth.h"
#include "tests/foundation/BytesRead.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveEditor.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace iplug::igraphics;
using editortest::EditorGraphics;
namespace L = EditorLayout;

IRECT rect(const L::Rect& r)
{
    return IRECT(r.L, r.T, r.R, r.B);
}

struct ControlsFixture : plugintest::FolderTest
{
    plugintest::PlugHolder plug;
    EditorGraphics eg;
};

TEST_F(ControlsFixture, GridEditsThePatternThroughMouseEvents)
{
    DrumSequencer& seq = plug->sequencer;
    seq.clearTrack(DrumSequencer::kAllTracks);
    auto* grid = eg.attach(new SequencerEditor(rect(L::kSequencerGrid), &seq));
    grid->grid.rowGap = 2.f;
    // Track 0 is the bottom row (480..538); step 2 starts at 140 + 76.
    eg.click(140 + 2 * 38 + 10, 500);
    ASSERT_EQ(seq.tracks[0].notes.size(), 1u);
    EXPECT_EQ(seq.tracks[0].notes[0].position, 2048);
    // Drag the note up by 10 points: velocity + 20 (a second press within 0.4 s would be a double click).
    eg.now += 1.0;
    eg.drag(140 + 2 * 38 + 10, 500, 140 + 2 * 38 + 10, 490);
    EXPECT_EQ(seq.tracks[0].notes[0].velocity, 120);
    // A quick click on it removes it.
    eg.now += 1.0;
    eg.click(140 + 2 * 38 + 10, 500);
    EXPECT_TRUE(seq.tracks[0].notes.empty());

    // Right click on the third row from the bottom: "Clear Track 3"; choosing "Clear All".
    seq.addNote(5, 0, 1024, 100);
    eg.g->OnMouseDown(300, 74 + 5 * 58 + 10, IMouseMod(false, true));
    ASSERT_EQ(grid->menu.NItems(), 2);
    EXPECT_STREQ(grid->menu.GetItemText(0), "Clear Track 3");
    grid->menu.SetChosenItemIdx(1);
    grid->menu.GetFunction()(&grid->menu);
    EXPECT_TRUE(seq.tracks[5].notes.empty());
}

TEST_F(ControlsFixture, GridDrawsCellsAndDimsBeyondTheLength)
{
    DrumSequencer& seq = plug->sequencer;
    seq.tracks[3].lengthSteps = 12;
    auto* grid = eg.attach(new SequencerEditor(rect(L::kSequencerGrid), &seq));
    grid->grid.rowGap = 2.f;
    RecordingBackend& rec = eg.draw(*grid);
    int cells = 0, dimmed = 0;
    IColor off = eg.host.style.getColour("sequencer_step_off");
    for (const DrawRecord& r : rec.Find("FillRect")) {
        if (r.num.size() < 8 || r.num[5] < 74 + 4 * 58 || r.num[5] >= 74 + 5 * 58)
            continue; // track 3's row
        if (r.num[6] - r.num[4] < 30)
            continue; // the length handle
        ++cells;
        if (r.num[0] < off.A)
            ++dimmed;
    }
    EXPECT_EQ(cells, 16);
    EXPECT_EQ(dimmed, 4);
}

TEST_F(ControlsFixture, LfoEditorDrawsGridAndDragsPoints)
{
    LFOData& curve = plug->engine.lfoShapes[0];
    curve.clear();
    curve.setMode(1);
    curve.addPoint({0.f, 0.2f, 0.f});
    curve.addPoint({0.5f, 0.8f, 0.f});
    auto* ed = eg.attach(new WaveEditor(470, 308, 314, 178, &curve, "envEditor"));
    ed->gridDivisionsX = 4;
    ed->gridDivisionsY = 2;
    ed->SetMouseIsOver(true);
    RecordingBackend& rec = eg.draw(*ed);
    int vertical = 0, horizontal = 0;
    for (const DrawRecord& r : rec.Find("DrawLine"))
        (r.num[4] == r.num[6] ? vertical : horizontal)++;
    EXPECT_EQ(vertical, 5);
    EXPECT_EQ(horizontal, 3);
    EXPECT_EQ(rec.Count("FillCircle"), 2); // the two bend handles of a looping curve

    // Drag point 1 right by 3 points on a 302-point plot.
    CurveHandles::Pt p1 = ed->handles.toScreen(0.5f, 0.8f);
    eg.drag(p1.x, p1.y, p1.x + 3, p1.y);
    EXPECT_NEAR(curve.points[1].x, 0.5f + 3.f / 302.f, 1e-5f);
}

TEST_F(ControlsFixture, EnvelopeEditorDragsIntoParams)
{
    Param* env = &plug->engine.params[(size_t)plug->engine.cats.id(EngineCats::kEnvelopes, 1, 0)];
    auto* ed = eg.attach(new EnvEditor(rect(L::kEnvEditor), [](IControl*) {}));
    ed->handles.envParams = env;
    ed->envIndex = 1;
    eg.draw(*ed);
    CurveHandles::Pt p0 = ed->handles.pointHandles[0];
    eg.drag(p0.x, p0.y, p0.x, p0.y - 0.25f * ed->handles.h, 5);
    EXPECT_NEAR(env[ADSR::kInitial].value, 0.45f, 1e-4f); // the default 0.2, raised by a quarter of the height
    eg.now += 1.0;
    p0 = ed->handles.pointHandles[0];
    eg.drag(p0.x, p0.y, p0.x, p0.y - 2 * ed->handles.h, 5);
    EXPECT_EQ(env[ADSR::kInitial].value, 1.f); // levels stop at 1
}

TEST_F(ControlsFixture, BlobViewShowsOffAndOffersItsMenu)
{
    auto* blob = eg.attach(new SpectraBlob(rect(L::kBlobView), *plug.plug, [](IControl*) {}));
    blob->setCanvas(rect(L::kBlobCanvas));
    PadData& pad = plug->engine.pads[0].sound;
    pad.a.enabled = 0;
    pad.b.enabled = 0;
    blob->setPadData(&pad);
    blob->setGramMix(-1.f);
    RecordingBackend& rec = eg.draw(*blob);
    bool off = false;
    for (const DrawRecord& r : rec.Find("DrawText"))
        off = off || r.text == "<off>";
    EXPECT_TRUE(off);

    // The tools rest while both layers are off.
    GridGram before;
    before.copyFrom(pad.b, true);
    eg.drag(400, 300, 430, 280, 3);
    EXPECT_EQ(pad.b.timeLines, before.timeLines);

    eg.now += 1.0;
    // Right click: the menu; "Paste Blob" only when the clipboard file exists.
    eg.g->OnMouseDown(400, 300, IMouseMod(false, true));
    ASSERT_EQ(blob->menu.NItems(), 4);
    EXPECT_STREQ(blob->menu.GetItemText(0), "Copy Blob Mix");
    EXPECT_STREQ(blob->menu.GetItemText(3), "Enable Note Follow");
    eg.g->OnMouseDown(10, 10, IMouseMod(true)); // dismiss
    pad.a.enabled = 1;
    blob->setGramMix(0.f);
    blob->menuCommand(SpectraBlob::kCopy);
    blob->buildMenu();
    EXPECT_STREQ(blob->menu.GetItemText(1), "Paste Blob");
    blob->menuCommand(SpectraBlob::kNoteFollow);
    EXPECT_TRUE(blob->model.noteFollow);

    // Save asks for a file in the sound folder and writes the mix there.
    std::string file = plug->getSoundPath() + "saved.blob";
    eg.platform.filesToReturn.push_back(file);
    blob->menuCommand(SpectraBlob::kSave);
    EXPECT_FALSE(plugintest::readFile(file).empty());
    // A failed save says why.
    plugintest::writeFile(plugintest::dataHome() + "/plain", "x");
    const std::string bad = plugintest::dataHome() + "/plain/mix.blob";
    eg.platform.filesToReturn.push_back(bad);
    plug->errorText[0] = 0;
    blob->menuCommand(SpectraBlob::kSave);
    EXPECT_EQ(std::string(plug->errorText), "couldn't save sound: " + bad + " (Not a directory)");
}

// The copied sound is one record: a larger file is refused before it is read (a file of
// gigabytes would hold the host's UI thread), with a message, and the layer stays; the copy made
// by "Copy Blob Mix" itself pastes.
TEST_F(ControlsFixture, PasteRefusesAnOversizedCopyUnread)
{
    auto* blob = eg.attach(new SpectraBlob(rect(L::kBlobView), *plug.plug, [](IControl*) {}));
    blob->setCanvas(rect(L::kBlobCanvas));
    PadData& pad = plug->engine.pads[0].sound;
    blob->setPadData(&pad);
    blob->setGramMix(0.f);
    GridGram source;
    source.dragDeform(V2(0.5f, 0.5f), V2(0.2f, 0.f), V2(0.5f, 0.5f));
    const std::vector<uint8_t> bytes = source.serializeToVec();
    const std::string path = plug->getBlobCopyPath();
    const struct
    {
        unsigned long long size;
        bool pasted;
    } rows[] = {{bytes.size(), true}, {bytes.size() + 1, false}, {(4ull << 30) + bytes.size(), false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.size);
        pad.a.clear();
        const std::vector<uint8_t> before = pad.a.serializeToVec();
        plugintest::writeFile(path, std::string(bytes.begin(), bytes.end()));
        std::filesystem::resize_file(path, r.size); // sparse: only a reader would spend the bytes
        plug->errorText[0] = 0;
        const long long bytesBefore = bytesReadSoFar();
        blob->menuCommand(SpectraBlob::kPaste);
        EXPECT_LT(bytesReadSoFar() - bytesBefore, 65536);
        EXPECT_EQ(pad.a.serializeToVec() == bytes, r.pasted);
        if (r.pasted) {
            EXPECT_STREQ(plug->errorText, "");
            continue;
        }
        EXPECT_EQ(pad.a.serializeToVec(), before);
        EXPECT_EQ(std::string(plug->errorText), "couldn't paste the sound: " + path + " (larger than the " +
                                                    std::to_string(bytes.size()) + " bytes of a sound)");
    }
    std::filesystem::remove(path);
}

TEST_F(ControlsFixture, BlobDropOutsideThePluginsEditorIsIgnored)
{
    auto* blob = eg.attach(new SpectraBlob(rect(L::kBlobView), *plug.plug, [](IControl*) {}));
    size_t queued = plug->importQueue.size();
    blob->OnDrop("/tmp/some.wav");
    EXPECT_EQ(plug->importQueue.size(), queued); // the graphics context's delegate is not the plug-in
}

TEST(SpectraBlobImage, UndecodableImageLeavesTheTexture)
{
    RenderGL::Texture t;
    t.width = t.height = 4;
    t.channels = 4;
    t.data.assign(64, 0.25f);
    const uint8_t cut[] = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    EXPECT_FALSE(SpectraBlob::loadImage(t, cut, (int)sizeof(cut)));
    for (float v : t.data)
        EXPECT_EQ(v, 0.25f);
    RenderGL::Texture dome;
    dome.width = dome.height = 512;
    dome.channels = 4;
    dome.data.assign((size_t)512 * 512 * 4, 0.f);
    ASSERT_TRUE(SpectraBlob::loadImage(dome));
    EXPECT_GT(dome.data[(30 * 512 + 30) * 4 + 2], 0.3f); // bright ring near the border
    EXPECT_EQ(dome.data[3], 0.f);                        // alpha stays 0
}

} // namespace
