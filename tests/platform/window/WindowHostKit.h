#pragma once

// What a Linux VST 3 host gives an editor, for tests: a private Xvfb server, a parent window, a
// run loop that watches file descriptors and fires timers on the test's thread, a plug frame that
// resizes as hosts do, a component handler with the host's context menu that refuses calls made
// outside the run loop's callbacks, and XTest input. Header-only so that the window tests and the
// module test host share it.

#include "platform/iplug/HostCallDepth.h"

#include "travesty/edit_controller.h"
#include "travesty/view.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wintest
{

template <typename T> T* vt(T** obj) { return v3_cpp_obj(obj); }

#if defined(__SANITIZE_ADDRESS__)
// Mesa's software driver is unloaded at exit, before LeakSanitizer looks, and the blocks it keeps
// for the life of the process (two of 56 bytes) then count as lost. Kept mapped, its own data
// still holds them, so nothing of it needs suppressing and our own leaks still show.
inline const bool kMesaKeptMapped =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
#endif

// How often the tests of repeated opening open and close the editor. Under ThreadSanitizer every
// opening frees megabytes whose shadow is cleared and unmapped page by page (a hundred took 20
// minutes on a loaded machine); ten still reopen after every kind of close.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRepeatedOpenings = 10;
#else
inline constexpr int kRepeatedOpenings = 100;
#endif

// How long a test waits for an event it needs before it calls the wait a hang: long enough that a
// loaded machine (ctest -j8, sanitizers) never reaches it, since the waits end on the event.
inline constexpr double kHangLimit = 120.0;

inline double threadCpuSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double nowSeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Checks cond every millisecond until it holds, for what another thread or process does; true
// when it did before the hang limit.
inline bool waitUntil(const std::function<bool()>& cond, double seconds = kHangLimit)
{
  const double end = nowSeconds() + seconds;
  while (!cond() && nowSeconds() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return cond();
}

// ---- fake helper programs ----

// Writes an executable fake of a dialog program into dir: its answer n is the file out.n with exit
// code code.n (0 when missing); its arguments go to args.n, one per line; with sleep.n it first
// sleeps 30 s. Test code only.
inline void writeFakeProgram(const std::string& dir, const std::string& name)
{
  const std::string path = dir + "/" + name;
  if (FILE* f = fopen(path.c_str(), "w"))
  {
    fputs("#!/bin/sh\n"
          "d=\"$(dirname \"$0\")\"\n"
          "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.$n\"\n"
          "[ -f \"$d/sleep.$n\" ] && sleep 30\n"
          "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
          "exit $(cat \"$d/code.$n\" 2>/dev/null || echo 0)\n",
          f);
    fclose(f);
  }
  chmod(path.c_str(), 0700);
}

// A scratch folder for fake programs, first on PATH for the life of the object; PATH is restored
// and the folder removed when it goes, however the test ends.
struct FakeProgramFolder
{
  std::string dir;
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  explicit FakeProgramFolder(const std::string& prefix)
  {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(templ.data())) dir = templ;
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  ~FakeProgramFolder()
  {
    setenv("PATH", savedPath.c_str(), 1);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  FakeProgramFolder(const FakeProgramFolder&) = delete;
  FakeProgramFolder& operator=(const FakeProgramFolder&) = delete;
};

// ---- a private X server ----

// Starts Xvfb on a free display number and points DISPLAY at it for the life of the object. The
// server cannot outlive the test: it gets SIGTERM when the thread that started it ends, however the
// test ends (a sanitizer halting it, a crash), and it holds none of the test's output, so a runner
// that waits for the test's output to close is never kept waiting by it. Start it on the main thread.
class XvfbServer
{
public:
  XvfbServer(int width = 1280, int height = 1024)
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The child sees the pipe's write end as descriptor 3.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0)
    {
      // Only async-signal-safe calls between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        _exit(127);
      // dup2 onto itself would keep close-on-exec.
      if (fds[1] == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(fds[1], 3) < 0)
        _exit(127);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (mPid < 0)
    {
      close(fds[0]);
      return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const double end = nowSeconds() + 20.0;
    while (nowSeconds() < end && number.find('\n') == std::string::npos)
    {
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return;
    mDisplay = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", mDisplay.c_str(), 1);
  }
  ~XvfbServer()
  {
    if (mPid > 0)
    {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool ok() const { return !mDisplay.empty(); }
  const std::string& display() const { return mDisplay; }
  pid_t pid() const { return mPid; }

private:
  pid_t mPid = -1;
  std::string mDisplay;
};

// ---- host objects (the test owns them; reference counts only count) ----

template <typename Self> struct HostObject
{
  const void* vtbl;
  std::atomic<int> refs{0};
  explicit HostObject(const void* t) : vtbl(t) {}
  static Self* self(void* p) { return static_cast<Self*>(static_cast<HostObject*>(p)); }
  static uint32_t V3_API ref(void* p) { return static_cast<uint32_t>(++self(p)->refs); }
  static uint32_t V3_API unref(void* p) { return static_cast<uint32_t>(--self(p)->refs); }
  template <typename I> I** as() { return reinterpret_cast<I**>(static_cast<HostObject*>(this)); }
};

// The host's run loop: watched descriptors and timers, run by pump on the test's thread.
struct RunLoop : HostObject<RunLoop>
{
  struct Watch
  {
    v3_event_handler** handler;
    int fd;
  };
  struct Timer
  {
    v3_timer_handler** handler;
    double interval;
    double next;
  };
  std::vector<Watch> watches;
  std::vector<Timer> timers;
  int timerCalls = 0;
  int fdCalls = 0;
  double callbackCpu = 0.0; // seconds of CPU the plug-in's callbacks took on this thread
  // The host's own side: its X connection, polled with the plug-in's descriptors, and what the
  // host does with its events, run after every poll (HostWindow::joinLoop).
  int hostFd = -1;
  std::function<void()> hostEvents;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_run_loop_iid))
    {
      ref(p);
      *obj = p;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API regEvent(void* p, v3_event_handler** h, int fd)
  {
    if (!h || fd < 0) return V3_INVALID_ARG;
    v3_cpp_obj_ref(h);
    self(p)->watches.push_back({h, fd});
    return V3_OK;
  }
  static v3_result V3_API unregEvent(void* p, v3_event_handler** h)
  {
    auto& w = self(p)->watches;
    auto it = std::find_if(w.begin(), w.end(), [h](const Watch& x) { return x.handler == h; });
    if (it == w.end()) return V3_INVALID_ARG;
    w.erase(it);
    v3_cpp_obj_unref(h);
    return V3_OK;
  }
  static v3_result V3_API regTimer(void* p, v3_timer_handler** h, uint64_t ms)
  {
    if (!h) return V3_INVALID_ARG;
    v3_cpp_obj_ref(h);
    self(p)->timers.push_back({h, static_cast<double>(ms) / 1000.0, nowSeconds() + static_cast<double>(ms) / 1000.0});
    return V3_OK;
  }
  static v3_result V3_API unregTimer(void* p, v3_timer_handler** h)
  {
    auto& t = self(p)->timers;
    auto it = std::find_if(t.begin(), t.end(), [h](const Timer& x) { return x.handler == h; });
    if (it == t.end()) return V3_INVALID_ARG;
    t.erase(it);
    v3_cpp_obj_unref(h);
    return V3_OK;
  }
  static const v3_run_loop_cpp* table()
  {
    static const v3_run_loop_cpp t = {{qi, ref, unref}, {regEvent, unregEvent, regTimer, unregTimer}};
    return &t;
  }
  RunLoop() : HostObject(table()) {}
  v3_run_loop** ptr() { return as<v3_run_loop>(); }

  // Runs the loop for about `seconds`: ready descriptors, then due timers, as a host does.
  void pump(double seconds)
  {
    const double end = nowSeconds() + seconds;
    do
    {
      std::vector<pollfd> fds;
      for (const Watch& w : watches) fds.push_back({w.fd, POLLIN, 0});
      if (hostFd >= 0) fds.push_back({hostFd, POLLIN, 0});
      double wait = end - nowSeconds();
      for (const Timer& t : timers) wait = std::min(wait, t.next - nowSeconds());
      // Rounded up: a host sleeps until the timer is due rather than spinning the last millisecond.
      const int ms = std::max(0, static_cast<int>(std::ceil(wait * 1000.0)));
      poll(fds.data(), fds.size(), ms);
      for (size_t i = 0; i < fds.size(); ++i)
      {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // The handler may unregister itself (a dialog that ended): look it up again.
        auto it = std::find_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.fd == fds[i].fd; });
        if (it == watches.end()) continue;
        ++fdCalls;
        const double c0 = threadCpuSeconds();
        vst3test::LoopCallback callback;
        vt(it->handler)->on_fd_is_set(it->handler, it->fd);
        callbackCpu += threadCpuSeconds() - c0;
      }
      if (hostEvents) hostEvents();
      const double now = nowSeconds();
      std::vector<v3_timer_handler**> due;
      for (Timer& t : timers)
        if (t.next <= now)
        {
          due.push_back(t.handler);
          t.next = now + t.interval;
        }
      for (v3_timer_handler** h : due)
        if (std::any_of(timers.begin(), timers.end(), [h](const Timer& t) { return t.handler == h; }))
        {
          ++timerCalls;
          const double c0 = threadCpuSeconds();
          vst3test::LoopCallback callback;
          vt(h)->on_timer(h);
          callbackCpu += threadCpuSeconds() - c0;
        }
    } while (nowSeconds() < end);
  }
  // Runs the loop until what the test has done so far is handled, however long that takes: the
  // server first handles the test's requests on d (input events then wait for the editor on its
  // connection; those for the host are read into d's queue), the host serves what it got, and the
  // loop serves every descriptor with something to read, until after such a round nothing is left
  // (what the editor and the host sent each other meanwhile has arrived by then).
  void settle(Display* d)
  {
    for (int round = 0; round < 10000; ++round)
    {
      XSync(d, False);
      if (hostEvents) hostEvents();
      XSync(d, False);
      std::vector<pollfd> fds;
      for (const Watch& w : watches) fds.push_back({w.fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 0);
      if (std::none_of(fds.begin(), fds.end(), [](const pollfd& p) { return (p.revents & POLLIN) != 0; })) return;
      pump(0.0);
    }
  }
  // Pumps until cond holds or the time is up; returns cond().
  bool pumpUntil(const std::function<bool()>& cond, double seconds = kHangLimit)
  {
    const double end = nowSeconds() + seconds;
    while (!cond() && nowSeconds() < end) pump(0.02);
    return cond();
  }
};

// The frame the host gives the view: offers the run loop and resizes at once, as hosts do.
struct PlugFrame : HostObject<PlugFrame>
{
  RunLoop* loop = nullptr;
  std::vector<v3_view_rect> resizes;
  bool refuse = false;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    PlugFrame* f = self(p);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid))
    {
      ref(p);
      *obj = p;
      return V3_OK;
    }
    if (f->loop && v3_tuid_match(iid, v3_run_loop_iid))
    {
      RunLoop::ref(f->loop);
      *obj = f->loop;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API resizeView(void* p, v3_plugin_view** view, v3_view_rect* rect)
  {
    PlugFrame* f = self(p);
    if (f->refuse) return V3_FALSE;
    f->resizes.push_back(*rect);
    vst3test::NestedCall call;
    vt(view)->on_size(view, rect);
    return V3_OK;
  }
  static const v3_plugin_frame_cpp* table()
  {
    static const v3_plugin_frame_cpp t = {{qi, ref, unref}, {resizeView}};
    return &t;
  }
  PlugFrame() : HostObject(table()) {}
  v3_plugin_frame** ptr() { return as<v3_plugin_frame>(); }
};

// The host's context menu for a parameter (IComponentHandler3, IContextMenu), declared here since
// the C interface set leaves them out.
struct ContextMenuVtbl
{
  v3_funknown base;
  int32_t(V3_API* get_item_count)(void*);
  v3_result(V3_API* get_item)(void*, int32_t, void*, void**);
  v3_result(V3_API* add_item)(void*, const void*, void*);
  v3_result(V3_API* remove_item)(void*, const void*, void*);
  v3_result(V3_API* popup)(void*, int32_t, int32_t);
};

struct HostContextMenu : HostObject<HostContextMenu>
{
  std::vector<std::pair<int, int>> popups;
  static v3_result V3_API qi(void* p, const v3_tuid, void** obj)
  {
    *obj = nullptr;
    (void)p;
    return V3_NO_INTERFACE;
  }
  static int32_t V3_API count(void*) { return 0; }
  static v3_result V3_API item(void*, int32_t, void*, void**) { return V3_FALSE; }
  static v3_result V3_API add(void*, const void*, void*) { return V3_OK; }
  static v3_result V3_API remove(void*, const void*, void*) { return V3_OK; }
  static v3_result V3_API popup(void* p, int32_t x, int32_t y)
  {
    self(p)->popups.emplace_back(x, y);
    return V3_OK;
  }
  static const ContextMenuVtbl* table()
  {
    static const ContextMenuVtbl t = {{qi, ref, unref}, count, item, add, remove, popup};
    return &t;
  }
  HostContextMenu() : HostObject(table()) {}
};

struct ComponentHandler3Vtbl
{
  v3_funknown base;
  void*(V3_API* create_context_menu)(void*, void*, const v3_param_id*);
};

constexpr v3_tuid kComponentHandler3Iid = V3_ID(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);

// Records parameter edits, gestures and restarts made inside the run loop's callbacks and refuses
// (and lists in refused) every call made anywhere else; with menus set, also offers the context
// menu.
struct ComponentHandler : HostObject<ComponentHandler>
{
  struct Edit
  {
    char kind; // 'b'egin, 'p'erform, 'e'nd
    v3_param_id id;
    double value;
  };
  std::vector<Edit> edits;
  int restarts = 0;
  bool offerMenus = true;
  HostContextMenu menu;
  std::vector<v3_param_id> menuParams;
  vst3test::RefusedCalls refused;

  struct Handler3 : HostObject<Handler3>
  {
    ComponentHandler* owner = nullptr;
    static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
    {
      return ComponentHandler::qi(self(p)->owner, iid, obj);
    }
    static void* V3_API create(void* p, void* view, const v3_param_id* id)
    {
      ComponentHandler* o = self(p)->owner;
      if (!view || !id || !o->refused.allowed("menu")) return nullptr;
      o->menuParams.push_back(*id);
      HostContextMenu::ref(&o->menu);
      return &o->menu;
    }
    static const ComponentHandler3Vtbl* table()
    {
      static const ComponentHandler3Vtbl t = {{qi, ref, unref}, create};
      return &t;
    }
    Handler3() : HostObject(table()) {}
  } handler3;

  static v3_result V3_API qi(void* p, const v3_tuid iid, void** obj)
  {
    ComponentHandler* h = self(p);
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid))
    {
      ref(p);
      *obj = p;
      return V3_OK;
    }
    if (h->offerMenus && v3_tuid_match(iid, kComponentHandler3Iid))
    {
      Handler3::ref(&h->handler3);
      *obj = &h->handler3;
      return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
  }
  static v3_result V3_API begin(void* p, v3_param_id id)
  {
    if (!self(p)->refused.allowed("begin")) return V3_INTERNAL_ERR;
    self(p)->edits.push_back({'b', id, 0.0});
    return V3_OK;
  }
  static v3_result V3_API perform(void* p, v3_param_id id, double v)
  {
    if (!self(p)->refused.allowed("perform")) return V3_INTERNAL_ERR;
    self(p)->edits.push_back({'p', id, v});
    return V3_OK;
  }
  static v3_result V3_API end(void* p, v3_param_id id)
  {
    if (!self(p)->refused.allowed("end")) return V3_INTERNAL_ERR;
    self(p)->edits.push_back({'e', id, 0.0});
    return V3_OK;
  }
  static v3_result V3_API restart(void* p, int32_t)
  {
    if (!self(p)->refused.allowed("restart")) return V3_INTERNAL_ERR;
    ++self(p)->restarts;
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
  ComponentHandler() : HostObject(table()) { handler3.owner = this; }
  v3_component_handler** ptr() { return as<v3_component_handler>(); }
  // The gestures as a string: "bpe" for begin, perform, end.
  std::string kinds() const
  {
    std::string s;
    for (const Edit& e : edits) s += e.kind;
    return s;
  }
};

// ---- X side of the host ----

// A host window the editor embeds in, and XTest input on the test's own connection. Joined to a
// run loop, it does what a GTK socket (Ardour's) does with keys: every key event that reaches the
// host window goes straight back to the editor's window, sent with the key, state and time kept.
struct HostWindow
{
  Display* display = nullptr;
  Window window = 0;
  Window echoTo = 0; // where keys go back to; 0: the editor's window (child())
  int keyPresses = 0; // key events that reached the host window
  int keyReleases = 0;
  int typedPresses = 0; // keys typed through key and tap
  Display* socketDisplay = nullptr; // see actAsSocket
  int socketLayoutTicks = 0;
  bool socketPending = false;
  int socketDue = 0;
  Window socketChild = 0;
  int socketWidth = 0, socketHeight = 0;

  bool open(int w = 1000, int h = 800, int x = 0, int y = 0)
  {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    XSetWindowAttributes a{};
    a.background_pixel = 0x404040;
    a.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask;
    window = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWEventMask, &a);
    XMapWindow(display, window);
    XSync(display, False);
    return true;
  }
  ~HostWindow()
  {
    if (socketDisplay) XCloseDisplay(socketDisplay);
    if (!display) return;
    if (window) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  // The host's events are served by the loop's pump from now on.
  void joinLoop(RunLoop& loop)
  {
    loop.hostFd = ConnectionNumber(display);
    loop.hostEvents = [this, &loop] {
      serveKeys();
      serveSocket(loop.timerCalls);
    };
  }
  // From now on the host window holds the editor as a GTK socket (Ardour's) does: it takes over
  // its children's map and size requests (SubstructureRedirect), maps a child that asks, answers a
  // size request at once with a configure event of the size the child has, and gives it the size
  // asked for only when it lays out again, `layoutTicks` of the plug-in's timer calls later. Its
  // own connection, so that the events it takes never mix with the test's.
  void actAsSocket(int layoutTicks = 3)
  {
    socketDisplay = XOpenDisplay(DisplayString(display));
    if (!socketDisplay) return;
    socketLayoutTicks = layoutTicks;
    XSelectInput(socketDisplay, window, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(socketDisplay, False);
  }
  // Requests the socket took and has not answered with the size asked for yet.
  bool socketLayoutPending() const { return socketPending; }
  void serveSocket(int ticks)
  {
    if (!socketDisplay) return;
    while (XPending(socketDisplay) > 0)
    {
      XEvent ev;
      XNextEvent(socketDisplay, &ev);
      if (ev.type == MapRequest)
        XMapWindow(socketDisplay, ev.xmaprequest.window);
      else if (ev.type == ConfigureRequest && (ev.xconfigurerequest.value_mask & (CWWidth | CWHeight)))
      {
        const XConfigureRequestEvent& r = ev.xconfigurerequest;
        XWindowAttributes a{};
        XGetWindowAttributes(socketDisplay, r.window, &a);
        socketChild = r.window;
        socketWidth = (r.value_mask & CWWidth) ? r.width : a.width;
        socketHeight = (r.value_mask & CWHeight) ? r.height : a.height;
        socketPending = true;
        socketDue = ticks + socketLayoutTicks;
        XEvent c{};
        c.xconfigure.type = ConfigureNotify;
        c.xconfigure.event = r.window;
        c.xconfigure.window = r.window;
        c.xconfigure.width = a.width;
        c.xconfigure.height = a.height;
        XSendEvent(socketDisplay, r.window, False, StructureNotifyMask, &c);
      }
    }
    if (socketPending && ticks >= socketDue)
    {
      socketPending = false;
      XResizeWindow(socketDisplay, socketChild, static_cast<unsigned>(socketWidth), static_cast<unsigned>(socketHeight));
    }
    XFlush(socketDisplay);
  }
  // Counts the key events that reached the host window and sends each back. Other events stay
  // queued for whoever reads them.
  void serveKeys()
  {
    XEvent ev;
    while (XCheckIfEvent(display, &ev, &HostWindow::isHostKey, reinterpret_cast<XPointer>(&window)))
    {
      ++(ev.type == KeyPress ? keyPresses : keyReleases);
      const Window to = echoTo ? echoTo : child();
      if (!to) continue;
      XEvent back{};
      back.xkey = ev.xkey;
      back.xkey.window = to;
      back.xkey.subwindow = None;
      back.xkey.x = back.xkey.y = back.xkey.x_root = back.xkey.y_root = 0;
      XSendEvent(display, to, False, NoEventMask, &back);
      XFlush(display);
    }
  }
  static Bool isHostKey(Display*, XEvent* e, XPointer w)
  {
    return (e->type == KeyPress || e->type == KeyRelease) && e->xkey.window == *reinterpret_cast<Window*>(w);
  }
  // A key the host passes on to the editor by itself (its own window had the focus).
  void sendToEditor(KeySym sym, bool down, Time time)
  {
    const Window to = echoTo ? echoTo : child();
    XEvent ev{};
    ev.xkey.type = down ? KeyPress : KeyRelease;
    ev.xkey.display = display;
    ev.xkey.window = to;
    ev.xkey.root = DefaultRootWindow(display);
    ev.xkey.time = time;
    ev.xkey.keycode = XKeysymToKeycode(display, sym);
    ev.xkey.same_screen = True;
    XSendEvent(display, to, False, NoEventMask, &ev);
    XFlush(display);
  }
  // The editor's window: the first child of the host window.
  Window child() const
  {
    Window root = 0;
    Window parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &kids, &n) && n > 0) found = kids[0];
    if (kids) XFree(kids);
    return found;
  }
  int childCount() const
  {
    Window root = 0;
    Window parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    XQueryTree(display, window, &root, &parent, &kids, &n);
    if (kids) XFree(kids);
    return static_cast<int>(n);
  }
  void childSize(int& w, int& h) const
  {
    XWindowAttributes a{};
    w = h = 0;
    if (Window c = child(); c && XGetWindowAttributes(display, c, &a))
    {
      w = a.width;
      h = a.height;
    }
  }
  // Pointer moves and buttons at host-window coordinates (the editor sits at 0, 0).
  void move(int x, int y)
  {
    int rx = 0;
    int ry = 0;
    Window c = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rx, &ry, &c);
    XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
    XSync(display, False);
  }
  void button(int b, bool down)
  {
    XTestFakeButtonEvent(display, static_cast<unsigned>(b), down, CurrentTime);
    XSync(display, False);
  }
  // A press and, heldMs later by the server's clock, the release: the events' own timestamps
  // make it a click of that length however long the editor takes to handle them.
  void click(int b, unsigned long heldMs = 50)
  {
    XTestFakeButtonEvent(display, static_cast<unsigned>(b), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(b), False, heldMs);
    XSync(display, False);
  }
  void key(KeySym sym, bool down)
  {
    if (down) ++typedPresses;
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XSync(display, False);
  }
  // A typed key: the press and, heldMs later by the server's clock, the release, so that however
  // slowly the editor handles them the server never holds the key long enough to repeat it.
  void tap(KeySym sym, unsigned long heldMs = 20)
  {
    const KeyCode code = XKeysymToKeycode(display, sym);
    ++typedPresses;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, heldMs);
    XSync(display, False);
  }
  // The editor's window as the screen shows it: RGB rows from the top, empty when it cannot be
  // read (not viewable, or off the screen).
  std::vector<uint32_t> screen(int& w, int& h) const
  {
    w = h = 0;
    std::vector<uint32_t> rgb;
    const Window c = child();
    XWindowAttributes a{};
    if (!c || !XGetWindowAttributes(display, c, &a) || a.map_state != IsViewable) return rgb;
    XImage* img = XGetImage(display, c, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
    if (!img) return rgb;
    w = a.width;
    h = a.height;
    rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return rgb;
  }
  // The RGB of one pixel of the editor's window.
  uint32_t pixel(int x, int y) const
  {
    Window c = child();
    // An unmapped window has no pixels to read (BadMatch ends the process): a socket host maps
    // the editor's window only when it serves the request, which a slow machine sees later.
    XWindowAttributes a{};
    if (!c || !XGetWindowAttributes(display, c, &a) || a.map_state != IsViewable) return 0xFFFFFFFF;
    XImage* img = XGetImage(display, c, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFF;
    const uint32_t v = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
    XDestroyImage(img);
    return v;
  }
};

// One side of an XDND exchange on the test's own connection.
struct DndPeer
{
  Display* d;
  Window w;
  Atom aware, enter, position, status, leave, drop, finished, selection, uriList, copy, prop;
  std::vector<XClientMessageEvent> got;
  std::string received;

  DndPeer(Display* display, Window window) : d(display), w(window)
  {
    const char* names[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                           "XdndFinished", "XdndSelection", "text/uri-list", "XdndActionCopy", "TEST_DND"};
    Atom a[11];
    XInternAtoms(d, const_cast<char**>(names), 11, False, a);
    aware = a[0], enter = a[1], position = a[2], status = a[3], leave = a[4], drop = a[5], finished = a[6];
    selection = a[7], uriList = a[8], copy = a[9], prop = a[10];
  }
  // A message to `to` about window `about` (the target a proxy stands for; else `to` itself).
  void send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4, Window about = 0)
  {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about ? about : to;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    long l[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
    XSendEvent(d, to, False, NoEventMask, &ev);
    XFlush(d);
  }
  // Handles what arrived: client messages are kept; selection requests answered with `offer`;
  // selection replies read into `received`.
  void serve(const std::string& offer)
  {
    while (XPending(d))
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w)
        got.push_back(ev.xclient);
      else if (ev.type == SelectionRequest)
      {
        XSelectionRequestEvent& r = ev.xselectionrequest;
        if (r.target == uriList)
        {
          // In pieces, so that a list longer than one request can carry is still one property.
          const size_t piece = 1 << 20;
          for (size_t at = 0; at == 0 || at < offer.size(); at += piece)
            XChangeProperty(d, r.requestor, r.property, uriList, 8, at == 0 ? PropModeReplace : PropModeAppend,
                            reinterpret_cast<const unsigned char*>(offer.data() + at),
                            static_cast<int>(std::min(piece, offer.size() - at)));
        }
        answer(r, r.target == uriList ? r.property : None);
      }
      else if (ev.type == SelectionNotify && ev.xselection.property != None)
      {
        Atom type = None;
        int format = 0;
        unsigned long n = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, ev.xselection.property, 0, 65536, True, AnyPropertyType, &type, &format, &n, &after,
                           &data);
        if (data)
        {
          received.assign(reinterpret_cast<char*>(data), n);
          XFree(data);
        }
      }
    }
  }
  // Tells the requestor of r that its selection is in property (None: refused).
  void answer(const XSelectionRequestEvent& r, Atom property)
  {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = property;
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
  }
  const XClientMessageEvent* last(Atom type) const
  {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->message_type == type) return &*it;
    return nullptr;
  }
  // As a drag source (this window owns the selection): a new exchange entering `to` and moving to
  // x, y of the screen, offering a copy of a uri list; then the drop. Sent to a proxy, the messages
  // are about the window it stands for.
  void enterAt(Window to, int x, int y, Window about = 0)
  {
    got.clear();
    send(to, enter, static_cast<long>(w), 5L << 24, static_cast<long>(uriList), 0, 0, about);
    send(to, position, static_cast<long>(w), 0, (x << 16) | y, CurrentTime, static_cast<long>(copy), about);
  }
  void dropOn(Window to, Window about = 0) { send(to, drop, static_cast<long>(w), 0, CurrentTime, 0, 0, about); }
  // The target's answer of that type, serving offer while waiting; null when none came.
  template <class Loop>
  const XClientMessageEvent* await(Loop& loop, Atom type, const std::string& offer)
  {
    loop.pumpUntil([&] {
      serve(offer);
      return last(type) != nullptr;
    });
    return last(type);
  }
};

// A drag source of its own: a 1 x 1 window that owns the drag selection while it lives.
struct DndSource : DndPeer
{
  explicit DndSource(Display* display)
    : DndPeer(display, XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0))
  {
    XSetSelectionOwner(d, selection, w, CurrentTime);
  }
  ~DndSource() { XDestroyWindow(d, w); }
  DndSource(const DndSource&) = delete;
  DndSource& operator=(const DndSource&) = delete;
};

// A program of the test's own whose output the test reads line by line, on its own thread and
// without blocking. It gets SIGTERM when the object goes, if it has not ended by then.
struct ChildProgram
{
  pid_t pid = -1;
  int out = -1;
  std::string pending;
  std::vector<std::string> lines;

  bool start(const std::vector<std::string>& args)
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
    fcntl(out, F_SETFL, O_NONBLOCK);
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  ~ChildProgram()
  {
    if (pid > 0)
    {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  // The first whole line written so far that starts with prefix, or empty.
  std::string line(const std::string& prefix)
  {
    readLines();
    for (const std::string& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) return l;
    return {};
  }
  // How many whole lines written so far start with prefix.
  int count(const std::string& prefix)
  {
    readLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  void readLines()
  {
    char buf[4096];
    ssize_t n = 0;
    while (out >= 0 && (n = read(out, buf, sizeof(buf))) > 0) pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      lines.push_back(pending.substr(0, end));
  }
};

} // namespace wintest
