// Drops from other programs (XDND): a list sent in increments (INCR, as GTK sends one over 256 KB)
// held to the same read limit as one sent whole, and an editor closed while a drag hovers over it
// or while it reads a dropped list.

#include <gtest/gtest.h>

#include "platform/window/EditorViewKit.h"

#include <X11/Xatom.h>

using namespace editortest;

namespace
{
constexpr size_t kReadLimit = 16 << 20; // what the editor reads of a drop list

// A drag source on a connection of its own that sends its list in increments of `piece` bytes:
// the INCR property, then each piece once the target deleted the last, then an empty one. With
// `stall`, it answers the request with INCR and sends no piece.
struct IncrementalSource : DndSource
{
  Atom incr;
  std::string offer;
  size_t piece = 0;
  bool stall = false;
  Window requestor = 0;
  Atom property = None;
  size_t sent = 0;
  bool ended = false; // the empty piece went out
  int errors = 0;     // X errors on this connection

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
        ended = false;
        // Its deletions of the property ask for the pieces.
        XSelectInput(d, requestor, PropertyChangeMask);
        const long size = static_cast<long>(offer.size());
        XChangeProperty(d, requestor, property, incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                        1);
        answer(r, r.property);
      }
      else if (ev.type == PropertyNotify && ev.xproperty.window == requestor && ev.xproperty.atom == property &&
               ev.xproperty.state == PropertyDelete && !ended && !stall)
      {
        const size_t n = std::min(piece, offer.size() - sent);
        XChangeProperty(d, requestor, property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offer.data() + sent), static_cast<int>(n));
        sent += n;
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

// A drag from another program hovers over the editor (entered, positioned, answered; not dropped)
// when the editor closes: it sends the source nothing more, neither a status nor an end of a drop
// that never came, and takes its proxy from the host's top-level, which then is no drop target.
// The source goes on to another target and drops there.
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
      // the server, and one more round trip brings it here.
      XSync(sd, False);
      source.serve(list);
      EXPECT_EQ(source.count(source.status), statuses);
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

// A dropped list still being read when the editor closes (its source slow to send the pieces):
// the source hears that the drop failed, once; the editor is gone without waiting for the rest.
TEST_F(DropFromAnotherClient, ClosingWhileADroppedListIsReadEndsTheDropAsFailed)
{
  makePlug();
  open();
  const Window editor = host.child();
  IncrementalSource source(sd);
  source.offer = "file:///tmp/slow.wav\r\n";
  source.stall = true;
  source.enterAt(editor, 50, 50);
  source.dropOn(editor);
  // The editor asked for the list and took the INCR announcement (deleting it).
  ASSERT_TRUE(loop.pumpUntil([&] {
    source.serveIncrements();
    return source.requestor != 0 && !hasProperty(sd, source.requestor, source.property);
  }));
  EXPECT_EQ(source.count(source.finished), 0);
  close();
  XSync(sd, False);
  source.serveIncrements();
  ASSERT_EQ(source.count(source.finished), 1);
  const XClientMessageEvent* finished = source.last(source.finished);
  EXPECT_EQ(static_cast<Window>(finished->data.l[0]), editor);
  EXPECT_EQ(finished->data.l[1] & 1, 0);
  EXPECT_TRUE(plug->pad->dropped.empty());
}
} // namespace
