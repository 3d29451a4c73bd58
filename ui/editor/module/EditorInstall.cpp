// Compiled into the bundle itself: when the module is loaded, the plug-in learns how to build its
// editor. plugin/ knows nothing of the editor library; this is the one place that joins them.
#include "plugin/PulseGarden.h"
#include "ui/editor/PulseGardenGUI.h"

namespace {

[[maybe_unused]] const bool s_editorInstalled = (PulseGarden::setEditorLayout(&kelpaEditorLayout), true);

} // namespace
