#include "platform/window/FileDialog.h"

#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace iplug::igraphics
{
namespace
{
// Extensions go into the dialog's filter syntax; anything but letters, digits and a few marks
// would change what the filter means.
std::vector<std::string> extensions(const std::string& types)
{
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < types.size())
  {
    size_t end = types.find(' ', pos);
    if (end == std::string::npos) end = types.size();
    const std::string ext = types.substr(pos, end - pos);
    pos = end + 1;
    bool ok = !ext.empty();
    for (char c : ext)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
        ok = false;
    if (ok) out.push_back(ext);
  }
  return out;
}

std::string patterns(const std::vector<std::string>& exts)
{
  std::string p;
  for (const std::string& e : exts) p += (p.empty() ? "*." : " *.") + e;
  return p;
}

// A path handed over as its own argument; one starting with '-' would read as an option.
std::string pathArgument(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

std::string joinPath(const std::string& folder, const std::string& name)
{
  if (folder.empty()) return name;
  if (name.empty()) return folder.back() == '/' ? folder : folder + "/";
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// How often, and for how long after it starts, a dialog program's window is looked for: a few
// X round trips each time, so not on every display frame.
constexpr double kWindowLookInterval = 0.1;
constexpr double kWindowLookSeconds = 30.0;

double monotonicSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Between the paths of a zenity choice of several: the paths are absolute and never hold "//",
// so this cannot occur inside one, and names keep their line feeds.
constexpr char kZenitySeparator[] = "\n//\n";

// Runs kdialog with the arguments after it and prints its exit code on a line of its own: its
// questions print nothing, and a host that ignores SIGCHLD loses every exit code.
constexpr char kCodeWrapper[] = "\"$0\" \"$@\"; echo $?";

// kdialog's answer to a question, printed by kCodeWrapper; -1 when none can be read.
int printedCode(const std::string& output)
{
  if (output == "0\n") return 0;
  if (output == "1\n") return 1;
  if (output == "2\n") return 2;
  return -1;
}

// The dialog becomes a child of the host's window, kept above it, rather than a window of its own.
// Not modal: a window manager gives a modal dialog the keyboard of the host's whole window group
// (openbox: the host's main window takes no keys while it is open); the editor holds its own input
// while a dialog is open.
void attachArguments(const std::string& program, const FileDialogRequest& r, std::vector<std::string>& a)
{
  if (!r.parentWindow) return;
  const std::string id = std::to_string(r.parentWindow);
  if (program == "zenity")
    a.push_back("--attach=" + id);
  else
    a.insert(a.end(), {"--attach", id});
}
} // namespace

FileDialogs::FileDialogs(IUiLoop& loop, std::function<void(const std::string&)> showMessage, DialogWindowKeeper keeper)
  : mLoop(loop), mShowMessage(std::move(showMessage)), mKeeper(std::move(keeper))
{
}

FileDialogs::~FileDialogs() { Cancel(); }

std::string FileDialogs::FindProgram()
{
  for (const char* p : {"zenity", "kdialog"})
    if (ChildProcess::OnPath(p)) return p;
  return {};
}

std::vector<std::string> FileDialogs::Arguments(const std::string& program, const FileDialogRequest& r, bool ask,
                                                bool folders)
{
  const std::vector<std::string> exts = extensions(r.types);
  std::vector<std::string> a;
  if (ask && program != "zenity")
    a.insert(a.end(), {"/bin/sh", "-c", std::string(kCodeWrapper)});
  a.push_back(program);
  attachArguments(program, r, a);
  if (program == "zenity")
  {
    if (ask)
    {
      a.insert(a.end(), {"--question", "--title=Open", "--text=Choose files or whole folders?", "--no-wrap",
                         "--ok-label=Files", "--cancel-label=Cancel", "--extra-button=Folders"});
      return a;
    }
    a.push_back("--file-selection");
    if (r.save)
    {
      a.insert(a.end(), {"--save", "--confirm-overwrite", "--title=Save"});
      if (!r.startFolder.empty() || !r.fileName.empty()) a.push_back("--filename=" + joinPath(r.startFolder, r.fileName));
    }
    else
    {
      a.push_back(folders ? "--title=Choose folders" : "--title=Open");
      if (r.multiple) a.insert(a.end(), {"--multiple", std::string("--separator=") + kZenitySeparator});
      if (folders) a.push_back("--directory");
      if (!r.startFolder.empty()) a.push_back("--filename=" + joinPath(r.startFolder, ""));
    }
    if (!exts.empty() && !folders) a.push_back("--file-filter=Files | " + patterns(exts));
    return a;
  }
  // kdialog
  if (ask)
  {
    a.insert(a.end(), {"--title", "Open", "--yes-label", "Files", "--no-label", "Folders", "--yesnocancel",
                       "Choose files or whole folders?"});
    return a;
  }
  const std::string filter = exts.empty() ? std::string() : patterns(exts) + "|Files";
  if (r.save)
  {
    a.insert(a.end(), {"--title", "Save", "--getsavefilename",
                       pathArgument(joinPath(r.startFolder.empty() ? "." : r.startFolder, r.fileName))});
    if (!filter.empty()) a.push_back(filter);
  }
  else if (folders)
    a.insert(a.end(), {"--title", "Choose a folder", "--getexistingdirectory",
                       pathArgument(r.startFolder.empty() ? "." : r.startFolder)});
  else
  {
    a.insert(a.end(), {"--title", "Open", "--getopenfilename", pathArgument(r.startFolder.empty() ? "." : r.startFolder),
                       filter.empty() ? "*" : filter});
    if (r.multiple) a.insert(a.end(), {"--multiple", "--separate-output"});
  }
  return a;
}

std::vector<std::string> FileDialogs::ReplaceArguments(const std::string& program, const FileDialogRequest& r,
                                                       const std::string& path)
{
  const std::string text = "A file named \"" + path.substr(path.rfind('/') + 1) + "\" already exists. Replace it?";
  // The answer must be read from the output: a host that ignores SIGCHLD loses every exit code.
  // zenity prints the label of an extra button, so the question's two buttons are extra ones.
  // kdialog prints nothing; a shell of fixed text prints its exit code (the arguments are the
  // shell's positional parameters, never parsed by it).
  std::vector<std::string> a;
  if (program == "zenity")
    a.push_back(program);
  else
    a.insert(a.end(), {"/bin/sh", "-c", std::string(kCodeWrapper), program});
  attachArguments(program, r, a);
  if (program == "zenity")
    a.insert(a.end(), {"--question", "--title=Save", "--no-markup", "--text=" + text, "--switch",
                       "--extra-button=Cancel", "--extra-button=Replace"});
  else
    a.insert(a.end(), {"--title", "Save", "--yes-label", "Replace", "--no-label", "Cancel", "--warningyesno", text});
  return a;
}

FileDialogs::ReplaceAnswer FileDialogs::ParseReplaceAnswer(const std::string& program, const std::string& output,
                                                          int code)
{
  if (program == "zenity")
  {
    if (output == "Replace\n") return ReplaceAnswer::kReplace;
    if (output == "Cancel\n") return ReplaceAnswer::kKeep;
    // Closed without a button: zenity's cancel code, when it is known.
    if (output.empty() && code == 1) return ReplaceAnswer::kKeep;
    return ReplaceAnswer::kUnknown;
  }
  switch (printedCode(output))
  {
  case 0: return ReplaceAnswer::kReplace;
  case 1:
  case 2: return ReplaceAnswer::kKeep; // No, or the window closed
  default: return ReplaceAnswer::kUnknown;
  }
}

std::vector<std::string> FileDialogs::ParsePaths(const std::string& program, const FileDialogRequest& request,
                                                 const std::string& output)
{
  // Both programs end their answer with one line feed; anything before it is the answer.
  std::string text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<std::string> paths;
  if (text.empty()) return paths;
  if (request.save || !request.multiple)
  {
    paths.push_back(std::move(text));
    return paths;
  }
  if (program == "zenity")
  {
    const std::string separator = kZenitySeparator;
    size_t pos = 0;
    for (size_t end; (end = text.find(separator, pos)) != std::string::npos; pos = end + separator.size())
      paths.push_back(text.substr(pos, end - pos));
    paths.push_back(text.substr(pos));
  }
  else
  {
    // kdialog puts one path on each line; every path is absolute, so a line that does not start
    // with '/' is the rest of a name holding a line feed.
    size_t pos = 0;
    while (pos <= text.size())
    {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (!paths.empty() && (line.empty() || line[0] != '/'))
        paths.back() += "\n" + line;
      else
        paths.push_back(std::move(line));
      pos = end + 1;
    }
  }
  paths.erase(std::remove(paths.begin(), paths.end(), std::string()), paths.end());
  return paths;
}

std::string FileDialogs::WithSaveEnding(const FileDialogRequest& request, const std::string& path)
{
  const std::vector<std::string> exts = extensions(request.types);
  if (!request.save || exts.empty() || path.empty()) return path;
  // Exactly this ending, case and all: the menus list files by it.
  const std::string ending = "." + exts.front();
  const bool has = path.size() > ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
  return has ? path : path + ending;
}

void FileDialogs::Run(const FileDialogRequest& request, FileDialogDone done)
{
  if (!done) return;
  std::vector<std::string> none;
  if (mProcess)
  {
    // The dialog the user asked for before is still open, maybe behind another window.
    Raise();
    done(none);
    return;
  }
  mProgram = FindProgram();
  if (mProgram.empty())
  {
    if (mShowMessage) mShowMessage(kNoProgramMessage);
    done(none);
    return;
  }
  mRequest = request;
  mDone = std::move(done);
  const bool ask = !request.save && request.chooseFolders;
  start(ask ? Step::kKind : Step::kChoose, Arguments(mProgram, mRequest, ask, false));
}

void FileDialogs::Raise()
{
  if (mProcess && mKeeper.raise) mKeeper.raise(mProcess->Pid());
}

void FileDialogs::start(Step step, std::vector<std::string> arguments)
{
  std::string error;
  mProcess = ChildProcess::Start(arguments, true, error);
  mStep = step;
  if (!mProcess)
  {
    finish({});
    return;
  }
  mWatchedFd = mProcess->OutputFd();
  if (!mLoop.WatchFd(mWatchedFd, [this] { onOutput(); }))
  {
    mWatchedFd = -1;
    finish({});
    return;
  }
  mKeptAbove = false;
  mNextWindowLook = monotonicSeconds();
  mWindowLookEnd = mNextWindowLook + kWindowLookSeconds;
}

void FileDialogs::keepAbove()
{
  if (!mProcess || mKeptAbove || !mKeeper.keepAbove || !mRequest.parentWindow) return;
  const double now = monotonicSeconds();
  if (now < mNextWindowLook || now > mWindowLookEnd) return;
  mNextWindowLook = now + kWindowLookInterval;
  mKeptAbove = mKeeper.keepAbove(mProcess->Pid(), mRequest.parentWindow);
}

void FileDialogs::onOutput()
{
  if (!mProcess || !mProcess->ReadOutput()) return;
  mLoop.UnwatchFd(mWatchedFd);
  mWatchedFd = -1;
  Poll();
}

void FileDialogs::Poll()
{
  keepAbove();
  // Output that ended before its watch was served counts now, so that input judged next finds a
  // dialog whose program has ended closed.
  if (mProcess && mWatchedFd >= 0)
  {
    onOutput();
    return;
  }
  // The output has ended; the exit code tells OK from Cancel once the program has gone.
  if (!mProcess) return;
  int code = -1;
  if (!mProcess->Reap(code)) return;
  const std::string out = mProcess->Output();
  mProcess.reset();
  // A host that ignores SIGCHLD has its children reaped for it and the exit code is lost (-1):
  // the output alone then tells a choice from a cancel.
  const bool codeKnown = code >= 0;
  switch (mStep)
  {
  case Step::kKind:
  {
    // zenity prints the extra button's label; kdialog's shell prints its code (Yes is Files, No
    // Folders, 2 Cancel), and nothing that can be read opens no dialog.
    const bool zenity = mProgram == "zenity";
    const bool folders = zenity ? out.rfind("Folders", 0) == 0 : printedCode(out) == 1;
    const bool files = zenity ? !folders && (code == 0 || !codeKnown) : printedCode(out) == 0;
    if (files || folders)
      start(Step::kChoose, Arguments(mProgram, mRequest, false, folders));
    else
      finish({});
    return;
  }
  case Step::kReplace:
  {
    // Only a Yes that is known replaces the file. On a No the user chooses again, starting from
    // the name as typed: the save goes on until a name is taken or the dialog cancelled. An answer
    // that cannot be read ends the save, saying so: asking again could go on for ever.
    const ReplaceAnswer answer = ParseReplaceAnswer(mProgram, out, code);
    if (answer != ReplaceAnswer::kKeep)
    {
      std::vector<std::string> paths;
      if (answer == ReplaceAnswer::kReplace)
        paths.push_back(mReplacing);
      else if (mShowMessage)
        mShowMessage("The file was not saved: replacing \"" + mReplacing.substr(mReplacing.rfind('/') + 1) +
                     "\" could not be confirmed.");
      mReplacing.clear();
      finish(std::move(paths));
      return;
    }
    mRequest.startFolder = mReplacing.substr(0, mReplacing.rfind('/') + 1);
    mRequest.fileName = mTyped.substr(mTyped.rfind('/') + 1);
    mReplacing.clear();
    start(Step::kChoose, Arguments(mProgram, mRequest, false, false));
    return;
  }
  case Step::kChoose:
    break;
  }
  std::vector<std::string> paths = code == 0 || !codeKnown ? ParsePaths(mProgram, mRequest, out)
                                                             : std::vector<std::string>();
  if (mRequest.save && paths.size() == 1)
  {
    const std::string path = WithSaveEnding(mRequest, paths.front());
    struct stat st;
    if (path != paths.front() && ::lstat(path.c_str(), &st) == 0)
    {
      mReplacing = path;
      mTyped = paths.front();
      start(Step::kReplace, ReplaceArguments(mProgram, mRequest, path));
      return;
    }
    paths.front() = path;
  }
  finish(std::move(paths));
}

void FileDialogs::finish(std::vector<std::string> paths)
{
  if (mWatchedFd >= 0) mLoop.UnwatchFd(mWatchedFd);
  mWatchedFd = -1;
  mProcess.reset();
  FileDialogDone done = std::move(mDone);
  mDone = nullptr;
  if (done) done(paths);
}

void FileDialogs::Cancel()
{
  if (mProcess || mDone) finish({});
}

namespace
{
bool hasPrefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What xdg-open is given for an address: only web and mail addresses, whole (a control character
// could end the argument early in a program further down). Empty when refused.
std::string urlTarget(const std::string& url)
{
  if (!(hasPrefix(url, "https://") || hasPrefix(url, "http://") || hasPrefix(url, "mailto:"))) return {};
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20) return {};
  return url;
}

// The folder xdg-open shows for an absolute path: the path itself when a folder, else its folder.
std::string folderTarget(const std::string& path)
{
  if (path.empty() || path[0] != '/') return {};
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
  {
    const size_t slash = folder.find_last_of('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return folder;
}

std::unique_ptr<ChildProcess> startXdgOpen(const std::string& target)
{
  if (target.empty()) return nullptr;
  std::string error;
  return ChildProcess::Start({"xdg-open", target}, false, error);
}

bool runDetached(const std::string& target)
{
  std::unique_ptr<ChildProcess> p = startXdgOpen(target);
  if (!p) return false;
  ChildProcess::Detach(std::move(p));
  return true;
}
} // namespace

bool OpenURLWithSystem(const std::string& url)
{
  ChildProcess::ReapDetached();
  return runDetached(urlTarget(url));
}

bool RevealPathWithSystem(const std::string& path)
{
  ChildProcess::ReapDetached();
  return runDetached(folderTarget(path));
}

SystemOpeners::~SystemOpeners()
{
  for (Launch& l : mRunning) ChildProcess::Detach(std::move(l.process));
}

bool SystemOpeners::OpenURL(const std::string& url, std::function<void()> onFailed)
{
  return start(urlTarget(url), std::move(onFailed));
}

bool SystemOpeners::RevealPath(const std::string& path, std::function<void()> onFailed)
{
  return start(folderTarget(path), std::move(onFailed));
}

bool SystemOpeners::start(const std::string& target, std::function<void()> onFailed)
{
  ChildProcess::ReapDetached();
  std::unique_ptr<ChildProcess> p = startXdgOpen(target);
  if (!p) return false;
  mRunning.push_back({std::move(p), std::move(onFailed)});
  return true;
}

void SystemOpeners::Poll()
{
  for (size_t i = 0; i < mRunning.size();)
  {
    int code = -1;
    if (!mRunning[i].process->Reap(code))
    {
      ++i;
      continue;
    }
    std::function<void()> onFailed = std::move(mRunning[i].onFailed);
    mRunning.erase(mRunning.begin() + static_cast<long>(i));
    // Only a failure that is known: a host that ignores SIGCHLD loses every exit code (-1).
    if (code > 0 && onFailed) onFailed();
  }
}

} // namespace iplug::igraphics
