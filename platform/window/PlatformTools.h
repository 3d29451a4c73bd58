#pragma once

#include <functional>
#include <string>
#include <vector>

namespace iplug::igraphics
{
class IGraphics;
}

// The open-file dialog the editor shows itself: several files and, when allowed, folders.
class PlatformTools
{
public:
  // UI thread. Returns at once; callable runs later on the UI thread, exactly once, with the chosen
  // absolute paths in the dialog's order, empty when the user cancelled or no dialog could be
  // shown. types: extensions separated by blanks ("wav WAV aif"); startFolder may be empty.
  static void openFiles(iplug::igraphics::IGraphics& graphics, const std::string& startFolder, const std::string& types,
                        bool chooseFolders, std::function<void(std::vector<std::string>&)> callable);
};
