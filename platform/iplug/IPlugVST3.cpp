#include "platform/iplug/IPlugVST3.h"

#include "platform/iplug/DenormalGuard.h"
#include "platform/iplug/IPlugQueue.h"
#include "platform/iplug/IdleTimer.h"
#include "platform/iplug/Vst3Strings.h"

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The host's context menu for a parameter (IComponentHandler3 and IContextMenu), which the C
// declarations we build on leave out. Only popup is called; the other entries keep the layout.
struct v3_context_menu_item
{
  int16_t name[128];
  int32_t tag;
  int32_t flags;
};

struct v3_context_menu
{
#ifndef __cplusplus
  struct v3_funknown;
#endif
  int32_t(V3_API* get_item_count)(void* self);
  v3_result(V3_API* get_item)(void* self, int32_t index, v3_context_menu_item* item, void** target);
  v3_result(V3_API* add_item)(void* self, const v3_context_menu_item* item, void* target);
  v3_result(V3_API* remove_item)(void* self, const v3_context_menu_item* item, void* target);
  v3_result(V3_API* popup)(void* self, int32_t x, int32_t y);
};

struct v3_component_handler3
{
#ifndef __cplusplus
  struct v3_funknown;
#endif
  v3_context_menu**(V3_API* create_context_menu)(void* self, void* view, const v3_param_id* id);
};

namespace iplug
{
namespace
{
constexpr int kIdleIntervalMs = 20;
constexpr const v3_tuid k_componentHandler3Iid = V3_ID(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
constexpr int kMidiChannels = 16;
// Controllers 0-127, then channel pressure (128) and pitch bend (129), as the MIDI
// mapping interface numbers them.
constexpr int kMidiMappedPerChannel = 130;
constexpr int kMidiCtrlAfterTouch = 128;
constexpr int kMidiCtrlPitchBend = 129;
// Hidden parameters for mapped MIDI start far above the host parameters.
constexpr v3_param_id kMidiParamBase = 1000000;
constexpr int kMidiParamCount = kMidiChannels * kMidiMappedPerChannel;
// Frames the scratch buffers hold before the host has set up processing.
constexpr int kDefaultScratchFrames = 1024;
constexpr int kMaxScratchFrames = 1 << 16;
// A state larger than this is not a state of ours.
constexpr int kMaxStateBytes = 64 << 20;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
// Automation points kept per block; beyond this a point takes the place of its parameter's last kept
// point, or takes effect at once.
constexpr size_t kMaxAutomationPoints = 8192;

// The channel counts of each bus in the configuration with the most buses.
void parseChannelIO(const char* str, std::vector<int>& ins, std::vector<int>& outs)
{
  ins.clear();
  outs.clear();
  std::string all = str ? str : "";
  size_t pos = 0;
  while (pos < all.size())
  {
    size_t end = all.find(' ', pos);
    if (end == std::string::npos) end = all.size();
    const std::string token = all.substr(pos, end - pos);
    pos = end + 1;
    const size_t dash = token.find('-');
    if (dash == std::string::npos) continue;
    auto buses = [](const std::string& part) {
      std::vector<int> counts;
      size_t p = 0;
      while (p <= part.size())
      {
        size_t e = part.find('.', p);
        if (e == std::string::npos) e = part.size();
        const int n = atoi(part.substr(p, e - p).c_str());
        if (n > 0) counts.push_back(n);
        p = e + 1;
      }
      return counts;
    };
    std::vector<int> i = buses(token.substr(0, dash));
    std::vector<int> o = buses(token.substr(dash + 1));
    if (i.size() > ins.size()) ins = i;
    if (o.size() > outs.size()) outs = o;
  }
}

v3_speaker_arrangement arrangementFor(int channels)
{
  if (channels == 1) return V3_SPEAKER_M;
  if (channels == 2) return kStereo;
  v3_speaker_arrangement a = 0;
  for (int c = 0; c < channels && c < 32; ++c) a |= (v3_speaker_arrangement(1) << c);
  return a;
}

int clampOffset(int32_t offset, int32_t nFrames)
{
  if (nFrames <= 0 || offset < 0) return 0;
  return offset >= nFrames ? nFrames - 1 : offset;
}

int midiByte(double normalized)
{
  if (!std::isfinite(normalized)) return 0;
  return std::clamp(static_cast<int>(std::lround(normalized * 127.0)), 0, 127);
}

// True while this thread runs a callback of a host's run loop (or a key call of the view) with no
// other host call open inside it: the only time the component handler may be called.
thread_local bool t_mayCallHost = false;
} // namespace

// One interface of the object: the host's interface pointer points at vtbl; glue leads
// back to the object.
struct Vst3Face
{
  const void* vtbl;
  Vst3Glue* glue;
};

struct Vst3Glue
{
  explicit Vst3Glue(IPlugVST3* owner);

  IPlugVST3* plug;
  std::atomic<uint32_t> refCount{1};

  Vst3Face component;
  Vst3Face processor;
  Vst3Face contextRequirements;
  Vst3Face controller;
  Vst3Face midiMapping;
  Vst3Face timerHandler;

  std::vector<int> inBuses;
  std::vector<int> outBuses;
  std::vector<uint8_t> outBusActive;
  bool eventBusActive = true;
  int nOutChannels = 0;

  std::vector<std::unique_ptr<IParam>> params;
  std::array<std::atomic<double>, kMidiParamCount> midiValues;

  double sampleRate = 44100.0;
  int blockSize = kDefaultScratchFrames;
  bool active = false;
  int initCount = 0;
  ITimeInfo timeInfo;

  // Scratch channels for outputs the host does not provide, sized at set-up.
  std::vector<float> scratch;
  int scratchFrames = 0;
  std::vector<float*> channelPtrs;

  v3_funknown** hostContext = nullptr;
  v3_component_handler** handler = nullptr;
  v3_run_loop** runLoop = nullptr;
  // Without a run loop on the host context: an editor's run loop, kept after the editor closed
  // with a gesture's end or a restart still owed to the host, until its next callback sends them.
  v3_run_loop** borrowedLoop = nullptr;
  IdleTimer timer;
  // Orders the starts and stops of the private timer; a tick never takes it.
  std::mutex idleSwitch;
  bool privateIdleWanted = false; // between initialise and terminate, without a host run loop
  int editorsOnHostLoop = 0;

  // This block's automation points of host parameters, in frame order, and the next one due.
  struct AutoPoint
  {
    int32_t frame;
    int32_t order;
    v3_param_id id;
    double value;
  };
  std::vector<AutoPoint> autoPoints;
  size_t autoNext = 0;
  // First frame of the piece of the host block that ProcessBlock is rendering.
  int pieceStart = 0;

  IPlugQueue<IMidiMsg> midiFromUI{256};
  IPlugQueue<IMidiMsg> midiToUI{512};
  IPlugQueue<int> paramsToUI{1024};
  // Set when the plug-in changed host parameters itself; the end of the next run-loop callback
  // asks the host to re-read them.
  std::atomic<bool> paramValuesChanged{false};
  // Gestures whose begin reached the host and whose end has not; ends that must wait for a
  // run-loop callback. Under the non-audio mutex.
  std::vector<int> hostGestures;
  std::vector<int> endsDue;
  // The open editor's graphics context; the idle tick may run on a thread of its own and must know.
  std::atomic<igraphics::IGraphics*> ui{nullptr};

  static Vst3Glue* of(void* self) { return static_cast<Vst3Face*>(self)->glue; }

  void* query(const uint8_t* iid);
  void resizeScratch(int frames);
  void idleTick();
  // The handler with a reference added when it may be called now, else null.
  v3_component_handler** handlerForCall();
  // At the end of a run-loop callback: the gestures' ends and the restart that waited.
  void sendDueToHost();
  void startIdle();
  void stopIdle();
  // Unregisters our timer from the borrowed run loop and lets the loop go.
  void returnBorrowedLoop();
  // Under idleSwitch: the private timer runs exactly when it is wanted and no editor does the work.
  void updatePrivateIdle();
  void releaseHostObjects();
  bool isMidiParam(v3_param_id id) const { return id >= kMidiParamBase && id < kMidiParamBase + kMidiParamCount; }
  void midiParamMessage(v3_param_id id, double value, int offset, IMidiMsg& msg) const;
  v3_result process(v3_process_data* data);
  void collectAutomation(v3_param_changes** changes, int32_t nFrames);
  void applyAutomation(int32_t endFrame);
  void readTransport(const v3_process_context* ctx);
  void receiveMidi(const IMidiMsg& msg);
  v3_result getState(v3_bstream** stream);
  v3_result setState(v3_bstream** stream);
  v3_result paramInfo(int32_t idx, v3_param_info* info);
};

// ---------------------------------------------------------------------------------------
// The interface tables. Every function finds the object through its face.

namespace
{
v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
{
  if (!obj) return V3_INVALID_ARG;
  *obj = Vst3Glue::of(self)->query(iid);
  return *obj ? V3_OK : V3_NO_INTERFACE;
}

uint32_t V3_API addRef(void* self) { return Vst3Glue::of(self)->plug->AddRefVST3(); }
uint32_t V3_API release(void* self) { return Vst3Glue::of(self)->plug->ReleaseVST3(); }

v3_result V3_API initialize(void* self, v3_funknown** context)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  {
    WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
    // The host may initialise the component and, as the same object, the controller.
    if (g->initCount++ > 0) return V3_OK;
    if (context)
    {
      v3_cpp_obj_ref(context);
      g->hostContext = context;
    }
  }
  g->startIdle();
  return V3_OK;
}

v3_result V3_API terminate(void* self)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  {
    WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
    if (g->initCount == 0) return V3_OK;
    if (--g->initCount > 0) return V3_OK;
  }
  // Not under the mutex: the idle tick may be waiting for it.
  g->stopIdle();
  WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
  g->releaseHostObjects();
  return V3_OK;
}

// ---- component ----

v3_result V3_API getControllerClassId(void*, v3_tuid) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API setIoMode(void*, int32_t) { return V3_OK; }

int32_t V3_API getBusCount(void* self, int32_t mediaType, int32_t dir)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (mediaType == V3_AUDIO)
    return static_cast<int32_t>(dir == V3_INPUT ? g->inBuses.size() : g->outBuses.size());
  if (mediaType == V3_EVENT)
  {
    const Config& c = g->plug->GetConfig();
    return dir == V3_INPUT ? (c.plugDoesMidiIn ? 1 : 0) : 0;
  }
  return 0;
}

v3_result V3_API getBusInfo(void* self, int32_t mediaType, int32_t dir, int32_t idx, v3_bus_info* info)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (!info || idx < 0) return V3_INVALID_ARG;
  memset(info, 0, sizeof(*info));
  info->media_type = mediaType;
  info->direction = dir;
  if (mediaType == V3_AUDIO)
  {
    const std::vector<int>& buses = dir == V3_INPUT ? g->inBuses : g->outBuses;
    if (idx >= static_cast<int32_t>(buses.size())) return V3_INVALID_ARG;
    WDL_String name;
    {
      WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
      g->plug->GetBusName(dir == V3_INPUT ? kInput : kOutput, idx, static_cast<int>(buses.size()), name);
    }
    info->channel_count = buses[static_cast<size_t>(idx)];
    Vst3Strings::toUtf16(name.Get(), info->bus_name, 128);
    info->bus_type = idx == 0 ? V3_MAIN : V3_AUX;
    info->flags = idx == 0 ? V3_DEFAULT_ACTIVE : 0;
    return V3_OK;
  }
  if (mediaType == V3_EVENT && dir == V3_INPUT && idx == 0 && g->plug->GetConfig().plugDoesMidiIn)
  {
    info->channel_count = kMidiChannels;
    Vst3Strings::toUtf16("MIDI Input", info->bus_name, 128);
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
  }
  return V3_INVALID_ARG;
}

v3_result V3_API getRoutingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }

v3_result V3_API activateBus(void* self, int32_t mediaType, int32_t dir, int32_t idx, v3_bool state)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (mediaType == V3_AUDIO && dir == V3_OUTPUT && idx >= 0 && idx < static_cast<int32_t>(g->outBuses.size()))
  {
    g->outBusActive[static_cast<size_t>(idx)] = state ? 1 : 0;
    return V3_OK;
  }
  if (mediaType == V3_AUDIO && dir == V3_INPUT && idx >= 0 && idx < static_cast<int32_t>(g->inBuses.size()))
    return V3_OK;
  if (mediaType == V3_EVENT && dir == V3_INPUT && idx == 0 && g->plug->GetConfig().plugDoesMidiIn)
  {
    g->eventBusActive = state != 0;
    return V3_OK;
  }
  return V3_INVALID_ARG;
}

v3_result V3_API setActive(void* self, v3_bool state)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
  const bool on = state != 0;
  if (on && g->scratchFrames < g->blockSize) g->resizeScratch(g->blockSize);
  g->active = on;
  g->plug->OnActivate(on);
  if (on) g->plug->OnReset();
  return V3_OK;
}

v3_result V3_API componentSetState(void* self, v3_bstream** stream)
{
  IPlugVST3::HostCall call;
  return Vst3Glue::of(self)->setState(stream);
}
v3_result V3_API componentGetState(void* self, v3_bstream** stream)
{
  IPlugVST3::HostCall call;
  return Vst3Glue::of(self)->getState(stream);
}

// ---- audio processor ----

v3_result V3_API setBusArrangements(void* self, v3_speaker_arrangement* inputs, int32_t numInputs,
                                    v3_speaker_arrangement* outputs, int32_t numOutputs)
{
  Vst3Glue* g = Vst3Glue::of(self);
  // Only the full arrangement we declare: every bus with its own channel count.
  if (numInputs != static_cast<int32_t>(g->inBuses.size()) || numOutputs != static_cast<int32_t>(g->outBuses.size()))
    return V3_FALSE;
  for (int32_t i = 0; i < numInputs; ++i)
    if (!inputs || inputs[i] != arrangementFor(g->inBuses[static_cast<size_t>(i)])) return V3_FALSE;
  for (int32_t i = 0; i < numOutputs; ++i)
    if (!outputs || outputs[i] != arrangementFor(g->outBuses[static_cast<size_t>(i)])) return V3_FALSE;
  return V3_OK;
}

v3_result V3_API getBusArrangement(void* self, int32_t dir, int32_t idx, v3_speaker_arrangement* arr)
{
  Vst3Glue* g = Vst3Glue::of(self);
  const std::vector<int>& buses = dir == V3_INPUT ? g->inBuses : g->outBuses;
  if (!arr || idx < 0 || idx >= static_cast<int32_t>(buses.size())) return V3_INVALID_ARG;
  *arr = arrangementFor(buses[static_cast<size_t>(idx)]);
  return V3_OK;
}

v3_result V3_API canProcessSampleSize(void*, int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; }

uint32_t V3_API getLatencySamples(void* self)
{
  const int latency = Vst3Glue::of(self)->plug->GetLatency();
  return latency > 0 ? static_cast<uint32_t>(latency) : 0;
}

v3_result V3_API setupProcessing(void* self, v3_process_setup* setup)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  if (!setup || setup->symbolic_sample_size != V3_SAMPLE_32) return V3_FALSE;
  if (!(setup->sample_rate > 0.0) || !std::isfinite(setup->sample_rate)) return V3_INVALID_ARG;
  WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
  g->sampleRate = setup->sample_rate;
  g->blockSize = std::clamp(setup->max_block_size, 1, kMaxScratchFrames);
  g->resizeScratch(g->blockSize);
  return V3_OK;
}

v3_result V3_API setProcessing(void*, v3_bool) { return V3_OK; }
v3_result V3_API process(void* self, v3_process_data* data) { return Vst3Glue::of(self)->process(data); }
uint32_t V3_API getTailSamples(void*) { return 0; }

// ---- process context requirements ----

uint32_t V3_API getProcessContextRequirements(void*)
{
  return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_BAR_POSITION | V3_PROCESS_CTX_NEED_CYCLE |
         V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_TIME_SIG | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

// ---- edit controller ----

// The component carries the whole state; the controller has none of its own.
v3_result V3_API setComponentState(void*, v3_bstream**) { return V3_OK; }
v3_result V3_API controllerSetState(void*, v3_bstream**) { return V3_OK; }
v3_result V3_API controllerGetState(void*, v3_bstream**) { return V3_OK; }

// The host parameters, then the MIDI-mapped controls as hidden, read-only parameters (hosts may
// drop mapped ids they were never told about).
int32_t V3_API getParameterCount(void* self) { return Vst3Glue::of(self)->plug->NParams() + kMidiParamCount; }

v3_result V3_API getParameterInfo(void* self, int32_t idx, v3_param_info* info)
{
  return Vst3Glue::of(self)->paramInfo(idx, info);
}

v3_result V3_API getParameterStringForValue(void* self, v3_param_id id, double normalized, v3_str_128 out)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (!out) return V3_INVALID_ARG;
  WDL_String text;
  if (const IParam* p = g->plug->GetParam(static_cast<int>(id)); p && id < kMidiParamBase)
    p->GetDisplay(normalized, true, text);
  else if (g->isMidiParam(id))
    text.SetFormatted(32, "%d", midiByte(normalized));
  else
    return V3_INVALID_ARG;
  Vst3Strings::toUtf16(text.Get(), out, 128);
  return V3_OK;
}

v3_result V3_API getParameterValueForString(void* self, v3_param_id id, int16_t* input, double* output)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (!input || !output) return V3_INVALID_ARG;
  const IParam* p = id < kMidiParamBase ? g->plug->GetParam(static_cast<int>(id)) : nullptr;
  if (!p) return V3_INVALID_ARG;
  double value = 0.0;
  if (!p->StringToValue(Vst3Strings::fromUtf16(input, 128).c_str(), &value)) return V3_FALSE;
  *output = p->ToNormalized(value);
  return V3_OK;
}

double V3_API normalizedToPlain(void* self, v3_param_id id, double normalized)
{
  const IParam* p = id < kMidiParamBase ? Vst3Glue::of(self)->plug->GetParam(static_cast<int>(id)) : nullptr;
  return p ? p->FromNormalized(normalized) : normalized;
}

double V3_API plainToNormalized(void* self, v3_param_id id, double plain)
{
  const IParam* p = id < kMidiParamBase ? Vst3Glue::of(self)->plug->GetParam(static_cast<int>(id)) : nullptr;
  return p ? p->ToNormalized(plain) : plain;
}

double V3_API getParameterNormalized(void* self, v3_param_id id)
{
  Vst3Glue* g = Vst3Glue::of(self);
  if (g->isMidiParam(id)) return g->midiValues[id - kMidiParamBase].load(std::memory_order_relaxed);
  const IParam* p = id < kMidiParamBase ? g->plug->GetParam(static_cast<int>(id)) : nullptr;
  return p ? p->GetNormalized() : 0.0;
}

v3_result V3_API setParameterNormalized(void* self, v3_param_id id, double normalized)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  if (!std::isfinite(normalized)) return V3_INVALID_ARG;
  if (g->isMidiParam(id))
  {
    g->midiValues[id - kMidiParamBase].store(std::clamp(normalized, 0.0, 1.0), std::memory_order_relaxed);
    return V3_OK;
  }
  IParam* p = id < kMidiParamBase ? g->plug->GetParam(static_cast<int>(id)) : nullptr;
  if (!p) return V3_INVALID_ARG;
  WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
  // The value reaches the processor through the host's parameter changes in process.
  p->SetNormalized(normalized);
  g->plug->OnParamChangeUI(static_cast<int>(id), kHost);
  return V3_OK;
}

v3_result V3_API setComponentHandler(void* self, v3_component_handler** handler)
{
  IPlugVST3::HostCall call;
  Vst3Glue* g = Vst3Glue::of(self);
  WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
  if (handler == g->handler) return V3_OK;
  if (handler) v3_cpp_obj_ref(handler);
  if (g->handler) v3_cpp_obj_unref(g->handler);
  g->handler = handler;
  return V3_OK;
}

std::atomic<IPlugVST3::EditorViewFactory> s_editorViewFactory{nullptr};

v3_plugin_view** V3_API createView(void* self, const char* name)
{
  IPlugVST3::HostCall call;
  IPlugVST3* plug = Vst3Glue::of(self)->plug;
  if (!name || strcmp(name, "editor") != 0 || !plug->GetConfig().plugHasUI) return nullptr;
  igraphics::IGraphics* graphics = nullptr;
  {
    // Not while the private timer's idle tick runs.
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    graphics = plug->CreateGraphics();
  }
  if (!graphics) return nullptr;
  // MakeGraphics installed the factory while making the context.
  const IPlugVST3::EditorViewFactory factory = s_editorViewFactory.load();
  return factory ? static_cast<v3_plugin_view**>(factory(*plug, graphics)) : nullptr;
}

// ---- MIDI mapping ----

v3_result V3_API getMidiControllerAssignment(void*, int32_t bus, int16_t channel, int16_t cc, v3_param_id* id)
{
  if (!id || bus != 0 || channel < 0 || channel >= kMidiChannels || cc < 0 || cc >= kMidiMappedPerChannel)
    return V3_FALSE;
  *id = kMidiParamBase + static_cast<v3_param_id>(channel * kMidiMappedPerChannel + cc);
  return V3_OK;
}

// ---- timer handler for the host's run loop ----

void V3_API onTimer(void* self)
{
  Vst3Glue* g = Vst3Glue::of(self);
  bool borrowed = false;
  {
    WDL_MutexLock lock(&g->plug->GetNonAudioMutex());
    borrowed = g->borrowedLoop != nullptr;
  }
  {
    IPlugVST3::RunLoopCallback callback(*g->plug);
    // A borrowed loop only carries what was owed; the idle work stays with our own timer.
    if (!borrowed) g->idleTick();
  }
  if (borrowed) g->returnBorrowedLoop();
}

const v3_component_cpp kComponentVtbl = {
  {queryInterface, addRef, release},
  {initialize, terminate},
  {getControllerClassId, setIoMode, getBusCount, getBusInfo, getRoutingInfo, activateBus, setActive,
   componentSetState, componentGetState},
};

const v3_audio_processor_cpp kProcessorVtbl = {
  {queryInterface, addRef, release},
  {setBusArrangements, getBusArrangement, canProcessSampleSize, getLatencySamples, setupProcessing, setProcessing,
   process, getTailSamples},
};

const v3_process_context_requirements_cpp kContextRequirementsVtbl = {
  {queryInterface, addRef, release},
  {getProcessContextRequirements},
};

const v3_edit_controller_cpp kControllerVtbl = {
  {queryInterface, addRef, release},
  {initialize, terminate},
  {setComponentState, controllerSetState, controllerGetState, getParameterCount, getParameterInfo,
   getParameterStringForValue, getParameterValueForString, normalizedToPlain, plainToNormalized,
   getParameterNormalized, setParameterNormalized, setComponentHandler, createView},
};

const v3_midi_mapping_cpp kMidiMappingVtbl = {
  {queryInterface, addRef, release},
  {getMidiControllerAssignment},
};

const v3_timer_handler_cpp kTimerHandlerVtbl = {
  {queryInterface, addRef, release},
  {onTimer},
};
} // namespace

// ---------------------------------------------------------------------------------------

Vst3Glue::Vst3Glue(IPlugVST3* owner)
  : plug(owner),
    component{&kComponentVtbl, this},
    processor{&kProcessorVtbl, this},
    contextRequirements{&kContextRequirementsVtbl, this},
    controller{&kControllerVtbl, this},
    midiMapping{&kMidiMappingVtbl, this},
    timerHandler{&kTimerHandlerVtbl, this}
{
  parseChannelIO(owner->GetConfig().channelIOStr, inBuses, outBuses);
  outBusActive.assign(outBuses.size(), 0);
  if (!outBusActive.empty()) outBusActive[0] = 1;
  for (int n : outBuses) nOutChannels += n;
  for (size_t i = 0; i < midiValues.size(); ++i)
  {
    // Pitch bend rests in the middle, everything else at zero.
    const bool bend = (i % kMidiMappedPerChannel) == kMidiCtrlPitchBend;
    midiValues[i].store(bend ? 0.5 : 0.0, std::memory_order_relaxed);
  }
  channelPtrs.assign(static_cast<size_t>(nOutChannels), nullptr);
  resizeScratch(kDefaultScratchFrames);
  autoPoints.reserve(kMaxAutomationPoints);
}

void* Vst3Glue::query(const uint8_t* iid)
{
  Vst3Face* face = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
      v3_tuid_match(iid, v3_component_iid))
    face = &component;
  else if (v3_tuid_match(iid, v3_audio_processor_iid))
    face = &processor;
  else if (v3_tuid_match(iid, v3_process_context_requirements_iid))
    face = &contextRequirements;
  else if (v3_tuid_match(iid, v3_edit_controller_iid))
    face = &controller;
  else if (v3_tuid_match(iid, v3_midi_mapping_iid))
  {
    if (plug->GetConfig().plugDoesMidiIn) face = &midiMapping;
  }
  else if (v3_tuid_match(iid, v3_timer_handler_iid))
    face = &timerHandler;
  if (!face) return nullptr;
  plug->AddRefVST3();
  return face;
}

void Vst3Glue::resizeScratch(int frames)
{
  scratchFrames = std::clamp(frames, 1, kMaxScratchFrames);
  scratch.assign(static_cast<size_t>(scratchFrames) * static_cast<size_t>(std::max(nOutChannels, 1)), 0.0f);
}

void Vst3Glue::idleTick()
{
  WDL_MutexLock lock(&plug->GetNonAudioMutex());
  // While an editor is open its display tick does this.
  if (!ui.load()) plug->UITick();
}

v3_component_handler** Vst3Glue::handlerForCall()
{
  if (!t_mayCallHost) return nullptr;
  WDL_MutexLock lock(&plug->GetNonAudioMutex());
  if (handler) v3_cpp_obj_ref(handler);
  return handler;
}

void Vst3Glue::sendDueToHost()
{
  v3_component_handler** h = nullptr;
  std::vector<int> ends;
  bool restart = false;
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    if (!handler) return;
    h = handler;
    v3_cpp_obj_ref(h);
    ends.swap(endsDue);
    restart = paramValuesChanged.exchange(false);
  }
  // Outside the mutex: the host may call us back at once, from any thread.
  for (int idx : ends) v3_cpp_obj(h)->end_edit(h, static_cast<v3_param_id>(idx));
  if (restart) v3_cpp_obj(h)->restart_component(h, V3_RESTART_PARAM_VALUES_CHANGED);
  v3_cpp_obj_unref(h);
}

void Vst3Glue::startIdle()
{
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    v3_run_loop** loop = nullptr;
    if (hostContext && v3_cpp_obj_query_interface(hostContext, v3_run_loop_iid, &loop) == V3_OK && loop)
    {
      auto** timerFace = reinterpret_cast<v3_timer_handler**>(&timerHandler);
      if (v3_cpp_obj(loop)->register_timer(loop, timerFace, kIdleIntervalMs) == V3_OK)
      {
        runLoop = loop;
        return;
      }
      v3_cpp_obj_unref(loop);
    }
  }
  std::lock_guard<std::mutex> lock(idleSwitch);
  privateIdleWanted = true;
  updatePrivateIdle();
}

void Vst3Glue::returnBorrowedLoop()
{
  v3_run_loop** loop = nullptr;
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    loop = borrowedLoop;
    borrowedLoop = nullptr;
  }
  if (!loop) return;
  v3_cpp_obj(loop)->unregister_timer(loop, reinterpret_cast<v3_timer_handler**>(&timerHandler));
  v3_cpp_obj_unref(loop);
}

void Vst3Glue::stopIdle()
{
  returnBorrowedLoop();
  v3_run_loop** loop = nullptr;
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    loop = runLoop;
    runLoop = nullptr;
  }
  if (loop)
  {
    v3_cpp_obj(loop)->unregister_timer(loop, reinterpret_cast<v3_timer_handler**>(&timerHandler));
    v3_cpp_obj_unref(loop);
  }
  std::lock_guard<std::mutex> lock(idleSwitch);
  privateIdleWanted = false;
  updatePrivateIdle();
}

void Vst3Glue::updatePrivateIdle()
{
  const bool run = privateIdleWanted && editorsOnHostLoop == 0;
  if (run && !timer.IsRunning())
    timer.Start(kIdleIntervalMs, [this] { idleTick(); });
  else if (!run)
    timer.Stop(); // waits for a running tick
}

void Vst3Glue::releaseHostObjects()
{
  if (handler) v3_cpp_obj_unref(handler);
  handler = nullptr;
  if (hostContext) v3_cpp_obj_unref(hostContext);
  hostContext = nullptr;
}

void Vst3Glue::midiParamMessage(v3_param_id id, double value, int offset, IMidiMsg& msg) const
{
  const int index = static_cast<int>(id - kMidiParamBase);
  const int channel = index / kMidiMappedPerChannel;
  const int cc = index % kMidiMappedPerChannel;
  if (cc == kMidiCtrlPitchBend)
  {
    // 0.5 is exactly 8192: the 14-bit value is round(16384 x value), limited to 0..16383.
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5;
    msg.MakePitchWheelMsg(v * 2.0 - 1.0, channel, offset);
  }
  else if (cc == kMidiCtrlAfterTouch)
    msg.MakeChannelATMsg(midiByte(value), offset, channel);
  else
    msg.MakeControlChangeMsg(cc, std::isfinite(value) ? value : 0.0, channel, offset);
}

void Vst3Glue::receiveMidi(const IMidiMsg& msg)
{
  plug->ProcessMidiMsg(msg);
  midiToUI.Push(msg);
}

void Vst3Glue::readTransport(const v3_process_context* ctx)
{
  if (!ctx)
  {
    timeInfo.mTransportIsRunning = false;
    return;
  }
  const uint32_t s = ctx->state;
  // Keep the last valid tempo when the host sends none or nonsense.
  if ((s & V3_PROCESS_CTX_TEMPO_VALID) && std::isfinite(ctx->bpm) && ctx->bpm > 0.0) timeInfo.mTempo = ctx->bpm;
  if ((s & V3_PROCESS_CTX_PROJECT_TIME_VALID) && std::isfinite(ctx->project_time_quarters))
    timeInfo.mPPQPos = ctx->project_time_quarters;
  timeInfo.mSamplePos = static_cast<double>(ctx->project_time_in_samples);
  if ((s & V3_PROCESS_CTX_BAR_POSITION_VALID) && std::isfinite(ctx->bar_position_quarters))
    timeInfo.mLastBar = ctx->bar_position_quarters;
  if ((s & V3_PROCESS_CTX_CYCLE_VALID) && std::isfinite(ctx->cycle_start_quarters) &&
      std::isfinite(ctx->cycle_end_quarters))
  {
    timeInfo.mCycleStart = ctx->cycle_start_quarters;
    timeInfo.mCycleEnd = ctx->cycle_end_quarters;
  }
  if ((s & V3_PROCESS_CTX_TIME_SIG_VALID) && ctx->time_sig_numerator > 0 && ctx->time_sig_denom > 0)
  {
    timeInfo.mNumerator = ctx->time_sig_numerator;
    timeInfo.mDenominator = ctx->time_sig_denom;
  }
  timeInfo.mTransportIsRunning = (s & V3_PROCESS_CTX_PLAYING) != 0;
  timeInfo.mTransportLoopEnabled = (s & V3_PROCESS_CTX_CYCLE_ACTIVE) != 0;
}

// audio thread: no locks, no allocation
v3_result Vst3Glue::process(v3_process_data* data)
{
  if (!data) return V3_INVALID_ARG;
  if (data->symbolic_sample_size != V3_SAMPLE_32) return V3_INVALID_ARG;
  DenormalGuard denormals;
  const int32_t nFrames = std::max(data->nframes, 0);

  readTransport(data->ctx);

  // Host automation: every point takes effect at the sub-block where its frame falls
  // (ProcessBlock asks for them as it goes).
  autoPoints.clear();
  autoNext = 0;
  pieceStart = 0;
  if (data->input_params) collectAutomation(data->input_params, nFrames);

  // Host MIDI events.
  if (data->input_events && plug->GetConfig().plugDoesMidiIn)
  {
    v3_event_list** events = data->input_events;
    const uint32_t count = v3_cpp_obj(events)->get_event_count(events);
    for (uint32_t i = 0; i < count; ++i)
    {
      v3_event ev;
      memset(&ev, 0, sizeof(ev));
      if (v3_cpp_obj(events)->get_event(events, static_cast<int32_t>(i), &ev) != V3_OK) continue;
      const int frame = clampOffset(ev.sample_offset, nFrames);
      IMidiMsg msg;
      switch (ev.type)
      {
        case V3_EVENT_NOTE_ON:
        {
          if (ev.note_on.pitch < 0 || ev.note_on.pitch > 127) continue;
          int vel = midiByte(ev.note_on.velocity);
          // A soft but non-zero velocity must stay a note-on.
          if (vel == 0 && ev.note_on.velocity > 0.0f) vel = 1;
          msg.MakeNoteOnMsg(ev.note_on.pitch, vel, frame, ev.note_on.channel);
          break;
        }
        case V3_EVENT_NOTE_OFF:
          if (ev.note_off.pitch < 0 || ev.note_off.pitch > 127) continue;
          msg.MakeNoteOffMsg(ev.note_off.pitch, frame, ev.note_off.channel);
          break;
        case V3_EVENT_POLY_PRESSURE:
          if (ev.poly_pressure.pitch < 0 || ev.poly_pressure.pitch > 127) continue;
          msg.MakePolyATMsg(ev.poly_pressure.pitch, midiByte(ev.poly_pressure.pressure), frame,
                            ev.poly_pressure.channel);
          break;
        case V3_EVENT_LEGACY_MIDI_CC_OUT:
        {
          const auto& cc = ev.midi_cc_out;
          const int channel = cc.channel & 0x0F;
          if (cc.cc_number < 128)
            msg = IMidiMsg(frame, static_cast<uint8_t>(0xB0 | channel), cc.cc_number, static_cast<uint8_t>(cc.value & 0x7F));
          else if (cc.cc_number == kMidiCtrlAfterTouch)
            msg.MakeChannelATMsg(cc.value & 0x7F, frame, channel);
          else if (cc.cc_number == kMidiCtrlPitchBend)
            msg = IMidiMsg(frame, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(cc.value & 0x7F),
                           static_cast<uint8_t>(cc.value2 & 0x7F));
          else
            continue;
          break;
        }
        default: continue;
      }
      receiveMidi(msg);
    }
  }

  // The editor's MIDI for this block.
  IMidiMsg uiMsg;
  while (midiFromUI.Pop(uiMsg))
  {
    uiMsg.mOffset = 0;
    plug->ProcessMidiMsg(uiMsg);
  }

  for (int32_t b = 0; b < data->num_output_buses && data->outputs; ++b) data->outputs[b].channel_silence_bitset = 0;
  if (nFrames == 0)
  {
    applyAutomation(1);
    return V3_OK;
  }

  // Render in pieces no longer than the scratch buffers.
  sample* noInputs[1] = {nullptr};
  for (int32_t start = 0; start < nFrames;)
  {
    const int n = std::min(nFrames - start, scratchFrames);
    int ch = 0;
    for (size_t b = 0; b < outBuses.size(); ++b)
    {
      const int busChannels = outBuses[b];
      const bool hostBus = outBusActive[b] && data->outputs && static_cast<int32_t>(b) < data->num_output_buses &&
                           data->outputs[b].channel_buffers_32;
      for (int c = 0; c < busChannels; ++c, ++ch)
      {
        float* host = nullptr;
        if (hostBus && c < data->outputs[b].num_channels) host = data->outputs[b].channel_buffers_32[c];
        float* out = host ? host + start : scratch.data() + static_cast<size_t>(ch) * static_cast<size_t>(scratchFrames);
        channelPtrs[static_cast<size_t>(ch)] = out;
        memset(out, 0, sizeof(float) * static_cast<size_t>(n));
      }
    }
    if (start > 0)
    {
      // Each piece sees the transport where it starts (every earlier piece was a full one).
      timeInfo.mPPQPos += scratchFrames * timeInfo.mTempo / 60.0 / sampleRate;
      timeInfo.mSamplePos += scratchFrames;
    }
    pieceStart = start;
    plug->ProcessBlock(noInputs, channelPtrs.data(), n);
    // Points the plug-in did not ask for (it rendered nothing) still count.
    applyAutomation(start + n);
    start += n;
  }

  // Buses the host provides but that are inactive stay silent.
  for (int32_t b = 0; b < data->num_output_buses && data->outputs; ++b)
  {
    const bool used = static_cast<size_t>(b) < outBuses.size() && outBusActive[static_cast<size_t>(b)];
    if (used || !data->outputs[b].channel_buffers_32) continue;
    for (int32_t c = 0; c < data->outputs[b].num_channels; ++c)
      if (float* host = data->outputs[b].channel_buffers_32[c]) memset(host, 0, sizeof(float) * static_cast<size_t>(nFrames));
  }
  return V3_OK;
}

void Vst3Glue::collectAutomation(v3_param_changes** changes, int32_t nFrames)
{
  const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
  int32_t order = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
    if (!queue) continue;
    const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
    const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
    for (int32_t k = 0; k < points; ++k)
    {
      int32_t offset = 0;
      double value = 0.0;
      if (v3_cpp_obj(queue)->get_point(queue, k, &offset, &value) != V3_OK || !std::isfinite(value)) continue;
      const int frame = clampOffset(offset, nFrames);
      if (isMidiParam(id))
      {
        midiValues[id - kMidiParamBase].store(std::clamp(value, 0.0, 1.0), std::memory_order_relaxed);
        IMidiMsg msg;
        midiParamMessage(id, value, frame, msg);
        receiveMidi(msg);
      }
      else if (id < params.size())
      {
        if (autoPoints.size() < autoPoints.capacity())
          autoPoints.push_back({frame, order++, id, value});
        else if (autoPoints.back().id == id)
        {
          // Full in the middle of this parameter's points: the later point takes the place of
          // the one before it, so that the block still ends on the parameter's last point rather
          // than on a kept point applied after it.
          autoPoints.back().frame = std::max(autoPoints.back().frame, frame);
          autoPoints.back().value = value;
        }
        else
        {
          params[id]->SetNormalized(value);
          plug->OnParamChange(static_cast<int>(id), kHost, frame);
          paramsToUI.Push(static_cast<int>(id));
        }
      }
    }
  }
  // Frame order; a queue's own points keep their order. std::sort allocates nothing.
  std::sort(autoPoints.begin(), autoPoints.end(), [](const AutoPoint& a, const AutoPoint& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
  });
}

void Vst3Glue::applyAutomation(int32_t endFrame)
{
  while (autoNext < autoPoints.size() && autoPoints[autoNext].frame < endFrame)
  {
    const AutoPoint& p = autoPoints[autoNext++];
    params[p.id]->SetNormalized(p.value);
    plug->OnParamChange(static_cast<int>(p.id), kHost, std::max(p.frame - pieceStart, 0));
    paramsToUI.Push(static_cast<int>(p.id));
  }
}

v3_result Vst3Glue::getState(v3_bstream** stream)
{
  if (!stream) return V3_INVALID_ARG;
  IByteChunk chunk;
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    if (!plug->SerializeState(chunk)) return V3_FALSE;
  }
  // The bypass word: an instrument is never bypassed by its own state.
  const int32_t bypass = 0;
  uint8_t word[4];
  for (int i = 0; i < 4; ++i) word[i] = static_cast<uint8_t>((static_cast<uint32_t>(bypass) >> (8 * i)) & 0xFF);
  chunk.PutBytes(word, 4);

  int32_t done = 0;
  while (done < chunk.Size())
  {
    int32_t written = 0;
    const v3_result r = v3_cpp_obj(stream)->write(stream, chunk.GetData() + done, chunk.Size() - done, &written);
    if (r != V3_OK) return r;
    if (written <= 0) return V3_INTERNAL_ERR;
    done += written;
  }
  return V3_OK;
}

v3_result Vst3Glue::setState(v3_bstream** stream)
{
  if (!stream) return V3_INVALID_ARG;
  IByteChunk chunk;
  uint8_t buf[4096];
  for (;;)
  {
    int32_t got = 0;
    const v3_result r = v3_cpp_obj(stream)->read(stream, buf, static_cast<int32_t>(sizeof(buf)), &got);
    if (r != V3_OK || got <= 0) break;
    chunk.PutBytes(buf, std::min<int32_t>(got, static_cast<int32_t>(sizeof(buf))));
    if (chunk.Size() > kMaxStateBytes) return V3_FALSE;
  }
  int pos = 0;
  {
    WDL_MutexLock lock(&plug->GetNonAudioMutex());
    pos = plug->UnserializeState(chunk, 0);
    if (pos > 0)
    {
      // The bypass word follows an accepted state when bytes remain; an instrument ignores it.
      int32_t bypass = 0;
      if (pos <= chunk.Size() - 4) chunk.Get(&bypass, pos);
    }
  }
  if (pos <= 0) return V3_FALSE;
  // The host reads the parameters again after its own setState; a restart on top would tell it
  // that the state changed once more, and hosts then mark the preset and the project modified.
  // A request still waiting is answered by that reading too.
  paramValuesChanged.store(false);
  return V3_OK;
}

v3_result Vst3Glue::paramInfo(int32_t idx, v3_param_info* info)
{
  // Wide enough for any index a host passes: the lowest int minus the parameter count is not an int.
  const int64_t k = int64_t{idx} - plug->NParams();
  if (info && k >= 0 && k < kMidiParamCount)
  {
    memset(info, 0, sizeof(*info));
    info->param_id = kMidiParamBase + static_cast<v3_param_id>(k);
    const int channel = k / kMidiMappedPerChannel + 1;
    const int cc = k % kMidiMappedPerChannel;
    char title[64];
    if (cc == kMidiCtrlPitchBend)
      snprintf(title, sizeof(title), "MIDI Ch %d Pitch Bend", channel);
    else if (cc == kMidiCtrlAfterTouch)
      snprintf(title, sizeof(title), "MIDI Ch %d Pressure", channel);
    else
      snprintf(title, sizeof(title), "MIDI Ch %d CC %d", channel, cc);
    Vst3Strings::toUtf16(title, info->title, 128);
    Vst3Strings::toUtf16(title, info->short_title, 128);
    info->default_normalised_value = cc == kMidiCtrlPitchBend ? 0.5 : 0.0;
    info->flags = V3_PARAM_READ_ONLY | V3_PARAM_IS_HIDDEN;
    return V3_OK;
  }
  const IParam* p = plug->GetParam(idx);
  if (!p || !info) return V3_INVALID_ARG;
  memset(info, 0, sizeof(*info));
  info->param_id = static_cast<v3_param_id>(idx);
  Vst3Strings::toUtf16(p->GetName(), info->title, 128);
  Vst3Strings::toUtf16(p->GetName(), info->short_title, 128);
  Vst3Strings::toUtf16(p->GetLabel(), info->units, 128);
  if (p->GetStepped() && p->GetStep() > 0.0)
    info->step_count = static_cast<int32_t>(std::lround(p->GetRange() / p->GetStep()));
  info->default_normalised_value = p->GetDefault(true);
  info->unit_id = 0;
  int32_t flags = 0;
  if (p->GetCanAutomate()) flags |= V3_PARAM_CAN_AUTOMATE;
  if (p->NDisplayTexts() > 0 && p->GetStepped()) flags |= V3_PARAM_IS_LIST;
  info->flags = flags;
  return V3_OK;
}

// ---------------------------------------------------------------------------------------

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config) : mConfig(config), mGlue(std::make_unique<Vst3Glue>(this))
{
}

IPlugVST3::~IPlugVST3()
{
  // Normally stopped by terminate; a host that skipped it must not leave a timer behind.
  mGlue->stopIdle();
  mGlue->releaseHostObjects();
}

void IPlugVST3::OnParamChange(int, EParamSource, int) {}
void IPlugVST3::OnParamChangeUI(int, EParamSource) {}
void IPlugVST3::OnMidiMsgUI(const IMidiMsg&) {}
void IPlugVST3::ProcessMidiMsg(const IMidiMsg&) {}
void IPlugVST3::ProcessBlock(sample**, sample**, int) {}
void IPlugVST3::OnReset() {}
void IPlugVST3::OnActivate(bool) {}
void IPlugVST3::OnIdle() {}
bool IPlugVST3::SerializeState(IByteChunk&) { return true; }
int IPlugVST3::UnserializeState(const IByteChunk&, int startPos) { return startPos; }

void IPlugVST3::GetBusName(ERoute direction, int busIdx, int, WDL_String& name) const
{
  name.SetFormatted(64, "%s %d", direction == kInput ? "Input" : "Output", busIdx + 1);
}

int IPlugVST3::NParams() const { return static_cast<int>(mGlue->params.size()); }

IParam* IPlugVST3::GetParam(int idx)
{
  return (idx >= 0 && idx < NParams()) ? mGlue->params[static_cast<size_t>(idx)].get() : nullptr;
}

const IParam* IPlugVST3::GetParam(int idx) const
{
  return (idx >= 0 && idx < NParams()) ? mGlue->params[static_cast<size_t>(idx)].get() : nullptr;
}

IParam* IPlugVST3::AddParam()
{
  mGlue->params.push_back(std::make_unique<IParam>());
  return mGlue->params.back().get();
}

double IPlugVST3::GetSampleRate() const { return mGlue->sampleRate; }
int IPlugVST3::GetBlockSize() const { return mGlue->blockSize; }

int IPlugVST3::MaxNBuses(ERoute direction) const
{
  return static_cast<int>(direction == kInput ? mGlue->inBuses.size() : mGlue->outBuses.size());
}

int IPlugVST3::MaxNChannels(ERoute direction) const
{
  if (direction == kOutput) return mGlue->nOutChannels;
  int n = 0;
  for (int c : mGlue->inBuses) n += c;
  return n;
}

const ITimeInfo& IPlugVST3::GetTimeInfo() const { return mGlue->timeInfo; }

void IPlugVST3::GetHostName(WDL_String& name) const
{
  name.Set("");
  v3_funknown** ctx = mGlue->hostContext;
  v3_host_application** app = nullptr;
  if (!ctx || v3_cpp_obj_query_interface(ctx, v3_host_application_iid, &app) != V3_OK || !app) return;
  v3_str_128 text;
  memset(text, 0, sizeof(text));
  if (v3_cpp_obj(app)->get_name(app, text) == V3_OK) name.Set(Vst3Strings::fromUtf16(text, 128).c_str());
  v3_cpp_obj_unref(app);
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  IParam* p = GetParam(paramIdx);
  if (!p) return;
  double value = 0.0;
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    p->SetNormalized(normalizedValue);
    value = p->GetNormalized();
    OnParamChange(paramIdx, kUI, -1);
  }
  if (v3_component_handler** h = mGlue->handlerForCall())
  {
    v3_cpp_obj(h)->perform_edit(h, static_cast<v3_param_id>(paramIdx), value);
    v3_cpp_obj_unref(h);
  }
  else
    InformHostOfParamValuesChange();
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  if (!GetParam(paramIdx)) return;
  // A gesture begun where the host must not be called stays ours; its values reach the host by
  // a restart.
  v3_component_handler** h = mGlue->handlerForCall();
  if (!h) return;
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    mGlue->hostGestures.push_back(paramIdx);
  }
  v3_cpp_obj(h)->begin_edit(h, static_cast<v3_param_id>(paramIdx));
  v3_cpp_obj_unref(h);
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    std::vector<int>& open = mGlue->hostGestures;
    const auto it = std::find(open.begin(), open.end(), paramIdx);
    if (it == open.end()) return;
    open.erase(it);
    // The host saw the begin, so it must see the end: at the next run-loop callback when not now
    // (an editor closed by the host in the middle of a drag).
    if (!t_mayCallHost)
    {
      mGlue->endsDue.push_back(paramIdx);
      return;
    }
  }
  if (v3_component_handler** h = mGlue->handlerForCall())
  {
    v3_cpp_obj(h)->end_edit(h, static_cast<v3_param_id>(paramIdx));
    v3_cpp_obj_unref(h);
  }
}

void IPlugVST3::ApplyHostParamChanges(int endFrame) { mGlue->applyAutomation(mGlue->pieceStart + endFrame); }

bool IPlugVST3::SendMidiMsgFromUI(const IMidiMsg& msg) { return mGlue->midiFromUI.Push(msg); }

igraphics::IGraphics* IPlugVST3::CreateGraphics() { return nullptr; }
void IPlugVST3::LayoutUI(igraphics::IGraphics*) {}
igraphics::IGraphics* IPlugVST3::GetUI() const { return mGlue->ui.load(); }
void IPlugVST3::SetUI(igraphics::IGraphics* graphics) { mGlue->ui.store(graphics); }
void IPlugVST3::SetEditorViewFactory(EditorViewFactory factory) { s_editorViewFactory.store(factory); }

void IPlugVST3::UITick()
{
  WDL_MutexLock lock(&mNonAudioMutex);
  IMidiMsg msg;
  while (mGlue->midiToUI.Pop(msg)) OnMidiMsgUI(msg);
  int idx = 0;
  while (mGlue->paramsToUI.Pop(idx)) OnParamChangeUI(idx, kHost);
  OnIdle();
}

bool IPlugVST3::PopupHostContextMenuForParam(void* view, int paramIdx, float x, float y)
{
  v3_component_handler** h = nullptr;
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    h = mGlue->handler;
    if (!h || !t_mayCallHost || !view || !GetParam(paramIdx)) return false;
    v3_cpp_obj_ref(h);
  }
  bool shown = false;
  v3_component_handler3** h3 = nullptr;
  if (v3_cpp_obj_query_interface(h, k_componentHandler3Iid, &h3) == V3_OK && h3)
  {
    v3_param_id id = static_cast<v3_param_id>(paramIdx);
    v3_context_menu** menu = v3_cpp_obj(h3)->create_context_menu(h3, view, &id);
    if (menu)
    {
      shown = v3_cpp_obj(menu)->popup(menu, static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))) == V3_OK;
      v3_cpp_obj_unref(menu);
    }
    v3_cpp_obj_unref(h3);
  }
  v3_cpp_obj_unref(h);
  return shown;
}

void IPlugVST3::InformHostOfParamValuesChange() { mGlue->paramValuesChanged.store(true); }

IPlugVST3::RunLoopCallback::RunLoopCallback(IPlugVST3& plug) : mPlug(plug), mOuter(!t_mayCallHost)
{
  t_mayCallHost = true;
}

IPlugVST3::RunLoopCallback::~RunLoopCallback()
{
  if (mOuter)
  {
    mPlug.mGlue->sendDueToHost();
    t_mayCallHost = false;
  }
}

IPlugVST3::HostCall::HostCall() : mWasAllowed(t_mayCallHost) { t_mayCallHost = false; }
IPlugVST3::HostCall::~HostCall() { t_mayCallHost = mWasAllowed; }

void IPlugVST3::SendDueOnLoop(void* runLoop)
{
  auto** loop = static_cast<v3_run_loop**>(runLoop);
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    if (!loop || mGlue->runLoop || mGlue->borrowedLoop || !mGlue->handler) return;
    if (mGlue->endsDue.empty() && !mGlue->paramValuesChanged.load()) return;
    v3_cpp_obj_ref(loop);
    mGlue->borrowedLoop = loop;
  }
  if (v3_cpp_obj(loop)->register_timer(loop, reinterpret_cast<v3_timer_handler**>(&mGlue->timerHandler),
                                       kIdleIntervalMs) != V3_OK)
  {
    WDL_MutexLock lock(&mNonAudioMutex);
    mGlue->borrowedLoop = nullptr;
    v3_cpp_obj_unref(loop);
  }
}

void IPlugVST3::EditorRunsOnHostLoop(bool running)
{
  std::lock_guard<std::mutex> lock(mGlue->idleSwitch);
  mGlue->editorsOnHostLoop = std::max(0, mGlue->editorsOnHostLoop + (running ? 1 : -1));
  mGlue->updatePrivateIdle();
}

void* IPlugVST3::QueryInterfaceVST3(const uint8_t* iid) { return iid ? mGlue->query(iid) : nullptr; }
void* IPlugVST3::GetAudioProcessorVST3() { return &mGlue->processor; }

uint32_t IPlugVST3::AddRefVST3() { return mGlue->refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t IPlugVST3::ReleaseVST3()
{
  const uint32_t left = mGlue->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
  {
    // Stop the idle timer before the plug-in's own members go.
    mGlue->stopIdle();
    delete this;
  }
  return left;
}

} // namespace iplug
