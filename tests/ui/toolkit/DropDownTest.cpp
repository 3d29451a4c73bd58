// The file drop-down on a temporary folder: listing order, sub-menus, extra entries and groups,
// choosing, stepping with wrap-around, and folder links that loop.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ControlHarness.h"
#include "ui/toolkit/DropDown.h"

using namespace iplug::igraphics;

namespace
{
class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/kelpa-dropdown-XXXXXX";
        root = ::mkdtemp(pattern);
        root += '/';
    }
    ~TempFolder() { std::system(("rm -rf '" + root + "'").c_str()); }
    void file(const std::string& rel) const
    {
        make(rel);
        if (FILE* f = std::fopen((root + rel).c_str(), "wb"))
            std::fclose(f);
    }
    void link(const std::string& target, const std::string& rel) const
    {
        make(rel);
        ASSERT_EQ(::symlink(target.c_str(), (root + rel).c_str()), 0);
    }
    std::string root;

private:
    void make(const std::string& rel) const
    {
        for (size_t i = rel.find('/'); i != std::string::npos; i = rel.find('/', i + 1))
            ::mkdir((root + rel.substr(0, i)).c_str(), 0755);
    }
};

// The menu as text: items separated by blanks, a sub-menu as label{...}, a separator as '-',
// each item followed by ':' and its tag.
std::string describe(const IPopupMenu& m)
{
    std::string s;
    for (int i = 0; i < m.NItems(); ++i)
    {
        const IPopupMenu::Item* item = m.GetItem(i);
        if (!s.empty())
            s += ' ';
        if (item->GetIsSeparator())
            s += '-';
        else if (item->GetSubmenu())
            s += std::string(item->GetText()) + "{" + describe(*item->GetSubmenu()) + "}";
        else
            s += std::string(item->GetText()) + ":" + std::to_string(item->GetTag());
    }
    return s;
}

// Chooses the item of menu m (a sub-menu of the control's menu, or the menu itself) by label.
void choose(DirDropDown& d, IPopupMenu& m, const std::string& label)
{
    for (int i = 0; i < m.NItems(); ++i)
        if (label == m.GetItem(i)->GetText())
        {
            m.SetChosenItemIdx(i);
            d.OnPopup(&m);
            return;
        }
    FAIL() << "no item " << label;
}

struct Fixture
{
    int actions = 0;
    std::unique_ptr<DirDropDown> make(const std::string& dir, const std::string& ext,
                                      int arrows = DirDropDown::kArrowsRight)
    {
        auto d = std::make_unique<DirDropDown>(IRECT(0, 0, 200, 25), "preset", [this](IControl*) { ++actions; },
                                               arrows);
        d->dir = dir;
        d->ext = ext;
        return d;
    }
};
} // namespace

TEST(DropDown, ListsSubFoldersFirstThenFilesIgnoringCase)
{
    TempFolder t;
    for (const char* f : {"B.kelpa", "a.kelpa", "c.txt", "x/y.kelpa", "Kick.KELPA", ".hidden.kelpa", "empty/z.txt"})
        t.file(f);
    int actions = 0;
    DirDropDown d(IRECT(0, 0, 200, 25), "preset", [&](IControl*) { ++actions; }, DirDropDown::kArrowsRight);
    d.setDir(t.root, ".kelpa");
    EXPECT_EQ(d.files, (std::vector<std::string>{"x/y", "a", "B"}));

    d.buildMenu();
    // The folder without a matching file is no sub-menu; the extension test is case-sensitive.
    EXPECT_EQ(describe(d.menu), "x{y:0} a:1 B:2");
    choose(d, *d.menu.GetItem(0)->GetSubmenu(), "y");
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(d.path, "x/y.kelpa");
    EXPECT_EQ(d.name, "y");
    EXPECT_EQ(d.shownText, "x/y");
    EXPECT_EQ(actions, 1);
}

TEST(DropDown, FilterKeepsFilesWhosePathHoldsIt)
{
    TempFolder t;
    for (const char* f : {"Theme/dark.txt", "Theme/light.txt", "notes.txt", "Other/x.txt"})
        t.file(f);
    Fixture fx;
    auto dOwner = fx.make(t.root, ".txt", DirDropDown::kNoArrows);
        DirDropDown& d = *dOwner;
    d.filter = "Theme/";
    d.buildMenu();
    EXPECT_EQ(d.files, (std::vector<std::string>{"Theme/dark", "Theme/light"}));
    EXPECT_EQ(describe(d.menu), "Theme{dark:0 light:1}");
}

TEST(DropDown, ExtraEntriesPlainOnTopGroupedInSubMenusAtTheEnd)
{
    TempFolder t;
    t.file("b.kelpa");
    Fixture fx;
    auto dOwner = fx.make(t.root, ".kelpa");
        DirDropDown& d = *dOwner;
    // Groups go to the end in the order they are first met walking backwards, even where their
    // names sort before the files ("Add" before "b").
    d.extraEntries = {"Save Preset", "Tools|Export", "Add|Clear", "Tools|Bounce", "Rename", "Add|all"};
    d.buildMenu();
    EXPECT_EQ(describe(d.menu), "Save Preset:1000000 Rename:1000004 - b:0 Add{all:1000005 Clear:1000002} "
                                "Tools{Bounce:1000003 Export:1000001}");

    choose(d, *d.menu.GetItem(d.menu.NItems() - 1)->GetSubmenu(), "Export");
    EXPECT_EQ(d.index, 1000001);
    EXPECT_EQ(d.name, "Tools|Export");
    EXPECT_EQ(d.path, "");

    // Without files the menu holds only the extra entries, without a separator.
    auto emptyOwner = fx.make(t.root + "missing/", ".kelpa");
    DirDropDown& empty = *emptyOwner;
    empty.extraEntries = {"Save Preset"};
    empty.buildMenu();
    EXPECT_EQ(describe(empty.menu), "Save Preset:1000000");
}

TEST(DropDown, OpenCallbackRunsBeforeTheMenuIsBuilt)
{
    TempFolder t;
    Fixture fx;
    auto dOwner = fx.make(t.root, ".kelpa");
        DirDropDown& d = *dOwner;
    d.openCallback = [](DirDropDown* self) { self->extraEntries = {"Load..."}; };
    d.buildMenu();
    EXPECT_EQ(describe(d.menu), "Load...:1000000");
}

TEST(DropDown, SetStringCutsTheExtensionAndIgnoresTheSameText)
{
    Fixture fx;
    auto dOwner = fx.make("", ".blob");
        DirDropDown& d = *dOwner;
    d.setString("Kick 1.blob");
    EXPECT_EQ(d.shownText, "Kick 1");
    d.SetClean();
    d.setString("Kick 1");
    EXPECT_FALSE(d.IsDirty());
    d.setString("Snare.wav");
    EXPECT_EQ(d.shownText, "Snare.wav");
    EXPECT_EQ(fx.actions, 0);
}

TEST(DropDown, SteppingWrapsAndFindsBareNames)
{
    TempFolder t;
    for (const char* f : {"a.blob", "b.blob", "c.blob", "sub/deep.blob"})
        t.file(f);
    // files: sub/deep, a, b, c
    struct Case
    {
        const char* shown;
        int step;
        const char* expected;
    } cases[] = {
        {"c", +1, "sub/deep"},  // forward from the last wraps to the first
        {"sub/deep", -1, "c"},  // back from the first wraps to the last
        {"a", +1, "b"},
        {"b", -1, "a"},
        {"deep", +1, "a"},      // a bare name set by setString matches the file in a sub-folder
        {"nothing", -1, "c"},   // no match: back wraps to the last
        {"nothing", +1, "sub/deep"},
        {"", +1, "sub/deep"},
    };
    for (const Case& c : cases)
    {
        Fixture fx;
        auto dOwner = fx.make(t.root, ".blob");
        DirDropDown& d = *dOwner;
        d.shownText = c.shown;
        d.modified = true;
        d.listStep(c.step);
        EXPECT_EQ(d.shownText, c.expected) << c.shown << " " << c.step;
        EXPECT_EQ(d.path, std::string(c.expected) + ".blob");
        EXPECT_FALSE(d.modified);
        EXPECT_EQ(fx.actions, 1);
    }
}

TEST(DropDown, SteppingKeepsAValidIndexAndHandlesOneAndNoFiles)
{
    TempFolder t;
    t.file("only.blob");
    Fixture fx;
    auto dOwner = fx.make(t.root, ".blob");
        DirDropDown& d = *dOwner;
    d.listStep(+1);
    EXPECT_EQ(d.name, "only");
    d.listStep(-1);
    d.listStep(+1);
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(fx.actions, 3);

    auto noneOwner = fx.make(t.root + "missing/", ".blob");
    DirDropDown& none = *noneOwner;
    none.listStep(+1);
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(fx.actions, 3);
}

TEST(DropDown, ArrowPressesStepAndReleaseClearsTheHeldArrow)
{
    TempFolder t;
    for (const char* f : {"a.blob", "b.blob"})
        t.file(f);
    Fixture fx;
    auto dOwner = fx.make(t.root, ".blob", DirDropDown::kArrowsRight);
        DirDropDown& d = *dOwner;
    // Height 25: arrows 14 wide at the right end.
    EXPECT_EQ(d.leftArrowRect, IRECT(172, 0, 186, 25));
    EXPECT_EQ(d.rightArrowRect, IRECT(186, 0, 200, 25));
    EXPECT_EQ(d.textRect, IRECT(4, 0, 168, 25));
    d.OnMouseDown(190, 10, IMouseMod());
    EXPECT_EQ(d.lastArrow, 1);
    EXPECT_EQ(d.name, "a");
    d.OnMouseUp(190, 10, IMouseMod());
    EXPECT_EQ(d.lastArrow, -1);
    d.OnMouseDown(172, 0, IMouseMod());
    EXPECT_EQ(d.lastArrow, 0);
    EXPECT_EQ(d.name, "b");
    EXPECT_EQ(fx.actions, 2);
}

TEST(DropDown, ArrowLayouts)
{
    Fixture fx;
    struct Case
    {
        int arrows;
        IRECT left, right, text;
    } cases[] = {
        {DirDropDown::kNoArrows, IRECT(0, 0, 0, 20), IRECT(100, 0, 100, 20), IRECT(4, 0, 96, 20)},
        {DirDropDown::kArrowsLeft, IRECT(0, 0, 11, 20), IRECT(11, 0, 22, 20), IRECT(26, 0, 96, 20)},
        {DirDropDown::kArrowsApart, IRECT(0, 0, 11, 20), IRECT(89, 0, 100, 20), IRECT(15, 0, 85, 20)},
    };
    for (const Case& c : cases)
    {
        DirDropDown d(IRECT(0, 0, 100, 20), "", nullptr, c.arrows);
        EXPECT_EQ(d.leftArrowRect, c.left) << c.arrows;
        EXPECT_EQ(d.rightArrowRect, c.right) << c.arrows;
        EXPECT_EQ(d.textRect, c.text) << c.arrows;
    }
}

TEST(DropDown, FolderLinksAreFollowedButEachRealFolderListedOnce)
{
    TempFolder t;
    for (const char* f : {"a.kelpa", "x/y.kelpa", "shared/s.kelpa"})
        t.file(f);
    t.link(t.root, "x/back");           // a link to an ancestor: the loop
    t.link(t.root + "x", "x/self");     // a link to itself
    t.link(t.root + "shared", "alias"); // a link to a sibling is followed, where it comes first
    Fixture fx;
    auto dOwner = fx.make(t.root, ".kelpa");
    DirDropDown& d = *dOwner;
    d.buildMenu();
    EXPECT_EQ(d.files, (std::vector<std::string>{"alias/s", "x/y", "a"}));
    EXPECT_EQ(describe(d.menu), "alias{s:0} x{y:1} a:2");
}

TEST(DropDown, ConvergingFolderLinksDoNotMultiplyTheListing)
{
    // Ten levels, each linking twice to the next: 1024 ways down to one file.
    TempFolder t;
    constexpr int kLevels = 10;
    t.file("L" + std::to_string(kLevels) + "/end.kelpa");
    for (int i = 0; i < kLevels; ++i)
    {
        const std::string next = t.root + "L" + std::to_string(i + 1);
        t.link(next, "L" + std::to_string(i) + "/b");
        t.link(next, "L" + std::to_string(i) + "/a");
    }
    Fixture fx;
    auto dOwner = fx.make(t.root + "L0/", ".kelpa");
    DirDropDown& d = *dOwner;
    d.buildMenu();
    std::string first;
    for (int i = 0; i < kLevels; ++i)
        first += "a/";
    EXPECT_EQ(d.files, (std::vector<std::string>{first + "end"}));
    EXPECT_EQ(describe(d.menu).substr(0, 4), "a{a{");
}

TEST(DropDown, DrawsThemeBoxNameAndArrowsTheHeldOneLarger)
{
    ControlHarness h;
    h.colour("preset_bg", IColor(255, 17, 17, 17));
    h.colour("preset_text", IColor(255, 245, 245, 245));
    auto* d = h.attach(new DirDropDown(IRECT(0, 0, 200, 25), "preset", nullptr, DirDropDown::kArrowsRight));
    d->ext = ".kelpa";
    d->setString("Drums/Kit 01.kelpa");
    d->modified = true;
    d->lastArrow = 1;
    h.draw(*d);
    const auto fills = h.rec->Find("FillRoundRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].num[1], 17.0);
    const auto texts = h.rec->Find("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Kit 01*");  // the name without folders, marked as modified
    EXPECT_EQ(texts[0].num[1], 245.0);
    EXPECT_NEAR(texts[0].num[8], 0.55 * 25.0, 1e-4);  // size: 0.55 of the height
    // The 16 x 16 chevrons fit 14 x 25 arrow boxes at 0.875: 0.75 of that, 0.95 while held.
    const auto arrows = h.rec->Find("DrawSVG");
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(arrows[0].text, "arrowLeft");
    EXPECT_NEAR(arrows[0].num[2] - arrows[0].num[0], 16.0 * 0.875 * 0.75, 1e-4);
    EXPECT_NEAR(arrows[1].num[2] - arrows[1].num[0], 16.0 * 0.875 * 0.95, 1e-4);
    EXPECT_NEAR((arrows[1].num[0] + arrows[1].num[2]) / 2.0, 193.0, 1e-4);
    EXPECT_EQ(std::vector<double>(arrows[1].num.begin() + 8, arrows[1].num.begin() + 12),
              (std::vector<double>{255, 245, 245, 245}));  // drawn in the text colour
}

TEST(DropDown, PressOnTheTextOpensTheMenuAndAChoiceRunsTheAction)
{
    TempFolder t;
    t.file("a.kelpa");
    t.file("b.kelpa");
    ControlHarness h;
    int actions = 0;
    auto* d = h.attach(new DirDropDown(IRECT(0, 0, 200, 25), "preset", [&](IControl*) { ++actions; },
                                       DirDropDown::kArrowsRight));
    d->dir = t.root;
    d->ext = ".kelpa";
    h.g->OnMouseDown(50, 10, IMouseMod(true));
    h.g->OnMouseUp(50, 10, IMouseMod(true));
    ASSERT_TRUE(h.g->IsPopupMenuOpen());
    // The menu's function is what the popup calls with the menu holding the choice.
    d->menu.SetChosenItemIdx(1);
    d->menu.GetFunction()(&d->menu);
    EXPECT_EQ(d->path, "b.kelpa");
    EXPECT_EQ(actions, 1);
}
