/*
 * Implements the file chooser. listFolder walks the base folder and its sub-folders, appending
 * relative paths without the extension to files and, when given a menu, building items and
 * sub-menus. buildMenu and listStep both rebuild files from disk this way before using it. Menu
 * items are tagged with a file's index in files, or with kExtraTag plus the extra entry's index,
 * and OnPopup turns the tag back into index, path and name. OnPopup and listStep both clear
 * modified and redraw; setString only changes the shown text.
 */
#include "ui/toolkit/DropDown.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "ToolkitIcons.h"
#include "foundation/FileIO.h"
#include "platform/graphics/IGraphics.h"
#include "ui/toolkit/InsetBox.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/SvgButton.h"

using namespace iplug::igraphics;

namespace
{
// Half-open test: a point on the right or bottom edge belongs to the next rectangle, so two
// touching arrow boxes never both claim a click.
bool inside(const IRECT& r, float x, float y)
{
    return x >= r.L && x < r.R && y >= r.T && y < r.B;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A sub-menu with an empty title that takes over the parent's selection function; sorted among
// the parent's items by label (ignoring case), or appended.
IPopupMenu* addSubMenu(IPopupMenu& parent, const std::string& label, bool sorted)
{
    auto* sub = new IPopupMenu("");
    // Sharing the parent's function lets a choice inside the sub-menu reach OnPopup like a
    // top-level one. Tag -1 keeps the sub-menu item outside both the file and the extra tag
    // ranges.
    sub->SetFunction(parent.GetFunction());
    auto* item = new IPopupMenu::Item(label.c_str(), sub, -1);
    if (sorted)
        parent.AddItemSorted(item);
    else
        parent.AddItem(item);
    return sub;
}
} // namespace

DirDropDown::DirDropDown(const IRECT& b, const std::string& style, IActionFunction action, int arrows)
    : Widget(b, kNoParameter, std::move(action))
{
    styleName = style;
    SetMouseDblAsSingleClick(true);
    menu.SetFunction([this](IPopupMenu* chosen) { OnPopup(chosen); });
    // The arrow width is 56% of the height, rounded. For a 25-high box a is 14, so kArrowsLeft
    // puts the arrows at 0..14 and 14..28 and starts the text at 32.
    const float a = arrows == kNoArrows ? 0.f : std::round(b.H() * 0.56f);
    switch (arrows)
    {
    case kArrowsLeft:
        leftArrowRect = IRECT(b.L, b.T, b.L + a, b.B);
        rightArrowRect = IRECT(b.L + a, b.T, b.L + 2.f * a, b.B);
        textRect = IRECT(b.L + 2.f * a + 4.f, b.T, b.R - 4.f, b.B);
        break;
    case kArrowsRight:
        leftArrowRect = IRECT(b.R - 2.f * a, b.T, b.R - a, b.B);
        rightArrowRect = IRECT(b.R - a, b.T, b.R, b.B);
        textRect = IRECT(b.L + 4.f, b.T, b.R - 2.f * a - 4.f, b.B);
        break;
    default:
        leftArrowRect = IRECT(b.L, b.T, b.L + a, b.B);
        rightArrowRect = IRECT(b.R - a, b.T, b.R, b.B);
        textRect = IRECT(b.L + a + 4.f, b.T, b.R - a - 4.f, b.B);
        break;
    }
}

void DirDropDown::setDir(const std::string& folder, const std::string& extension)
{
    dir = folder;
    ext = extension;
    addFilesFromDir(nullptr, "");
}

void DirDropDown::setString(const std::string& text)
{
    if (text == shownText)
        return;
    // With ext ".preset", "Bass/Deep.preset" is shown as "Bass/Deep"; other text is shown as
    // given.
    shownText = endsWith(text, ext) ? text.substr(0, text.size() - ext.size()) : text;
    SetDirty(false);
}

int DirDropDown::addFilesFromDir(IPopupMenu* m, const std::string& subPath)
{
    // A fresh seen set for each listing, so each listing starts from an empty set.
    std::set<FolderId> seen;
    return listFolder(m, subPath, seen);
}

int DirDropDown::listFolder(IPopupMenu* m, const std::string& subPath, std::set<FolderId>& seen)
{
    const std::string folder = dir + subPath;
    // Links are followed, so the same folder can come round again, below itself or through
    // several links that converge: each real folder is listed once, where it is first met.
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return 0;
    // Folders are keyed by device and inode, so a link and its target count as one folder;
    // insert's second member is false when the pair is already present.
    if (!seen.insert({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino}).second)
        return 0;

    ListOptions options;  // hidden names skipped, sorted: folders first, then names ignoring case
    const std::vector<FileEntry> entries = getEntriesInDir(folder, options);
    int count = 0;
    for (const FileEntry& e : entries)
    {
        if (!e.isDir)
            continue;
        // Without a menu the recursion still walks sub-folders and only fills files. With a menu,
        // each folder gets its sorted sub-menu before its contents are listed.
        IPopupMenu* sub = m ? addSubMenu(*m, e.name, true) : nullptr;
        count += listFolder(sub, subPath + e.name + "/", seen);
    }
    for (const FileEntry& e : entries)
    {
        if (e.isDir || !endsWith(e.name, ext))
            continue;
        // The filter is tested against the path relative to dir, not only the file name, so
        // matching a folder name keeps the files under it.
        if (!hasSubString(subPath + e.name, filter, kAnywhere, false))
            continue;
        const std::string label = e.name.substr(0, e.name.size() - ext.size());
        // The position pushed here becomes the item's tag below, which OnPopup uses to look the
        // file up again.
        files.push_back(subPath + label);
        if (m)
            m->AddItem(new IPopupMenu::Item(label.c_str(), IPopupMenu::Item::kNoFlags, (int)files.size() - 1));
        ++count;
    }
    // Folders without a matching file leave sub-menus with no items; this runs after the files are
    // added so those can be dropped.
    if (m)
        m->RemoveEmptySubmenus();
    return count;
}

void DirDropDown::buildMenu()
{
    // The callback runs before anything is read, so it can change dir, filter or the extra entries
    // for this opening.
    if (openCallback)
        openCallback(this);
    menu.Clear();
    menu.SetChosenItemIdx(-1);
    files.clear();
    if (!dir.empty())
        addFilesFromDir(&menu, "");
    // listed counts only top-level items, including folder sub-menus, taken before any extra entry
    // is added.
    const int listed = menu.NItems();

    std::vector<std::pair<std::string, IPopupMenu*>> groups;
    int plain = 0;
    // Walking backwards and inserting at 0: for entries A, B, C it inserts C, then B before it,
    // then A, leaving A B C at the top.
    for (int i = (int)extraEntries.size() - 1; i >= 0; --i)
    {
        const std::string& text = extraEntries[(size_t)i];
        const std::vector<std::string> pieces = splitString(text, '|');
        const int flags = std::find(disabledEntries.begin(), disabledEntries.end(), text) != disabledEntries.end()
                              ? IPopupMenu::Item::kDisabled
                              : IPopupMenu::Item::kNoFlags;
        // An entry with '|' splits into a group and a label: "Load|Default" becomes item Default
        // in a sub-menu Load that is appended after the files. Any further pieces are ignored.
        if (pieces.size() < 2)
        {
            // Inserted at the top, walking backwards: plain entries end up in list order.
            menu.AddItem(new IPopupMenu::Item(text.c_str(), flags, kExtraTag + i), 0);
            ++plain;
            continue;
        }
        // groups keeps each sub-menu, so entries with the same group share one, and the items
        // inside it are sorted.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == pieces[0]; });
        IPopupMenu* sub = found != groups.end() ? found->second : nullptr;
        if (!sub)
        {
            sub = addSubMenu(menu, pieces[0], false);
            groups.emplace_back(pieces[0], sub);
        }
        sub->AddItemSorted(new IPopupMenu::Item(pieces[1].c_str(), flags, kExtraTag + i));
    }
    // Between the plain entries and the files. Counting the grouped entries too would put it
    // among the files, since the groups go to the end.
    if (plain > 0 && listed > 0)
        menu.AddSeparator(plain);
}

void DirDropDown::OnPopup(IPopupMenu* chosen)
{
    if (!chosen)
        return;
    const IPopupMenu::Item* item = chosen->GetChosenItem();
    if (!item)
        return;
    const int t = item->GetTag();
    // File tags run from 0 to files.size() - 1. Extra entries fall outside that range, so path is
    // cleared while index still takes the tag.
    if (t >= 0 && t < (int)files.size())
    {
        shownText = files[(size_t)t];
        path = files[(size_t)t] + ext;
    }
    else
        path.clear();
    index = t;
    // For an extra entry, name is the whole entry text, group prefix included, not just the item
    // label.
    if (t >= kExtraTag && t < kExtraTag + (int)extraEntries.size())
        name = extraEntries[(size_t)(t - kExtraTag)];
    else
        name = item->GetText();
    modified = false;
    SetDirty(true);
}

void DirDropDown::listStep(int step)
{
    // The old count tells whether the listing changed on disk since it was last built.
    const size_t before = files.size();
    files.clear();
    if (!dir.empty())
        addFilesFromDir(nullptr, "");
    const int n = (int)files.size();

    int current = -1;
    // The stored index is used only when the file count is unchanged and its entry still ends with
    // the shown text; otherwise the position is searched for by shownText.
    if (files.size() == before && index >= 0 && index < n && endsWith(files[(size_t)index], shownText))
        current = index;
    else
    {
        index = -1;
        if (!shownText.empty())
        {
            auto exact = std::find(files.begin(), files.end(), shownText);
            if (exact != files.end())
                current = (int)(exact - files.begin());
            else
            {
                // A bare name from setString matches a file in a sub-folder.
                auto tail = std::find_if(files.begin(), files.end(),
                                         [&](const std::string& f) { return endsWith(f, shownText); });
                if (tail != files.end())
                    current = (int)(tail - files.begin());
            }
        }
    }
    // When nothing was found, current is -1: a step of +1 gives 0, and -1 gives -2, which wraps to
    // the last file. With 5 files, +1 from 4 wraps to 0.
    int next = current + step;
    if (next < 0 || next > n - 1)
        next = step <= 0 ? n - 1 : 0;
    // With no files nothing is chosen; only index may already have been reset to -1 above.
    if (n == 0)
        return;
    index = next;
    path = files[(size_t)index] + ext;
    name = files[(size_t)index];
    shownText = name;
    modified = false;
    SetDirty(true);
}

void DirDropDown::OnMouseDown(float x, float y, const IMouseMod&)
{
    if (inside(leftArrowRect, x, y))
    {
        // lastArrow records the pressed arrow, so Draw shows it larger until the mouse goes up.
        lastArrow = 0;
        listStep(-1);
    }
    else if (inside(rightArrowRect, x, y))
    {
        lastArrow = 1;
        listStep(1);
    }
    else
    {
        buildMenu();
        if (IGraphics* ui = GetUI())
            ui->CreatePopupMenu(*this, menu, GetRECT());
    }
}

void DirDropDown::OnMouseUp(float, float, const IMouseMod&)
{
    // Only a press that began on an arrow redraws here, which shrinks its icon back.
    if (lastArrow == 0 || lastArrow == 1)
    {
        lastArrow = -1;
        SetDirty(false);
    }
}

void DirDropDown::Draw(IGraphics& g)
{
    const IRECT r = GetRECT();
    const std::string& N = styleName;
    float corner = 0.f, border = 0.f;
    IColor borderColour(255, 0, 0, 0);
    const StyleData& style = theme(g);
    if (!N.empty())
    {
        // The colours are stored in members, so without a style name the last values set, or the
        // defaults, are drawn.
        bgColour = style.getColour(N + "_bg");
        textColour = style.getColour(N + "_text");
        corner = style.getValueOrDefault(N + "_corner", 0.f);
        border = style.getValueOrDefault(N + "_border", 0.f);
        if (border > 0.f)
            borderColour = style.getColour(N + "_border");
    }
    if (bgColour.A > 0)
        g.FillRoundRect(bgColour, r, corner);
    drawInsetBox(g, style, N, r, corner, border, borderColour);
    g.DrawRect(frameColour, r, nullptr, 1.f);

    const Binary::Obj* icons[2] = {&Binary::arrowLeft_svg, &Binary::arrowRight_svg};
    const IRECT* arrowRects[2] = {&leftArrowRect, &rightArrowRect};
    static const char* const kNames[2] = {"arrowLeft", "arrowRight"};
    for (int i = 0; i < 2; ++i)
    {
        // With kNoArrows both arrow boxes are zero wide and no icon is drawn.
        if (arrowRects[i]->W() <= 0.f)
            continue;
        const ISVG svg = g.LoadSVG(kNames[i], icons[i]->data, icons[i]->size, "px", 72.f);
        // The pressed arrow fills 95% of its box and the other fills 75%.
        const IRECT fitted = fitSvgInsideRect(svg, *arrowRects[i], lastArrow == i ? 0.95f : 0.75f);
        g.DrawSVG(svg, fitted, nullptr, &textColour, &textColour);
    }

    std::string text = showFullPath ? shownText : getFilenameFromPath(shownText);
    if (modified)
        text += "*";
    // A negative textSize is a fraction of the height: the default -0.55 on a 25-high box gives
    // 13.75.
    const float size = textSize >= 0.f ? textSize : -textSize * r.H();
    const IText font(size, textColour, "mainFont", textAlign);
    // The clip keeps long names from running under the arrows; the empty rect afterwards clears
    // the clip again.
    g.PathClipRegion(textRect);
    g.DrawText(font, text.c_str(), textRect);
    g.PathClipRegion(IRECT());
}
