// Drops from other programs (XDND): a list sent in increments (INCR, as GTK sends one over 256 KB)
// held to the same read limit as one sent whole; an editor closed while a drag hovers over it or
// while it reads a dropped list; a list whose source stops; the window's edges seen through the
// host's top-level, also while a larger size is awaited; each position answered by whether the
// control under it takes files; drops refused while a file dialog or a pop-up menu is open.

#include <gtest/gtest.h>

#include "platform/graphics/Overlays.h"
#include "platform/window/EditorViewKit.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <fstream>

using namespace editortest;

namespace
{
constexpr size_t kReadLimit = 16 << 20; // what the editor reads of a drop list

// A drag source on a connection of its own that sends its list in increments of `piece` bytes:
// the INCR property, then each piece once the target deleted the last, then an empty one. With
// `stallAfter` set, it sends that many pieces and then nothing more.
struct IncrementalSource : DndSource
{
  Atom incr;
  std::string offer;
  size_t piece = 0;
  int stallAfter = -1;
  Window requestor = 0;
  Atom property = None;
  size_t sent = 0;
  int pieces = 0;
  double lastPieceAt = 0.0; // on the steady clock
  bool ended = false; // the empty piece went out

  explicit IncrementalSource(Display* display) : DndSource(display), incr(XInternAtom(display, "INCR", False)) {}

  void serveIncrements()
  {
    while (XPending(d))
    {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == w)
        got.push_back(ev.xclient);
      else if (ev.type == SelectionRequest && ev.xselectionrequest.target == uriList)
      {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        requestor = r.requestor;
        property = r.property;
        sent = 0;
        pieces = 0;
        ended = false;
        // Its deletions of the property ask for the pieces.
        XSelectInput(d, requestor, PropertyChangeMask);
        const long size = static_cast<long>(offer.size());
        XChangeProperty(d, requestor, property, incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                        1);
        answer(r, r.property);
      }
      else if (ev.type == PropertyNotify && ev.xproperty.window == requestor && ev.xproperty.atom == property &&
               ev.xproperty.state == PropertyDelete && !ended && pieces != stallAfter)
      {
        const size_t n = std::min(piece, offer.size() - sent);
        XChangeProperty(d, requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offer.data() + sent), static_cast<int>(n));
        sent += n;
        ++pieces;
        lastPieceAt = wintest::nowSeconds();
        ended = n == 0;
      }
      XFlush(d);
    }
  }
  const XClientMessageEvent* awaitIncrements(RunLoop& loop, Atom type)
  {
    loop.pumpUntil([&] {
      serveIncrements();
      return last(type) != nullptr;
    });
    return last(type);
  }
  int count(Atom type) const
  {
    return static_cast<int>(
      std::count_if(got.begin(), got.end(), [&](const XClientMessageEvent& m) { return m.message_type == type; }));
  }
};

// Whether window w has the property.
bool hasProperty(Display* d, Window w, Atom property)
{
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return type != None;
}

// The editor, and a connection of another client for the drag sources.
struct DropFromAnotherClient : EditorView
{
  Display* sd = nullptr;

  void SetUp() override
  {
    EditorView::SetUp();
    sd = XOpenDisplay(nullptr);
    ASSERT_NE(sd, nullptr);
  }
  void TearDown() override
  {
    EditorView::TearDown();
    if (sd) XCloseDisplay(sd);
  }
  // A drop of list by source at x, y of the screen through the host's top-level (its proxy): the
  // accept flags of the status and of the end, -1 for an answer that did not come.
  template <class Source>
  std::pair<long, long> dropThroughTopLevel(Source& source, int x, int y, const std::string& list)
  {
    const Window proxy = propertyOf(host.display, host.window, "XdndProxy");
    source.enterAt(proxy, x, y, host.window);
    const XClientMessageEvent* status = source.await(loop, source.status, list);
    if (!status) return {-1, -1};
    const long accepted = status->data.l[1] & 1;
    source.dropOn(proxy, host.window);
    const XClientMessageEvent* finished = source.await(loop, source.finished, list);
    return {accepted, finished ? finished->data.l[1] & 1 : -1};
  }
};

// A list of exactly `size` bytes: a first entry, comment lines, and "file:///tmp/last.wav" with no
// line end as its last bytes, whatever follows it (`after`).
std::string listEndingAt(size_t size, const std::string& after)
{
  const std::string first = "file:///tmp/kept.wav\r\n", last = "file:///tmp/last.wav";
  const std::string filler = "# " + std::string(1000, 'x') + "\r\n";
  std::string list = first;
  while (list.size() + 2 * filler.size() <= size - last.size()) list += filler;
  list += "#" + std::string(size - last.size() - list.size() - 3, 'y') + "\r\n";
  list += last;
  return list + after;
}

// The editor reads at most 16 MB of a list, sent whole or in increments alike: all of a list of
// exactly that, where the last entry needs no line end; of one a byte longer only the entries
// before the one the limit cuts (its first 16 MB would name "/tmp/last.wav", another file). The
// limit falls at the end of an increment and inside one.
TEST_F(DropFromAnotherClient, AnIncrementalListIsHeldToTheLimitOfOneSentWhole)
{
  makePlug();
  open();
  const Window editor = host.child();
  IncrementalSource source(sd);
  // Past the limit: by one byte, and by the rest of the cut entry and one more entry.
  const std::string tail = "2\r\nfile:///tmp/after.wav\r\n";
  const std::vector<std::string> whole = {"/tmp/kept.wav", "/tmp/last.wav"}, cut = {"/tmp/kept.wav"};
  const struct
  {
    size_t piece; // 0: sent whole
    std::string past;
    std::vector<std::string> taken;
  } rows[] = {
    {0, "", whole}, {0, "2", cut}, {0, tail, cut},
    {256 << 10, "", whole}, {256 << 10, "2", cut}, {256 << 10, tail, cut},
    {(1 << 20) + 7, "", whole}, {(1 << 20) + 7, "2", cut}, {(1 << 20) + 7, tail, cut},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(testing::Message() << (r.piece ? "in increments of " : "whole, ") << r.piece << ", "
                                    << r.past.size() << " past the limit");
    const std::string list = listEndingAt(kReadLimit, r.past);
    ASSERT_EQ(list.size(), kReadLimit + r.past.size());
    plug->pad->dropped.clear();
    source.enterAt(editor, 50, 50);
    source.dropOn(editor);
    const XClientMessageEvent* finished = nullptr;
    if (r.piece == 0)
      finished = source.await(loop, source.finished, list);
    else
    {
      source.offer = list;
      source.piece = r.piece;
      finished = source.awaitIncrements(loop, source.finished);
      EXPECT_TRUE(source.ended);
    }
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->data.l[1] & 1, 1);
    EXPECT_EQ(plug->pad->dropped, r.taken);
  }
}

// A drag from another program hovers over the editor (entered, positioned, accepted; not dropped)
// when the editor closes: the source hears that nothing is taken there now, and no end of a drop
// that never came; the host's top-level is no drop target any more. The source goes on to another
// target and drops there.
struct ClosingUnderADrag : DropFromAnotherClient
{
  void hoverThenClose(bool throughTopLevel)
  {
    makePlug();
    open();
    const Window top = host.window;
    const Window editor = host.child();
    {
      OtherEditor elsewhere;
      ASSERT_TRUE(elsewhere.open(loop, 1.f, 600, 0));
      const Window other = elsewhere.host.child();
      ASSERT_NE(other, 0u);
      const std::string list = "file:///tmp/hover.wav\r\n";
      IncrementalSource source(sd);
      source.enterAt(editor, 50, 50, throughTopLevel ? top : 0);
      const XClientMessageEvent* status = source.await(loop, source.status, list);
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->data.l[1] & 1, 1);
      const int statuses = source.count(source.status), ends = source.count(source.finished);

      close();
      // The editor's connection is closed, after a round trip: what it sent the source has reached
      // the server, and one more round trip brings it here. One status more, a refusal about the
      // window the source talks to, so that the acceptance before it is not taken for the answer
      // of a window that is gone; no end of a drop that never came.
      XSync(sd, False);
      source.serve(list);
      ASSERT_EQ(source.count(source.status), statuses + 1);
      status = source.last(source.status);
      EXPECT_EQ(static_cast<Window>(status->data.l[0]), throughTopLevel ? top : editor);
      EXPECT_EQ(status->data.l[1] & 1, 0);
      EXPECT_EQ(static_cast<Atom>(status->data.l[4]), None);
      EXPECT_EQ(source.count(source.finished), ends);
      EXPECT_EQ(propertyOf(host.display, top, "XdndProxy"), 0u);
      EXPECT_EQ(propertyOf(host.display, top, "XdndAware"), 0u);

      // Over the other editor: taken there, whole.
      source.enterAt(other, 650, 50);
      status = source.await(loop, source.status, list);
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(static_cast<Window>(status->data.l[0]), other);
      EXPECT_EQ(status->data.l[1] & 1, 1);
      source.dropOn(other);
      const XClientMessageEvent* finished = source.await(loop, source.finished, list);
      ASSERT_NE(finished, nullptr);
      EXPECT_EQ(finished->data.l[1] & 1, 1);
      EXPECT_EQ(elsewhere.plug->pad->dropped, std::vector<std::string>{"/tmp/hover.wav"});
    }
  }
};

TEST_F(ClosingUnderADrag, SentToTheEditorsWindow) { hoverThenClose(false); }
TEST_F(ClosingUnderADrag, SentToTheHostsTopLevelThatStandsForIt) { hoverThenClose(true); }

// The same with a file manager's drag (a real GTK 3 source, which finds the editor through the
// host's top-level and keeps sending there): the button still held over the editor when it closes,
// the source shows it can drop nothing there now; let go there, the drag ends at once, with
// nothing dropped; moved on to another editor, it drops there.
struct AFileManagersDrag : EditorView
{
  void overAClosingEditor(bool dropElsewhere)
  {
    makePlug();
    open();
    OtherEditor elsewhere;
    ASSERT_TRUE(elsewhere.open(loop, 1.f, 600, 0));
    // A list of this process: ctest runs the cases side by side, and one removes its list.
    const std::string listFile = testing::TempDir() + "kelpa-gtk-hover-" + std::to_string(getpid()) + ".txt";
    std::ofstream(listFile) << "file:///tmp/hovered.wav\n";
    {
      wintest::ChildProgram source;
      // The button goes up however the drag ends, so that no later test starts with it held.
      const std::unique_ptr<HostWindow, void (*)(HostWindow*)> release(&host,
                                                                      [](HostWindow* h) { h->button(1, false); });
      ASSERT_TRUE(beginGtkDrag(source, host, loop, listFile, 1150, 100));
      host.move(50, 50); // over the editor, in the host's top-level at 0, 0 of the screen
      ASSERT_TRUE(loop.pumpUntil([&] { return source.count("action copy") == 1; }));
      close();
      if (dropElsewhere)
      {
        host.move(1200, 900); // over no window, then over the other editor
        ASSERT_TRUE(loop.pumpUntil([&] { return source.count("action none") == 1; }));
        host.move(650, 50);
        ASSERT_TRUE(loop.pumpUntil([&] { return source.count("action copy") == 2; }));
      }
      else
        ASSERT_TRUE(loop.pumpUntil([&] { return source.count("action none") == 1; }));
      host.button(1, false);
      ASSERT_TRUE(loop.pumpUntil([&] { return !source.line("end").empty(); }));
      EXPECT_EQ(source.line("failed"), dropElsewhere ? "" : "failed 1"); // 1: no target
    }
    EXPECT_EQ(elsewhere.plug->pad->dropped,
              dropElsewhere ? std::vector<std::string>{"/tmp/hovered.wav"} : std::vector<std::string>{});
    std::remove(listFile.c_str());
  }
};

TEST_F(AFileManagersDrag, OverAClosingEditorGoesOnToDropOnAnother) { overAClosingEditor(true); }
TEST_F(AFileManagersDrag, OverAClosingEditorEndsWhenLetGoThere) { overAClosingEditor(false); }

// A dropped list still being read when the editor closes (its source slow to send the pieces):
// the source hears that the drop failed, once; the editor is gone without waiting for the rest.
TEST_F(DropFromAnotherClient, ClosingWhileADroppedListIsReadEndsTheDropAsFailed)
{
  makePlug();
  open();
  const Window editor = host.child();
  IncrementalSource source(sd);
  source.offer = "file:///tmp/slow.wav\r\n";
  source.stallAfter = 0;
  source.enterAt(editor, 50, 50);
  source.dropOn(editor);
  // The editor asked for the list and took the INCR announcement (deleting it).
  ASSERT_TRUE(loop.pumpUntil([&] {
    source.serveIncrements();
    return source.requestor != 0 && !hasProperty(sd, source.requestor, source.property);
  }));
  EXPECT_EQ(source.count(source.finished), 0);
  EXPECT_TRUE(plug->pad->dropped.empty());
  close();
  XSync(sd, False);
  source.serveIncrements();
  ASSERT_EQ(source.count(source.finished), 1);
  const XClientMessageEvent* finished = source.last(source.finished);
  EXPECT_EQ(static_cast<Window>(finished->data.l[0]), editor);
  EXPECT_EQ(finished->data.l[1] & 1, 0);
}

// A dropped list whose source stops sending is given up 120 s after the last piece came, not
// sooner: the editor's housekeeping at times bracketing that moment (the piece's sending and the
// editor's reading of it are known to within the round trips between them).
TEST_F(DropFromAnotherClient, ADropWhoseSourceStopsIsGivenUpTwoMinutesAfterItsLastPiece)
{
  makePlug();
  open();
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  const Window editor = host.child();
  IncrementalSource source(sd);
  source.offer = "file:///tmp/slow.wav\r\nfile:///tmp/slower.wav\r\n";
  source.piece = 8;
  source.stallAfter = 1;
  source.enterAt(editor, 50, 50);
  source.dropOn(editor);
  // The first piece was sent and read (deleted by the editor).
  ASSERT_TRUE(loop.pumpUntil([&] {
    source.serveIncrements();
    return source.pieces == 1 && !hasProperty(sd, source.requestor, source.property);
  }));
  const double readBy = wintest::nowSeconds();
  const auto ends = [&] {
    XSync(sd, False);
    source.serveIncrements();
    return source.count(source.finished);
  };
  ui->Window()->Tick(source.lastPieceAt + 120.0);
  EXPECT_EQ(ends(), 0);
  ui->Window()->Tick(readBy + 120.0 + 1e-3);
  ASSERT_EQ(ends(), 1);
  EXPECT_EQ(source.last(source.finished)->data.l[1] & 1, 0);
  EXPECT_TRUE(plug->pad->dropped.empty());
}

// Through the host's top-level, positions come from all over it: only those over the editor's
// window are taken, to its last pixel on each side; the one next to each edge, outside, is
// refused, and so is a drop there. The editor sits inside the top-level, away from its corner.
TEST_F(DropFromAnotherClient, ThroughTheTopLevelOnlyTheEditorsOwnPixelsTakeADrop)
{
  Display* d = host.display;
  const int left = 100, top = 60;
  const Window slot = XCreateSimpleWindow(d, host.window, left, top, kW, kH, 0, 0, 0);
  XMapWindow(d, slot);
  XSync(d, False);
  makePlug();
  plug->withBackground = true; // a control under every pixel
  create();
  ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.ptr()), V3_OK);
  ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(slot), V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  settle();
  ASSERT_TRUE(loop.pumpUntil([&] { return propertyOf(d, host.window, "XdndProxy") != 0; }));
  IncrementalSource source(sd);
  const std::string list = "file:///tmp/edge.wav\r\n";
  const struct
  {
    int x, y; // in the editor's window
    bool taken;
  } rows[] = {{0, 0, true},        {-1, 0, false},       {0, -1, false},       {kW - 1, kH - 1, true},
              {kW, kH - 1, false}, {kW - 1, kH, false}, {kW - 1, 0, true},    {0, kH - 1, true}};
  size_t taken = 0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
    EXPECT_EQ(dropThroughTopLevel(source, left + r.x, top + r.y, list), std::make_pair(long{r.taken}, long{r.taken}));
    if (r.taken) ++taken;
    EXPECT_EQ(plug->background->dropped.size(), taken);
  }
  close();
  XDestroyWindow(d, slot);
}

// A drag is answered at each position by whether the control under it takes files: over one that
// does (the pad, the fader) accepted, over one that takes none (the background, as a pad tile or
// the Mix view of the editor) refused, to the pixel, within one drag and through the host's
// top-level alike. Let go where nothing takes it, the drop is refused at once (never accepted and
// then ended as failed), and nothing reaches any control; moved back, it is taken.
TEST_F(DropFromAnotherClient, EachPositionIsAnsweredByWhetherTheControlThereTakesFiles)
{
  makePlug();
  plug->withBackground = true;
  open();
  plug->background->takesDrops = false;
  const Window editor = host.child();
  ASSERT_TRUE(loop.pumpUntil([&] { return propertyOf(host.display, host.window, "XdndProxy") != 0; }));
  const Window proxy = propertyOf(host.display, host.window, "XdndProxy");
  IncrementalSource source(sd);
  const std::string list = "file:///tmp/tile.wav\r\n";
  // The pad covers 10..110 of both, the fader 200..260 across and 10..200 down.
  const struct
  {
    int x, y;
    bool taken;
  } rows[] = {{50, 50, true},   {150, 250, false}, {230, 100, true},  {300, 20, false},  {10, 10, true},
              {9, 10, false},   {109, 109, true},  {110, 109, false}, {199, 100, false}, {200, 199, true},
              {259, 10, true},  {260, 10, false},  {230, 200, false}};
  for (const bool throughTopLevel : {false, true})
  {
    SCOPED_TRACE(throughTopLevel ? "through the top-level" : "on the editor's window");
    const Window to = throughTopLevel ? proxy : editor;
    const Window about = throughTopLevel ? host.window : 0;
    // A position at x, y of the editor (the host's top-level is at 0, 0 of the screen): the accept
    // flag and the action of its answer.
    const auto positionAt = [&](int x, int y) {
      const int before = source.count(source.status);
      source.send(to, source.position, static_cast<long>(source.w), 0, (x << 16) | y, CurrentTime,
                  static_cast<long>(source.copy), about);
      EXPECT_TRUE(loop.pumpUntil([&] {
        source.serve(list);
        return source.count(source.status) > before;
      }));
      const XClientMessageEvent* status = source.last(source.status);
      return status ? std::make_pair(status->data.l[1] & 1, status->data.l[4]) : std::make_pair(-1L, 0L);
    };
    source.got.clear();
    source.send(to, source.enter, static_cast<long>(source.w), 5L << 24, static_cast<long>(source.uriList), 0, 0,
                about);
    for (const auto& r : rows)
    {
      SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
      EXPECT_EQ(positionAt(r.x, r.y),
                std::make_pair(long{r.taken}, r.taken ? static_cast<long>(source.copy) : 0L));
    }
    // Let go over the background: refused, with no list asked for.
    source.dropOn(to, about);
    const XClientMessageEvent* finished = source.await(loop, source.finished, list);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    EXPECT_TRUE(plug->background->dropped.empty());
    EXPECT_TRUE(plug->pad->dropped.empty());
    EXPECT_TRUE(plug->fader->dropped.empty());
  }
  // A new drag, over the background and then the pad, is taken there.
  source.got.clear();
  source.enterAt(editor, 150, 250);
  ASSERT_NE(source.await(loop, source.status, list), nullptr);
  EXPECT_EQ(source.last(source.status)->data.l[1] & 1, 0);
  source.got.clear();
  source.send(editor, source.position, static_cast<long>(source.w), 0, (60 << 16) | 60, CurrentTime,
              static_cast<long>(source.copy));
  ASSERT_NE(source.await(loop, source.status, list), nullptr);
  EXPECT_EQ(source.last(source.status)->data.l[1] & 1, 1);
  source.dropOn(editor);
  const XClientMessageEvent* finished = source.await(loop, source.finished, list);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 1);
  EXPECT_EQ(plug->pad->dropped, std::vector<std::string>{"/tmp/tile.wav"});
  EXPECT_TRUE(plug->background->dropped.empty());
}

// While one of the editor's file dialogs is open the editor takes no drop: the source hears it
// refused at each position and at the drop (not accepted and then lost), over a control that
// takes files, on the editor's window and through the host's top-level.
TEST_F(DropFromAnotherClient, WhileAFileDialogIsOpenADropIsRefusedToItsSource)
{
  const wintest::FakeProgramFolder fakes("kelpa-drop-dialog");
  ASSERT_FALSE(fakes.dir.empty());
  const std::string& dir = fakes.dir;
  wintest::writeFakeProgram(dir, "zenity");
  std::ofstream(dir + "/sleep.1") << "";
  makePlug();
  open();
  auto* ui = dynamic_cast<IGraphicsLinux*>(plug->GetUI());
  ASSERT_NE(ui, nullptr);
  const Window editor = host.child();
  ASSERT_TRUE(loop.pumpUntil([&] { return propertyOf(host.display, host.window, "XdndProxy") != 0; }));
  const Window proxy = propertyOf(host.display, host.window, "XdndProxy");
  IncrementalSource source(sd);
  const std::string list = "file:///tmp/held.wav\r\n";
  // Before the dialog, over the pad: taken.
  source.enterAt(editor, 50, 50);
  ASSERT_NE(source.await(loop, source.status, list), nullptr);
  EXPECT_EQ(source.last(source.status)->data.l[1] & 1, 1);
  source.send(editor, source.leave, static_cast<long>(source.w), 0, 0, 0, 0);

  int answered = 0;
  PlatformTools::openFiles(*ui, "", "wav", false, [&](std::vector<std::string>&) { ++answered; });
  ASSERT_TRUE(ui->DialogHoldsInput());
  for (const bool throughTopLevel : {false, true})
  {
    SCOPED_TRACE(throughTopLevel ? "through the top-level" : "on the editor's window");
    const Window to = throughTopLevel ? proxy : editor;
    const Window about = throughTopLevel ? host.window : 0;
    source.enterAt(to, 50, 50, about);
    const XClientMessageEvent* status = source.await(loop, source.status, list);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->data.l[1] & 1, 0);
    EXPECT_EQ(static_cast<Atom>(status->data.l[4]), None);
    source.dropOn(to, about);
    const XClientMessageEvent* finished = source.await(loop, source.finished, list);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    EXPECT_EQ(source.count(source.status), 1); // no acceptance came between
    EXPECT_TRUE(plug->pad->dropped.empty());
  }
  EXPECT_EQ(answered, 0);
  close();
  EXPECT_EQ(answered, 1);
}

// While one of the editor's pop-up menus is open the editor takes no drop, as while a dialog is:
// the source hears it refused at each position and at the drop (not accepted and then lost), on
// the menu over a control that takes files and beside it alike, and nothing reaches a control;
// the menu stays open. Closed, the menu leaves the same drop to be taken.
TEST_F(DropFromAnotherClient, WhileAPopupMenuIsOpenADropIsRefusedToItsSource)
{
  makePlug();
  open();
  IGraphics* ui = plug->GetUI();
  ASSERT_NE(ui, nullptr);
  const Window editor = host.child();
  IncrementalSource source(sd);
  const std::string list = "file:///tmp/held.wav\r\n";
  IPopupMenu menu;
  menu.AddItem("One");
  menu.AddItem("Two");
  // Opened from the pad's top row, the list lies over the pad (10..110 of both).
  ui->CreatePopupMenu(*plug->pad, menu, IRECT(10, 10, 110, 20));
  ASSERT_TRUE(ui->IsPopupMenuOpen());
  const IRECT shown = ui->GetPopupMenuView()->Bounds();
  ASSERT_TRUE(IRECT(10, 10, 110, 110).Contains(IRECT(shown.MW(), shown.MH(), shown.MW() + 1, shown.MH() + 1)));
  const struct
  {
    int x, y;
    const char* where;
  } points[] = {{static_cast<int>(shown.MW()), static_cast<int>(shown.MH()), "on the menu over the pad"},
                {230, 100, "on the fader beside the menu"}};
  for (const auto& p : points)
  {
    SCOPED_TRACE(p.where);
    source.got.clear();
    source.enterAt(editor, p.x, p.y);
    const XClientMessageEvent* status = source.await(loop, source.status, list);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->data.l[1] & 1, 0);
    EXPECT_EQ(static_cast<Atom>(status->data.l[4]), None);
    source.dropOn(editor);
    const XClientMessageEvent* finished = source.await(loop, source.finished, list);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    EXPECT_EQ(source.count(source.status), 1); // no acceptance came between
    EXPECT_TRUE(ui->IsPopupMenuOpen());
  }
  EXPECT_TRUE(plug->pad->dropped.empty());
  EXPECT_TRUE(plug->fader->dropped.empty());

  ui->OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE));
  ASSERT_FALSE(ui->IsPopupMenuOpen());
  source.got.clear();
  source.enterAt(editor, static_cast<int>(shown.MW()), static_cast<int>(shown.MH()));
  ASSERT_NE(source.await(loop, source.status, list), nullptr);
  EXPECT_EQ(source.last(source.status)->data.l[1] & 1, 1);
  source.dropOn(editor);
  const XClientMessageEvent* finished = source.await(loop, source.finished, list);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->data.l[1] & 1, 1);
  EXPECT_EQ(plug->pad->dropped, std::vector<std::string>{"/tmp/held.wav"});
  close();
}

// While the host has not given the window a larger size asked for (a GTK socket lays out later,
// or a host never does), the editor's layout reaches past its window: a drop there, over the rest
// of the host's top-level, is refused, though a control of the new layout lies under it; the
// window's own last pixel still takes one.
TEST_F(DropFromAnotherClient, AWindowAwaitingALargerSizeTakesDropsOnlyOverItself)
{
  host.actAsSocket(1 << 30);
  makePlug();
  plug->withBackground = true;
  open();
  ASSERT_TRUE(waitForPixel(50, 50, 0xFF0000));
  plug->GetUI()->Resize(kW, kH, 2.f);
  ASSERT_TRUE(loop.pumpUntil([&] { return host.socketLayoutPending(); }));
  int w = 0, h = 0;
  host.childSize(w, h);
  ASSERT_EQ(w, kW);
  ASSERT_EQ(h, kH);
  ASSERT_NE(propertyOf(host.display, host.window, "XdndProxy"), 0u);
  IncrementalSource source(sd);
  const std::string list = "file:///tmp/past.wav\r\n";
  const struct
  {
    int x, y;
    bool taken;
  } rows[] = {{kW - 1, kH - 1, true}, {kW, 50, false}, {50, kH, false}, {kW + 100, kH + 100, false}};
  size_t taken = 0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
    EXPECT_EQ(dropThroughTopLevel(source, r.x, r.y, list), std::make_pair(long{r.taken}, long{r.taken}));
    if (r.taken) ++taken;
    EXPECT_EQ(plug->background->dropped.size() + plug->pad->dropped.size() + plug->fader->dropped.size(), taken);
  }
}
} // namespace
