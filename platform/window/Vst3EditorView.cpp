#include "platform/window/Vst3EditorView.h"

#include "platform/iplug/IPlugVST3.h"
#include "platform/window/IGraphicsLinux.h"

#include "travesty/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace iplug::igraphics
{
namespace
{
// Host content scales outside this are taken for nonsense.
constexpr float kMinContentScale = 0.25f;
constexpr float kMaxContentScale = 8.f;

// The host's virtual key codes (VST 3 VirtualKeyCodes) of the keys an editor reacts to, for hosts
// that pass keys through the view instead of the window.
int virtualKeyFromVst3(int16_t code)
{
  switch (code)
  {
    case 1: return kVK_BACK;
    case 2: return kVK_TAB;
    case 4:
    case 19: return kVK_RETURN; // return, enter
    case 6: return kVK_ESCAPE;
    case 7: return kVK_SPACE;
    case 8: return kVK_NEXT;
    case 9: return kVK_END;
    case 10: return kVK_HOME;
    case 11: return kVK_LEFT;
    case 12: return kVK_UP;
    case 13: return kVK_RIGHT;
    case 14: return kVK_DOWN;
    case 15: return kVK_PRIOR;
    case 16: return kVK_NEXT;
    case 22: return kVK_DELETE;
    default: return kVK_NONE;
  }
}

IKeyPress keyFromHost(int16_t keyChar, int16_t keyCode, int16_t modifiers)
{
  char text[5] = {};
  const uint16_t c = static_cast<uint16_t>(keyChar);
  // One UTF-16 unit of the basic plane (surrogates cannot stand alone).
  if (c >= 0x20 && c != 0x7F && (c < 0xD800 || c > 0xDFFF))
  {
    if (c < 0x80)
      text[0] = static_cast<char>(c);
    else if (c < 0x800)
    {
      text[0] = static_cast<char>(0xC0 | (c >> 6));
      text[1] = static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
      text[0] = static_cast<char>(0xE0 | (c >> 12));
      text[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  int vk = virtualKeyFromVst3(keyCode);
  if (vk == kVK_NONE && c < 0x80)
  {
    if (c >= 'a' && c <= 'z') vk = kVK_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') vk = kVK_A + (c - 'A');
    if (c >= '0' && c <= '9') vk = kVK_0 + (c - '0');
  }
  // Modifier bits: shift 1, alternate 2, command 4, control 8.
  const bool ctrl = (modifiers & (4 | 8)) != 0;
  return IKeyPress(ctrl ? "" : text, vk, (modifiers & 1) != 0, ctrl, (modifiers & 2) != 0);
}

class EditorView;

struct Face
{
  const void* vtbl;
  EditorView* view;
};

// One watched file descriptor: its own small host object, since hosts keep one descriptor per
// event handler.
struct FdWatch
{
  const void* vtbl;
  std::atomic<uint32_t> refs{1};
  int fd = -1;
  std::function<void()> onReadable;
  bool active = true;

  static FdWatch* of(void* self) { return static_cast<FdWatch*>(self); }
  static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
  {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_event_handler_iid))
    {
      ref(self);
      *obj = self;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static uint32_t V3_API ref(void* self) { return of(self)->refs.fetch_add(1) + 1; }
  static uint32_t V3_API unref(void* self)
  {
    const uint32_t left = of(self)->refs.fetch_sub(1) - 1;
    if (left == 0) delete of(self);
    return left;
  }
  static void V3_API onFdIsSet(void* self, int)
  {
    FdWatch* w = of(self);
    // A host may still deliver a wake-up it had queued before the unregistering.
    if (w->active && w->onReadable) w->onReadable();
  }
  static const v3_event_handler_cpp* table()
  {
    static const v3_event_handler_cpp t = {{queryInterface, ref, unref}, {onFdIsSet}};
    return &t;
  }
  FdWatch() : vtbl(table()) {}
  v3_event_handler** ptr() { return reinterpret_cast<v3_event_handler**>(this); }
};

class EditorView final : public IUiLoop
{
public:
  EditorView(IPlugVST3& plug, IGraphicsLinux* graphics);
  ~EditorView() override;

  v3_plugin_view** viewPtr() { return reinterpret_cast<v3_plugin_view**>(&mViewFace); }

  bool WatchFd(int fd, std::function<void()> onReadable) override;
  void UnwatchFd(int fd) override;

  void* query(const uint8_t* iid);
  uint32_t addRef() { return mRefs.fetch_add(1) + 1; }
  uint32_t release();

  v3_result attached(void* parent, const char* type);
  v3_result removed();
  v3_result getSize(v3_view_rect* rect);
  v3_result onSize(v3_view_rect* rect);
  v3_result setFrame(v3_plugin_frame** frame);
  v3_result setContentScale(float factor);
  v3_result key(int16_t keyChar, int16_t keyCode, int16_t modifiers, bool up);
  void onTimer();

private:
  bool ensureGraphics();
  void requestResize(int w, int h);
  void stopLoop();

  Face mViewFace;
  Face mScaleFace;
  Face mTimerFace;
  std::atomic<uint32_t> mRefs{1};
  IPlugVST3& mPlug;
  std::unique_ptr<IGraphicsLinux> mGraphics;
  v3_plugin_frame** mFrame = nullptr;
  v3_run_loop** mLoop = nullptr;
  bool mAttached = false;
  bool mTimerOn = false;
  float mContentScale = 1.f;
  std::vector<FdWatch*> mWatches;
};

EditorView* viewOf(void* self) { return static_cast<Face*>(self)->view; }

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
{
  if (!obj) return V3_INVALID_ARG;
  *obj = viewOf(self)->query(iid);
  return *obj ? V3_OK : V3_NO_INTERFACE;
}
uint32_t V3_API addRef(void* self) { return viewOf(self)->addRef(); }
uint32_t V3_API release(void* self) { return viewOf(self)->release(); }

// Every call of the host into the view but the key calls; the timer and the watched descriptors are
// callbacks of the host's run loop.
template <auto Call, typename... Args> v3_result V3_API hostCall(void* self, Args... args)
{
  IPlugVST3::HostCall call;
  return (viewOf(self)->*Call)(args...);
}

v3_result V3_API isPlatformTypeSupported(void*, const char* type)
{
  return type && strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0 ? V3_TRUE : V3_FALSE;
}
v3_result V3_API attached(void* self, void* parent, const char* type)
{
  return hostCall<&EditorView::attached>(self, parent, type);
}
v3_result V3_API removed(void* self) { return hostCall<&EditorView::removed>(self); }
v3_result V3_API onWheel(void*, float) { return V3_FALSE; } // wheels come through the window
v3_result V3_API onKeyDown(void* self, int16_t keyChar, int16_t keyCode, int16_t modifiers)
{
  return viewOf(self)->key(keyChar, keyCode, modifiers, false);
}
v3_result V3_API onKeyUp(void* self, int16_t keyChar, int16_t keyCode, int16_t modifiers)
{
  return viewOf(self)->key(keyChar, keyCode, modifiers, true);
}
v3_result V3_API getSize(void* self, v3_view_rect* rect) { return hostCall<&EditorView::getSize>(self, rect); }
v3_result V3_API onSize(void* self, v3_view_rect* rect) { return hostCall<&EditorView::onSize>(self, rect); }
v3_result V3_API onFocus(void*, v3_bool) { return V3_OK; }
v3_result V3_API setFrame(void* self, v3_plugin_frame** frame) { return hostCall<&EditorView::setFrame>(self, frame); }
v3_result V3_API canResize(void*) { return V3_FALSE; } // only the editor's own scale changes the size
v3_result V3_API checkSizeConstraint(void* self, v3_view_rect* rect)
{
  return hostCall<&EditorView::getSize>(self, rect);
}
v3_result V3_API setContentScaleFactor(void* self, float factor)
{
  return hostCall<&EditorView::setContentScale>(self, factor);
}
void V3_API onTimer(void* self) { viewOf(self)->onTimer(); }

const v3_plugin_view_cpp kViewVtbl = {
  {queryInterface, addRef, release},
  {isPlatformTypeSupported, attached, removed, onWheel, onKeyDown, onKeyUp, getSize, onSize, onFocus, setFrame,
   canResize, checkSizeConstraint},
};
const v3_plugin_view_content_scale_cpp kScaleVtbl = {{queryInterface, addRef, release}, {setContentScaleFactor}};
const v3_timer_handler_cpp kTimerVtbl = {{queryInterface, addRef, release}, {onTimer}};

EditorView::EditorView(IPlugVST3& plug, IGraphicsLinux* graphics)
  : mViewFace{&kViewVtbl, this}, mScaleFace{&kScaleVtbl, this}, mTimerFace{&kTimerVtbl, this}, mPlug(plug),
    mGraphics(graphics)
{
  // The view keeps the plug-in alive: a host may release the controller before the view.
  mPlug.AddRefVST3();
}

EditorView::~EditorView()
{
  if (mAttached) removed();
  mGraphics.reset();
  if (mFrame) v3_cpp_obj_unref(mFrame);
  if (mLoop) v3_cpp_obj_unref(mLoop);
  mPlug.ReleaseVST3();
}

void* EditorView::query(const uint8_t* iid)
{
  Face* face = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
    face = &mViewFace;
  else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid))
    face = &mScaleFace;
  else if (v3_tuid_match(iid, v3_timer_handler_iid))
    face = &mTimerFace;
  if (face) addRef();
  return face;
}

uint32_t EditorView::release()
{
  const uint32_t left = mRefs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool EditorView::ensureGraphics()
{
  if (mGraphics) return true;
  IGraphics* made = nullptr;
  {
    // Not while the private timer's idle tick runs.
    WDL_MutexLock lock(&mPlug.GetNonAudioMutex());
    made = mPlug.CreateGraphics();
  }
  auto* ours = dynamic_cast<IGraphicsLinux*>(made);
  if (!ours)
  {
    delete made;
    return false;
  }
  mGraphics.reset(ours);
  mGraphics->SetScreenScale(mContentScale);
  return true;
}

v3_result EditorView::attached(void* parent, const char* type)
{
  if (mAttached || !parent || !type || strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) != 0) return V3_FALSE;
  // Everything runs on the host's loop; without one the editor could not run at all.
  if (!mLoop) return V3_FALSE;
  // From here the idle work runs in our display tick, never beside the editor being built.
  mPlug.EditorRunsOnHostLoop(true);
  if (!ensureGraphics())
  {
    mPlug.EditorRunsOnHostLoop(false);
    return V3_FALSE;
  }
  mGraphics->SetHostView(viewPtr(), [this](int w, int h) { requestResize(w, h); });
  std::string error;
  if (!mGraphics->OpenWindow(reinterpret_cast<unsigned long>(parent), *this, error))
  {
    mPlug.EditorRunsOnHostLoop(false);
    return V3_FALSE;
  }
  X11Window* window = mGraphics->Window();
  IGraphicsLinux* g = mGraphics.get();
  const int intervalMs = std::max(1, 1000 / std::max(1, mGraphics->FPS()));
  if (!WatchFd(window->ConnectionFd(), [g] { g->OnWindowEvents(); }) ||
      v3_cpp_obj(mLoop)->register_timer(mLoop, reinterpret_cast<v3_timer_handler**>(&mTimerFace),
                                        static_cast<uint64_t>(intervalMs)) != V3_OK)
  {
    stopLoop();
    mGraphics->CloseWindow();
    mPlug.EditorRunsOnHostLoop(false);
    return V3_FALSE;
  }
  mTimerOn = true;
  mAttached = true;
  return V3_OK;
}

void EditorView::stopLoop()
{
  if (mTimerOn && mLoop)
    v3_cpp_obj(mLoop)->unregister_timer(mLoop, reinterpret_cast<v3_timer_handler**>(&mTimerFace));
  mTimerOn = false;
  while (!mWatches.empty()) UnwatchFd(mWatches.back()->fd);
}

v3_result EditorView::removed()
{
  if (!mAttached) return V3_FALSE;
  mAttached = false;
  // The timer goes first so that no tick runs into a half-closed editor; dialogs unwatch their
  // pipes while the window closes; the X connection's watch goes last.
  if (mTimerOn && mLoop)
    v3_cpp_obj(mLoop)->unregister_timer(mLoop, reinterpret_cast<v3_timer_handler**>(&mTimerFace));
  mTimerOn = false;
  if (mGraphics) mGraphics->CloseWindow();
  stopLoop();
  // The context goes with its window; the next opening makes a new one. A drag it ends here owes
  // the host the gesture's end, which may not be sent inside the host's call: the frame's run loop
  // carries it out.
  mGraphics.reset();
  mPlug.EditorRunsOnHostLoop(false);
  if (mLoop) mPlug.SendDueOnLoop(mLoop);
  return V3_OK;
}

bool EditorView::WatchFd(int fd, std::function<void()> onReadable)
{
  if (!mLoop || fd < 0) return false;
  auto* w = new FdWatch();
  w->fd = fd;
  w->onReadable = [&plug = mPlug, onReadable = std::move(onReadable)] {
    IPlugVST3::RunLoopCallback callback(plug);
    onReadable();
  };
  if (v3_cpp_obj(mLoop)->register_event_handler(mLoop, w->ptr(), fd) != V3_OK)
  {
    FdWatch::unref(w);
    return false;
  }
  mWatches.push_back(w);
  return true;
}

void EditorView::UnwatchFd(int fd)
{
  auto it = std::find_if(mWatches.begin(), mWatches.end(), [fd](const FdWatch* w) { return w->fd == fd; });
  if (it == mWatches.end()) return;
  FdWatch* w = *it;
  mWatches.erase(it);
  w->active = false;
  if (mLoop) v3_cpp_obj(mLoop)->unregister_event_handler(mLoop, w->ptr());
  FdWatch::unref(w);
}

v3_result EditorView::getSize(v3_view_rect* rect)
{
  if (!rect) return V3_INVALID_ARG;
  if (!ensureGraphics()) return V3_FALSE;
  rect->left = 0;
  rect->top = 0;
  rect->right = mGraphics->DeviceWidth();
  rect->bottom = mGraphics->DeviceHeight();
  return V3_OK;
}

v3_result EditorView::onSize(v3_view_rect* rect)
{
  if (!rect) return V3_INVALID_ARG;
  if (mAttached && mGraphics) mGraphics->OnHostResized(rect->right - rect->left, rect->bottom - rect->top);
  return V3_OK;
}

v3_result EditorView::setFrame(v3_plugin_frame** frame)
{
  if (frame == mFrame) return V3_OK;
  if (frame) v3_cpp_obj_ref(frame);
  if (mFrame) v3_cpp_obj_unref(mFrame);
  mFrame = frame;
  // The run loop stays with us until the view goes: hosts may drop the frame before removed.
  if (frame && !mAttached)
  {
    v3_run_loop** loop = nullptr;
    if (v3_cpp_obj_query_interface(frame, v3_run_loop_iid, &loop) == V3_OK && loop)
    {
      if (mLoop) v3_cpp_obj_unref(mLoop);
      mLoop = loop;
    }
  }
  return V3_OK;
}

v3_result EditorView::setContentScale(float factor)
{
  if (!std::isfinite(factor) || factor <= 0.f) return V3_FALSE;
  mContentScale = std::clamp(factor, kMinContentScale, kMaxContentScale);
  if (!mGraphics) return V3_OK;
  mGraphics->SetScreenScale(mContentScale);
  if (mAttached) requestResize(mGraphics->DeviceWidth(), mGraphics->DeviceHeight());
  return V3_OK;
}

void EditorView::requestResize(int w, int h)
{
  v3_view_rect rect{0, 0, w, h};
  if (mFrame && v3_cpp_obj(mFrame)->resize_view(mFrame, viewPtr(), &rect) == V3_OK) return;
  // A host that refuses leaves us our own size in its window.
  if (mGraphics) mGraphics->OnHostResized(w, h);
}

v3_result EditorView::key(int16_t keyChar, int16_t keyCode, int16_t modifiers, bool up)
{
  if (!mAttached || !mGraphics) return V3_FALSE;
  IPlugVST3::RunLoopCallback callback(mPlug);
  return mGraphics->OnHostKey(keyFromHost(keyChar, keyCode, modifiers), up) ? V3_TRUE : V3_FALSE;
}

void EditorView::onTimer()
{
  // Also the first run loop a host without one on its context offers: what waited for the host
  // (a restart after a preset or the dice) goes out when this ends.
  IPlugVST3::RunLoopCallback callback(mPlug);
  if (mAttached && mGraphics) mGraphics->OnTimer();
}
} // namespace

void* CreateEditorViewVST3(IPlugVST3& plug, IGraphics* graphics)
{
  auto* ours = dynamic_cast<IGraphicsLinux*>(graphics);
  if (!ours)
  {
    delete graphics;
    return nullptr;
  }
  return (new EditorView(plug, ours))->viewPtr();
}

} // namespace iplug::igraphics
