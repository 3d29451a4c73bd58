// The plug-in's side of the editor: the graphics context and the installed layout.

#include "plugin/PulseGarden.h"

#include "platform/graphics/IGraphics.h"
#include "platform/window/IGraphicsLinux.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace
{
constexpr int kEditorWidth = 792;
constexpr int kEditorHeight = 602;
constexpr int kEditorFPS = 60;

std::atomic<PulseGarden::EditorLayoutFunc> s_editorLayout{nullptr};
} // namespace

void PulseGarden::setEditorLayout(EditorLayoutFunc layout) { s_editorLayout.store(layout); }

float PulseGarden::editorScaleSetting()
{
    const std::string text = getSettingForKey("ui_size_percent", false);
    // A number that cannot be read counts as 0, and so does one too long for a long.
    errno = 0;
    long percent = strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        percent = 0;
    if (percent < 10 || percent > 1000)
        percent = 100;
    return static_cast<float>(percent) / 100.f;
}

iplug::igraphics::IGraphics* PulseGarden::CreateGraphics()
{
    // Said at every opening, the first moment the user can see it: the instance runs on defaults.
    if (settingsTooLarge)
        setErrorMessage(("couldn't read the settings: " + settingsTooLargeText() +
                         "; the defaults are used and the file is left as it is")
                            .c_str());
    iplug::igraphics::IGraphics* g =
        iplug::igraphics::MakeGraphics(*this, kEditorWidth, kEditorHeight, kEditorFPS, editorScaleSetting());
    const float stored = g ? g->GetDrawScale() : 1.f;
    if (!g || g->FitsScreen(stored))
        return g;
    // A stored size whose window no longer fits the screen (a smaller screen, another panel)
    // would put the bottom bar out of reach: the editor opens at the largest offered size that
    // fits, else the smallest; the setting stays for a screen where it fits again.
    float scale = stored;
    for (int size : kEditorSizes) {
        const float s = static_cast<float>(size) / 100.f;
        if (s < stored && (scale == stored || g->FitsScreen(s)))
            scale = s;
    }
    g->Resize(kEditorWidth, kEditorHeight, scale, false);
    return g;
}

void PulseGarden::LayoutUI(iplug::igraphics::IGraphics* graphics)
{
    if (const EditorLayoutFunc layout = s_editorLayout.load())
        layout(*this, graphics);
}
