#pragma once
// The editor window's root control. The plug-in's layout creates one per opening of the editor
// and attaches it with tag 0; its OnAttached builds every other control (the graphics context
// owns them, the editor only points at them), binds them to the engine's Params and the
// plug-in's services, and installs the per-frame display tick. Everything runs on the UI thread.
//
// Source files: PulseGardenGUI.cpp (container, resources, fonts), EditorBuild.cpp (the layout),
// EditorCallbacks.cpp (control actions and menus), EditorViews.cpp (edited pad, views, themes),
// EditorTick.cpp (the display tick).

#include "platform/graphics/IControl.h"
#include "platform/graphics/IGraphicsStructs.h"
#include "platform/graphics/ShaderTrial.h"
#include "plugin/EditorLink.h"
#include "ui/editor/Binary.h"
#include "ui/editor/EditorLayout.h"
#include "ui/toolkit/StyleOwner.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class PulseGarden;
class BandSynth;
class Param;
class Widget;
class SvgView;
class SvgButton;
class DirDropDown;
class DiceButton;
class TabButton;
class TextButton;
class DrumTrackUI;
class WaveButton;
class KnobWidget;
class SimpleRect;
class StyledRect;
class StyledLabel;
class TextBox;
class ToolSizeOverlay;
class AnalyzeWizard;
class SpectraBlob;
class SequencerEditor;
class WaveEditor;
class EnvEditor;

// Menu texts; a choice is recognised by comparing its text with these exactly.
extern const char* const kManualLinkString;
extern const char* const kShowDebugInfoString;
extern const char* const kShowThemesString;
extern const char* const kResizePrefix;
extern const char* const kInvertColorString;
extern const char* const kRandomColorString;
extern const char* const kSavePresetString;
extern const char* const kOrganizeString;
extern const char* const kSaveSoundString;
extern const char* const kFitBlobString;
extern const char* const kDisableString;
extern const char* const kEnableString;
// The on-line manual.
extern const char* const kManualUrl;
// The largest theme file read from the theme folder: the default theme is 8 KB.
constexpr size_t kMaxThemeBytes = 1024 * 1024;
// The largest theme fragment program read from the theme folder: four times the embedded one.
// (Its compile time is bounded by its trial, not by its size: see ThemeTrialLimits.)
constexpr size_t kMaxThemeShaderBytes = 16 * 1024;

// A theme's own blob program is tried in a child process (ShaderTrial) before the editor's
// thread compiles it, beside the built-in program: it is used only when each of its times stays
// within these, or within ShaderTrial::kReferenceRatio times the built-in program's in the same
// run. The trial is ended, as not answering, when the helper makes no progress for `stallSeconds`
// while it starts or the built-in program is at work (see ShaderTrial::start).
struct ThemeTrialLimits
{
    double compileSeconds = 1.0; // what the editor's thread then pays once for it, with the same driver
    double frameSeconds = 0.2;   // a whole frame of the blob view
    double stallSeconds = 3.0;
};

// The editor size a "Resize UI|<digits>..." entry names: one of the offered percentages, or 0
// for anything else (a theme file named like a size entry never yields a scale of 0).
int resizeEntryPercent(const std::string& name);
// The theme name of a settings-menu file path: the path relative to the theme folder ("Theme/"
// stripped from its front), or empty when it does not lie inside it.
std::string themeNameFromPath(const std::string& path, const std::string& filter);
// The file types of the import dialog ("wav WAV aif AIF ..."): every ending the import reads, in
// lower and upper case, as the dialog programs' filters tell case apart.
std::string importDialogTypes();
// True when name stays inside its folder: relative, no ".." component, no NUL.
bool isPlainRelativeName(const std::string& name);

class PulseGardenGUI : public iplug::igraphics::IContainerBase, public EditorLink, public StyleOwner
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using IGraphics = iplug::igraphics::IGraphics;
    using IControl = iplug::igraphics::IControl;

    PulseGardenGUI(PulseGarden* plug, IGraphics& g);
    ~PulseGardenGUI() override;

    bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
    void OnAttached() override;
    void Draw(IGraphics& g) override;

    // ---- container (PulseGardenGUI.cpp) ----
    void showGroup(int group, bool show);
    static bool loadFont(IGraphics& g, const char* name, const Binary::Obj& font);
    void revealPath(const std::string& path);
    IControl* addToGroup(IControl* control, int group);
    IControl* attach(IControl* control);
    void show(IControl* control, bool visible, bool trigger);
    static iplug::igraphics::ISVG getSVG(IGraphics& g, const Binary::Obj& svg);
    static IRECT rect(const EditorLayout::Rect& r) { return IRECT(r.L, r.T, r.R, r.B); }

    // ---- view logic (EditorViews.cpp) ----
    void setEditPad(int pad, bool userClick) override;
    void setTab(int tab);
    void updatePads();
    void updateKeysMode();
    void updateMuteSolo();
    void Refresh() override;
    // Applies the theme file `name`: its look is the embedded default with the file laid over
    // it, whatever came before. A theme that cannot be read leaves the look and the setting as
    // they were. A theme with its own blob program takes effect, setting and look, only once that
    // program has passed its trial away from this thread; at an opening (the stored theme) its
    // look shows at once with the built-in program until then.
    void setStyleFromPath(const std::string& name, bool opening = false);
    // The verdict of a theme's program trial, when there is one: from the display tick.
    void pollThemeTrial();
    // A theme waiting for its program's trial.
    struct PendingTheme
    {
        std::string name;       // the theme file, relative to the theme folder
        StyleData tables;       // its look
        std::string shaderName; // the program's path, for messages
        std::string program;    // the fragment source
        std::string trialKey;   // the program at the frame size it is tried at
        bool opening = false;   // the stored theme of an opening (its look already shows)
        iplug::igraphics::ShaderTrial::Request request;
        bool started = false;   // the trial waits for the first frame to name the renderer
    };
    std::optional<PendingTheme> pendingTheme;
    iplug::igraphics::ShaderTrial themeTrial;
    // The editor's OpenGL renderer, read in its first frame (the only time our context is surely
    // current); a theme's program is tried on the same one.
    std::string glRenderer;
    static inline ThemeTrialLimits themeTrialLimits;
    void drawSpectrum();
    void paramChangeWithHostId(int hostIndex) override;
    void padNoteEvent(int note, int on) override;

    // ---- display tick (EditorTick.cpp) ----
    void updateOnDisplayTick();

    // ---- callbacks (EditorCallbacks.cpp) ----
    void settingsMenuOpen(DirDropDown* menu);
    void settingsMenuChoice(DirDropDown* menu);
    void presetMenuChoice(DirDropDown* menu);
    void diceRolled(IControl* control);
    void keysModeChosen(int mode);
    void muteClicked(int track, TextButton* button);
    void soloClicked(int track, TextButton* button);
    void wavePreview(int track, WaveButton* button);
    void blobSlotOpen(int slot, DirDropDown* menu);
    void blobSlotChoice(int slot, DirDropDown* menu);
    void blobSlotDrop(int slot, const std::vector<std::string>& paths);
    void toolChosen(int tool, SvgButton* button);
    void midiExport(TextButton* button);
    void envTabChosen(int env);
    void lfoTabChosen(int lfo);
    void beatsyncChanged(IControl* knob);
    void playClicked(SvgButton* button);
    void hostSyncClicked(SvgButton* button, Param* hostSync);

    // ---- model access ----
    Param& param(int group, int instance, int index) const;
    bool tonalMode() const;
    int synthTrack() const;

    std::vector<std::vector<IControl*>> groups;
    int keysMode = -1;
    PulseGarden* plug;
    BandSynth* synth;
    float toolSize = 0.f;
    double lastErrorTime = -1.0;
    double lastStatusTime = 0.0;
    int lastHoverIndex = -1;
    float lastScreenScale = 0.f;
    int lastTab = -1;
    int refreshCountdown = 3;
    int lastStateLoads = 0; // the plug-in's stateLoads this editor has shown
    int lastUndoCount = -1, lastRedoCount = -1;

    SvgView* logo = nullptr;
    DirDropDown* settingsMenu = nullptr;
    DirDropDown* presetMenu = nullptr;
    DiceButton* diceButton = nullptr;
    std::vector<TabButton*> tabButtons;
    std::vector<TabButton*> keysModeButtons;
    std::vector<DrumTrackUI*> trackButtons;
    std::array<WaveButton*, 8> waveButtons{};
    std::vector<TextButton*> muteButtons, soloButtons;
    std::vector<KnobWidget*> toneKnobs;
    SimpleRect* tonalPanel = nullptr;
    StyledRect* tracksPanel = nullptr;
    SpectraBlob* blobView = nullptr;
    std::vector<DirDropDown*> soundSelectors;
    std::vector<KnobWidget*> soundKnobs;
    std::vector<SvgButton*> toolButtons;
    SvgButton* undoButton = nullptr;
    SvgButton* redoButton = nullptr;
    WaveEditor* velocityEditor = nullptr;
    SequencerEditor* sequencerEditor = nullptr;
    EnvEditor* envEditor = nullptr;
    std::vector<TabButton*> envTabs;
    std::vector<KnobWidget*> envKnobs;
    WaveEditor* lfoEditor = nullptr;
    std::vector<TabButton*> lfoTabs;
    std::vector<KnobWidget*> lfoKnobs;
    std::vector<std::vector<KnobWidget*>> mixRows;
    SvgButton* playButton = nullptr;
    TextBox* helpBox = nullptr;
    StyledLabel* styleHelpLabel = nullptr;
    ToolSizeOverlay* toolSizeOverlay = nullptr;
    AnalyzeWizard* analyzeWizard = nullptr;

private:
    // The parts of OnAttached, in building order.
    void buildHeader();
    void buildPanels();
    void buildTrackColumn();
    void buildSoundView();
    void buildSequenceView();
    void buildModulateView();
    void buildMixView();
    void buildBottomBar();
};

// Builds the editor in a graphics context for the plug-in: the layout the plug-in calls when
// its editor opens.
void kelpaEditorLayout(PulseGarden& plug, iplug::igraphics::IGraphics* graphics);
