#pragma once

#include "platform/iplug/IPlugConstants.h"

namespace iplug
{

// What a plug-in declares to the framework when it is constructed.
struct Config
{
  int nParams = 0;
  int nPresets = 0;
  // Space-separated channel configurations "in-out", buses separated by '.', for example
  // "0-2 0-2.2": no input, one or two stereo outputs. The largest output set gives the buses.
  const char* channelIOStr = "0-2";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;
  int uniqueID = 0;
  int mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = true;
  int plugType = kEffect;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  double plugMinScale = 1.0;
  double plugMaxScale = 2.0;
  const char* bundleID = "";
  const char* appGroupID = "";
};

// What the module entry hands to a new instance (nothing on Linux).
struct InstanceInfo
{
};

} // namespace iplug
