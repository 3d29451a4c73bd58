// The three exports of the Kelpa.so module; the version script hides every other symbol.

#include "plugin/PulseGardenEntry.h"

extern "C" {

__attribute__((visibility("default"))) void* GetPluginFactory() { return kelpaGetPluginFactory(); }

__attribute__((visibility("default"))) bool ModuleEntry(void*) { return InitModule(); }

__attribute__((visibility("default"))) bool ModuleExit() { return DeinitModule(); }

} // extern "C"
