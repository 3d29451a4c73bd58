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
  unsigned long parentWindow = 0; // X11 window the dialog is attached to (not modal); 0: none
};

// Called once with the chosen paths, empty when cancelled or when no dialog could be shown.
using FileDialogDone = std::function<void(std::vector<std::string>& paths)>;

// What the window system does for a running dialog program's windows, found by its process id.
struct DialogWindowKeeper
{
  // Keeps the program's windows above owner (an X11 window), and not modal to the host's other
  // windows; false while it has shown none yet.
  std::function<bool(pid_t pid, unsigned long owner)> keepAbove;
  // Brings the program's windows to the front.
  std::function<void(pid_t pid)> raise;
};

// File dialogs through zenity or kdialog, run as child processes whose output the host's event
// loop reads, so the UI thread never waits for the user. Neither program lets one dialog pick
// files and folders at once: when folders are allowed, a short question ("Files" or "Folders")
// comes first and the chosen kind of dialog follows. A save dialog's answer gets the ending of
// its first type (".kelpa" for "kelpa") unless it ends with exactly that; the dialog only asked
// about replacing the name as typed, so when the name with the ending exists a question asks
// before it is replaced (Cancel goes back to the save dialog, which shows the name chosen; an
// answer that cannot be read replaces nothing and ends the save with a message).
//
// Threads: UI thread.
class FileDialogs
{
public:
  // showMessage tells the user that no dialog program is installed. keeper, when given, keeps each
  // dialog above the request's parent window: zenity attaches only its questions (--attach), not
  // its file dialogs, which a click on the host's window would otherwise put behind it.
  FileDialogs(IUiLoop& loop, std::function<void(const std::string&)> showMessage, DialogWindowKeeper keeper = {});
  // Closes an open dialog; its callable runs with no paths.
  ~FileDialogs();
  FileDialogs(const FileDialogs&) = delete;
  FileDialogs& operator=(const FileDialogs&) = delete;

  // Returns at once; done runs later, exactly once (at once, with no paths, when no dialog program
  // exists, or when another dialog is still open: that one is brought to the front instead, where
  // the user may have lost it).
  void Run(const FileDialogRequest& request, FileDialogDone done);
  bool IsOpen() const { return mProcess != nullptr; }
  // Brings an open dialog to the front, where the user may have lost it.
  void Raise();
  // Closes an open dialog; its callable runs with no paths.
  void Cancel();
  // UI thread, from the display tick and before the window's events are judged: completes a dialog
  // whose program has ended (its output read here when its watch has not been served yet), and
  // keeps a new dialog window above its parent once it shows.
  void Poll();

  // "zenity", else "kdialog", else empty.
  static std::string FindProgram();
  // The argument vector of one step: the question when ask is set, else the file or folder dialog.
  static std::vector<std::string> Arguments(const std::string& program, const FileDialogRequest& request, bool ask,
                                            bool folders);
  // The argument vector of the question whether the existing file at path may be replaced.
  static std::vector<std::string> ReplaceArguments(const std::string& program, const FileDialogRequest& request,
                                                   const std::string& path);
  // What the replace question answered, from its output alone where the exit code may be lost
  // (-1, a host that ignores SIGCHLD).
  enum class ReplaceAnswer
  {
    kReplace,
    kKeep,   // No, Cancel or the window closed: the save dialog again
    kUnknown // the save ends, and the user is told that the file was not replaced
  };
  static ReplaceAnswer ParseReplaceAnswer(const std::string& program, const std::string& output, int code);
  // The paths a dialog program printed for the request (names may hold line feeds).
  static std::vector<std::string> ParsePaths(const std::string& program, const FileDialogRequest& request,
                                             const std::string& output);
  // The path a save dialog answered, with the request's ending when it lacks exactly that ending.
  static std::string WithSaveEnding(const FileDialogRequest& request, const std::string& path);

  static constexpr const char* kNoProgramMessage =
    "No file dialog is available.\nInstall zenity or kdialog to choose files.";

private:
  // What the running program asks: files or folders, the files themselves, or replace or not.
  enum class Step
  {
    kKind,
    kChoose,
    kReplace
  };
  void start(Step step, std::vector<std::string> arguments);
  void onOutput();
  void finish(std::vector<std::string> paths);

  void keepAbove();

  IUiLoop& mLoop;
  std::function<void(const std::string&)> mShowMessage;
  DialogWindowKeeper mKeeper;
  bool mKeptAbove = false;      // the running program's window was found and attached
  double mNextWindowLook = 0.0; // when to look for it again (steady clock, seconds)
  double mWindowLookEnd = 0.0;  // when to stop looking
  std::string mProgram;
  FileDialogRequest mRequest;
  FileDialogDone mDone;
  std::unique_ptr<ChildProcess> mProcess;
  Step mStep = Step::kChoose;
  std::string mReplacing; // the existing file the replace question is about
  std::string mTyped;     // the path the save dialog answered, before its ending was added
  int mWatchedFd = -1;
};

// Opens a web or mail address in the user's programs through xdg-open; false when refused (only
// http, https and mailto addresses) or when xdg-open cannot be started.
bool OpenURLWithSystem(const std::string& url);
// Shows an absolute path's folder in the file manager through xdg-open (a file's own folder).
bool RevealPathWithSystem(const std::string& path);

// The same, watching each xdg-open until it ends: xdg-open runs detached from the editor, so a
// failure (no browser or file manager set up) would show nothing; onFailed then runs, from Poll on
// the UI thread, once. A program still running when this goes is left to run, unwatched.
//
// Threads: UI thread.
class SystemOpeners
{
public:
  SystemOpeners() = default;
  ~SystemOpeners();
  SystemOpeners(const SystemOpeners&) = delete;
  SystemOpeners& operator=(const SystemOpeners&) = delete;

  // False, with onFailed not called, when refused or when xdg-open cannot be started.
  bool OpenURL(const std::string& url, std::function<void()> onFailed);
  bool RevealPath(const std::string& path, std::function<void()> onFailed);
  // Reaps the programs that ended; onFailed of each that ended with a failure.
  void Poll();
  size_t Running() const { return mRunning.size(); }

private:
  bool start(const std::string& target, std::function<void()> onFailed);
  struct Launch
  {
    std::unique_ptr<ChildProcess> process;
    std::function<void()> onFailed;
  };
  std::vector<Launch> mRunning;
};

} // namespace iplug::igraphics
