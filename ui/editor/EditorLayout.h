#pragma once
// Every position of the editor's fixed 792 x 602 layout, as plain functions and tables, so the
// layout code places controls from one place and the tests check the rectangles without
// drawing. Editor points, origin top left, y down: header 0..40, body 40..538, bottom bar
// 538..602; track column x 0..136, view area 136..792.

#include <array>
#include <vector>

namespace EditorLayout {

struct Rect
{
    float L = 0.f, T = 0.f, R = 0.f, B = 0.f;
    constexpr float W() const { return R - L; }
    constexpr float H() const { return B - T; }
    constexpr bool operator==(const Rect&) const = default;
};

// Edge-wise sum: a rectangle moved edge by edge by the four values of the second.
constexpr Rect add(Rect a, Rect b)
{
    return {a.L + b.L, a.T + b.T, a.R + b.R, a.B + b.B};
}

constexpr float kWidth = 792.f;
constexpr float kHeight = 602.f;
constexpr Rect kEditor{0, 0, kWidth, kHeight};
constexpr Rect kHeaderBar{0, 0, kWidth, 40};
constexpr Rect kFooterBar{0, 538, kWidth, kHeight};

// ---- header ----
constexpr Rect kTopFade{0, 0, 792, 40};
constexpr Rect kBottomFade{0, 538, 792, 602};
constexpr Rect kLogo{0, 0, 100, 40};
constexpr Rect kLabelStrip{0, 40, 136, 74};
constexpr Rect kSettingsMenu{0, 0, 100, 40};
constexpr Rect kPresetMenu{596, 8, 756, 32};
constexpr Rect kDice{760, 8, 784, 32};
// The view tabs from x 172, each its label's measured width (in "bigFont" at 17) plus 16 wide,
// 12 points apart; the measured width is rounded to the nearest integer, edges to whole points.
std::array<Rect, 4> viewTabs(const std::array<float, 4>& labelWidths);

// ---- background panels (built twice) ----
struct Panel
{
    Rect rect;
    const char* style;  // the second pass's column header is "label_bg"
    int group;          // -1: no view group
    bool fade;          // a FadeBox with its left edge faded, else a StyledRect
};
constexpr int kNumPanels = 6;
// Panel i of pass 0 or 1.
Panel backgroundPanel(int i, int pass);

// ---- track column ----
constexpr Rect kKitButton{68, 44, 136, 72};
constexpr Rect kTonalButton{0, 44, 68, 72};
// Row k = 7 - track, top 74 + 58 k.
float trackRowTop(int track);
Rect trackButton(int track);
Rect muteButton(int track);
Rect soloButton(int track);
Rect waveButton(int track);
constexpr Rect kTonalPanel{0, 74, 78, 536};
Rect toneKnob(int i); // 0..7, then 8 pitch bend down, 9 pitch bend up
// In TONAL mode the track buttons are drawn from this x, beside the panel.
constexpr float kTonalTrackLeft = 80.f;

// ---- bottom bar ----
constexpr Rect kKnobTray{232, 538, 560, 602};
Rect macroKnob(int k);
// Offsets into the global group of the five macro knobs: Transform, Timescale, Frequency,
// Contrast, Density.
constexpr std::array<int, 5> kMacroOffsets{4, 1, 2, 3, 5};
constexpr Rect kMainMeter{586, 584, 782, 594};
constexpr Rect kBpmCaption{668, 548, 724, 580};
constexpr Rect kBpmKnob{612, 548, 668, 580};
constexpr Rect kPlayButton{756, 548, 788, 580};
constexpr Rect kHostSyncButton{724, 548, 756, 580};
constexpr Rect kHelpBox{4, 542, 228, 598};
constexpr Rect kStyleHelpLabel{692, 0, 792, 16};

// ---- sound view ----
constexpr Rect kBlobView{136, 40, 644, 538};
constexpr Rect kBlobCanvasInset{44, 36, -32, -32};
constexpr Rect kBlobCanvas = add(kBlobView, kBlobCanvasInset);
Rect blobSlot(int slot);
constexpr Rect kTransformSlider{300, 47, 480, 67};
Rect toolButton(int i); // 0 drag, 1 attract, 2 repel
constexpr Rect kMirrorX{142, 190, 174, 222};
constexpr Rect kMirrorY{142, 224, 174, 256};
constexpr Rect kUndo{142, 270, 174, 302};
constexpr Rect kUndoLabel{142, 286, 158, 302};
constexpr Rect kRedo{142, 304, 174, 336};
constexpr Rect kRedoLabel{158, 320, 174, 336};
constexpr float kToolSizeStart = 64.f;

// The sound column, top to bottom, as built by the running-y rule.
struct SoundColumnItem
{
    enum Kind { kDivider, kCaption, kKnob, kVelocityEditor } kind;
    Rect rect;
    const char* caption = nullptr; // captions
    int offset = -1;               // knobs: the parameter's offset in the track group
};
std::vector<SoundColumnItem> soundColumn();
// Offset of the Transform slider's parameter in the track group.
constexpr int kTransformOffset = 11;

// ---- sequence view ----
constexpr Rect kSequencerGrid{140, 74, 786, 538};
constexpr Rect kSwingKnob{140, 44, 272, 70};
constexpr Rect kLooseTimeKnob{276, 44, 408, 70};
constexpr Rect kLooseVeloKnob{412, 44, 544, 70};
constexpr Rect kExportMidi{548, 44, 628, 70};
// The export drag's rectangle: 64 x 64 from the button's top-left corner, edges rounded.
Rect midiDragRect(Rect button);

// ---- modulate view ----
// Matrix column boundary c (0..4): 140, 304, 432, 628, 790.
float matrixColumnX(int c);
Rect matrixCaption(int c);
Rect matrixCell(int slot, int column); // column 0 Source, 1 Scaler, 2 Amount, 3 Target
// Matrix column -> offset within a modulation slot: Source 0, Scaler 2, Amount 1, Target 3.
constexpr std::array<int, 4> kMatrixOffsets{0, 2, 1, 3};
constexpr Rect kEnvBox{140, 284, 462, 534};
constexpr Rect kEnvEditor{144, 308, 458, 486};
Rect envTab(int i);
Rect envKnob(int c);
constexpr Rect kLfoBox{466, 284, 788, 534};
constexpr Rect kLfoEditor{470, 308, 784, 486};
Rect lfoTab(int i);
Rect lfoKnob(int c); // Rate and Beat Rate (1 and 2) share one place

// ---- mix view ----
constexpr int kNumMixEntries = 11;
// Offsets into the track group, -1 a gap: Filter, Clip, -, Amp, Pan, Width, -, Send 1, Send 2, -, Output.
constexpr std::array<int, kNumMixEntries> kMixColumns{2, 3, -1, 0, 1, 7, -1, 4, 5, -1, 6};
struct MixColumn
{
    int offset;  // parameter offset in the track group
    float left;
    float width; // 54, the Output column 64
};
std::vector<MixColumn> mixColumns();
Rect mixCaption(const MixColumn& column);
Rect mixKnob(const MixColumn& column, int track);
constexpr Rect kFxShade{620, 40, 792, 538};
constexpr Rect kSendCaption{624, 44, 788, 72};
constexpr Rect kMainCaption{624, 274, 788, 306};
float fxSlotTop(int slot); // 74, 170, 308, 404
struct FxSlotRects
{
    Rect box, enable, inMeter, type, number, param1, param2, outMeter;
};
FxSlotRects fxSlot(int slot);

} // namespace EditorLayout
