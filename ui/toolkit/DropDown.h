#pragma once
// DirDropDown: the editor's file chooser for presets, pad sounds and themes. A box showing the
// current file's name that opens a pop-up menu of every file with one extension below a base
// folder (sub-folders become sub-menus), with optional arrows that step to the previous or next
// file, and extra entries ("Save Preset" and the like) in the same menu. It never opens a file:
// it records the chosen entry (index, path, name) and calls its action.
//
// The listing is rebuilt at every opening and every step. Links to folders are followed, but
// never into a folder that is already being listed further up, so a link loop cannot recurse.
//
// UI thread only.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileIO.h"
#include "platform/graphics/IPopupMenu.h"
#include "ui/toolkit/Widget.h"

class DirDropDown : public Widget
{
public:
    using IRECT = iplug::igraphics::IRECT;
    using IColor = iplug::igraphics::IColor;
    using IPopupMenu = iplug::igraphics::IPopupMenu;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IActionFunction = iplug::igraphics::IActionFunction;

    // Where the two step arrows go.
    enum Arrows : int
    {
        kNoArrows = 0,
        kArrowsLeft = 1,
        kArrowsRight = 2,
        kArrowsApart = 3  // any other value: left arrow at the left end, right arrow at the right end
    };

    // Tags of extra entries start here; file items are tagged by their index in files.
    static constexpr int kExtraTag = 1000000;

    std::vector<std::string> extraEntries;
    // Extra entries shown but not offered (greyed out), by their whole text.
    std::vector<std::string> disabledEntries;
    IColor bgColour = IColor(255, 255, 255, 255);
    IColor frameColour = IColor(0, 0, 0, 0);
    IColor textColour = IColor(255, 0, 0, 0);
    std::string shownText;
    int index = -1;
    float textSize = -0.55f;
    iplug::igraphics::EAlign textAlign = iplug::igraphics::EAlign::Near;
    bool showFullPath = false;
    std::string dir;
    std::string ext;
    std::string filter;
    std::string path;
    std::string name;
    std::function<void(DirDropDown*)> openCallback;
    IPopupMenu menu;
    std::vector<std::string> files;
    bool modified = false;
    IRECT textRect, leftArrowRect, rightArrowRect;
    int lastArrow = -1;

    DirDropDown(const IRECT& bounds, const std::string& style, IActionFunction action, int arrows);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // Stores the base folder (ending in '/') and extension (with its dot) and adds their files to
    // files, which is not emptied first.
    void setDir(const std::string& folder, const std::string& extension);
    // Shows text (without ext when it ends with it); redraws without the action.
    void setString(const std::string& text);
    // Lists dir + subPath into files and, when m is given, into m as items and sub-menus.
    // Returns the number of files added.
    int addFilesFromDir(IPopupMenu* m, const std::string& subPath);
    // Chooses the file step (+1 / -1) places from the current one, wrapping; calls the action.
    void listStep(int step);
    // A choice on menu or one of its sub-menus; calls the action.
    void OnPopup(IPopupMenu* chosen);

    // Rebuilds menu from the folder and the extra entries, as for an opening.
    void buildMenu();

private:
    // seen: every real folder listed so far in this listing.
    int listFolder(IPopupMenu* m, const std::string& subPath, std::set<FolderId>& seen);
};
