#pragma once

#include "platform/graphics/IGraphicsStructs.h"

#include <string>

namespace iplug::igraphics
{

// The services of the window system that IGraphics passes on. The X11 window implements them;
// tests use a scripted fake. Every call comes on the UI thread and must return quickly:
// dialogs and helper programs run asynchronously and report back on the UI thread.
class IGraphicsPlatform
{
public:
  virtual ~IGraphicsPlatform() = default;

  // The editor wants the window to be width x height device pixels (IGraphics::DeviceWidth and
  // DeviceHeight: points x draw scale x screen scale).
  virtual void PlatformResize(int width, int height) = 0;
  // Hide or show the pointer; with lock, the pointer stays where it is while hidden and drags
  // keep reporting relative motion.
  virtual void HideMouseCursor(bool hide, bool lock) = 0;
  // A file dialog. `completion` runs exactly once, later, on the UI thread, with the chosen
  // path or an empty one (cancelled, or no dialog program).
  virtual void PromptForFile(EFileAction action, const std::string& fileName, const std::string& dir,
                             const std::string& ext, IFileDialogCompletionHandlerFunc completion) = 0;
  // False when refused or when nothing could be started; onFailed (may be empty) runs later when
  // the program that shows it fails, as long as the window lives.
  virtual bool OpenURL(const char* url, IOpenFailedFunc onFailed) = 0;
  virtual bool RevealPathInExplorerOrFinder(const char* path, bool select, IOpenFailedFunc onFailed) = 0;
  // Starts dragging the file at path out of the editor; `iconBounds` in points.
  virtual bool InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds) = 0;
  // Whether a window of width x height device pixels, with what the host puts around it, fits
  // the screen's free area; true where that is not known.
  virtual bool WindowFitsScreen(int /*width*/, int /*height*/) { return true; }
};

// The plug-in side of the editor: host parameter changes and gestures. UI thread.
class IGEditorDelegate
{
public:
  virtual ~IGEditorDelegate() = default;

  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) = 0;
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) = 0;
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) = 0;
  // Opens the host's context menu for the parameter at (x, y) in points; false when the host
  // offers none (the press then reaches the control as an ordinary press).
  virtual bool PopupHostContextMenuForParam(int /*paramIdx*/, float /*x*/, float /*y*/) { return false; }
};

} // namespace iplug::igraphics
