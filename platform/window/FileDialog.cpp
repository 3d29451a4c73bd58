#include "platform/window/FileDialog.h"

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
} // namespace

FileDialogs::FileDialogs(IUiLoop& loop, std::function<void(const std::string&)> showMessage)
  : mLoop(loop), mShowMessage(std::move(showMessage))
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
  std::vector<std::string> a{program};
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
      if (r.multiple) a.insert(a.end(), {"--multiple", "--separator=\n"});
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

std::vector<std::string> FileDialogs::ParsePaths(const std::string& output)
{
  std::vector<std::string> paths;
  size_t pos = 0;
  while (pos < output.size())
  {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
  }
  return paths;
}

void FileDialogs::Run(const FileDialogRequest& request, FileDialogDone done)
{
  if (!done) return;
  std::vector<std::string> none;
  if (mProcess)
  {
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
  start(ask, false);
}

void FileDialogs::start(bool ask, bool folders)
{
  std::string error;
  mProcess = ChildProcess::Start(Arguments(mProgram, mRequest, ask, folders), true, error);
  mAsking = ask;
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
  }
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
  // The output has ended; the exit code tells OK from Cancel once the program has gone.
  if (!mProcess || mWatchedFd >= 0) return;
  int code = -1;
  if (!mProcess->Reap(code)) return;
  const std::string out = mProcess->Output();
  // A host that ignores SIGCHLD has its children reaped for it and the exit code is lost (-1):
  // the output alone then tells a choice from a cancel.
  const bool codeKnown = code >= 0;
  if (mAsking)
  {
    const bool folders = mProgram == "zenity" ? out.rfind("Folders", 0) == 0 : code == 1;
    const bool files = !folders && (code == 0 || !codeKnown);
    mProcess.reset();
    if (files || folders)
      start(false, folders);
    else
      finish({});
    return;
  }
  finish(code == 0 || !codeKnown ? ParsePaths(out) : std::vector<std::string>());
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
bool runXdgOpen(const std::string& target)
{
  std::string error;
  std::unique_ptr<ChildProcess> p = ChildProcess::Start({"xdg-open", target}, false, error);
  if (!p) return false;
  ChildProcess::Detach(std::move(p));
  return true;
}

bool hasPrefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
} // namespace

bool OpenURLWithSystem(const std::string& url)
{
  ChildProcess::ReapDetached();
  if (!(hasPrefix(url, "https://") || hasPrefix(url, "http://") || hasPrefix(url, "mailto:"))) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return runXdgOpen(url);
}

bool RevealPathWithSystem(const std::string& path)
{
  ChildProcess::ReapDetached();
  if (path.empty() || path[0] != '/') return false;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A file shows as its folder; a folder as itself.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
  {
    const size_t slash = folder.find_last_of('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return runXdgOpen(folder);
}

} // namespace iplug::igraphics
