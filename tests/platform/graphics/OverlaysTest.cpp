// Services drawn inside the editor: popup menus, text entry, message boxes; and the platform
// services passed on to the window.

#include "platform/graphics/GraphicsTestKit.h"
#include "platform/graphics/Overlays.h"

#include <gtest/gtest.h>

using namespace kelpa_test;

namespace
{
struct MenuUser : IControl
{
  std::vector<std::string> log;
  MenuUser(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod&) override { log.push_back("down"); }
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override
  {
    log.push_back(menu ? std::string("chose ") + menu->GetChosenItem()->GetText() + " " + std::to_string(valIdx)
                       : "dismissed");
  }
  void OnTextEntryCompletion(const char* str, int valIdx) override
  {
    log.push_back(std::string("text ") + str + " " + std::to_string(valIdx));
  }
};

struct Overlays : ::testing::Test
{
  TestGraphics t{300, 200};
  MenuUser* user = nullptr;
  void SetUp() override { user = static_cast<MenuUser*>(t.g->AttachControl(new MenuUser(IRECT(0, 0, 300, 200)))); }

  // Where the last frame drew this text (its DrawText rectangle); empty when it did not.
  IRECT WhereIs(const std::string& text)
  {
    t.rec->Clear();
    t.g->SetAllControlsDirty();
    t.Frame();
    IRECT r;
    for (const DrawRecord& d : t.rec->Find("DrawText"))
      if (d.text == text)
        r = IRECT(float(d.num[4]), float(d.num[5]), float(d.num[6]), float(d.num[7]));
    return r;
  }
  void ClickOn(const std::string& text)
  {
    const IRECT r = WhereIs(text);
    ASSERT_FALSE(r.Empty()) << text << " is not shown";
    t.Click(r.MW(), r.MH());
  }
};
} // namespace

TEST_F(Overlays, SubMenuTakesOverItsParentsFunctionAndItsHeaderIsNeverChosen)
{
  IPopupMenu menu;
  std::vector<std::string> calls;
  menu.SetFunction([&](IPopupMenu* m) { calls.push_back(m->GetChosenItem()->GetText()); });
  menu.AddItem(new IPopupMenu::Item("Save Preset", 0, 1000000));
  menu.AddSeparator();
  auto* tools = new IPopupMenu();
  tools->AddItem(new IPopupMenu::Item("Export", 0, 1000001));
  menu.AddItem("Tools", tools);

  t.g->CreatePopupMenu(*user, menu, IRECT(10, 10, 110, 30), 3);
  ClickOn("Tools"); // opens the sub-menu, chooses nothing
  EXPECT_TRUE(t.g->IsPopupMenuOpen());
  EXPECT_TRUE(calls.empty());
  // Hovering a plain entry closes the sub-menu; its area is drawn again.
  const IRECT export_ = WhereIs("Export");
  const IRECT save = WhereIs("Save Preset");
  t.g->OnMouseOver(save.MW(), save.MH(), IMouseMod());
  IRECT dirty;
  ASSERT_TRUE(t.g->IsDirty(dirty));
  EXPECT_TRUE(dirty.Contains(export_.GetCentredInside(1, 1)));
  EXPECT_TRUE(WhereIs("Export").Empty());
  ClickOn("Tools");
  ClickOn("Export");
  EXPECT_FALSE(t.g->IsPopupMenuOpen());
  EXPECT_EQ(calls, (std::vector<std::string>{"Export"}));
  EXPECT_EQ(tools->GetChosenItem()->GetTag(), 1000001);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  EXPECT_EQ(user->log, (std::vector<std::string>{"chose Export 3"})); // the presses never reached the control
}

TEST_F(Overlays, DismissingRunsNoFunction)
{
  IPopupMenu menu;
  int calls = 0;
  menu.SetFunction([&](IPopupMenu*) { ++calls; });
  menu.AddItem("Random sounds");
  for (int how = 0; how < 2; ++how)
  {
    t.g->CreatePopupMenu(*user, menu, IRECT(200, 150, 201, 151));
    if (how == 0)
      t.Click(5, 5); // outside
    else
      t.Key(kVK_ESCAPE);
    EXPECT_FALSE(t.g->IsPopupMenuOpen());
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(user->log, (std::vector<std::string>{"dismissed", "dismissed"}));
}

TEST_F(Overlays, LongMenuFitsTheWindowAndScrolls)
{
  IPopupMenu menu;
  for (int i = 0; i < 60; ++i)
    menu.AddItem(("Item " + std::to_string(i)).c_str());
  t.g->CreatePopupMenu(*user, menu, IRECT(10, 100, 60, 120));
  EXPECT_FALSE(WhereIs("Item 0").Empty());
  EXPECT_TRUE(WhereIs("Item 59").Empty());
  for (DrawRecord& d : t.rec->Find("FillRect"))
    EXPECT_LE(d.num[7], 200.0); // nothing below the window
  const IRECT first = WhereIs("Item 0");
  for (int i = 0; i < 30; ++i)
    t.g->OnMouseWheel(first.MW(), first.MH(), IMouseMod(), -1.f);
  EXPECT_TRUE(WhereIs("Item 0").Empty());
  ClickOn("Item 59");
  EXPECT_EQ(user->log.back(), "chose Item 59 0");
}

// A key or a scroll measures the rows of a panel or two, never the whole menu: with 10,000
// presets one key once measured rows for 23 s before the host's run loop ran again.
TEST_F(Overlays, AKeyInAVeryLongMenuAnswersWithinAFewPanelsOfRows)
{
  const int n = 10000;
  IPopupMenu menu;
  for (int i = 0; i < n; ++i)
    menu.AddItem(("Item " + std::to_string(i)).c_str());
  // A 200-point window shows at most ten rows; a handful of panels' worth is the bound.
  const long bound = 60;
  struct Case
  {
    std::vector<int> before; // keys pressed first, not counted
    int key;
    std::string shown, hidden; // after the key
  };
  const std::vector<Case> cases = {
    {{}, kVK_UP, "Item 9999", "Item 0"},                      // a fresh menu: up to the last entry
    {{kVK_UP}, kVK_DOWN, "Item 0", "Item 9999"},              // the last entry: round to the first
    {{}, kVK_DOWN, "Item 0", "Item 9999"},                    // a fresh menu: the first entry
    {{kVK_DOWN}, kVK_UP, "Item 9999", "Item 0"},              // the first entry: round to the last
    {{kVK_UP, kVK_UP}, kVK_UP, "Item 9997", "Item 0"},        // one row up near the end
  };
  for (const Case& c : cases)
  {
    t.g->CreatePopupMenu(*user, menu, IRECT(10, 100, 60, 120));
    const PopupMenuView* view = t.g->GetPopupMenuView();
    ASSERT_NE(view, nullptr);
    for (int k : c.before)
      t.Key(k);
    const long rows = view->RowsLaidOut();
    t.Key(c.key);
    EXPECT_LE(view->RowsLaidOut() - rows, bound) << c.shown;
    EXPECT_FALSE(WhereIs(c.shown).Empty()) << c.shown;
    EXPECT_TRUE(WhereIs(c.hidden).Empty()) << c.shown;
    // A wheel turn past either end stays within bounds too.
    const IRECT shown = WhereIs(c.shown);
    const long beforeWheel = view->RowsLaidOut();
    t.g->OnMouseWheel(shown.MW(), shown.MH(), IMouseMod(), -1.f);
    t.g->OnMouseOver(shown.MW(), shown.MH(), IMouseMod());
    EXPECT_LE(view->RowsLaidOut() - beforeWheel, 2 * bound) << c.shown;
    t.Key(kVK_ESCAPE);
  }
  // The key chooses what it highlighted.
  t.g->CreatePopupMenu(*user, menu, IRECT(10, 100, 60, 120));
  t.Key(kVK_UP);
  t.Key(kVK_RETURN);
  EXPECT_EQ(user->log.back(), "chose Item 9999 0");
}

TEST_F(Overlays, MenuArrowsArePathsAndNothingIsDrawnOutsideThePanels)
{
  // A font need not have the arrow characters: the sub-menu and scroll arrows are filled paths.
  auto* sub = new IPopupMenu(); // owned by the menu
  sub->AddItem("Inner");
  IPopupMenu menu;
  menu.AddItem("More", sub);
  for (int i = 0; i < 30; ++i)
    menu.AddItem(("Item " + std::to_string(i)).c_str());
  t.g->CreatePopupMenu(*user, menu, IRECT(10, 100, 60, 120));
  const IRECT more = WhereIs("More");
  ASSERT_FALSE(more.Empty());
  for (const DrawRecord& d : t.rec->Find("DrawText"))
    EXPECT_EQ(d.text.find("\xE2\x96"), std::string::npos) << d.text;
  // Three triangles (sub-menu, scroll up, scroll down), each inside its row.
  std::vector<IRECT> triangles;
  const std::vector<DrawRecord> all = t.rec->records;
  for (size_t i = 0; i + 4 < all.size(); ++i)
    if (all[i].op == "PathMoveTo" && all[i + 1].op == "PathLineTo" && all[i + 2].op == "PathLineTo" &&
        all[i + 3].op == "PathClose" && all[i + 4].op == "PathFill")
    {
      IRECT r(float(all[i].num[0]), float(all[i].num[1]), float(all[i].num[0]), float(all[i].num[1]));
      for (int k = 1; k <= 2; ++k)
        r = r.Union(IRECT(float(all[i + k].num[0]), float(all[i + k].num[1]), float(all[i + k].num[0]),
                          float(all[i + k].num[1])));
      triangles.push_back(r);
    }
  ASSERT_EQ(triangles.size(), 3u);
  EXPECT_GT(triangles[0].T, 0.f);  // scroll up: the top row
  EXPECT_LT(triangles[0].B, 20.f);
  EXPECT_GT(triangles[1].T, 180.f); // scroll down: the bottom row
  EXPECT_LT(triangles[1].B, 200.f);
  EXPECT_GT(triangles[2].L, more.R); // sub-menu: right of the entry's text, in its row
  EXPECT_GE(triangles[2].T, more.T);
  EXPECT_LE(triangles[2].B, more.B);
  // Every panel clips its drawing to itself, so its area is all a closed menu leaves to redraw.
  bool clipped = false;
  for (const DrawRecord& d : t.rec->Find("SetClip"))
    clipped = clipped || (d.num[0] == 10.0 && d.num[1] == 0.0 && d.num[3] == 200.0);
  EXPECT_TRUE(clipped);
}

TEST_F(Overlays, MenuKeys)
{
  IPopupMenu menu;
  menu.AddItem("A");
  menu.AddItem("B", -1, IPopupMenu::Item::kDisabled);
  menu.AddSeparator();
  menu.AddItem("C");
  t.g->CreatePopupMenu(*user, menu, IRECT(10, 10, 60, 30));
  t.Key(kVK_DOWN);
  t.Key(kVK_DOWN); // skips the disabled item and the separator
  t.Key(kVK_RETURN);
  EXPECT_EQ(user->log.back(), "chose C 0");

  // An empty menu has nothing to step to: the keys neither hang nor choose.
  IPopupMenu empty;
  t.g->CreatePopupMenu(*user, empty, IRECT(10, 10, 60, 30));
  t.Key(kVK_DOWN);
  t.Key(kVK_UP);
  t.Key(kVK_RETURN);
  EXPECT_TRUE(t.g->IsPopupMenuOpen());
  t.Key(kVK_ESCAPE);
  EXPECT_FALSE(t.g->IsPopupMenuOpen());
}

TEST(PopupMenu, Editing)
{
  IPopupMenu menu;
  menu.AddItem("b");
  menu.AddItemSorted(new IPopupMenu::Item("C"));
  menu.AddItemSorted(new IPopupMenu::Item("a"));
  menu.AddItem(new IPopupMenu::Item("top"), 0);
  menu.AddSeparator(99); // beyond the end: appended
  ASSERT_EQ(menu.NItems(), 5);
  EXPECT_STREQ(menu.GetItemText(0), "top");
  EXPECT_STREQ(menu.GetItemText(1), "a");
  EXPECT_STREQ(menu.GetItemText(3), "C");
  EXPECT_TRUE(menu.GetItem(4)->GetIsSeparator());

  // Empty sub-menus go, also one that only holds empty ones.
  auto* outer = new IPopupMenu();
  outer->AddItem("inner", new IPopupMenu());
  menu.AddItem("outer", outer);
  auto* full = new IPopupMenu();
  full->AddItem("x");
  menu.AddItem("full", full);
  menu.RemoveEmptySubmenus();
  EXPECT_EQ(menu.NItems(), 6);
  EXPECT_STREQ(menu.GetItemText(5), "full");

  menu.SetChosenItemIdx(2);
  menu.Clear();
  EXPECT_EQ(menu.NItems(), 0);
  EXPECT_EQ(menu.GetChosenItem(), nullptr);
}

TEST_F(Overlays, TextEntryTypingSelectionAndCommit)
{
  const IText style(14.f, COLOR_BLACK, nullptr, EAlign::Near);
  t.g->CreateTextEntry(*user, style, IRECT(10, 10, 110, 30), "0.50", 2);
  t.Type("1.5"); // replaces the selected text
  t.Key(kVK_LEFT, "", true); // select the "5"
  t.Type("7");
  t.Key(kVK_HOME);
  t.Type("-");
  t.Key(kVK_RETURN);
  EXPECT_FALSE(t.g->IsTextEntryOpen());
  EXPECT_EQ(user->log, (std::vector<std::string>{"text -1.7 2"}));
}

TEST_F(Overlays, TextEntryEditsWholeUtf8Characters)
{
  t.g->CreateTextEntry(*user, IText(14.f), IRECT(10, 10, 110, 30), "");
  t.Type("a\xC3\xA9\xE2\x82\xAC"); // a, e acute, euro sign
  t.Key(kVK_BACK);
  t.Key(kVK_LEFT);
  t.Key(kVK_DELETE);
  t.Key(kVK_RETURN);
  EXPECT_EQ(user->log.back(), "text a 0");
}

TEST(KeyPress, KeepsWholeUtf8CharactersOnly)
{
  const std::pair<const char*, const char*> cases[] = {
    {"a", "a"},
    {"\xE2\x82\xAC", "\xE2\x82\xAC"},             // euro sign
    {"a\xE2\x82\xAC", "a\xE2\x82\xAC"},           // exactly four bytes
    {"ab\xE2\x82\xAC", "ab"},                      // the euro sign would be cut
    {"\xF0\x9F\x8E\xB5x", "\xF0\x9F\x8E\xB5"},    // a four-byte character, then no room
    {"\xE2\x82", ""},                               // truncated input
  };
  for (const auto& [in, out] : cases)
    EXPECT_STREQ(IKeyPress(in, 0).utf8, out) << in;
  EXPECT_STREQ(IKeyPress(nullptr, 0).utf8, "");
}

TEST_F(Overlays, TextEntryClickPlacesCaretAndEscapeCancels)
{
  // The recorder measures 7 points per character at size 14; text starts 2 points in.
  t.g->CreateTextEntry(*user, IText(14.f, COLOR_BLACK, nullptr, EAlign::Near), IRECT(10, 10, 110, 30), "abcd");
  t.Click(12 + 2 * 7 + 1, 20);
  t.Type("X");
  t.Key(kVK_ESCAPE);
  EXPECT_TRUE(user->log.empty());
  EXPECT_FALSE(t.g->IsTextEntryOpen());

  t.g->CreateTextEntry(*user, IText(14.f, COLOR_BLACK, nullptr, EAlign::Near), IRECT(10, 10, 110, 30), "abcd");
  t.Click(12 + 2 * 7 + 1, 20);
  t.Type("X");
  t.Click(200, 100); // outside: commits, and the press goes on to the control there
  EXPECT_EQ(user->log, (std::vector<std::string>{"text abXcd 0", "down"}));

  t.g->CreateTextEntry(*user, IText(14.f), IRECT(10, 10, 110, 30), "zz");
  t.g->RemoveTextEntryControl();
  EXPECT_EQ(user->log.size(), 2u);
}

TEST_F(Overlays, MessageBoxIsModalAndAnswersOnce)
{
  std::vector<EMsgBoxResult> results;
  t.g->ShowMessageBox("Product: Kelpa\r\nVersion: 2.0.0\r\n", "Product Info", kMB_OK,
                      [&](EMsgBoxResult r) { results.push_back(r); });
  EXPECT_FALSE(WhereIs("Product Info").Empty());
  EXPECT_FALSE(WhereIs("Version: 2.0.0").Empty());
  t.Click(150, 20); // the editor under the box gets nothing
  EXPECT_TRUE(t.g->OnKeyDown(0, 0, IKeyPress("z", kVK_Z))); // taken by the box
  EXPECT_TRUE(user->log.empty());
  ClickOn("OK");
  EXPECT_EQ(results, (std::vector<EMsgBoxResult>{kOK}));
  EXPECT_FALSE(t.g->IsMessageBoxOpen());

  t.g->ShowMessageBox("Replace?", "Question", kMB_YESNO, [&](EMsgBoxResult r) { results.push_back(r); });
  t.Key(kVK_ESCAPE);
  t.g->ShowMessageBox("Sure?", "Question", kMB_YESNO, [&](EMsgBoxResult r) { results.push_back(r); });
  ClickOn("Yes");
  EXPECT_EQ(results, (std::vector<EMsgBoxResult>{kOK, kNO, kYES}));
}

TEST_F(Overlays, PlatformServicesArePassedOnAndDialogsAlwaysAnswer)
{
  t.platform.filesToReturn = {"/presets/My Kit.kelpa"};
  std::vector<std::string> answers;
  t.g->PromptForFile("", "/presets/", EFileAction::Save, "kelpa", [&](const std::string& p) { answers.push_back(p); });
  t.g->PromptForFile("", "/sounds/", EFileAction::Save, "blob", [&](const std::string& p) { answers.push_back(p); });
  EXPECT_EQ(answers, (std::vector<std::string>{"/presets/My Kit.kelpa", ""}));
  EXPECT_TRUE(t.g->OpenURL("https://example.org/manual"));
  EXPECT_TRUE(t.g->RevealPathInExplorerOrFinder("/themes/", false));
  EXPECT_TRUE(t.g->InitiateExternalFileDragDrop("/tmp/sequence_export.mid", IRECT(10, 20, 74, 84)));
  t.g->HideMouseCursor(true, true);
  EXPECT_EQ(t.platform.calls,
            (std::vector<std::string>{"save |/presets/|kelpa", "save |/sounds/|blob", "url https://example.org/manual",
                                      "reveal /themes/", "drag /tmp/sequence_export.mid 10,20", "cursor hide lock"}));

  // Without a window every dialog still answers, with no path.
  IGraphics bare(nullptr, 100, 100);
  int answered = 0;
  bare.PromptForFile("", "", EFileAction::Open, "", [&](const std::string& p) { answered += p.empty() ? 1 : 100; });
  EXPECT_EQ(answered, 1);
  EXPECT_FALSE(bare.OpenURL("https://example.org"));
}

TEST_F(Overlays, DrawingCallsAsRecorded)
{
  // Radius 0 or less is a plain rectangle; arcs keep their degrees; clip resets to the control.
  struct Shapes : IControl
  {
    Shapes() : IControl(IRECT(10, 10, 110, 60)) {}
    void Draw(IGraphics& g) override
    {
      g.FillRoundRect(COLOR_RED, mRECT, 0.f);
      g.DrawRoundRect(COLOR_RED, mRECT, 4.f, nullptr, 2.f);
      g.DrawArc(COLOR_WHITE, 50, 30, 10, -135, 135);
      g.PathClipRegion(IRECT(0, 0, 20, 20));
      g.PathClipRegion();
    }
  };
  t.g->AttachControl(new Shapes());
  t.Frame();
  t.rec->Clear();
  t.g->GetControl(1)->SetDirty(false);
  t.Frame();
  std::string dump = t.rec->Dump();
  EXPECT_NE(dump.find("FillRoundRect 255 255 0 0 10 10 110 60 0\n  PathClear\n  PathRect 10 10 110 60\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("PathRoundRect 10 10 110 60 4 4 4 4"), std::string::npos) << dump;
  EXPECT_NE(dump.find("PathArc 50 30 10 -135 135 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("SetClip 10 10 20 20\nSetClip 10 10 110 60\n"), std::string::npos) << dump;
}
