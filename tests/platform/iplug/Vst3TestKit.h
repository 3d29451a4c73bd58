/*
 * Test code builds each host object as a pointer to a static function table kept as its first
 * member, so the object's own address serves as the interface pointer handed to the plug-in, and
 * every static callback finds its object again through self(). A test fills a MemoryStream,
 * ParamChanges or EventList and gives it to the plug-in. For processing, it sizes an Outputs and
 * calls processBlock, which points one v3_process_data at all of them for the plug-in in Instance.
 * ComponentHandler decides each call through its RefusedCalls member, and RunLoop::fire runs each
 * timer inside a LoopCallback scope, both from HostCallDepth.h. HostApplication offers the RunLoop
 * only when its loop field is set.
 */
#pragma once

// Host-side objects for driving a VST 3 plug-in through the binary interface only:
// a memory stream, parameter changes, an event list, a component handler that refuses calls
// made outside the run loop's callbacks, and a host application that may offer a run loop.
// Header-only so that both the framework tests and the module test host use the same pieces.

#include "platform/iplug/HostCallDepth.h"

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vst3test
{

// Calls through an interface pointer.
template <typename T> T* vt(T** obj) { return v3_cpp_obj(obj); }

// Reads up to cap units and stops at the first zero unit; any unit of 128 or more becomes '?', so
// {'A', 0x00E9, 0} gives "A?".
inline std::string utf16(const int16_t* s, int cap = 128)
{
  std::string out;
  for (int i = 0; i < cap && s[i]; ++i) out += s[i] < 128 ? static_cast<char>(s[i]) : '?';
  return out;
}

// Each byte is widened as unsigned, so byte 0xE9 becomes unit 0x00E9; at most cap - 1 units are
// copied so the terminating zero always fits, which needs cap of at least 1.
inline void toUtf16(const char* s, int16_t* out, int cap = 128)
{
  int i = 0;
  for (; s[i] && i < cap - 1; ++i) out[i] = static_cast<int16_t>(static_cast<unsigned char>(s[i]));
  out[i] = 0;
}

// A host object whose interface pointer is &vtbl; reference counting is a no-op, the test owns it.
template <typename Self, typename Vtbl> struct HostObject
{
  // Must stay the first member: the plug-in treats the object's address as a pointer to this table
  // pointer.
  const Vtbl* vtbl;
  // Counted but never acted on; reaching zero deletes nothing.
  std::atomic<int> refs{0};
  explicit HostObject(const Vtbl* t) : vtbl(t) {}
  // Goes through HostObject* so the later base-to-derived static_cast starts from the right type.
  static Self* self(void* p) { return static_cast<Self*>(static_cast<HostObject*>(p)); }
  static uint32_t V3_API ref(void* p) { return static_cast<uint32_t>(++self(p)->refs); }
  static uint32_t V3_API unref(void* p) { return static_cast<uint32_t>(--self(p)->refs); }
  template <typename I> I** as() { return reinterpret_cast<I**>(static_cast<HostObject*>(this)); }
};

// ---- memory stream ----

struct MemoryStream : HostObject<MemoryStream, v3_bstream>
{
  std::vector<uint8_t> bytes;
  int64_t pos = 0;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid))
    {
      *obj = p;
      ref(p);
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API read(void* p, void* buf, int32_t n, int32_t* got)
  {
    MemoryStream* s = self(p);
    // Negative once a seek has moved pos past the end; the clamp below then turns k into 0 and the
    // read still succeeds with nothing copied.
    const int64_t left = static_cast<int64_t>(s->bytes.size()) - s->pos;
    // Example: 10 bytes, pos 8, n 5 gives left 2, so k is 2 and pos ends at 10; a negative n also
    // gives k 0.
    const int32_t k = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(n, left)));
    if (k > 0) memcpy(buf, s->bytes.data() + s->pos, static_cast<size_t>(k));
    s->pos += k;
    if (got) *got = k;
    return V3_OK;
  }
  static v3_result V3_API write(void* p, void* buf, int32_t n, int32_t* done)
  {
    MemoryStream* s = self(p);
    if (n < 0) return V3_INVALID_ARG;
    // Grows the buffer to pos + n; if pos was past the end, resize zero-fills the gap, so writing
    // 2 bytes at pos 6 into 4 bytes leaves bytes 4 and 5 at zero and size 8.
    if (s->bytes.size() < static_cast<size_t>(s->pos + n)) s->bytes.resize(static_cast<size_t>(s->pos + n));
    memcpy(s->bytes.data() + s->pos, buf, static_cast<size_t>(n));
    s->pos += n;
    if (done) *done = n;
    return V3_OK;
  }
  static v3_result V3_API seek(void* p, int64_t to, int32_t mode, int64_t* result)
  {
    MemoryStream* s = self(p);
    // Any mode other than V3_SEEK_SET and V3_SEEK_CUR is measured from the end.
    int64_t base = static_cast<int64_t>(s->bytes.size());
    if (mode == V3_SEEK_SET) base = 0;
    if (mode == V3_SEEK_CUR) base = s->pos;
    // A target before the start is clamped to 0; example: 10 bytes, end mode, to -3 gives pos 7.
    s->pos = std::max<int64_t>(0, base + to);
    if (result) *result = s->pos;
    return V3_OK;
  }
  static v3_result V3_API tell(void* p, int64_t* out)
  {
    if (out) *out = self(p)->pos;
    return V3_OK;
  }
  // The v3_funknown entries come first and the stream entries follow, so the table reads as one
  // vtable; the cast in the constructor relies on this layout.
  struct Table : v3_funknown
  {
    v3_bstream stream;
  };
  static const Table* table()
  {
    // One table shared by every MemoryStream.
    static const Table t = {{qi, ref, unref}, {read, write, seek, tell}};
    return &t;
  }
  MemoryStream() : HostObject(reinterpret_cast<const v3_bstream*>(table())) {}
  v3_bstream** ptr() { return as<v3_bstream>(); }
};

// ---- parameter changes ----

struct ParamQueue : HostObject<ParamQueue, v3_param_value_queue>
{
  v3_param_id id = 0;
  // Pairs of (sample offset, value) in the order they were added; they are not sorted by offset.
  std::vector<std::pair<int32_t, double>> points;

  // Answers no interface at all, not even v3_funknown.
  static v3_result V3_API qi(void*, const v3_tuid, void** obj)
  {
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_param_id V3_API getId(void* p) { return self(p)->id; }
  static int32_t V3_API count(void* p) { return static_cast<int32_t>(self(p)->points.size()); }
  static v3_result V3_API getPoint(void* p, int32_t idx, int32_t* offset, double* value)
  {
    ParamQueue* q = self(p);
    if (idx < 0 || idx >= static_cast<int32_t>(q->points.size())) return V3_INVALID_ARG;
    *offset = q->points[static_cast<size_t>(idx)].first;
    *value = q->points[static_cast<size_t>(idx)].second;
    return V3_OK;
  }
  // The plug-in cannot add points; queues are filled only through ParamChanges::add on the host
  // side.
  static v3_result V3_API addPoint(void*, int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }
  struct Table : v3_funknown
  {
    v3_param_value_queue queue;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {getId, count, getPoint, addPoint}};
    return &t;
  }
  ParamQueue() : HostObject(reinterpret_cast<const v3_param_value_queue*>(table())) {}
};

struct ParamChanges : HostObject<ParamChanges, v3_param_changes>
{
  // Copying is deleted below so that two objects never delete the same queues.
  std::vector<ParamQueue*> queues; // owned

  static v3_result V3_API qi(void*, const v3_tuid, void** obj)
  {
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static int32_t V3_API count(void* p) { return static_cast<int32_t>(self(p)->queues.size()); }
  static v3_param_value_queue** V3_API get(void* p, int32_t idx)
  {
    ParamChanges* c = self(p);
    if (idx < 0 || idx >= static_cast<int32_t>(c->queues.size())) return nullptr;
    // The returned pointer stays valid until clear() or destruction deletes the queue.
    return c->queues[static_cast<size_t>(idx)]->as<v3_param_value_queue>();
  }
  // Plug-in-side adds always fail with a null queue.
  static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
  struct Table : v3_funknown
  {
    v3_param_changes changes;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {count, get, add}};
    return &t;
  }
  ParamChanges() : HostObject(reinterpret_cast<const v3_param_changes*>(table())) {}
  ~ParamChanges() { clear(); }
  ParamChanges(const ParamChanges&) = delete;
  ParamChanges& operator=(const ParamChanges&) = delete;
  // Keeps one queue per id: add(5,0,0.2), add(7,0,1.0), add(5,64,0.8) leaves two queues, id 5
  // first with two points, then id 7 with one.
  void add(v3_param_id id, int32_t offset, double value)
  {
    for (ParamQueue* q : queues)
      if (q->id == id)
      {
        q->points.emplace_back(offset, value);
        return;
      }
    auto* q = new ParamQueue();
    q->id = id;
    q->points.emplace_back(offset, value);
    queues.push_back(q);
  }
  // Deletes every queue, so any queue pointer the plug-in got from get becomes invalid.
  void clear()
  {
    for (ParamQueue* q : queues) delete q;
    queues.clear();
  }
  v3_param_changes** ptr() { return as<v3_param_changes>(); }
};

// ---- events ----

struct EventList : HostObject<EventList, v3_event_list>
{
  // Held by value, in the order added, whether added by the test or by the plug-in through add.
  std::vector<v3_event> events;

  static v3_result V3_API qi(void*, const v3_tuid, void** obj)
  {
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static uint32_t V3_API count(void* p) { return static_cast<uint32_t>(self(p)->events.size()); }
  static v3_result V3_API get(void* p, int32_t idx, v3_event* ev)
  {
    EventList* l = self(p);
    if (idx < 0 || idx >= static_cast<int32_t>(l->events.size())) return V3_INVALID_ARG;
    *ev = l->events[static_cast<size_t>(idx)];
    return V3_OK;
  }
  static v3_result V3_API add(void* p, v3_event* ev)
  {
    self(p)->events.push_back(*ev);
    return V3_OK;
  }
  struct Table : v3_funknown
  {
    v3_event_list list;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {count, get, add}};
    return &t;
  }
  EventList() : HostObject(reinterpret_cast<const v3_event_list*>(table())) {}
  void noteOn(int offset, int pitch, float velocity, int channel = 0)
  {
    v3_event e;
    // Zeroing clears every union field and flag not set below; note_id -1 then marks the note as
    // having no id.
    memset(&e, 0, sizeof(e));
    e.sample_offset = offset;
    e.type = V3_EVENT_NOTE_ON;
    e.note_on.channel = static_cast<int16_t>(channel);
    e.note_on.pitch = static_cast<int16_t>(pitch);
    e.note_on.velocity = velocity;
    e.note_on.note_id = -1;
    events.push_back(e);
  }
  void noteOff(int offset, int pitch, int channel = 0)
  {
    v3_event e;
    memset(&e, 0, sizeof(e));
    e.sample_offset = offset;
    e.type = V3_EVENT_NOTE_OFF;
    e.note_off.channel = static_cast<int16_t>(channel);
    e.note_off.pitch = static_cast<int16_t>(pitch);
    e.note_off.note_id = -1;
    events.push_back(e);
  }
  // note_id stays at the 0 left by memset.
  void polyPressure(int offset, int pitch, float pressure, int channel = 0)
  {
    v3_event e;
    memset(&e, 0, sizeof(e));
    e.sample_offset = offset;
    e.type = V3_EVENT_POLY_PRESSURE;
    e.poly_pressure.channel = static_cast<int16_t>(channel);
    e.poly_pressure.pitch = static_cast<int16_t>(pitch);
    e.poly_pressure.pressure = pressure;
    events.push_back(e);
  }
  v3_event_list** ptr() { return as<v3_event_list>(); }
};

// ---- component handler ----

// Records restarts, edits and gestures made inside the run loop's callbacks; refuses (and lists in
// refused) every call made anywhere else. With readBack set, a restart reads every parameter back
// from inside the call, as hosts do.
struct ComponentHandler : HostObject<ComponentHandler, v3_component_handler>
{
  // Flags of allowed restart calls only, in call order; a refused call records nothing here.
  std::vector<int32_t> restarts;
  // Parallel to restarts: entry i is the thread of restart i.
  std::vector<std::thread::id> restartThreads; // the thread of each restart call
  std::vector<std::pair<v3_param_id, double>> edits;
  int begins = 0;
  int ends = 0;
  // Not owned; must stay valid for as long as a restart may arrive.
  v3_edit_controller** readBack = nullptr;
  RefusedCalls refused;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid))
    {
      *obj = p;
      ref(p);
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API begin(void* p, v3_param_id)
  {
    // A refused call returns V3_INTERNAL_ERR and leaves the counters untouched.
    if (!self(p)->refused.allowed("begin")) return V3_INTERNAL_ERR;
    ++self(p)->begins;
    return V3_OK;
  }
  static v3_result V3_API perform(void* p, v3_param_id id, double v)
  {
    if (!self(p)->refused.allowed("perform")) return V3_INTERNAL_ERR;
    self(p)->edits.emplace_back(id, v);
    return V3_OK;
  }
  static v3_result V3_API end(void* p, v3_param_id)
  {
    if (!self(p)->refused.allowed("end")) return V3_INTERNAL_ERR;
    ++self(p)->ends;
    return V3_OK;
  }
  static v3_result V3_API restart(void* p, int32_t flags)
  {
    ComponentHandler* h = self(p);
    if (!h->refused.allowed("restart")) return V3_INTERNAL_ERR;
    h->restarts.push_back(flags);
    h->restartThreads.push_back(std::this_thread::get_id());
    if (v3_edit_controller** c = h->readBack)
    {
      // The read-back calls below are made while this NestedCall object exists, that is, from
      // inside the restart call.
      NestedCall call;
      const int32_t n = v3_cpp_obj(c)->get_parameter_count(c);
      for (int32_t i = 0; i < n; ++i)
      {
        v3_param_info info;
        // Indices whose info query fails are skipped; the read value is discarded, since only the
        // call itself matters.
        if (v3_cpp_obj(c)->get_parameter_info(c, i, &info) == V3_OK)
          v3_cpp_obj(c)->get_parameter_normalised(c, info.param_id);
      }
    }
    return V3_OK;
  }
  struct Table : v3_funknown
  {
    v3_component_handler handler;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {begin, perform, end, restart}};
    return &t;
  }
  ComponentHandler() : HostObject(reinterpret_cast<const v3_component_handler*>(table())) {}
  v3_component_handler** ptr() { return as<v3_component_handler>(); }
};

// ---- run loop (offered through the host application when asked to) ----

struct RunLoop : HostObject<RunLoop, v3_run_loop>
{
  // Each handler here holds a reference taken in regTimer and given back in unregTimer.
  std::vector<v3_timer_handler**> timers;
  int registered = 0;
  int unregistered = 0;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_run_loop_iid))
    {
      *obj = p;
      ref(p);
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  // Event handlers are not supported; only timers are.
  static v3_result V3_API regEvent(void*, v3_event_handler**, int) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API unregEvent(void*, v3_event_handler**) { return V3_NOT_IMPLEMENTED; }
  static v3_result V3_API regTimer(void* p, v3_timer_handler** h, uint64_t)
  {
    RunLoop* l = self(p);
    vt(h); // the handler must be usable
    // Keeps the handler alive while registered; registering the same handler twice lists it twice,
    // so it fires twice.
    static_cast<v3_funknown*>(static_cast<void*>(*h))->ref(h);
    l->timers.push_back(h);
    ++l->registered;
    return V3_OK;
  }
  static v3_result V3_API unregTimer(void* p, v3_timer_handler** h)
  {
    RunLoop* l = self(p);
    auto it = std::find(l->timers.begin(), l->timers.end(), h);
    // An unknown handler leaves the list and both counters unchanged; a handler listed twice loses
    // only its first entry.
    if (it == l->timers.end()) return V3_INVALID_ARG;
    l->timers.erase(it);
    static_cast<v3_funknown*>(static_cast<void*>(*h))->unref(h);
    ++l->unregistered;
    return V3_OK;
  }
  struct Table : v3_funknown
  {
    v3_run_loop loop;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {regEvent, unregEvent, regTimer, unregTimer}};
    return &t;
  }
  RunLoop() : HostObject(reinterpret_cast<const v3_run_loop*>(table())) {}
  // Fires every registered timer once, as the host's loop would.
  void fire()
  {
    // Intervals are ignored; every registered timer fires exactly once per call.
    for (v3_timer_handler** h : timers)
    {
      LoopCallback callback;
      v3_cpp_obj(h)->on_timer(h);
    }
  }
};

struct HostApplication : HostObject<HostApplication, v3_host_application>
{
  // Not owned; the RunLoop must outlive any plug-in use of it.
  RunLoop* loop = nullptr; // offered when set

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    HostApplication* a = self(p);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid))
    {
      *obj = p;
      ref(p);
      return V3_OK;
    }
    // The run loop interface is reached only through this query, and the reference it takes counts
    // on the RunLoop, not on the application.
    if (a->loop && v3_tuid_match(iid, v3_run_loop_iid))
    {
      *obj = a->loop->as<v3_run_loop>();
      RunLoop::ref(a->loop);
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API getName(void*, v3_str_128 name)
  {
    // The name is well under the 127 units toUtf16 keeps for a 128-unit buffer.
    toUtf16("Kelpa Test Host", name);
    return V3_OK;
  }
  // Object creation is not supported; obj is always set to null.
  static v3_result V3_API create(void*, v3_tuid, v3_tuid, void** obj)
  {
    *obj = nullptr;
    return V3_NOT_IMPLEMENTED;
  }
  struct Table : v3_funknown
  {
    v3_host_application app;
  };
  static const Table* table()
  {
    static const Table t = {{qi, ref, unref}, {getName, create}};
    return &t;
  }
  HostApplication() : HostObject(reinterpret_cast<const v3_host_application*>(table())) {}
  v3_funknown** ptr() { return as<v3_funknown>(); }
};

// ---- the plug-in side: every interface of one instance ----

struct Instance
{
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_midi_mapping** mapping = nullptr;
  v3_process_context_requirements** requirements = nullptr;

  // Takes the component reference; queries the other interfaces.
  bool attach(v3_component** comp)
  {
    component = comp;
    if (!component) return false;
    // The fields start null, so any interface the component fails to give stays null.
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
    v3_cpp_obj_query_interface(component, v3_midi_mapping_iid, &mapping);
    v3_cpp_obj_query_interface(component, v3_process_context_requirements_iid, &requirements);
    // On false the component and any interfaces found are still held; release() must still be
    // called.
    return processor && controller && mapping && requirements;
  }

  // Releases every interface; returns the reference count left after the last release.
  uint32_t release()
  {
    uint32_t left = 0;
    // The other interfaces are released first so that the count returned is the one left after the
    // component's own release.
    if (requirements) v3_cpp_obj_unref(requirements);
    if (mapping) v3_cpp_obj_unref(mapping);
    if (controller) v3_cpp_obj_unref(controller);
    if (processor) v3_cpp_obj_unref(processor);
    if (component) left = v3_cpp_obj_unref(component);
    component = nullptr;
    processor = nullptr;
    controller = nullptr;
    mapping = nullptr;
    requirements = nullptr;
    return left;
  }
};

// Output buffers for a set of stereo buses.
struct Outputs
{
  int frames = 0;
  std::vector<std::vector<float>> channels;
  std::vector<float*> ptrs;
  std::vector<v3_audio_bus_buffers> buses;

  Outputs(int nBuses, int nFrames, float fill = 0.0f) : frames(nFrames)
  {
    // Bus b uses channels 2b and 2b+1; at least one sample is allocated so data() points somewhere
    // even for 0 frames, and a non-zero fill shows which samples the plug-in left unwritten.
    channels.assign(static_cast<size_t>(nBuses) * 2, std::vector<float>(static_cast<size_t>(std::max(nFrames, 1)), fill));
    for (auto& c : channels) ptrs.push_back(c.data());
    buses.resize(static_cast<size_t>(nBuses));
    for (int b = 0; b < nBuses; ++b)
    {
      buses[static_cast<size_t>(b)].num_channels = 2;
      // No channel is marked silent before processing.
      buses[static_cast<size_t>(b)].channel_silence_bitset = 0;
      // Points into ptrs, which points into channels; neither vector may be resized after this, or
      // the pointers would dangle.
      buses[static_cast<size_t>(b)].channel_buffers_32 = &ptrs[static_cast<size_t>(b) * 2];
    }
  }
  // Sum of squares over both channels of bus for the first frames samples; bus must be below the
  // bus count. Example: 4 frames of 0.5 on both channels gives 8 × 0.25 = 2.0.
  double energy(int bus) const
  {
    double e = 0.0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i)
      {
        const double v = channels[static_cast<size_t>(bus) * 2 + static_cast<size_t>(c)][static_cast<size_t>(i)];
        e += v * v;
      }
    return e;
  }
  // Only the first frames samples are checked, so for 0 frames the spare sample is ignored and the
  // result is true.
  bool allFinite() const
  {
    for (const auto& c : channels)
      for (int i = 0; i < frames; ++i)
        if (!std::isfinite(c[static_cast<size_t>(i)])) return false;
    return true;
  }
  // Exact comparison with 0.0f: any non-zero sample, however small, gives false.
  bool allZero() const
  {
    for (const auto& c : channels)
      for (int i = 0; i < frames; ++i)
        if (c[static_cast<size_t>(i)] != 0.0f) return false;
    return true;
  }
};

// Runs one process call.
inline v3_result processBlock(Instance& inst, int nFrames, Outputs* out, EventList* events = nullptr,
                              ParamChanges* params = nullptr, v3_process_context* ctx = nullptr)
{
  // Zeroing leaves no input buses and no output events or parameter changes; null events, params,
  // ctx or out reach the plug-in as null pointers or zero buses.
  v3_process_data data;
  memset(&data, 0, sizeof(data));
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = nFrames;
  data.num_input_buses = 0;
  data.num_output_buses = out ? static_cast<int32_t>(out->buses.size()) : 0;
  data.outputs = out ? out->buses.data() : nullptr;
  data.input_params = params ? params->ptr() : nullptr;
  data.input_events = events ? events->ptr() : nullptr;
  data.ctx = ctx;
  // inst.processor must be non-null; the plug-in's own result is returned unchanged.
  return vt(inst.processor)->process(inst.processor, &data);
}

// Tempo and project time are always marked valid, playing only on request, and the signature is
// fixed at 4/4; fields not set here, such as the sample position, stay zero.
inline v3_process_context makeContext(double bpm, double ppq, bool playing, double sampleRate = 48000.0)
{
  v3_process_context c;
  memset(&c, 0, sizeof(c));
  c.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID | (playing ? static_cast<uint32_t>(V3_PROCESS_CTX_PLAYING) : 0u);
  c.sample_rate = sampleRate;
  c.bpm = bpm;
  c.project_time_quarters = ppq;
  c.time_sig_numerator = 4;
  c.time_sig_denom = 4;
  return c;
}

} // namespace vst3test
