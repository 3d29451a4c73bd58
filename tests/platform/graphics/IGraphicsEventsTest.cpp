#include "platform/graphics/GraphicsTestKit.h"

#include <gtest/gtest.h>

using namespace kelpa_test;

namespace
{
// Logs every event it receives as "name@x,y".
struct ProbeControl : IControl
{
  std::vector<std::string>* log;
  std::string name;
  int draws = 0;

  ProbeControl(const IRECT& r, std::vector<std::string>* l, std::string n, int param = kNoParameter,
               IActionFunction action = nullptr)
    : IControl(r, param, std::move(action)), log(l), name(std::move(n))
  {
  }
  void Note(const char* what, float x, float y)
  {
    log->push_back(name + " " + what + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  void OnMouseDown(float x, float y, const IMouseMod&) override { Note("down", x, y); }
  void OnMouseUp(float x, float y, const IMouseMod&) override { Note("up", x, y); }
  void OnMouseDrag(float x, float y, float, float, const IMouseMod&) override { Note("drag", x, y); }
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override
  {
    Note("dbl", x, y);
    IControl::OnMouseDblClick(x, y, mod);
  }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override
  {
    Note("over", x, y);
    IControl::OnMouseOver(x, y, mod);
  }
  void OnMouseOut() override
  {
    log->push_back(name + " out");
    IControl::OnMouseOut();
  }
  bool takesDrops = true;
  bool TakesDrops() const override { return takesDrops; }
  void OnDrop(const char* path) override { log->push_back(name + " drop " + path); }
  void Draw(IGraphics& g) override
  {
    ++draws;
    g.FillRect(COLOR_RED, mRECT);
  }
};

// A probe that claims an opaque rectangle.
struct OpaqueProbe : ProbeControl
{
  IRECT opaque;
  using ProbeControl::ProbeControl;
  IRECT OpaqueArea(IGraphics&) const override { return opaque; }
};

struct Events : ::testing::Test
{
  TestGraphics t;
  std::vector<std::string> log;
  ProbeControl* Add(const IRECT& r, const char* name, int param = kNoParameter, IActionFunction action = nullptr)
  {
    auto* c = new ProbeControl(r, &log, name, param, std::move(action));
    t.g->AttachControl(c);
    return c;
  }
};
} // namespace

TEST_F(Events, HitTestPicksLastAttachedVisibleControl)
{
  Add(IRECT(0, 0, 100, 100), "back");
  ProbeControl* front = Add(IRECT(10, 10, 50, 50), "front");
  ProbeControl* passive = Add(IRECT(10, 10, 50, 50), "passive");
  passive->SetIgnoreMouse(true);

  t.Click(20, 20);
  front->Hide(true);
  t.Click(20, 20);
  t.Click(50, 50); // right and bottom edges are outside
  t.Click(200, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"front down@20,20", "front up@20,20", "back down@20,20", "back up@20,20",
                                           "back down@50,50", "back up@50,50"}));
}

TEST_F(Events, HitRectangleStaysWhenDrawingRectangleMoves)
{
  ProbeControl* c = Add(IRECT(0, 0, 40, 40), "c");
  t.Frame();
  c->SetMouseIsOver(true);
  c->SetRECT(IRECT(100, 100, 140, 140));
  EXPECT_FALSE(c->GetMouseIsOver());
  EXPECT_EQ(c->GetTargetRECT(), IRECT(0, 0, 40, 40));
  t.Click(10, 10);
  EXPECT_EQ(log.front(), "c down@10,10");
  // The old area is redrawn as well as the new one.
  IRECT dirty;
  ASSERT_TRUE(t.g->IsDirty(dirty));
  EXPECT_EQ(dirty, IRECT(0, 0, 140, 140));
}

TEST_F(Events, PressedControlCapturesDragAndReleaseAndSuppressesHover)
{
  Add(IRECT(0, 0, 50, 50), "a");
  Add(IRECT(50, 0, 100, 50), "b");
  t.g->OnMouseOver(10, 10, IMouseMod());
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  t.g->OnMouseDrag(70, 10, 60, 0, IMouseMod(true));
  t.g->OnMouseOver(70, 10, IMouseMod()); // no over/out while captured
  t.g->OnMouseOut();
  t.g->OnMouseUp(70, 10, IMouseMod(true)); // the hover follows the pointer from the release on
  t.g->OnMouseOver(71, 10, IMouseMod());
  EXPECT_EQ(log, (std::vector<std::string>{"a over@10,10", "a down@10,10", "a drag@70,10", "a up@70,10", "a out",
                                           "b over@70,10", "b over@71,10"}));
  EXPECT_EQ(t.g->GetMouseOver(), 1);
}

// No motion need follow a release: one outside the window is the last event until the pointer
// comes back, and a click that closes a menu moves nothing. The hover (and the help text that
// follows it) goes where the pointer is at the release.
TEST_F(Events, TheHoverFollowsAReleaseOutsideAndAClickThatClosesAMenu)
{
  ProbeControl* a = Add(IRECT(0, 0, 50, 50), "a");
  Add(IRECT(50, 0, 100, 50), "b");
  struct Release
  {
    float x, y;
    int hover;
  };
  // Past each edge of the 792 x 602 window, and just inside the far ones.
  for (const Release& r : {Release{-1.f, 10.f, -1}, Release{10.f, -1.f, -1}, Release{792.f, 10.f, -1},
                           Release{10.f, 602.f, -1}, Release{791.f, 601.f, -1}, Release{60.f, 10.f, 1},
                           Release{20.f, 10.f, 0}})
  {
    log.clear();
    t.g->OnMouseOver(10, 10, IMouseMod());
    t.g->OnMouseDown(10, 10, IMouseMod(true));
    t.g->OnMouseDrag(r.x, r.y, r.x - 10, r.y - 10, IMouseMod(true));
    t.g->OnMouseUp(r.x, r.y, IMouseMod(true));
    EXPECT_EQ(t.g->GetMouseOver(), r.hover) << r.x << "," << r.y;
    EXPECT_EQ(a->GetMouseIsOver(), r.hover == 0) << r.x << "," << r.y;
  }

  IPopupMenu menu;
  menu.AddItem("One");
  t.g->OnMouseOver(10, 10, IMouseMod());
  t.g->CreatePopupMenu(*a, menu, IRECT(10, 45, 11, 46));
  log.clear();
  t.g->OnMouseOver(70, 10, IMouseMod()); // the menu has the motion
  t.g->OnMouseDown(70, 10, IMouseMod(true));
  EXPECT_FALSE(t.g->IsPopupMenuOpen());
  EXPECT_EQ(t.g->GetMouseOver(), 0);
  t.g->OnMouseUp(70, 10, IMouseMod(true));
  EXPECT_EQ(t.g->GetMouseOver(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a out", "b over@70,10"}));
}

TEST_F(Events, DoubleClickNeedsSameControlTimeAndPlace)
{
  int actions = 0;
  Add(IRECT(0, 0, 100, 100), "a", kNoParameter, [&](IControl*) { ++actions; });
  struct Case
  {
    double gap;
    float dx;
    bool dbl;
  };
  // Besides: just inside and just past the 0.4 s and the 4 points, and no time at all between.
  for (const Case& c : {Case{0.2, 0.f, true}, Case{0.5, 0.f, false}, Case{0.2, 10.f, false}, Case{0.39, 0.f, true},
                        Case{0.41, 0.f, false}, Case{0.2, 4.f, true}, Case{0.2, -4.f, true}, Case{0.2, 4.5f, false},
                        Case{0.0, 0.f, true}})
  {
    const int before = actions;
    log.clear();
    t.clock.Advance(10.0);
    t.Click(10, 10);
    t.clock.Advance(c.gap);
    t.Click(10 + c.dx, 10);
    EXPECT_EQ(log[2].rfind(c.dbl ? "a dbl" : "a down", 0), 0u) << c.gap << " " << c.dx;
    EXPECT_EQ(log.size(), 4u); // the release of a double click reaches the control too
    EXPECT_EQ(actions - before, c.dbl ? 1 : 0); // the default double click fires the action
  }
  // A third quick press is a single press again.
  log.clear();
  t.clock.Advance(10.0);
  t.Click(10, 10);
  t.Click(10, 10);
  t.Click(10, 10);
  EXPECT_EQ(log[4], "a down@10,10");
}

TEST_F(Events, DoubleClickAsSingleClickFlag)
{
  ProbeControl* c = Add(IRECT(0, 0, 100, 100), "a");
  c->SetMouseDblAsSingleClick(true);
  t.Click(10, 10);
  t.Click(10, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"a down@10,10", "a up@10,10", "a down@10,10", "a up@10,10"}));
}

TEST_F(Events, HostLinkedControlBracketsGestureAndRightPressOpensHostMenu)
{
  ProbeControl* c = Add(IRECT(0, 0, 100, 100), "knob", 7);
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  c->SetValue(0.25);
  c->SetDirty(true);
  t.g->OnMouseUp(10, 10, IMouseMod(true));
  EXPECT_EQ(t.delegate.calls, (std::vector<std::string>{"begin 7", "value 7 0.250000", "end 7"}));

  t.delegate.calls.clear();
  log.clear();
  t.delegate.hostMenu = true;
  t.clock.Advance(1.0);
  t.Click(10, 10, IMouseMod(false, true));
  EXPECT_EQ(t.delegate.calls, (std::vector<std::string>{"hostmenu 7"}));
  EXPECT_TRUE(log.empty());

  // A control without a link gets right presses as ordinary presses and no gestures.
  Add(IRECT(200, 0, 300, 100), "plain");
  t.delegate.calls.clear();
  t.Click(210, 10, IMouseMod(false, true));
  EXPECT_TRUE(t.delegate.calls.empty());
  EXPECT_EQ(log.back(), "plain up@210,10");
}

TEST_F(Events, GestureEndsForTheParametersItBeganWith)
{
  // Rebound during the drag: the host hears the end of the gesture it was told began.
  ProbeControl* c = Add(IRECT(0, 0, 100, 100), "knob", 7);
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  c->SetParamIdx(9);
  t.g->OnMouseUp(10, 10, IMouseMod(true));
  EXPECT_EQ(t.delegate.calls, (std::vector<std::string>{"begin 7", "end 7"}));

  // Removed during the drag: the release still ends the gesture.
  t.delegate.calls.clear();
  t.clock.Advance(1.0);
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  t.g->RemoveControl(c);
  t.g->OnMouseUp(10, 10, IMouseMod(true));
  EXPECT_EQ(t.delegate.calls, (std::vector<std::string>{"begin 9", "end 9"}));

  // Closed during the drag: the same.
  t.delegate.calls.clear();
  Add(IRECT(0, 0, 100, 100), "knob", 4);
  t.clock.Advance(1.0);
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  t.g.reset();
  EXPECT_EQ(t.delegate.calls, (std::vector<std::string>{"begin 4", "end 4"}));
}

TEST_F(Events, SyntheticMouseUpEndsTheDrag)
{
  Add(IRECT(0, 0, 100, 100), "knob", 3);
  t.g->OnMouseDown(10, 10, IMouseMod(true));
  t.g->OnMouseUp(std::vector<IMouseInfo>{IMouseInfo{0.f, 0.f, IMouseMod()}});
  EXPECT_EQ(log.back(), "knob up@0,0");
  EXPECT_EQ(t.delegate.calls.back(), "end 3");
  EXPECT_EQ(t.g->GetCapturedControl(), nullptr);
  t.g->OnMouseDrag(20, 20, 10, 10, IMouseMod(true));
  EXPECT_EQ(log.back(), "knob up@0,0");
}

TEST_F(Events, DropOfSeveralFilesHandsTheFirstPath)
{
  Add(IRECT(0, 0, 100, 100), "a");
  t.g->OnDrop({"/x/one.wav", "/x/two.wav", "/x/three.wav"}, 10, 10);
  t.g->OnDrop({"/x/four.wav"}, 500, 500);
  EXPECT_EQ(log, (std::vector<std::string>{"a drop /x/one.wav"}));
}

// A drop is taken only where the control under the point takes files: a control that takes none
// (a pad tile, a knob) refuses it though it lies over one that does, and nothing reaches either;
// the edges of a taking control are its hit rectangle's.
TEST_F(Events, ADropIsTakenOnlyOverAControlThatTakesFiles)
{
  Add(IRECT(0, 0, 100, 100), "back")->takesDrops = false;
  Add(IRECT(10, 10, 50, 50), "taker");
  Add(IRECT(30, 30, 50, 50), "tile")->takesDrops = false;
  const struct
  {
    float x, y;
    bool taken;
  } rows[] = {{10, 10, true},  {29.9f, 29.9f, true}, {9.9f, 20, false}, {20, 9.9f, false}, {49.9f, 20, true},
              {50, 20, false}, {30, 30, false},      {49.9f, 49.9f, false}, {5, 5, false}, {200, 200, false}};
  for (const auto& r : rows)
  {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
    EXPECT_EQ(t.g->CanDropAt(r.x, r.y), r.taken);
    log.clear();
    EXPECT_EQ(t.g->OnDrop({"/x/one.wav"}, r.x, r.y), r.taken);
    EXPECT_EQ(log, r.taken ? std::vector<std::string>{"taker drop /x/one.wav"} : std::vector<std::string>{});
  }
}

TEST_F(Events, KeysGoToControlThenKeyHandler)
{
  std::vector<std::string> keys;
  t.g->SetKeyHandlerFunc([&](const IKeyPress& k, bool up) {
    keys.push_back(std::to_string(k.VK) + (up ? " up" : " down"));
    return k.VK == kVK_Z;
  });
  EXPECT_TRUE(t.g->OnKeyDown(0, 0, IKeyPress("z", kVK_Z, false, true)));
  EXPECT_FALSE(t.g->OnKeyDown(0, 0, IKeyPress("q", 'Q')));
  EXPECT_TRUE(t.g->OnKeyUp(0, 0, IKeyPress("z", kVK_Z)));
  EXPECT_EQ(keys, (std::vector<std::string>{"90 down", "81 down", "90 up"}));
}

TEST_F(Events, RedrawsOnlyWhatChangedEachClippedToItsRectangle)
{
  ProbeControl* a = Add(IRECT(0, 0, 100, 100), "a");
  ProbeControl* b = Add(IRECT(200, 0, 300, 100), "b");
  ProbeControl* hidden = Add(IRECT(400, 0, 500, 100), "hidden");
  hidden->Hide(true);
  ASSERT_TRUE(t.Frame());
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  EXPECT_EQ(hidden->draws, 0);

  EXPECT_FALSE(t.Frame()); // nothing changed: nothing drawn
  t.rec->Clear();
  b->SetDirty(false);
  hidden->SetDirty(false); // hidden controls ask for nothing
  ASSERT_TRUE(t.Frame());
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 2);
  const auto clips = t.rec->Find("SetClip");
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips.front().num, (std::vector<double>{200, 0, 300, 100}));
  EXPECT_EQ(t.rec->Find("BeginFrame").front().num, (std::vector<double>{792, 602, 1, 1, 200, 0, 300, 100}));
}

TEST_F(Events, ChangesAtOppositeCornersRedrawTwoSmallAreasNotEverythingBetween)
{
  ProbeControl* back = Add(IRECT(0, 0, 792, 602), "back");
  ProbeControl* topLeft = Add(IRECT(10, 10, 30, 30), "topLeft");
  ProbeControl* middle = Add(IRECT(300, 200, 400, 300), "middle");
  ProbeControl* bottomRight = Add(IRECT(760, 570, 780, 590), "bottomRight");
  t.Frame();
  back->draws = middle->draws = 0;
  t.rec->Clear();

  topLeft->SetDirty(false);
  bottomRight->SetDirty(false);
  IRECTList areas;
  ASSERT_TRUE(t.g->IsDirty(areas));
  ASSERT_EQ(areas.Size(), 2);
  EXPECT_EQ(areas.Get(0), IRECT(10, 10, 30, 30));
  EXPECT_EQ(areas.Get(1), IRECT(760, 570, 780, 590));
  t.g->Draw(areas);

  // Each area gets the controls that meet it, in attachment order, each clipped to its own
  // rectangle (the area limits the frame); the control between them is not drawn, and the frame
  // is shown once.
  EXPECT_EQ(middle->draws, 0);
  EXPECT_EQ(back->draws, 2);
  std::vector<std::string> frames;
  for (const DrawRecord& r : t.rec->records)
    if (r.op == "BeginFrame" || r.op == "EndFrame" || r.op == "PresentFrame" || r.op == "SetClip")
      frames.push_back(r.ToString());
  EXPECT_EQ(frames, (std::vector<std::string>{
                      "BeginFrame 792 602 1 1 10 10 30 30", "SetClip 0 0 792 602", "SetClip 10 10 30 30", "EndFrame",
                      "BeginFrame 792 602 1 1 760 570 780 590", "SetClip 0 0 792 602",
                      "SetClip 760 570 780 590", "EndFrame", "PresentFrame"}));
  EXPECT_FALSE(t.g->IsDirty(areas));
}

// An area inside the opaque rectangle of a control starts with that control: what lies under it
// would be painted over. An area reaching past it, or a hidden cover, draws everything as before.
TEST_F(Events, DrawingStartsAtTheTopmostControlCoveringTheAreaOpaquely)
{
  ProbeControl* back = Add(IRECT(0, 0, 792, 602), "back");
  auto* panel = new OpaqueProbe(IRECT(100, 100, 500, 400), &log, "panel");
  panel->opaque = IRECT(101, 101, 499, 399);
  t.g->AttachControl(panel);
  ProbeControl* top = Add(IRECT(200, 200, 220, 220), "top");
  t.Frame();
  struct Case
  {
    const char* what;
    IRECT area;
    bool hidePanel;
    int backDraws, panelDraws, topDraws;
  };
  const Case cases[] = {
    {"inside the cover", IRECT(150, 150, 250, 250), false, 0, 1, 1},
    {"on the cover's edge", IRECT(101, 101, 130, 130), false, 0, 1, 0},
    {"past the cover's edge", IRECT(100, 150, 130, 180), false, 1, 1, 0},
    {"cover hidden", IRECT(150, 150, 250, 250), true, 1, 0, 1},
  };
  for (const Case& c : cases)
  {
    panel->Hide(c.hidePanel);
    t.Frame();
    back->draws = panel->draws = top->draws = 0;
    t.g->Draw(c.area);
    EXPECT_EQ(back->draws, c.backDraws) << c.what;
    EXPECT_EQ(panel->draws, c.panelDraws) << c.what;
    EXPECT_EQ(top->draws, c.topDraws) << c.what;
  }
}

TEST_F(Events, DirtyAreasAreWholeDevicePixelsInsideTheWindow)
{
  t.g->Resize(792, 602, 1.5f);
  t.Frame();
  ProbeControl* c = Add(IRECT(10.2f, 10.9f, 20.1f, 20.5f), "c");
  Add(IRECT(780, 590, 900, 700), "outside");
  (void)c;
  IRECTList areas;
  ASSERT_TRUE(t.g->IsDirty(areas));
  ASSERT_EQ(areas.Size(), 2);
  // 1.5 device pixels a point: 15.3 .. 30.15 pixels become 15 .. 31.
  EXPECT_EQ(areas.Get(0), IRECT(15.f / 1.5f, 16.f / 1.5f, 31.f / 1.5f, 31.f / 1.5f));
  EXPECT_EQ(areas.Get(1), IRECT(780, 590, 792, 602));
}

TEST(IRECTListTest, MergesOnlyRectanglesThatOverlapOrNearlyTouch)
{
  struct Case
  {
    const char* what;
    std::vector<IRECT> added;
    std::vector<IRECT> expected;
  };
  const Case cases[] = {
    {"apart", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
    {"overlapping", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 15, 15}}},
    {"a gap under the limit", {{0, 0, 10, 10}, {13.9f, 0, 20, 10}}, {{0, 0, 20, 10}}},
    {"a gap of the limit", {{0, 0, 10, 10}, {14, 0, 20, 10}}, {{0, 0, 10, 10}, {14, 0, 20, 10}}},
    {"a bridge joins both", {{0, 0, 10, 10}, {40, 0, 50, 10}, {8, 0, 42, 4}}, {{0, 0, 50, 10}}},
    {"a merge reaching a third", {{0, 0, 10, 10}, {30, 30, 40, 40}, {5, 5, 28, 28}}, {{0, 0, 40, 40}}},
    {"no area", {{0, 0, 10, 10}, {20, 0, 20, 10}, {}}, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases)
  {
    IRECTList list;
    for (const IRECT& r : c.added)
      list.Add(r);
    EXPECT_EQ(std::vector<IRECT>(list.begin(), list.end()), c.expected) << c.what;
  }
}

TEST_F(Events, DeviceSizeIsRoundedOnceAtTheEnd)
{
  // 602 points at 125 % on a 2x screen: 1505 pixels, not twice a rounded 752.
  t.g->SetScreenScale(2.f);
  t.g->Resize(792, 602, 1.25f);
  EXPECT_EQ(t.g->DeviceWidth(), 1980);
  EXPECT_EQ(t.g->DeviceHeight(), 1505);
  EXPECT_EQ(t.platform.calls.back(), "resize 1980x1505");
  t.g->SetScreenScale(1.f);
  EXPECT_EQ(t.g->WindowHeight(), 753); // 752.5 rounds up
  EXPECT_EQ(t.g->DeviceHeight(), 753);
}

TEST_F(Events, DisplayTickRunsEveryFrame)
{
  int ticks = 0;
  t.g->SetDisplayTickFunc([&] { ++ticks; });
  t.Frame();
  t.Frame();
  EXPECT_EQ(ticks, 2);
}

TEST_F(Events, ResizeClampsTheWindowToTheMaximumSize)
{
  t.g->SetSizeConstraints(3000, 2000);
  t.g->Resize(792, 602, 10.f);
  EXPECT_LE(t.g->WindowWidth(), 3000);
  EXPECT_LE(t.g->WindowHeight(), 2000);
  EXPECT_FLOAT_EQ(t.g->GetDrawScale(), 2000.f / 602.f);
  t.g->Resize(792, 602, 1.5f);
  EXPECT_EQ(t.platform.calls.back(), "resize 1188x903");
}

TEST_F(Events, ContainerHidesItsChildrenButNeverOwnsThem)
{
  struct Root : IContainerBase
  {
    using IContainerBase::IContainerBase;
  };
  auto* root = new Root(IRECT(0, 0, 792, 602));
  t.g->AttachControl(root, 0);
  IControl* child = root->AddChildControl(new ProbeControl(IRECT(0, 0, 10, 10), &log, "child"));
  EXPECT_EQ(child->GetParent(), root);
  EXPECT_EQ(t.g->GetControlIdx(child), 1);
  EXPECT_EQ(t.g->GetControlWithTag(0), root);
  root->Hide(true);
  EXPECT_TRUE(child->IsHidden());

  // A removed child leaves its container's list: hiding the container later touches only the living.
  IControl* gone = root->AddChildControl(new ProbeControl(IRECT(0, 0, 10, 10), &log, "gone"));
  t.g->RemoveControl(gone);
  EXPECT_EQ(root->GetChildren(), (std::vector<IControl*>{child}));
  root->Hide(false);

  t.g->RemoveControl(root); // deletes the container only, and its children forget it
  EXPECT_EQ(t.g->GetControl(0), child);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_FALSE(child->IsHidden());
}
