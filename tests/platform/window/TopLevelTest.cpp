// The host's top-level window that the editor makes a drop target of, among a window manager's
// frames: a reparenting manager (as openbox is) puts the host's window into a frame of its own and
// marks it managed (WM_STATE) only afterwards, and withdraws it to the root when the host hides
// it. GTK file managers look for a drop target on the managed window, never on the frame, and fall
// back to the Motif protocol where they find none there (which GTK 2 hosts crash on). The editors
// are the editor's window itself, under the private Xvfb of the test program.

#include <gtest/gtest.h>

#include "platform/window/EditorViewKit.h"
#include "platform/window/X11DragDrop.h"
#include "platform/window/X11Window.h"
#include "tools/DropTaker.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace iplug::igraphics;
using editortest::propertyOf;
using editortest::server;
using wintest::ChildProgram;

namespace
{
// Until the editor has handled everything the server sent it so far, and what that made it send
// itself: a round trip on its own connection brings every event generated before it.
void settle(X11Window& editor)
{
  Display* d = static_cast<Display*>(editor.NativeDisplay());
  for (int round = 0; round < 1000; ++round)
  {
    XSync(d, False);
    if (XPending(d) == 0) return;
    editor.Dispatch();
  }
}

int s_errors = 0;
int countError(Display*, XErrorEvent*)
{
  ++s_errors;
  return 0;
}

// Every window of the screen that has the property name (other clients' windows may go meanwhile).
std::set<Window> carriers(Display* d, const char* name)
{
  XSync(d, False);
  const XErrorHandler previous = XSetErrorHandler(countError);
  const Atom property = XInternAtom(d, name, False);
  std::set<Window> found;
  std::vector<Window> todo = {DefaultRootWindow(d)};
  while (!todo.empty())
  {
    const Window w = todo.back();
    todo.pop_back();
    int n = 0;
    if (Atom* atoms = XListProperties(d, w, &n))
    {
      if (std::find(atoms, atoms + n, property) != atoms + n) found.insert(w);
      XFree(atoms);
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &count) && kids) todo.insert(todo.end(), kids, kids + count);
    if (kids) XFree(kids);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  return found;
}

// A reparenting window manager that does what openbox does, in the order it does it, on a
// connection of its own, served by the test's thread: a top-level window that asks to be mapped
// goes into a frame (a child of the root that takes its children's requests) and is mapped there,
// and only then marked managed (WM_STATE NormalState) and the frame shown. A client that unmaps
// itself is withdrawn: WM_STATE WithdrawnState (or, as other managers may, none), back to the root,
// its frame destroyed. afterStep runs after every step that others can see, with its name. Real
// managers' frames take their children's requests; with framesTakeRequests false, the frame is a
// window like any other until the manager marks the client.
struct TestWindowManager
{
  static constexpr int kBorder = 4;
  static constexpr int kTitle = 20;
  Display* d = nullptr;
  Window root = 0;
  Atom wmState = None;
  bool removesStateOnWithdraw = false;
  bool framesTakeRequests = true;
  std::function<void(const std::string&)> afterStep;
  struct Client
  {
    Window client;
    Window frame;
  };
  std::vector<Client> clients;
  std::vector<Window> framesMade;

  bool start()
  {
    d = XOpenDisplay(nullptr);
    if (!d) return false;
    root = DefaultRootWindow(d);
    wmState = XInternAtom(d, "WM_STATE", False);
    s_errors = 0;
    const XErrorHandler previous = XSetErrorHandler(countError);
    // Only one client may take the root's children's requests: the window manager.
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (s_errors != 0) return false;
    // Clients go at any time (a file manager that ends): a manager ignores the errors that brings.
    s_display = d;
    s_before = XSetErrorHandler(ignoreOwnErrors);
    return true;
  }
  // Its frames go with its connection, and the clients in them return to the root (the save-set).
  ~TestWindowManager()
  {
    if (!d) return;
    XSync(d, False);
    XSetErrorHandler(s_before);
    s_display = nullptr;
    XCloseDisplay(d);
  }
  static inline Display* s_display = nullptr;
  static inline XErrorHandler s_before = nullptr;
  static int ignoreOwnErrors(Display* x, XErrorEvent* e) { return x == s_display ? 0 : s_before ? s_before(x, e) : 0; }
  void step(const std::string& name)
  {
    XSync(d, False);
    if (afterStep) afterStep(name);
  }
  Client* find(Window w)
  {
    for (Client& c : clients)
      if (c.client == w) return &c;
    return nullptr;
  }
  void serve()
  {
    while (XPending(d) > 0)
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapRequest)
        manage(ev.xmaprequest.window);
      else if (ev.type == ConfigureRequest)
      {
        const XConfigureRequestEvent& r = ev.xconfigurerequest;
        XWindowChanges c{};
        c.x = r.x;
        c.y = r.y;
        c.width = r.width;
        c.height = r.height;
        c.border_width = r.border_width;
        const Client* managed = find(r.window);
        // A managed client keeps its place in the frame; the frame follows its size.
        const unsigned mask = r.value_mask & (managed ? (CWWidth | CWHeight) : (CWX | CWY | CWWidth | CWHeight));
        XConfigureWindow(d, r.window, mask, &c);
        if (managed && mask)
        {
          XWindowAttributes a{};
          XGetWindowAttributes(d, r.window, &a);
          XResizeWindow(d, managed->frame, static_cast<unsigned>(a.width + 2 * kBorder),
                        static_cast<unsigned>(a.height + kTitle + kBorder));
        }
        XSync(d, False);
      }
      else if (ev.type == UnmapNotify && !ev.xunmap.send_event)
      {
        if (Client* c = find(ev.xunmap.window); c && ev.xunmap.event == c->frame) withdraw(*c);
      }
      else if (ev.type == DestroyNotify)
      {
        if (Client* c = find(ev.xdestroywindow.window))
        {
          XDestroyWindow(d, c->frame);
          clients.erase(clients.begin() + (c - clients.data()));
          XSync(d, False);
        }
      }
    }
  }
  void setState(Window client, long state)
  {
    const long value[2] = {state, None};
    XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 2);
  }
  void manage(Window client)
  {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, client, &a) || find(client)) return;
    XSetWindowAttributes fa{};
    fa.event_mask = (framesTakeRequests ? SubstructureRedirectMask : NoEventMask) | SubstructureNotifyMask;
    fa.background_pixel = 0x808080;
    const Window frame =
      XCreateWindow(d, root, a.x, a.y, static_cast<unsigned>(a.width + 2 * kBorder),
                    static_cast<unsigned>(a.height + kTitle + kBorder), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWEventMask | CWBackPixel, &fa);
    framesMade.push_back(frame);
    clients.push_back({client, frame});
    XAddToSaveSet(d, client);
    XReparentWindow(d, client, frame, kBorder, kTitle);
    XMapWindow(d, client);
    step("framed");
    setState(client, NormalState);
    XMapWindow(d, frame);
    step("marked");
  }
  void withdraw(Client c)
  {
    if (removesStateOnWithdraw)
      XDeleteProperty(d, c.client, wmState);
    else
      setState(c.client, WithdrawnState);
    step("withdrawn");
    XWindowAttributes a{};
    XGetWindowAttributes(d, c.frame, &a);
    XReparentWindow(d, c.client, root, a.x + kBorder, a.y + kTitle);
    XRemoveFromSaveSet(d, c.client);
    step("back on the root");
    XDestroyWindow(d, c.frame);
    clients.erase(std::find_if(clients.begin(), clients.end(), [&](const Client& x) { return x.client == c.client; }));
    step("frame gone");
  }
};

// Runs serve until cond holds; the limit is only against a hang.
bool serveUntil(const std::function<void()>& serve, const std::function<bool()>& cond)
{
  const double end = wintest::nowSeconds() + wintest::kHangLimit;
  while (!cond() && wintest::nowSeconds() < end)
  {
    serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// A file manager's drag (a real GTK 3 source, whose window the window manager manages too) of
// paths, let go at x, y of the screen; true when the source saw it dropped.
bool dragFromFileManager(Display* d, const std::function<void()>& serve, const std::vector<std::string>& paths, int x,
                         int y)
{
  const std::string listFile = testing::TempDir() + "kelpa-top-level-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream list(listFile);
    for (const std::string& p : paths) list << "file://" << p << "\n";
  }
  setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus for the source to look for
  ChildProgram source;
  if (!source.start({KELPA_GTK_DRAG_SOURCE, listFile, "1100", "100"})) return false;
  // The button goes up however the drag ends, so that no later test starts with it held.
  const std::unique_ptr<Display, void (*)(Display*)> release(d, [](Display* x) {
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  });
  std::string ready;
  if (!serveUntil(serve, [&] { return !(ready = source.line("ready ")).empty(); })) return false;
  int sx = 0, sy = 0;
  if (std::sscanf(ready.c_str(), "ready %d %d", &sx, &sy) != 2) return false;
  XTestFakeMotionEvent(d, -1, sx, sy, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeMotionEvent(d, -1, sx - 30, sy, CurrentTime); // past GTK's drag threshold
  XSync(d, False);
  if (!serveUntil(serve, [&] { return !source.line("begin").empty(); })) return false;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  if (!serveUntil(serve, [&] { return !source.line("action ").empty(); })) return false;
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  if (!serveUntil(serve, [&] { return !source.line("end").empty(); })) return false;
  std::remove(listFile.c_str());
  return source.line("failed").empty();
}

struct TopLevel : ::testing::Test
{
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb could not start"; }
};

// The host makes its window a drop target once the editor has heard everything before (XdndAware
// 4, as a GTK socket writes it): its XdndAware stays, unmarked and without our proxy, and the
// editor leaves it there when it closes.
void hostTakesItsWindow(Display* d, Window top, X11DragDrop& dnd, const std::function<void()>& hear)
{
  const Atom version = 4;
  XChangeProperty(d, top, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  hear();
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 4u);
  EXPECT_EQ(propertyOf(d, top, "KELPA_XDND_AWARE"), 0u);
  dnd.close();
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 4u);
}
} // namespace

// The host's window, with the editor in a pane below its tool bar, is opened and hidden three
// times under a window manager that frames it as openbox does: the drop properties stand on the
// host's window after every step the manager takes (the editor handles each before the next, or
// all of them at once), never on a frame; a file manager's drop arrives; once the view is removed,
// shown or hidden, no window carries anything of the editor's. Where nothing tells a frame from a
// window of the host's until the manager marks its client, the properties are on the client once
// it is marked.
TEST_F(TopLevel, TheDropTargetStandsOnTheHostsWindowThroughEveryStepOfAWindowManager)
{
  const struct
  {
    const char* name;
    bool editorBetweenSteps;     // the editor handles each step before the manager takes the next
    bool removesStateOnWithdraw; // withdrawn with no WM_STATE rather than WithdrawnState
    bool removedHidden;          // the view is removed while the host's window is hidden
    bool framesTakeRequests;     // the manager's frames take their children's requests
  } rows[] = {{"editor after the manager's steps", false, false, false, true},
              {"editor between the manager's steps", true, false, false, true},
              {"editor between the steps, removed hidden", true, false, true, true},
              {"editor between the steps, WM_STATE removed on withdraw", true, true, true, true},
              {"editor between the steps, frames leave their children's requests alone", true, false, true, false}};
  const std::vector<std::string> paths = {"/home/user/Samples/kick.wav"};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(d, XCloseDisplay);
    TestWindowManager wm;
    ASSERT_TRUE(wm.start()) << "another window manager runs";
    wm.removesStateOnWithdraw = row.removesStateOnWithdraw;
    wm.framesTakeRequests = row.framesTakeRequests;

    // The host's window (not shown yet) with a tool bar above the pane it gives the editor.
    XSetWindowAttributes a{};
    a.background_pixel = 0x404040;
    const Window host = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 400, 330, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWBackPixel, &a);
    const Window pane = XCreateWindow(d, host, 0, 30, 400, 300, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
    XMapWindow(d, pane);
    XSync(d, False);
    DropTaker taker;
    std::string error;
    std::unique_ptr<X11Window> editor = X11Window::Create(pane, 400, 300, &taker, error);
    ASSERT_TRUE(editor) << error;
    const Window ours = editor->WindowId();

    // The windows of the host and of the manager that carry XdndAware (a file manager's carry it
    // too).
    const auto awareAmongHostAndManager = [&] {
      std::set<Window> found;
      for (Window w : carriers(d, "XdndAware"))
        if (w == host || w == pane || w == DefaultRootWindow(d) ||
            std::find(wm.framesMade.begin(), wm.framesMade.end(), w) != wm.framesMade.end())
          found.insert(w);
      return found;
    };
    // What the editor sets stands on the host's window and on its own, nowhere else.
    int step = 0;
    const auto expectOnHostWindow = [&](const std::string& when) {
      SCOPED_TRACE(when + ", step " + std::to_string(step++));
      EXPECT_EQ(propertyOf(d, host, "XdndProxy"), ours);
      EXPECT_EQ(propertyOf(d, host, "XdndAware"), 5u);
      EXPECT_EQ(carriers(d, "XdndProxy"), (std::set<Window>{host, ours}));
      EXPECT_EQ(carriers(d, "KELPA_XDND_AWARE"), (std::set<Window>{host}));
      EXPECT_EQ(awareAmongHostAndManager(), (std::set<Window>{host}));
    };
    if (row.editorBetweenSteps)
      wm.afterStep = [&](const std::string& name) {
        settle(*editor);
        if (row.framesTakeRequests || name != "framed") expectOnHostWindow("after the manager's step " + name);
      };
    const auto serve = [&] {
      wm.serve();
      if (editor)
      {
        editor->Dispatch();
        editor->Tick(wintest::nowSeconds());
      }
    };
    const auto handled = [&] {
      XSync(d, False);
      XSync(wm.d, False); // what the host did has reached the manager
      wm.serve();
      settle(*editor);
    };
    handled();
    expectOnHostWindow("not shown yet");

    for (int opening = 0; opening < 3; ++opening)
    {
      SCOPED_TRACE("opening " + std::to_string(opening));
      XMapWindow(d, host);
      handled();
      ASSERT_EQ(wm.clients.size(), 1u);
      expectOnHostWindow("shown");
      if (opening == 0)
      {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, ours, DefaultRootWindow(d), 200, 150, &x, &y, &child);
        EXPECT_TRUE(dragFromFileManager(d, serve, paths, x, y));
        EXPECT_EQ(taker.dropped, paths);
        expectOnHostWindow("after the drop");
      }
      if (opening == 2 && !row.removedHidden) break;
      XUnmapWindow(d, host);
      handled();
      ASSERT_TRUE(wm.clients.empty());
      expectOnHostWindow("hidden");
      if (opening == 2) break;
    }

    wm.afterStep = nullptr;
    editor.reset();
    XSync(d, False);
    EXPECT_TRUE(carriers(d, "XdndProxy").empty());
    EXPECT_TRUE(carriers(d, "KELPA_XDND_AWARE").empty());
    EXPECT_TRUE(awareAmongHostAndManager().empty());
    XDestroyWindow(d, host);
    XSync(d, False);
    wm.serve();
  }
}

// Without a window manager the host's window below the root is the top-level, whatever it does
// with its children's requests (a GTK socket takes them), and the editor below a pane of it.
TEST_F(TopLevel, WithoutAWindowManagerTheRootsChildIsTheTopLevel)
{
  const struct
  {
    const char* name;
    bool socket; // the host's window takes its children's requests
    bool nested; // the editor sits in a pane of the host's window, not in the window itself
  } rows[] = {{"plain, in a pane", false, true}, {"socket, in a pane", true, true}, {"socket, directly", true, false}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(d, XCloseDisplay);
    XSetWindowAttributes a{};
    a.event_mask = row.socket ? SubstructureRedirectMask : NoEventMask;
    const Window host = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 400, 330, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWEventMask, &a);
    const Window inner = XCreateWindow(d, host, 0, 30, 400, 300, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
    XMapWindow(d, inner);
    XMapWindow(d, host);
    XSync(d, False);
    DropTaker taker;
    std::string error;
    std::unique_ptr<X11Window> editor = X11Window::Create(row.nested ? inner : host, 400, 300, &taker, error);
    ASSERT_TRUE(editor) << error;
    settle(*editor);
    EXPECT_EQ(editor->TopLevelWindow(), host);
    EXPECT_EQ(propertyOf(d, host, "XdndProxy"), editor->WindowId());
    EXPECT_EQ(carriers(d, "KELPA_XDND_AWARE"), (std::set<Window>{host}));
    editor.reset();
    XSync(d, False);
    EXPECT_TRUE(carriers(d, "XdndProxy").empty());
    XDestroyWindow(d, host);
    XSync(d, False);
  }
}

// An editor's own XdndAware writes are heard of after it may have left the top-level and come
// back (a host that moves its window into another and out again, or a window manager's frame
// taken for the top-level and left): the notification of a write made before it left is still
// its own, never the host's making its window a drop target, and it keeps serving the window. A
// host's later write still makes the drops the host's.
TEST_F(TopLevel, OwnWritesHeardAfterTheTopLevelLeftAndCameBackAreNotTakenForTheHosts)
{
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(d, XCloseDisplay);
  const Window root = DefaultRootWindow(d);
  const Window top = XCreateSimpleWindow(d, root, 0, 0, 400, 300, 0, 0, 0);
  const Window other = XCreateSimpleWindow(d, root, 0, 0, 500, 400, 0, 0, 0);
  const Window ours = XCreateSimpleWindow(d, top, 0, 0, 400, 300, 0, 0, 0);
  // As the window does with the windows above it: their structure and properties are followed.
  XSelectInput(d, top, StructureNotifyMask | PropertyChangeMask);
  XSelectInput(d, other, StructureNotifyMask | PropertyChangeMask);
  DropTaker taker;
  X11DragDrop dnd;
  dnd.attach(d, ours, &taker);
  dnd.serveTopLevel();
  ASSERT_EQ(propertyOf(d, top, "XdndProxy"), ours);
  // Before any of it is heard of, the top-level becomes another window and then the first again.
  XReparentWindow(d, top, other, 0, 0);
  dnd.serveTopLevel();
  ASSERT_EQ(propertyOf(d, other, "XdndProxy"), ours);
  ASSERT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
  XReparentWindow(d, top, root, 0, 0);
  dnd.serveTopLevel();
  ASSERT_EQ(propertyOf(d, top, "XdndProxy"), ours);
  const auto hear = [&] {
    XSync(d, False);
    while (XPending(d) > 0)
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == PropertyNotify) dnd.handlePropertyNotify(ev.xproperty);
    }
  };
  hear();
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), ours);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
  EXPECT_EQ(propertyOf(d, top, "KELPA_XDND_AWARE"), ours);
  EXPECT_EQ(propertyOf(d, other, "XdndProxy"), 0u);
  EXPECT_EQ(propertyOf(d, other, "XdndAware"), 0u);

  hostTakesItsWindow(d, top, dnd, hear);
  XDestroyWindow(d, top);
  XDestroyWindow(d, other);
  XSync(d, False);
}

// An editor's own XdndAware writes heard of while it serves another top-level (the host's window
// moved into another, or further on into a third, before the editor read of the write): each is
// its own wherever it is heard, never the host's, and the top-level served then keeps being served.
// Back on the first window, a host's write there is the host's, which it keeps when the editor
// closes.
TEST_F(TopLevel, OwnWritesHeardWhileServingAnotherTopLevelAreNeverTheHosts)
{
  const struct
  {
    const char* name;
    int hops; // top-levels the window went through before the editor heard anything
  } rows[] = {{"heard serving the next", 1}, {"heard serving the one after", 2}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(d, XCloseDisplay);
    const Window root = DefaultRootWindow(d);
    const Window top = XCreateSimpleWindow(d, root, 0, 0, 400, 300, 0, 0, 0);
    const Window others[2] = {XCreateSimpleWindow(d, root, 0, 0, 500, 400, 0, 0, 0),
                              XCreateSimpleWindow(d, root, 0, 0, 600, 500, 0, 0, 0)};
    const Window ours = XCreateSimpleWindow(d, top, 0, 0, 400, 300, 0, 0, 0);
    // As the window does with the windows above it: their structure and properties are followed.
    for (Window w : {top, others[0], others[1]}) XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
    DropTaker taker;
    X11DragDrop dnd;
    dnd.attach(d, ours, &taker);
    const auto hear = [&] {
      XSync(d, False);
      while (XPending(d) > 0)
      {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == PropertyNotify) dnd.handlePropertyNotify(ev.xproperty);
      }
    };
    const auto expectServed = [&](Window served, const std::string& when) {
      SCOPED_TRACE(when);
      for (Window w : {top, others[0], others[1]})
      {
        EXPECT_EQ(propertyOf(d, w, "XdndProxy"), w == served ? ours : 0u) << w;
        EXPECT_EQ(propertyOf(d, w, "XdndAware"), w == served ? 5u : 0u) << w;
        EXPECT_EQ(propertyOf(d, w, "KELPA_XDND_AWARE"), w == served ? ours : 0u) << w;
      }
    };
    dnd.serveTopLevel();
    ASSERT_EQ(propertyOf(d, top, "XdndProxy"), ours);
    // The host's window goes into another (and on into a third) before any of it is heard of; the
    // editor hears it all while it serves the last.
    Window parent = root;
    for (int i = 0; i < row.hops; ++i)
    {
      XReparentWindow(d, parent == root ? top : parent, others[i], 0, 0);
      parent = others[i];
      dnd.serveTopLevel();
      ASSERT_EQ(propertyOf(d, parent, "XdndProxy"), ours) << i;
    }
    hear();
    expectServed(parent, "heard while serving another");
    // Back in the root: the first window is served again, and the editor's write there is its own.
    XReparentWindow(d, top, root, 0, 0);
    if (row.hops == 2) XReparentWindow(d, others[0], root, 0, 0);
    dnd.serveTopLevel();
    hear();
    expectServed(top, "back on the first");

    hostTakesItsWindow(d, top, dnd, hear);
    EXPECT_EQ(carriers(d, "XdndProxy"), (std::set<Window>{ours})); // our own window's, as a proxy has
    EXPECT_TRUE(carriers(d, "KELPA_XDND_AWARE").empty());
    for (Window w : {ours, top, others[0], others[1]}) XDestroyWindow(d, w);
    XSync(d, False);
  }
}

// A host that makes its window a drop target while the editor serves it (a GTK socket does when
// the editor's window appears in it: XdndAware and the Motif protocol's mark beside it) keeps its
// XdndAware when the top-level moves away before the editor heard of the host's write: without it
// a GTK source finds only the Motif mark and speaks that protocol, which GTK 2 hosts crash on.
TEST_F(TopLevel, AHostsXdndAwareWrittenAsTheTopLevelMovesAwayStaysWithTheHost)
{
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const std::unique_ptr<Display, int (*)(Display*)> closeDisplay(d, XCloseDisplay);
  const Window root = DefaultRootWindow(d);
  const Window top = XCreateSimpleWindow(d, root, 0, 0, 400, 330, 0, 0, 0);
  const Window pane = XCreateSimpleWindow(d, top, 0, 30, 400, 300, 0, 0, 0);
  const Window other = XCreateSimpleWindow(d, root, 0, 0, 500, 400, 0, 0, 0);
  XMapWindow(d, pane);
  XMapWindow(d, top);
  XMapWindow(d, other);
  XSync(d, False);
  DropTaker taker;
  std::string error;
  std::unique_ptr<X11Window> editor = X11Window::Create(pane, 400, 300, &taker, error);
  ASSERT_TRUE(editor) << error;
  settle(*editor);
  ASSERT_EQ(propertyOf(d, top, "XdndProxy"), editor->WindowId());

  // The host's window goes into another, and the host registers it, before the editor hears of it.
  XReparentWindow(d, top, other, 0, 0);
  const Atom version = 5;
  XChangeProperty(d, top, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  const unsigned char motif[16] = {0x6c, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0};
  const Atom motifInfo = XInternAtom(d, "_MOTIF_DRAG_RECEIVER_INFO", False);
  XChangeProperty(d, top, motifInfo, motifInfo, 8, PropModeReplace, motif, 16);
  XSync(d, False);
  settle(*editor);
  EXPECT_EQ(propertyOf(d, other, "XdndProxy"), editor->WindowId());
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
  EXPECT_EQ(propertyOf(d, top, "KELPA_XDND_AWARE"), 0u);
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);

  // Back in the root, the window is the host's drop target: the editor serves nothing there, and
  // leaves the host's XdndAware when it closes.
  XReparentWindow(d, top, root, 0, 0);
  XSync(d, False);
  settle(*editor);
  EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
  EXPECT_EQ(propertyOf(d, other, "XdndProxy"), 0u);
  editor.reset();
  XSync(d, False);
  EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
  EXPECT_TRUE(carriers(d, "KELPA_XDND_AWARE").empty());
  EXPECT_TRUE(carriers(d, "XdndProxy").empty());
  XDestroyWindow(d, top);
  XDestroyWindow(d, other);
  XSync(d, False);
}
