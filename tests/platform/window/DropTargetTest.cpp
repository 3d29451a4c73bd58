// The host's top-level window as a drop target when an editor's process dies: hosts that run
// plug-ins in processes of their own lose one to a crash or a kill while its editor is open, and
// what it set on the host's window stays there. A later editor still serves a file manager's drops
// and leaves the window as it was before the first. The editors are the editor's window itself,
// in this process or in a child (tools/EditorWindowProcess.cpp), under a private Xvfb.

#include <gtest/gtest.h>

#include "platform/window/EditorViewKit.h"
#include "platform/window/X11Window.h"
#include "tools/DropTaker.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace iplug::igraphics;
using editortest::propertyOf;
using editortest::server;
using wintest::ChildProgram;
using wintest::HostWindow;

namespace
{
// Serves the editor of this process, where there is one, until cond holds; the limit is only
// against a hang.
bool serveUntil(X11Window* editor, const std::function<bool()>& cond)
{
  const double end = wintest::nowSeconds() + wintest::kHangLimit;
  while (!cond() && wintest::nowSeconds() < end)
  {
    if (!editor)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    pollfd p{editor->ConnectionFd(), POLLIN, 0};
    poll(&p, 1, 5);
    editor->Dispatch();
    editor->Tick(wintest::nowSeconds());
  }
  return cond();
}

// The names of w's properties with their values, in a stable order: the window as others see it.
std::vector<std::string> propertiesOf(Display* d, Window w)
{
  std::vector<std::string> found;
  int n = 0;
  Atom* atoms = XListProperties(d, w, &n);
  for (int i = 0; i < n; ++i)
  {
    char* name = XGetAtomName(d, atoms[i]);
    found.push_back(std::string(name ? name : "?") + " = " + std::to_string(propertyOf(d, w, name ? name : "?")));
    if (name) XFree(name);
  }
  if (atoms) XFree(atoms);
  std::sort(found.begin(), found.end());
  return found;
}

int s_missing = 0;
int noteMissing(Display*, XErrorEvent*)
{
  ++s_missing;
  return 0;
}

bool exists(Display* d, Window w)
{
  XSync(d, False);
  s_missing = 0;
  const XErrorHandler previous = XSetErrorHandler(noteMissing);
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  XSync(d, False);
  XSetErrorHandler(previous);
  return s_missing == 0;
}

// An editor's window in a child process, in parent.
struct ChildEditor
{
  ChildProgram program;
  Window window = 0;

  bool open(Window parent)
  {
    if (!program.start({KELPA_EDITOR_WINDOW_PROCESS, std::to_string(parent)})) return false;
    std::string ready;
    if (!serveUntil(nullptr, [&] { return !(ready = program.line("ready ")).empty() || !program.line("failed").empty(); }))
      return false;
    return std::sscanf(ready.c_str(), "ready %lu", &window) == 1;
  }
  // As a crash or a host's kill ends it: nothing of it runs again, its connection closes.
  void kill()
  {
    ::kill(program.pid, SIGKILL);
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
  }
};

// A file manager's drag (a real GTK 3 source) of paths, pressed on the source and let go at x, y
// of the screen; true when the source saw it dropped.
bool dragFromFileManager(HostWindow& host, X11Window* editor, const std::vector<std::string>& paths, int x, int y)
{
  // A list of this process: ctest runs the cases side by side, and one removes its list.
  const std::string listFile = testing::TempDir() + "kelpa-drop-target-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream list(listFile);
    for (const std::string& p : paths) list << "file://" << p << "\n";
  }
  setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus for the source to look for
  ChildProgram source;
  if (!source.start({KELPA_GTK_DRAG_SOURCE, listFile, "1100", "100"})) return false;
  // The button goes up however the drag ends, so that no later test starts with it held.
  const std::unique_ptr<HostWindow, void (*)(HostWindow*)> release(&host, [](HostWindow* h) { h->button(1, false); });
  std::string ready;
  if (!serveUntil(editor, [&] { return !(ready = source.line("ready ")).empty(); })) return false;
  int sx = 0, sy = 0;
  if (std::sscanf(ready.c_str(), "ready %d %d", &sx, &sy) != 2) return false;
  XTestFakeMotionEvent(host.display, -1, sx, sy, CurrentTime);
  host.button(1, true);
  XTestFakeMotionEvent(host.display, -1, sx - 30, sy, CurrentTime); // past GTK's drag threshold
  XSync(host.display, False);
  if (!serveUntil(editor, [&] { return !source.line("begin").empty(); })) return false;
  XTestFakeMotionEvent(host.display, -1, x, y, CurrentTime);
  XSync(host.display, False);
  if (!serveUntil(editor, [&] { return !source.line("action copy").empty(); })) return false;
  host.button(1, false);
  if (!serveUntil(editor, [&] { return !source.line("end").empty(); })) return false;
  std::remove(listFile.c_str());
  return source.line("failed").empty();
}

struct DropTarget : ::testing::Test
{
  void SetUp() override { ASSERT_TRUE(server().ok()) << "Xvfb could not start"; }
};
} // namespace

// An editor in a child process serves the host's top-level (XdndProxy naming its window, XdndAware)
// and is killed. The next editor in that top-level takes the dead proxy over, gets a file
// manager's drop and, closing, leaves the top-level as it was before the first: whether the
// server gives the dead window's id to nobody, to another client's window (which names no proxy
// of its own), or to the next editor's window; and when that editor was open beside the killed
// one already. A host that makes its window a drop target itself while the first is open keeps it.
TEST_F(DropTarget, AnEditorWhoseProcessWasKilledLeavesTheNextOneServingTheHostsWindow)
{
  enum class After
  {
    idFree,          // the dead window's id stays unused
    idToOther,       // another client's window gets the id
    idToNextEditor,  // the next editor's window gets the id
    nextAlreadyOpen, // the next editor was open beside the killed one
    hostTakesDrops,  // the host made its window a drop target while the first was open
  };
  const struct
  {
    After after;
    const char* name;
  } rows[] = {{After::idFree, "id free"},
              {After::idToOther, "id to another client's window"},
              {After::idToNextEditor, "id to the next editor's window"},
              {After::nextAlreadyOpen, "next editor already open"},
              {After::hostTakesDrops, "host takes drops itself"}};
  const std::vector<std::string> paths = {"/home/user/Samples/kick.wav", "/home/user/Samples/snare.wav"};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    HostWindow host;
    ASSERT_TRUE(host.open());
    Display* d = host.display;
    const Window top = host.window;
    std::vector<std::string> expected = propertiesOf(d, top);

    ChildEditor first;
    ASSERT_TRUE(first.open(top));
    ASSERT_TRUE(serveUntil(nullptr, [&] { return propertyOf(d, top, "XdndProxy") == first.window; }));
    DropTaker taker;
    std::string error;
    std::unique_ptr<X11Window> editor;
    if (row.after == After::nextAlreadyOpen)
    {
      // In a slot of the host's beside the first, at 500, 0; the first serves them both.
      const Window slot = XCreateSimpleWindow(d, top, 500, 0, 400, 300, 0, 0, 0);
      XMapWindow(d, slot);
      XSync(d, False);
      editor = X11Window::Create(slot, 400, 300, &taker, error);
      ASSERT_TRUE(editor) << error;
      ASSERT_EQ(propertyOf(d, top, "XdndProxy"), first.window);
    }
    if (row.after == After::hostTakesDrops)
    {
      const Atom version = 4;
      XChangeProperty(d, top, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&version), 1);
      XSync(d, False);
      ASSERT_TRUE(serveUntil(nullptr, [&] { return propertyOf(d, top, "XdndProxy") == 0; }));
      expected.push_back("XdndAware = 4");
      std::sort(expected.begin(), expected.end());
    }
    const Window dead = first.window;
    const Window proxyBefore = propertyOf(d, top, "XdndProxy");
    first.kill();
    ASSERT_TRUE(serveUntil(editor.get(), [&] { return !exists(d, dead); }));

    // The killed editor's connection slot, and with it its ids: taken by another client, which
    // makes windows until it has the dead one's; held by one that makes none; or left for the next
    // editor.
    Display* other = nullptr;
    std::vector<Window> others;
    if (row.after == After::idToOther || row.after == After::idFree)
    {
      other = XOpenDisplay(nullptr);
      ASSERT_NE(other, nullptr);
    }
    if (row.after == After::idToOther)
    {
      for (int i = 0; i < 64 && (others.empty() || others.back() != dead); ++i)
        others.push_back(XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0));
      XSync(other, False);
      ASSERT_EQ(others.back(), dead) << "the server gave another client's window other ids";
    }
    // What the killed one set is still there (the editor already open may have taken over).
    if (row.after != After::nextAlreadyOpen)
    {
      ASSERT_EQ(propertyOf(d, top, "XdndProxy"), proxyBefore);
    }

    if (!editor)
    {
      editor = X11Window::Create(top, 400, 300, &taker, error);
      ASSERT_TRUE(editor) << error;
    }
    if (row.after == After::idToNextEditor)
    {
      ASSERT_EQ(editor->WindowId(), dead) << "the server gave the next editor's window another id";
    }
    if (row.after == After::idFree)
    {
      ASSERT_NE(editor->WindowId(), dead);
    }

    if (row.after == After::hostTakesDrops)
    {
      XSync(d, False);
      EXPECT_EQ(propertyOf(d, top, "XdndProxy"), 0u);
      EXPECT_EQ(propertyOf(d, top, "XdndAware"), 4u);
    }
    else
    {
      EXPECT_TRUE(serveUntil(editor.get(), [&] { return propertyOf(d, top, "XdndProxy") == editor->WindowId(); }));
      EXPECT_EQ(propertyOf(d, top, "XdndAware"), 5u);
      const int x = row.after == After::nextAlreadyOpen ? 550 : 50;
      EXPECT_TRUE(dragFromFileManager(host, editor.get(), paths, x, 50));
      EXPECT_EQ(taker.dropped, paths);
    }

    editor.reset();
    XSync(d, False);
    EXPECT_EQ(propertiesOf(d, top), expected);
    if (other)
    {
      for (Window w : others) XDestroyWindow(other, w);
      XCloseDisplay(other);
    }
  }
}
