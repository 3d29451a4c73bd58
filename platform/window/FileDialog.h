#pragma once

#include "platform/window/ChildProcess.h"
#include "platform/window/UiLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{

// What a file dialog asks.
struct FileDialogRequest
{
  bool save = false;
  std::string startFolder; // empty: the dialog program's choice
  std::string fileName;    // the proposed name of a save dialog
  std::string types;       // extensions without dots, separated by blanks; empty: any file
  bool multiple = false;   // open: several entries may be chosen
  bool chooseFolders = false; // open: folders may be chosen instead of files
};

// Called once with the chosen paths, empty when cancelled or when no dialog could be shown.
using FileDialogDone = std::function<void(std::vector<std::string>& paths)>;

// File dialogs through zenity or kdialog, run as child processes whose output the host's event
// loop reads, so the UI thread never waits for the user. Neither program lets one dialog pick
// files and folders at once: when folders are allowed, a short question ("Files" or "Folders")
// comes first and the chosen kind of dialog follows.
//
// Threads: UI thread.
class FileDialogs
{
public:
  // showMessage tells the user that no dialog program is installed.
  FileDialogs(IUiLoop& loop, std::function<void(const std::string&)> showMessage);
  // Closes an open dialog; its callable runs with no paths.
  ~FileDialogs();
  FileDialogs(const FileDialogs&) = delete;
  FileDialogs& operator=(const FileDialogs&) = delete;

  // Returns at once; done runs later, exactly once (at once, with no paths, when another dialog is
  // still open or no dialog program exists).
  void Run(const FileDialogRequest& request, FileDialogDone done);
  bool IsOpen() const { return mProcess != nullptr; }
  // Closes an open dialog; its callable runs with no paths.
  void Cancel();
  // UI thread, from the display tick: completes a dialog whose program has ended.
  void Poll();

  // "zenity", else "kdialog", else empty.
  static std::string FindProgram();
  // The argument vector of one step: the question when ask is set, else the file or folder dialog.
  static std::vector<std::string> Arguments(const std::string& program, const FileDialogRequest& request, bool ask,
                                            bool folders);
  // The paths a dialog program printed, one per line.
  static std::vector<std::string> ParsePaths(const std::string& output);

  static constexpr const char* kNoProgramMessage =
    "No file dialog is available.\nInstall zenity or kdialog to choose files.";

private:
  void start(bool ask, bool folders);
  void onOutput();
  void finish(std::vector<std::string> paths);

  IUiLoop& mLoop;
  std::function<void(const std::string&)> mShowMessage;
  std::string mProgram;
  FileDialogRequest mRequest;
  FileDialogDone mDone;
  std::unique_ptr<ChildProcess> mProcess;
  bool mAsking = false;
  int mWatchedFd = -1;
};

// Opens a web or mail address in the user's programs through xdg-open; false when refused (only
// http, https and mailto addresses) or when xdg-open cannot be started.
bool OpenURLWithSystem(const std::string& url);
// Shows an absolute path's folder in the file manager through xdg-open (a file's own folder).
bool RevealPathWithSystem(const std::string& path);

} // namespace iplug::igraphics
