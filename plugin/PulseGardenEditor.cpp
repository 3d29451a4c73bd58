// The plug-in's side of the editor: the graphics context and the installed layout.

#include "plugin/PulseGarden.h"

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
    return iplug::igraphics::MakeGraphics(*this, kEditorWidth, kEditorHeight, kEditorFPS, editorScaleSetting());
}

void PulseGarden::LayoutUI(iplug::igraphics::IGraphics* graphics)
{
    if (const EditorLayoutFunc layout = s_editorLayout.load())
        layout(*this, graphics);
}
