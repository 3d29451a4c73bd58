#pragma once

namespace iplug
{

using sample = float; // the only sample format the framework processes

// Where a parameter change comes from.
enum EParamSource
{
  kReset,
  kHost,
  kPresetRecall,
  kUI,
  kDelegate,
  kRecompile,
  kUnknown,
};

// Bus direction.
enum ERoute
{
  kInput = 0,
  kOutput = 1,
};

// What kind of plug-in the configuration declares.
enum EIPlugPluginType
{
  kEffect = 0,
  kInstrument = 1,
  kMIDIEffect = 2,
};

} // namespace iplug
