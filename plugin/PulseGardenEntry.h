#pragma once
// The module's entry points behind the three exported VST 3 functions.

#include "platform/iplug/Config.h"

class PulseGarden;

// Constructs one plug-in object under a process-wide mutex, so that two threads never
// construct instances at the same time. Any thread.
PulseGarden* MakePlug(const iplug::InstanceInfo& info);
// The factory's creation function: a new object's audio-processor interface with one reference.
void* createInstance(void* context);
// Creates the factory on the first call; every later call adds a reference to the same one.
// Any thread.
void* kelpaGetPluginFactory();
// Module load and unload (nothing to do).
bool InitModule();
bool DeinitModule();
