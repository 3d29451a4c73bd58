// The import dialog offers every file the import reads, in the filter syntax of both dialog
// programs.
#include "platform/window/FileDialog.h"
#include "plugin/PulseGarden.h"
#include "ui/editor/PulseGardenGUI.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using iplug::igraphics::FileDialogRequest;
using iplug::igraphics::FileDialogs;

TEST(ImportDialog, OffersEveryEndingTheImportReads)
{
    // importDialogTypes gives a single space-separated string of bare endings with no dot or star,
    // each listed in lower case and then in upper case.
    const std::string types = importDialogTypes();
    EXPECT_EQ(types, "wav WAV aif AIF aiff AIFF flac FLAC");
    // The dialog programs tell case apart: each ending in both cases.
    for (std::string ending : PulseGarden::importEndings()) {
        // Drops the leading character so an entry such as ".wav" compares with the dialog's bare
        // "wav".
        ending = ending.substr(1);
        std::string upper = ending;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return (char)std::toupper(c); });
        // Padding both the list and the ending with spaces matches whole words only, so "aif" is
        // not found inside "aiff".
        EXPECT_NE((" " + types + " ").find(" " + ending + " "), std::string::npos) << ending;
        EXPECT_NE((" " + types + " ").find(" " + upper + " "), std::string::npos) << upper;
    }

    FileDialogRequest request;
    request.types = types;
    request.multiple = true;
    request.chooseFolders = true;
    const std::string patterns = "*.wav *.WAV *.aif *.AIF *.aiff *.AIFF *.flac *.FLAC";
    // Both programs get the same "*.ending" patterns, but zenity puts the caption first and
    // kdialog puts it after a bar.
    const std::vector<std::string> zenity = FileDialogs::Arguments("zenity", request, false, false);
    EXPECT_NE(std::find(zenity.begin(), zenity.end(), "--file-filter=Files | " + patterns), zenity.end());
    const std::vector<std::string> kdialog = FileDialogs::Arguments("kdialog", request, false, false);
    EXPECT_NE(std::find(kdialog.begin(), kdialog.end(), patterns + "|Files"), kdialog.end());
}

} // namespace
