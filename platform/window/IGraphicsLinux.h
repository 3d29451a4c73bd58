#pragma once

#include "platform/graphics/IGraphics.h"
#include "platform/graphics/IGraphicsPlatform.h"
#include "platform/graphics/NanoVGBackend.h"
#include "platform/window/FileDialog.h"
#include "platform/window/UiLoop.h"
#include "platform/window/X11Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug
{
class IPlugVST3;
}

namespace iplug::igraphics
{

// The plug-in as the editor's delegate: parameter edits and gestures go to the host through the
// plug-in's component handler, a right press on a host-linked control to the host's context menu.
class PlugEditorDelegate : public IGEditorDelegate
{
public:
  explicit PlugEditorDelegate(IPlugVST3& plug) : mPlug(plug) {}
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  bool PopupHostContextMenuForParam(int paramIdx, float x, float y) override;

  IPlugVST3& Plug() const { return mPlug; }
  // The host view the editor is shown in (a v3_plugin_view**) and the context that says how many
  // of the view's pixels a point is.
  void SetHostView(void* view, const IGraphics* graphics)
  {
    mView = view;
    mGraphics = graphics;
  }

private:
  IPlugVST3& mPlug;
  void* mView = nullptr;
  const IGraphics* mGraphics = nullptr;
};

struct DelegateHolder
{
  explicit DelegateHolder(IPlugVST3& plug) : mPlugDelegate(plug) {}
  PlugEditorDelegate mPlugDelegate;
};

// The smallest box holding both a and b wholly.
NanoVGBackend::PixelBox UniteBoxes(const NanoVGBackend::PixelBox& a, const NanoVGBackend::PixelBox& b);
// The parts of the window to show for the boxes drawn in a frame: boxes are merged into the box
// holding both while that shows few pixels more than they hold (each part shown costs a flush and
// a round trip besides its pixels). Every pixel drawn is in a part.
void PartsToShow(const std::vector<NanoVGBackend::PixelBox>& drawn, std::vector<NanoVGBackend::PixelBox>& parts);

// The graphics context on Linux: IGraphics with our X11 window as its platform. The window
// exists between OpenWindow and CloseWindow; before and after, the context still knows its size.
//
// Threads: UI thread only.
class IGraphicsLinux final : private DelegateHolder,
                             public IGraphics,
                             public IGraphicsPlatform,
                             private X11WindowListener
{
public:
  IGraphicsLinux(IPlugVST3& plug, int width, int height, int fps, float scale);
  ~IGraphicsLinux() override;

  IPlugVST3& Plug() const { return mPlugDelegate.Plug(); }

  // Opens the window inside parent, makes the GL context and the drawing back-end, lays out the
  // editor (the plug-in's LayoutUI) and draws it. Without OpenGL 3.2 core the window shows a plain
  // message and the editor is not built. False, with nothing left behind, when no window can be made.
  bool OpenWindow(unsigned long parent, IUiLoop& loop, std::string& error);
  // Ends dialogs (their callables run with no paths), removes the editor's controls and the drawing
  // back-end with the GL context current, and closes the window.
  void CloseWindow();
  bool IsOpen() const { return mWindow != nullptr; }
  X11Window* Window() const { return mWindow.get(); }
  // The host's view around this context and the way to ask the host for another size (device
  // pixels); without one the window resizes itself.
  void SetHostView(void* view, std::function<void(int, int)> requestResize);
  // The host set the window's size (device pixels).
  void OnHostResized(int width, int height);

  // From the host's run loop: X events are waiting.
  void OnWindowEvents();
  // From the host's 60 fps timer: the display tick, then a redraw of what changed, if anything,
  // unless the window is hidden (the tick goes on; drawing waits until it shows again).
  void OnTimer();
  // Frames drawn and shown since the window opened (for tests).
  int FramesShown() const { return mFramesShown; }
  // Key events the host passes through the view rather than through the window.
  bool OnHostKey(const IKeyPress& key, bool isUp);

  // A file dialog that may return several files or folders; done runs exactly once.
  void RunFileDialog(const FileDialogRequest& request, FileDialogDone done);
  // While one of the editor's file dialogs is open the editor takes no input (pointer, keys,
  // drops), as under a modal sheet: what the dialog acts on stays as it was asked for. A press
  // brings the dialog to the front; the host's own changes still arrive.
  bool DialogHoldsInput() const;

  // ---- IGraphicsPlatform ----
  void PlatformResize(int width, int height) override;
  void HideMouseCursor(bool hide, bool lock) override;
  void PromptForFile(EFileAction action, const std::string& fileName, const std::string& dir, const std::string& ext,
                     IFileDialogCompletionHandlerFunc completion) override;
  bool OpenURL(const char* url, IOpenFailedFunc onFailed) override;
  bool RevealPathInExplorerOrFinder(const char* path, bool select, IOpenFailedFunc onFailed) override;
  bool InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds) override;
  // Against the screen's work area, with what the host and the window manager put around the
  // window: measured while the window is open, else as last measured in this process, else a
  // title bar and a host's tool bar of usual size.
  bool WindowFitsScreen(int width, int height) override;

  using IGraphics::HideMouseCursor;
  using IGraphics::InitiateExternalFileDragDrop;
  using IGraphics::OpenURL;
  using IGraphics::PromptForFile;
  using IGraphics::RevealPathInExplorerOrFinder;

private:
  // ---- X11WindowListener ----
  void OnWindowMouseDown(float x, float y, int button, const WindowMods& mods) override;
  void OnWindowMouseUp(float x, float y, int button, const WindowMods& mods) override;
  void OnWindowMouseMove(float x, float y, float dx, float dy, unsigned buttons, const WindowMods& mods) override;
  void OnWindowMouseWheel(float x, float y, float delta, const WindowMods& mods) override;
  void OnWindowMouseLeave() override;
  bool OnWindowKey(const WindowKey& key) override;
  void OnWindowFocus(bool in) override;
  void OnWindowExpose(int x, int y, int width, int height) override;
  bool OnWindowDropAllowed(float x, float y) override;
  void OnWindowDrop(const std::vector<std::string>& paths, float x, float y) override;

  void drawDirty();

  float toPoints(float pixels) const { return pixels / GetTotalScale(); }

  std::unique_ptr<X11Window> mWindow;
  NanoVGBackend* mCanvas = nullptr; // the back-end, while it draws into the window
  std::vector<NanoVGBackend::PixelBox> mParts; // the parts of a frame shown; storage kept
  std::unique_ptr<FileDialogs> mDialogs;
  SystemOpeners mOpeners;
  std::function<void(int, int)> mRequestResize;
  unsigned mButtons = 0; // buttons held, bit 0 left, bit 2 right
  float mMouseX = 0.f;
  float mMouseY = 0.f;
  bool mLayoutDone = false;
  IRECTList mDirty; // the areas of the next frame; the storage stays from frame to frame
  int mFramesShown = 0;
  int mWorkWidth = 0, mWorkHeight = 0; // the screen's work area when the context was made; 0 unknown
};

// Makes the editor's graphics context for the plug-in: width x height points drawn fps times a
// second at scale, the scale lowered where the window would pass the configuration's maximum size.
// Installs the host view that shows it (IPlugVST3::SetEditorViewFactory).
IGraphics* MakeGraphics(IPlugVST3& plug, int width, int height, int fps, float scale);

} // namespace iplug::igraphics
