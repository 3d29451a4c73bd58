/*
 * Holds the editor root's container work and the free helpers its menus use. The constructor takes
 * back the theme tables the destructor left in the plug-in's editorKeep, so a reopened editor
 * keeps its look. It also loads the three embedded fonts, seeds the undo ring and routes key
 * presses to the plug-in. The destructor hands the tables back and turns the engine's meters off.
 * Controls join numbered groups through addToGroup, so showGroup can hide or reveal a whole group
 * at once.
 */
#include "ui/editor/PulseGardenGUI.h"

#include "engine/BandSynth.h"
#include "platform/graphics/GLProgram.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/PulseGarden.h"
#include "ui/toolkit/StyleData.h"
#include "ui/toolkit/StyleOwner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

using namespace iplug::igraphics;

const char* const kManualLinkString = "Open Manual";
const char* const kShowDebugInfoString = "Show Product Info";
const char* const kShowThemesString = "Show Theme Folder";
const char* const kResizePrefix = "Resize UI|";
const char* const kInvertColorString = "Invert Colors";
const char* const kRandomColorString = "Randomize Colors";
const char* const kSavePresetString = "Save Preset";
const char* const kOrganizeString = "Show Folder";
const char* const kSaveSoundString = "Save Blob";
const char* const kFitBlobString = "Import Audio File(s)";
const char* const kDisableString = "Disable";
const char* const kEnableString = "Enable";
const char* const kManualUrl = "https://quillmark.example/kelpa/manual";

int resizeEntryPercent(const std::string& name)
{
    const size_t prefix = std::strlen(kResizePrefix);
    if (name.compare(0, prefix, kResizePrefix) != 0)
        return 0;
    // At most three characters after the prefix are read, stopping at the first non-digit: "Resize
    // UI|150%" yields 150, which is returned only when kEditorSizes lists it.
    std::string digits = name.substr(prefix, 3);
    int percent = 0;
    for (char c : digits) {
        if (!std::isdigit((unsigned char)c))
            break;
        percent = 10 * percent + (c - '0');
    }
    for (int size : kEditorSizes)
        if (percent == size)
            return percent;
    return 0;
}

std::string importDialogTypes()
{
    std::string types;
    for (const std::string& ending : PulseGarden::importEndings()) {
        // The first character is dropped and an upper-case copy follows, so an ending such as
        // ".wav" adds "wav WAV", space-separated from the previous pair.
        const std::string ext = ending.substr(1);
        std::string upper = ext;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return (char)std::toupper(c); });
        types += (types.empty() ? "" : " ") + ext + " " + upper;
    }
    return types;
}

bool isPlainRelativeName(const std::string& name)
{
    // Empty, absolute or NUL-containing names fail before any component is looked at.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // The <= also checks the piece after a trailing slash; only a component exactly ".." fails, so
    // "a..b" passes.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string themeNameFromPath(const std::string& path, const std::string& filter)
{
    // The drop-down lists the data folder's ".txt" files whose path contains the filter: only
    // a path that starts with it names a file in the theme folder.
    if (filter.empty() || path.size() <= filter.size() || path.compare(0, filter.size(), filter) != 0)
        return "";
    // With filter "Theme/", "Theme/dark.txt" gives "dark.txt" and "Theme/../x" gives an empty
    // name.
    std::string name = path.substr(filter.size());
    return isPlainRelativeName(name) ? name : "";
}

namespace {
// The theme tables between two openings of the editor, kept by the plug-in.
struct KeptTheme : EditorKeep
{
    StyleData style;
};
} // namespace

PulseGardenGUI::PulseGardenGUI(PulseGarden* p, IGraphics& g)
    : IContainerBase(IRECT(0.f, 0.f, EditorLayout::kWidth, EditorLayout::kHeight), kNoParameter, nullptr),
      plug(p), synth(&p->engine), lastStateLoads(p->stateLoads.load(std::memory_order_relaxed))
{
    // The cast yields null when nothing was kept or it is of another kind, leaving the default
    // style.
    if (auto* kept = dynamic_cast<KeptTheme*>(plug->editorKeep.get()))
        style = std::move(kept->style);
    g.EnableMouseOver(true);
    loadFont(g, "mainFont", Binary::Barlow_500_ttf);
    loadFont(g, "boldFont", Binary::Barlow_600_ttf);
    loadFont(g, "bigFont", Binary::kelpa600_ttf);
    // The ring keeps the sound from before each edit: started only at the first edit, it would
    // hold the edited sound, and that first edit could never be undone.
    if (p->undoRing.empty())
        p->addBlobUndo(true);
    PulseGarden* owner = p;
    g.SetKeyHandlerFunc([owner](const IKeyPress& key, bool isUp) {
        // Only a fresh press acts: auto-repeats would undo again and again. The repeat is still
        // taken, so that the host does not act on it either.
        if (key.isRepeat && !isUp && key.VK == kVK_Z && key.C && !key.A)
            return true;
        // Everything else, releases included, goes to the plug-in, whose return says whether the
        // key was taken.
        return owner->onKeypress(key.VK, isUp, key.C, key.S, key.A);
    });
}

PulseGardenGUI::~PulseGardenGUI()
{
    auto kept = std::make_unique<KeptTheme>();
    kept->style = std::move(style);
    plug->editorKeep = std::move(kept);
    // The engine computes its level meters only while an editor shows them.
    std::atomic_ref<bool>(synth->meter.enabled).store(false, std::memory_order_relaxed);
}

bool PulseGardenGUI::OnKeyDown(float, float, const IKeyPress&)
{
    return false;
}

void PulseGardenGUI::Draw(IGraphics& g)
{
    // Reading only while glRenderer is empty limits this to the first frame with a draw context.
    if (glRenderer.empty() && g.GetDrawContext())
        glRenderer = CurrentRendererName();
    g.FillRect(COLOR_BLACK, mRECT);
    const StyleData& st = StyleOwner::getStyleOrEmpty(g);
    IColor main = st.getColourOrDefault("main", COLOR_TRANSPARENT);
    // A theme with no "main" colour, or a transparent one, leaves header and footer black.
    if (main.A > 0) {
        g.FillRect(main, rect(EditorLayout::kHeaderBar));
        g.FillRect(main, rect(EditorLayout::kFooterBar));
    }
}

void PulseGardenGUI::showGroup(int group, bool show)
{
    // Out-of-range group numbers are ignored.
    if (group < 0 || group >= (int)groups.size())
        return;
    for (IControl* c : groups[(size_t)group])
        c->Hide(!show);
}

bool PulseGardenGUI::loadFont(IGraphics& g, const char* name, const Binary::Obj& font)
{
    // The font bytes are copied into a buffer that lives only for this call, and LoadFont is given
    // that copy.
    std::vector<uint8_t> copy(font.data, font.data + font.size);
    return g.LoadFont(name, copy.data(), (int)copy.size());
}

void PulseGardenGUI::revealPath(const std::string& path)
{
    IGraphics* g = GetUI();
    if (!g)
        return;
    // The file manager runs apart from the editor: without one nothing would show at all.
    PulseGarden* p = plug;
    // The message is built here and held by value in the lambda, so it stays valid whenever the
    // callback runs.
    auto failed = [p, message = "couldn't show the folder " + path + ": no program to show folders (xdg-open failed)"] {
        p->setErrorMessage(message.c_str());
    };
    // The same report runs when the call itself returns false.
    if (!g->RevealPathInExplorerOrFinder(path.c_str(), false, failed))
        failed();
}

IControl* PulseGardenGUI::addToGroup(IControl* control, int group)
{
    // Groups grow on demand: adding first to group 3 creates empty groups 0 to 2.
    if ((int)groups.size() <= group)
        groups.resize((size_t)group + 1);
    groups[(size_t)group].push_back(control);
    return attach(control);
}

IControl* PulseGardenGUI::attach(IControl* control)
{
    return AddChildControl(control, kNoTag, "");
}

void PulseGardenGUI::show(IControl* control, bool visible, bool trigger)
{
    control->Hide(!visible);
    // A hidden control is not marked dirty; trigger passes straight to SetDirty.
    if (visible)
        control->SetDirty(trigger, -1);
}

ISVG PulseGardenGUI::getSVG(IGraphics& g, const Binary::Obj& svg)
{
    return g.LoadSVG(svg.name, svg.data, svg.size, "px", 72.f);
}

Param& PulseGardenGUI::param(int group, int instance, int index) const
{
    // cats.id turns (group, instance, index) into the flat index into params.
    return synth->params[(size_t)synth->cats.id(group, instance, index)];
}

bool PulseGardenGUI::tonalMode() const
{
    return synthTrack() >= 0;
}

int PulseGardenGUI::synthTrack() const
{
    float v = param(EngineCats::kSynth, 0, EngineCats::Synth::kSynthTrack).getEffective();
    // A negative value means no synth track; 2.7 truncates to track 2.
    return v >= 0.f ? (int)v : -1;
}

void kelpaEditorLayout(PulseGarden& plug, IGraphics* graphics)
{
    // Without a graphics context nothing is built.
    if (!graphics)
        return;
    graphics->AttachControl(new PulseGardenGUI(&plug, *graphics), 0, "");
}
