#pragma once

#include "platform/iplug/Config.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IMidiMsg.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/ITimeInfo.h"
#include "platform/iplug/WDL_Mutex.h"
#include "platform/iplug/WDL_String.h"

#include <cstdint>
#include <memory>

namespace iplug
{

namespace igraphics
{
class IGraphics;
}

struct Vst3Glue;

// The plug-in base on the VST 3 binary interface. One object is component, audio
// processor, process-context requirements, edit controller and MIDI mapping at once,
// with one reference count; the host reaches it through the interface pointers of
// QueryInterfaceVST3.
//
// Threads: the audio thread calls ProcessMidiMsg, ProcessBlock and OnParamChange (for
// automation). Every other entry point (state, host parameter calls, set-up, OnIdle,
// the UI queues) runs under one recursive mutex that the audio thread never touches.
// OnIdle runs every 20 ms from the host's run loop when the host context offers one, else from
// a private timer thread, from initialisation until termination; while an editor is open, from
// its display tick on the UI thread instead. The host's component handler is called only from
// run-loop callbacks (RunLoopCallback). The host's MIDI-mapped
// controls are listed after the host parameters as hidden, read-only parameters.
class IPlugVST3
{
public:
  IPlugVST3(const InstanceInfo& info, const Config& config);
  virtual ~IPlugVST3();
  IPlugVST3(const IPlugVST3&) = delete;
  IPlugVST3& operator=(const IPlugVST3&) = delete;

  // ---- hooks ----
  // audio thread for host automation, the caller's thread for preset recall
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
  // UI thread: a host parameter changed (host automation, host edits, preset recall)
  virtual void OnParamChangeUI(int paramIdx, EParamSource source = kUnknown);
  // UI thread: a MIDI message the processor received from the host
  virtual void OnMidiMsgUI(const IMidiMsg& msg);
  // audio thread, before ProcessBlock, for every incoming channel message
  virtual void ProcessMidiMsg(const IMidiMsg& msg);
  // audio thread: outputs holds MaxNChannels(kOutput) valid channels of nFrames samples, zeroed
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
  // host set-up thread, when processing is (re)started; never concurrent with ProcessBlock
  virtual void OnReset();
  // host set-up thread
  virtual void OnActivate(bool active);
  // UI thread, every 20 ms (every display frame while the editor is open)
  virtual void OnIdle();
  // UI thread: appends the plug-in's state
  virtual bool SerializeState(IByteChunk& chunk);
  // UI thread: reads the state from startPos; returns the position after it (startPos when refused)
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  // UI thread
  virtual void GetBusName(ERoute direction, int busIdx, int nBuses, WDL_String& name) const;

  // ---- services ----
  const Config& GetConfig() const { return mConfig; }
  int NParams() const;
  IParam* GetParam(int idx);
  const IParam* GetParam(int idx) const;
  // constructor thread: appends one host parameter and returns it for definition
  IParam* AddParam();
  double GetSampleRate() const;
  int GetBlockSize() const;
  int GetLatency() const { return mConfig.latency; }
  int MaxNBuses(ERoute direction) const;
  int MaxNChannels(ERoute direction) const;
  // audio thread: the transport of the current block
  const ITimeInfo& GetTimeInfo() const;
  double GetTempo() const { return GetTimeInfo().mTempo; }
  double GetPPQPos() const { return GetTimeInfo().mPPQPos; }
  bool GetTransportIsRunning() const { return GetTimeInfo().mTransportIsRunning; }
  // UI thread: the host's name, empty when unknown
  void GetHostName(WDL_String& name) const;

  // audio thread, inside ProcessBlock: applies (OnParamChange) the host's automation points of
  // this block whose frame lies before endFrame of the block ProcessBlock was given, in frame
  // order. Points not asked for take effect when ProcessBlock returns.
  void ApplyHostParamChanges(int endFrame);

  // UI thread: the editor changed host parameter paramIdx (a normalised value), and the gesture
  // around such changes. Inside a run-loop callback the host is told at once; anywhere else a
  // gesture is not begun, a value reaches the host by a restart, and the end of a gesture the host
  // saw waits for the next run-loop callback.
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void BeginInformHostOfParamChangeFromUI(int paramIdx);
  void EndInformHostOfParamChangeFromUI(int paramIdx);
  // UI thread: a MIDI message for the next audio block (offset 0)
  bool SendMidiMsgFromUI(const IMidiMsg& msg);
  // ---- the editor ----
  // UI thread: a new graphics context for the editor, made each time the host asks for the editor's
  // view (through MakeGraphics of the window layer); null, the default, when there is no editor.
  virtual igraphics::IGraphics* CreateGraphics();
  // UI thread: builds the editor's controls in a graphics context whose window has just opened.
  virtual void LayoutUI(igraphics::IGraphics* graphics);
  // UI thread: the graphics context of the open editor, null while none is open.
  igraphics::IGraphics* GetUI() const;
  // The host view around a graphics context made by CreateGraphics (a v3_plugin_view**, with one
  // reference, taking ownership of the context). The window layer installs it, so this layer
  // needs nothing of the window system.
  using EditorViewFactory = void* (*)(IPlugVST3& plug, igraphics::IGraphics* graphics);
  static void SetEditorViewFactory(EditorViewFactory factory);
  // UI thread, for the editor's view: the graphics context it shows, null once it closes. While one
  // is open, the view's display tick (not the idle tick) runs UITick.
  void SetUI(igraphics::IGraphics* graphics);
  // UI thread: hands the parameter changes and MIDI messages the audio thread queued for the editor
  // to OnParamChangeUI and OnMidiMsgUI, then runs OnIdle. The idle tick runs it while no editor is
  // open, the editor's display tick while one is.
  void UITick();
  // UI thread: opens the host's context menu for host parameter paramIdx at x, y (pixels of view,
  // a v3_plugin_view**); false when the host offers none.
  bool PopupHostContextMenuForParam(void* view, int paramIdx, float x, float y);

  // Any thread but audio: asks the host to re-read every parameter value after the plug-in changed
  // them itself (its own preset menu, the dice, a random kit), at the end of the next callback of a
  // run loop the host gave us (RunLoopCallback): never from inside a host call, never from our own
  // timer. A state the host sets (setState) is not announced, and a request still waiting when it
  // arrives is dropped: the host reads every value after its setState.
  void InformHostOfParamValuesChange();

  // UI thread: marks one callback of a host's run loop (a timer or a watched descriptor) or one of
  // the view's key calls: the only calls inside which the plug-in calls the host's component
  // handler (edits, gestures, restarts). A host may hold its own locks through every other call it
  // makes into us and wait on them in the handler. What had to wait (a gesture's end, a restart) is
  // sent when the outermost of these ends.
  class RunLoopCallback
  {
  public:
    explicit RunLoopCallback(IPlugVST3& plug);
    ~RunLoopCallback();
    RunLoopCallback(const RunLoopCallback&) = delete;
    RunLoopCallback& operator=(const RunLoopCallback&) = delete;

  private:
    IPlugVST3& mPlug;
    bool mOuter;
  };
  // Any other call of the host into the plug-in: nothing inside calls the handler, even when the
  // host makes it from inside one of our run-loop callbacks (reading values back in a restart).
  class HostCall
  {
  public:
    HostCall();
    ~HostCall();
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

  private:
    bool mWasAllowed;
  };

  // UI thread, for the editor's view: an editor is about to run on the run loop of its frame
  // (true), or has closed (false). While one runs there its display tick does the idle work, and
  // our private timer thread (used when the host context offers no run loop) is stopped, so that
  // idle work and the editor never run at the same time.
  void EditorRunsOnHostLoop(bool running);

  // UI thread, for the editor's view as it closes (inside the host's removed): when the host
  // context offers no run loop, what still waits for the host (the end of a gesture cut short by
  // the closing, a restart) goes out at the next callback of runLoop (a v3_run_loop**, the view's
  // frame's), not at the next opening of the editor.
  void SendDueOnLoop(void* runLoop);

  // The mutex of every non-audio entry point; never taken on the audio thread.
  WDL_Mutex& GetNonAudioMutex() { return mNonAudioMutex; }

  // ---- the VST 3 object (any thread) ----
  // The interface pointer for a 16-byte interface id with a reference added, or null.
  void* QueryInterfaceVST3(const uint8_t* iid);
  // The audio-processor interface without adding a reference (for the factory's creation function).
  void* GetAudioProcessorVST3();
  uint32_t AddRefVST3();
  // Deletes the object when the last reference goes.
  uint32_t ReleaseVST3();

private:
  friend struct Vst3Glue;

  Config mConfig;
  WDL_Mutex mNonAudioMutex;
  std::unique_ptr<Vst3Glue> mGlue;
};

} // namespace iplug
