/*
 * Shows the multi-select file dialog through the Linux graphics window and passes the chosen paths
 * to the caller's callback.
 */
#include "platform/window/PlatformTools.h"

#include "platform/window/IGraphicsLinux.h"

void PlatformTools::openFiles(iplug::igraphics::IGraphics& graphics, const std::string& startFolder,
                              const std::string& types, bool chooseFolders,
                              std::function<void(std::vector<std::string>&)> callable)
{
  using namespace iplug::igraphics;
  // An empty callable has nowhere to report, so no dialog is shown.
  if (!callable) return;
  auto* window = dynamic_cast<IGraphicsLinux*>(&graphics);
  if (!window)
  {
    // A context without a window (a test's) has no dialog to show.
    std::vector<std::string> none;
    callable(none);
    return;
  }
  FileDialogRequest request;
  request.startFolder = startFolder;
  request.types = types;
  // Several selections are always allowed here.
  request.multiple = true;
  request.chooseFolders = chooseFolders;
  window->RunFileDialog(request, std::move(callable));
}
