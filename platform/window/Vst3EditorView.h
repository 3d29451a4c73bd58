#pragma once

namespace iplug
{
class IPlugVST3;
}

namespace iplug::igraphics
{

class IGraphics;

// The editor's VST 3 view (IPlugView for "X11EmbedWindowID", with content-scale support) around a
// graphics context made by MakeGraphics; returns the v3_plugin_view** with one reference and owns
// the context. The view opens a child window in the host's window on attached, runs X events and
// the display tick on the host's run loop (IRunLoop, taken from the frame given to setFrame) and
// leaves nothing behind on removed; it may be attached and removed any number of times.
// Threads: UI thread (the host's).
void* CreateEditorViewVST3(IPlugVST3& plug, IGraphics* graphics);

} // namespace iplug::igraphics
