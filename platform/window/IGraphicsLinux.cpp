#include "platform/window/IGraphicsLinux.h"

#include "platform/graphics/NanoVGBackend.h"
#include "platform/iplug/IPlugVST3.h"
#include "platform/window/ChildProcess.h"
#include "platform/window/ScreenArea.h"
#include "platform/window/Vst3EditorView.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace iplug::igraphics
{
namespace
{
// Around an editor whose host was not measured yet: a window manager's frame with its title bar
// and a host's tool bar.
constexpr int kUsualSurroundingWidth = 16;
constexpr int kUsualSurroundingHeight = 64;

constexpr const char* kNoOpenGLMessage = "This editor needs OpenGL 3.2, which is not available here.";
constexpr const char* kStillPlaying = "The plug-in keeps playing; its parameters stay available to the host.";

double monotonicSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

IMouseMod modOf(const WindowMods& m, bool left, bool right) { return IMouseMod(left, right, m.shift, m.ctrl, m.alt); }

// Showing a part of the window costs a flush and a round trip to the X server besides its pixels:
// parts whose bounding box holds few pixels more than they do are shown as that box.
constexpr long kShowSlackPixels = 64 * 1024;

using Box = NanoVGBackend::PixelBox;

long area(const Box& b) { return static_cast<long>(b.w) * b.h; }
} // namespace

NanoVGBackend::PixelBox UniteBoxes(const NanoVGBackend::PixelBox& a, const NanoVGBackend::PixelBox& b)
{
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

void PartsToShow(const std::vector<NanoVGBackend::PixelBox>& drawn, std::vector<NanoVGBackend::PixelBox>& parts)
{
  parts.assign(drawn.begin(), drawn.end());
  for (bool merged = true; merged;)
  {
    merged = false;
    for (size_t i = 0; i < parts.size() && !merged; ++i)
      for (size_t j = i + 1; j < parts.size() && !merged; ++j)
      {
        const Box u = UniteBoxes(parts[i], parts[j]);
        if (area(u) <= area(parts[i]) + area(parts[j]) + kShowSlackPixels)
        {
          parts[i] = u;
          parts.erase(parts.begin() + static_cast<long>(j));
          merged = true;
        }
      }
  }
}

// ---- delegate ----

void PlugEditorDelegate::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  mPlug.SendParameterValueFromUI(paramIdx, normalizedValue);
}

void PlugEditorDelegate::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  mPlug.BeginInformHostOfParamChangeFromUI(paramIdx);
}

void PlugEditorDelegate::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  mPlug.EndInformHostOfParamChangeFromUI(paramIdx);
}

bool PlugEditorDelegate::PopupHostContextMenuForParam(int paramIdx, float x, float y)
{
  const float scale = mGraphics ? mGraphics->GetTotalScale() : 1.f;
  return mPlug.PopupHostContextMenuForParam(mView, paramIdx, x * scale, y * scale);
}

// ---- graphics context ----

IGraphicsLinux::IGraphicsLinux(IPlugVST3& plug, int width, int height, int fps, float scale)
  : DelegateHolder(plug), IGraphics(&mPlugDelegate, width, height, fps, scale)
{
  SetPlatform(this);
  const Config& config = plug.GetConfig();
  SetSizeConstraints(config.plugMaxWidth, config.plugMaxHeight);
  // A stored scale may ask for a window larger than the configuration allows.
  Resize(width, height, scale, false);
  ScreenWorkArea(nullptr, mWorkWidth, mWorkHeight);
}

IGraphicsLinux::~IGraphicsLinux() { CloseWindow(); }

bool IGraphicsLinux::OpenWindow(unsigned long parent, IUiLoop& loop, std::string& error)
{
  if (mWindow) return true;
  mWindow = X11Window::Create(parent, DeviceWidth(), DeviceHeight(), this, error);
  if (!mWindow) return false;
  DialogWindowKeeper keeper;
  keeper.keepAbove = [this](pid_t pid, unsigned long owner) {
    return mWindow && mWindow->KeepProcessWindowsAbove(pid, owner);
  };
  keeper.raise = [this](pid_t pid) {
    if (mWindow) mWindow->RaiseProcessWindows(pid);
  };
  mDialogs = std::make_unique<FileDialogs>(
    loop, [this](const std::string& text) { ShowMessageBox(text.c_str(), "File dialog", kMB_OK); }, std::move(keeper));
  Plug().SetUI(this);
  std::unique_ptr<NanoVGBackend> backend;
  if (mWindow->GLAvailable() && mWindow->MakeContextCurrent())
  {
    backend = NanoVGBackend::Create();
    if (!backend) mWindow->ReleaseContext();
  }
  if (!backend)
  {
    const std::string why = mWindow->GLAvailable() ? "the drawing layer cannot start" : mWindow->GLError();
    mWindow->ShowPlainMessage(std::string(kNoOpenGLMessage) + "\n(" + why + ")\n" + kStillPlaying);
    return true;
  }
  mCanvas = backend.get();
  // A back buffer that keeps its content is the canvas itself: the frame is drawn into it.
  mCanvas->DrawIntoTarget(mWindow->CanShowParts());
  SetBackend(std::move(backend));
  Plug().LayoutUI(this);
  mLayoutDone = true;
  SetAllControlsDirty();
  drawDirty();
  mWindow->ReleaseContext();
  return true;
}

void IGraphicsLinux::CloseWindow()
{
  if (!mWindow) return;
  // Callables of open dialogs run now, while the editor they may reach still exists.
  mDialogs.reset();
  Plug().SetUI(nullptr);
  const bool current = GetBackend() && mWindow->MakeContextCurrent();
  // Controls and the back-end hold GL objects: they go while the context is current.
  RemoveAllControls();
  mCanvas = nullptr;
  SetBackend(nullptr);
  if (current) mWindow->ReleaseContext();
  mWindow.reset();
  mLayoutDone = false;
  mButtons = 0;
}

void IGraphicsLinux::SetHostView(void* view, std::function<void(int, int)> requestResize)
{
  mPlugDelegate.SetHostView(view, this);
  mRequestResize = std::move(requestResize);
}

void IGraphicsLinux::OnHostResized(int width, int height)
{
  if (!mWindow) return;
  if (width != mWindow->Width() || height != mWindow->Height()) mWindow->Resize(width, height);
  SetAllControlsDirty();
}

void IGraphicsLinux::OnWindowEvents()
{
  // A dialog whose program has ended takes input no more, however late the loop serves its output.
  if (mDialogs) mDialogs->Poll();
  if (mWindow) mWindow->Dispatch();
}

void IGraphicsLinux::OnTimer()
{
  if (!mWindow) return;
  if (mDialogs) mDialogs->Poll();
  // Events Xlib has already read off the connection wake no file-descriptor watch.
  mWindow->Dispatch();
  mWindow->Tick(monotonicSeconds());
  mOpeners.Poll();
  ChildProcess::ReapDetached();
  Plug().UITick();
  if (!mLayoutDone) return;
  OnDisplayTick();
  drawDirty();
}

void IGraphicsLinux::drawDirty()
{
  if (!mWindow || !GetBackend() || !IsDirty(mDirty)) return;
  // A hidden or covered window draws nothing, nor one whose new size the host has not given it
  // yet: what is dirty stays dirty, and the first frame after the window shows again draws all
  // of it at once.
  if (!mWindow->IsShown() || mWindow->AwaitsSize(monotonicSeconds())) return;
  if (!mWindow->MakeContextCurrent()) return;
  // Only what changed goes to the screen where the window can show parts of its back buffer,
  // which then keeps the rest and is drawn into directly; a swap leaves the back buffer
  // undefined, so the whole canvas goes into it first.
  if (!mWindow->BackBufferHoldsFrame())
  {
    mCanvas->PresentWholeNext();
    if (mWindow->CanShowParts())
    {
      SetAllControlsDirty();
      IsDirty(mDirty);
    }
  }
  Draw(mDirty);
  if (mWindow->CanShowParts())
  {
    PartsToShow(mCanvas->PresentedBoxes(), mParts);
    for (const Box& b : mParts) mWindow->ShowPart(b.x, b.y, b.w, b.h);
  }
  else
    mWindow->SwapBuffers();
  mWindow->ReleaseContext();
  ++mFramesShown;
}

bool IGraphicsLinux::OnHostKey(const IKeyPress& key, bool isUp)
{
  if (!mLayoutDone || DialogHoldsInput()) return false;
  return isUp ? OnKeyUp(mMouseX, mMouseY, key) : OnKeyDown(mMouseX, mMouseY, key);
}

void IGraphicsLinux::RunFileDialog(const FileDialogRequest& request, FileDialogDone done)
{
  if (!done) return;
  if (!mDialogs)
  {
    std::vector<std::string> none;
    done(none);
    return;
  }
  // A sheet of the host's window, as the editor's own dialogs are: attached to its top level.
  FileDialogRequest attached = request;
  if (mWindow) attached.parentWindow = mWindow->TopLevelWindow();
  mDialogs->Run(attached, std::move(done));
}

// ---- platform services ----

void IGraphicsLinux::PlatformResize(int width, int height)
{
  if (mRequestResize)
    mRequestResize(width, height); // the host answers with onSize
  else if (mWindow)
    mWindow->Resize(width, height);
}

void IGraphicsLinux::HideMouseCursor(bool hide, bool lock)
{
  if (mWindow) mWindow->HideCursor(hide, lock);
}

void IGraphicsLinux::PromptForFile(EFileAction action, const std::string& fileName, const std::string& dir,
                                   const std::string& ext, IFileDialogCompletionHandlerFunc completion)
{
  FileDialogRequest request;
  request.save = action == EFileAction::Save;
  request.startFolder = dir;
  request.fileName = fileName;
  request.types = ext;
  RunFileDialog(request, [completion = std::move(completion)](std::vector<std::string>& paths) {
    if (completion) completion(paths.empty() ? std::string() : paths.front());
  });
}

bool IGraphicsLinux::WindowFitsScreen(int width, int height)
{
  // What hosts and window managers put around an editor: the last one measured in this process.
  static int s_aroundWidth = kUsualSurroundingWidth, s_aroundHeight = kUsualSurroundingHeight;
  if (mWindow)
  {
    ScreenWorkArea(mWindow->NativeDisplay(), mWorkWidth, mWorkHeight);
    mWindow->SurroundingSize(s_aroundWidth, s_aroundHeight);
  }
  if (mWorkWidth <= 0 || mWorkHeight <= 0) return true;
  return width + s_aroundWidth <= mWorkWidth && height + s_aroundHeight <= mWorkHeight;
}

bool IGraphicsLinux::OpenURL(const char* url, IOpenFailedFunc onFailed)
{
  return url && mOpeners.OpenURL(url, std::move(onFailed));
}

bool IGraphicsLinux::RevealPathInExplorerOrFinder(const char* path, bool, IOpenFailedFunc onFailed)
{
  return path && mOpeners.RevealPath(path, std::move(onFailed));
}

bool IGraphicsLinux::InitiateExternalFileDragDrop(const char* path, const IRECT&)
{
  return mWindow && path && *path && mWindow->StartFileDrag({path});
}

// ---- window events ----

namespace
{
// The event's own time is the graphics clock while the event is handled.
struct EventTimeScope
{
  IGraphics& g;
  EventTimeScope(IGraphics& graphics, const WindowMods& mods) : g(graphics) { g.SetEventTime(mods.time); }
  ~EventTimeScope() { g.SetEventTime(-1.0); }
};
} // namespace

bool IGraphicsLinux::DialogHoldsInput() const { return mDialogs && mDialogs->IsOpen(); }

void IGraphicsLinux::OnWindowMouseDown(float x, float y, int button, const WindowMods& mods)
{
  if (button == 2 || !mLayoutDone) return;
  if (DialogHoldsInput())
  {
    // The press is the dialog's, wherever it went: the user may have lost it behind the host.
    mDialogs->Raise();
    return;
  }
  EventTimeScope scope(*this, mods);
  mButtons |= button == 1 ? 1u : 4u;
  mMouseX = toPoints(x);
  mMouseY = toPoints(y);
  OnMouseDown(mMouseX, mMouseY, modOf(mods, button == 1, button == 3));
}

void IGraphicsLinux::OnWindowMouseUp(float x, float y, int button, const WindowMods& mods)
{
  // A press made before a dialog opened still ends, so that no control stays captured.
  const unsigned bit = button == 1 ? 1u : button == 3 ? 4u : 0u;
  if (!(mButtons & bit) || !mLayoutDone) return;
  EventTimeScope scope(*this, mods);
  mButtons &= ~bit;
  mMouseX = toPoints(x);
  mMouseY = toPoints(y);
  OnMouseUp(mMouseX, mMouseY, modOf(mods, button == 1, button == 3));
}

void IGraphicsLinux::OnWindowMouseMove(float x, float y, float dx, float dy, unsigned buttons, const WindowMods& mods)
{
  if (!mLayoutDone || DialogHoldsInput()) return;
  EventTimeScope scope(*this, mods);
  mMouseX = toPoints(x);
  mMouseY = toPoints(y);
  const bool left = (buttons & 1) && (mButtons & 1);
  const bool right = (buttons & 4) && (mButtons & 4);
  if (left || right)
    OnMouseDrag(mMouseX, mMouseY, toPoints(dx), toPoints(dy), modOf(mods, left, right));
  else
    OnMouseOver(mMouseX, mMouseY, modOf(mods, false, false));
}

void IGraphicsLinux::OnWindowMouseWheel(float x, float y, float delta, const WindowMods& mods)
{
  if (!mLayoutDone || DialogHoldsInput()) return;
  EventTimeScope scope(*this, mods);
  OnMouseWheel(toPoints(x), toPoints(y), modOf(mods, false, false), delta);
}

void IGraphicsLinux::OnWindowMouseLeave()
{
  if (mLayoutDone) OnMouseOut();
}

bool IGraphicsLinux::OnWindowKey(const WindowKey& key)
{
  if (!mLayoutDone || DialogHoldsInput()) return false;
  EventTimeScope scope(*this, key.mods);
  IKeyPress press(key.utf8, key.vk, key.mods.shift, key.mods.ctrl, key.mods.alt);
  press.isRepeat = key.repeat;
  return key.down ? OnKeyDown(mMouseX, mMouseY, press) : OnKeyUp(mMouseX, mMouseY, press);
}

void IGraphicsLinux::OnWindowFocus(bool) {}

void IGraphicsLinux::OnWindowExpose(int x, int y, int width, int height)
{
  if (!mLayoutDone) return;
  const float s = GetTotalScale();
  MarkDirty(IRECT(x / s, y / s, (x + width) / s, (y + height) / s));
}

bool IGraphicsLinux::OnWindowDropAllowed(float x, float y)
{
  return mLayoutDone && !DialogHoldsInput() && CanDropAt(toPoints(x), toPoints(y));
}

void IGraphicsLinux::OnWindowDrop(const std::vector<std::string>& paths, float x, float y)
{
  if (mLayoutDone && !DialogHoldsInput()) OnDrop(paths, toPoints(x), toPoints(y));
}

// ---------------------------------------------------------------------------------------

IGraphics* MakeGraphics(IPlugVST3& plug, int width, int height, int fps, float scale)
{
  IPlugVST3::SetEditorViewFactory(&CreateEditorViewVST3);
  return new IGraphicsLinux(plug, width, height, fps, scale);
}

} // namespace iplug::igraphics
