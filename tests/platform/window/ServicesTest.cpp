// Drop lists, file dialogs and xdg-open, with fake dialog programs on PATH.

#include <gtest/gtest.h>

#include "platform/window/ChildProcess.h"
#include "platform/window/FileDialog.h"
#include "platform/window/UriList.h"
#include "platform/window/WindowHostKit.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using namespace iplug::igraphics;
namespace fs = std::filesystem;

namespace
{
TEST(UriList, KeepsOnlyLocalFilesPercentDecoded)
{
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  struct Case
  {
    std::string text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
    {"file:///tmp/a%20b.wav\r\n", {"/tmp/a b.wav"}},
    {"file:///tmp/x.wav\nfile:///tmp/y.aif", {"/tmp/x.wav", "/tmp/y.aif"}},
    {"# a comment\r\nfile://localhost/home/u/%C3%A9t%C3%A9.wav\r\n", {"/home/u/\xC3\xA9t\xC3\xA9.wav"}},
    {"file://" + std::string(host) + "/srv/k.wav\r\n", {"/srv/k.wav"}},
    {"FILE:/tmp/old-style.wav\r\n", {"/tmp/old-style.wav"}},
    {"http://example.com/a.wav\r\nsmb://server/share/b.wav\r\nfile:///ok.wav\r\n", {"/ok.wav"}},
    {"file://otherhost/tmp/a.wav\r\n", {}},
    {"file:///tmp/bad%2\r\nfile:///tmp/bad%zz\r\nfile:///tmp/nul%00x\r\n", {}},
    {"file:relative.wav\r\nfile://\r\n\r\n", {}},
    {"file:///tmp/semi%3B%24%28rm%29.wav", {"/tmp/semi;$(rm).wav"}},
    // Raw control bytes mark a broken entry (a raw NUL would cut the path short); encoded ones
    // other than %00 are a name's own, and the list's final NUL terminator is no part of it.
    {std::string("file:///x/a.wav\0.txt\r\nfile:///y.wav\r\n", 37), {"/y.wav"}},
    {std::string("file:///x/a.wav\0\r\nfile:///y.wav", 31), {"/y.wav"}},
    {std::string("file:///x/a.wav\r\nfile:///y.wav\r\n\0", 33), {"/x/a.wav", "/y.wav"}},
    {std::string("file:///x/a.wav\0\0", 17), {"/x/a.wav"}},
    {"file:///x/tab\there.wav\r\nfile:///x/del\x7f.wav\r\nfile:///x/cr\rmid.wav\r\n", {}},
    {"file:///x/new%0Aline%09tab.wav\r\n", {"/x/new\nline\ttab.wav"}},
  };
  for (const Case& c : cases) EXPECT_EQ(UriList::ParseFilePaths(c.text), c.paths) << c.text;
}

// Escapes with hex digits at both ends of each digit range, in either case, the smallest and
// largest byte they may encode, an escape that ends the line; and one digit just past each range,
// which breaks the entry.
TEST(UriList, EscapesAtTheEndsOfEveryDigitRange)
{
  struct Case
  {
    std::string text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
    {"file:///x/%30%39%41%46%61%66.wav", {"/x/09AFaf.wav"}},
    {"file:///x/%7e%7E%2f%2F", {"/x/~~//"}},
    {"file:///x/%01%ff%FF%7f", {std::string("/x/\x01\xff\xff\x7f")}},
    {"file:///x/end%41\r\n", {"/x/endA"}},
    {"file:///x/%2/.wav", {}},  {"file:///x/%2:.wav", {}}, {"file:///x/%2@.wav", {}},
    {"file:///x/%2G.wav", {}},  {"file:///x/%2`.wav", {}}, {"file:///x/%2g.wav", {}},
    {"file:///x/%/0.wav", {}},  {"file:///x/%g0.wav", {}}, {"file:///x/end%4", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(UriList::ParseFilePaths(c.text), c.paths) << c.text;
}

// A list cut short keeps the entries before its last line end; the cut one is never read as a path.
TEST(UriList, ACutListKeepsOnlyItsWholeEntries)
{
  struct Case
  {
    std::string cut, whole;
  };
  const std::vector<Case> cases = {
    {"file:///a.wav\r\nfile:///music", "file:///a.wav\r\n"},
    {"file:///a.wav\r\n", "file:///a.wav\r\n"},
    {"file:///a.wav\r", ""},
    {"file:///music", ""},
    {"", ""},
    {"\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(UriList::WholeEntries(c.cut), c.whole) << c.cut;
  // Two and more whole entries before the cut, which falls at each kind of place: in the scheme,
  // the host, the path, a percent escape, before the line end's last byte, in a comment, right
  // after a line end (nothing cut), with NULs after the last entry. Every whole entry stays.
  const std::string two = "file:///a.wav\r\nfile:///b%20c.wav\r\n";
  const std::string three = two + "# comment\r\nfile://localhost/d.wav\n";
  const std::vector<std::string> twoPaths = {"/a.wav", "/b c.wav"}, threePaths = {"/a.wav", "/b c.wav", "/d.wav"};
  const std::vector<std::string> cutAt = {"fi", "file://local", "file:///music/al", "file:///x%2", "file:///e.wav\r",
                                          "# half a comm", ""};
  for (const auto& [whole, paths] : {std::pair{two, twoPaths}, std::pair{three, threePaths}})
    for (const std::string& tail : cutAt)
    {
      SCOPED_TRACE(whole + tail);
      EXPECT_EQ(UriList::WholeEntries(whole + tail), whole);
      EXPECT_EQ(UriList::ParseFilePaths(UriList::WholeEntries(whole + tail)), paths);
    }
  EXPECT_EQ(UriList::WholeEntries(three + std::string("\0\0", 2)), three);
  EXPECT_EQ(UriList::ParseFilePaths(UriList::WholeEntries("file:///a.wav\r\nfile:///music")),
            std::vector<std::string>{"/a.wav"});
}

TEST(UriList, PathsRoundTripThroughTheList)
{
  const std::vector<std::string> paths = {"/tmp/plain.wav", "/tmp/with space/é #%?.wav", "/a\nb"};
  const std::string list = UriList::FromPaths(paths);
  EXPECT_EQ(list.substr(0, 24), "file:///tmp/plain.wav\r\nf");
  EXPECT_EQ(UriList::ParseFilePaths(list), paths);
}

// A poll loop standing in for the host's run loop.
struct PollLoop : IUiLoop
{
  std::map<int, std::function<void()>> watched;
  bool WatchFd(int fd, std::function<void()> onReadable) override
  {
    watched[fd] = std::move(onReadable);
    return true;
  }
  void UnwatchFd(int fd) override { watched.erase(fd); }
  bool runUntil(FileDialogs& dialogs, const std::function<bool()>& done, double seconds = wintest::kHangLimit)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
      std::vector<pollfd> fds;
      for (auto& [fd, cb] : watched) fds.push_back({fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 10);
      for (const pollfd& p : fds)
        if (p.revents)
        {
          auto it = watched.find(p.fd);
          if (it != watched.end()) it->second();
        }
      dialogs.Poll();
    }
    return done();
  }
};

// A fake dialog program: answer n comes from out.n and code.n in its folder; its arguments are
// written to args.n, one per line.
struct FakeDialogs : ::testing::Test
{
  fs::path dir;
  std::string savedPath;
  PollLoop loop;
  std::vector<std::string> messages;

  void SetUp() override
  {
    std::string templ = (fs::temp_directory_path() / "kelpa-dialogs-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    savedPath = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override
  {
    setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(dir);
  }
  // The fake comes first on PATH; alone, with only the tools it needs, when the real programs
  // must not be found.
  void install(const std::string& name, bool alone = false)
  {
    wintest::writeFakeProgram(dir.string(), name);
    if (!alone)
    {
      setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
      return;
    }
    fs::create_directories(dir / "tools");
    for (const char* tool : {"dirname", "cat", "sleep"})
      for (const char* bin : {"/usr/bin/", "/bin/"})
        if (fs::exists(std::string(bin) + tool) && !fs::exists(dir / "tools" / tool))
          fs::create_symlink(std::string(bin) + tool, dir / "tools" / tool);
    setenv("PATH", (dir.string() + ":" + (dir / "tools").string()).c_str(), 1);
  }
  void answer(int n, const std::string& out, int code)
  {
    std::ofstream(dir / ("out." + std::to_string(n))) << out;
    std::ofstream(dir / ("code." + std::to_string(n))) << code;
  }
  std::vector<std::string> args(int n)
  {
    std::ifstream in(dir / ("args." + std::to_string(n)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool has(const std::vector<std::string>& list, const std::string& s)
  {
    return std::find(list.begin(), list.end(), s) != list.end();
  }
  // Runs one dialog to its end; the callable must run exactly once.
  std::vector<std::string> run(FileDialogs& dialogs, const FileDialogRequest& request)
  {
    int calls = 0;
    std::vector<std::string> got;
    dialogs.Run(request, [&](std::vector<std::string>& paths) {
      ++calls;
      got = paths;
    });
    EXPECT_TRUE(loop.runUntil(dialogs, [&] { return calls > 0; }));
    loop.runUntil(dialogs, [] { return false; }, 0.05);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loop.watched.empty());
    return got;
  }
};
} // namespace

TEST_F(FakeDialogs, OpenWithFilesAndFoldersAsksFirstThenPicks)
{
  install("zenity");
  FileDialogs dialogs(loop, [&](const std::string& m) { messages.push_back(m); });
  FileDialogRequest request;
  request.types = "wav WAV aif|rm AIFF";
  request.multiple = true;
  request.chooseFolders = true;

  // "Files": the file dialog with the type filter; three paths in the dialog's order.
  answer(1, "", 0);
  answer(2, "/tmp/a.wav\n//\n/tmp/b c.WAV\n//\n/tmp/$(touch x)\n", 0);
  EXPECT_EQ(run(dialogs, request), (std::vector<std::string>{"/tmp/a.wav", "/tmp/b c.WAV", "/tmp/$(touch x)"}));
  EXPECT_TRUE(has(args(1), "--question"));
  const std::vector<std::string> files = args(2);
  EXPECT_TRUE(has(files, "--file-selection"));
  EXPECT_TRUE(has(files, "--multiple"));
  EXPECT_FALSE(has(files, "--directory"));
  // The extension with a filter separator in it is left out.
  EXPECT_TRUE(has(files, "--file-filter=Files | *.wav *.WAV *.AIFF"));
  EXPECT_FALSE(fs::exists("x"));

  // "Folders": the folder dialog.
  answer(3, "Folders\n", 1);
  answer(4, "/tmp/kit one\n//\n/tmp/kit two\n", 0);
  EXPECT_EQ(run(dialogs, request), (std::vector<std::string>{"/tmp/kit one", "/tmp/kit two"}));
  EXPECT_TRUE(has(args(4), "--directory"));

  // Cancelling the question or the dialog: once, no paths.
  answer(5, "", 1);
  EXPECT_TRUE(run(dialogs, request).empty());
  answer(6, "", 0);
  answer(7, "", 1);
  EXPECT_TRUE(run(dialogs, request).empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(FakeDialogs, SaveDialogProposesTheName)
{
  install("zenity");
  FileDialogs dialogs(loop, nullptr);
  FileDialogRequest request;
  request.save = true;
  request.startFolder = "/home/u/Kelpa Presets";
  request.fileName = "My Kit.kelpa";
  request.types = "kelpa";
  answer(1, "/home/u/Kelpa Presets/Other.kelpa\n", 0);
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{"/home/u/Kelpa Presets/Other.kelpa"});
  const std::vector<std::string> a = args(1);
  EXPECT_TRUE(has(a, "--save"));
  EXPECT_TRUE(has(a, "--confirm-overwrite"));
  EXPECT_TRUE(has(a, "--filename=/home/u/Kelpa Presets/My Kit.kelpa"));
  EXPECT_FALSE(has(a, "--multiple"));
}

TEST_F(FakeDialogs, SavedNamesGetTheirEndingAndExistingOnesAskFirst)
{
  install("zenity");
  FileDialogs dialogs(loop, nullptr);
  FileDialogRequest request;
  request.save = true;
  request.startFolder = dir.string();
  request.types = "kelpa";
  request.parentWindow = 4660;
  const std::string d = dir.string() + "/";
  struct Case
  {
    std::string typed;
    std::string saved;
  };
  // Every other dot stays; only exactly ".kelpa" counts as the ending.
  const Case cases[] = {{"My Kit", "My Kit.kelpa"},         {"Kit v1.2", "Kit v1.2.kelpa"},
                        {"Done.kelpa", "Done.kelpa"},       {"Loud.KELPA", "Loud.KELPA.kelpa"},
                        {"Dots.kelpa.", "Dots.kelpa..kelpa"}, {"line\nfeed", "line\nfeed.kelpa"}};
  int n = 0;
  for (const Case& c : cases)
  {
    answer(++n, d + c.typed + "\n", 0);
    EXPECT_EQ(run(dialogs, request), std::vector<std::string>{d + c.saved}) << c.typed;
  }

  // The dialog asked about "Old" only: replacing "Old.kelpa" needs its own Yes. Cancel goes
  // back to the save dialog with the name as typed, which may be cancelled there.
  std::ofstream(dir / "Old.kelpa") << "keep";
  answer(++n, d + "Old\n", 0);
  answer(++n, "", 1);
  answer(++n, "", 1);
  EXPECT_TRUE(run(dialogs, request).empty());
  const std::vector<std::string> question = args(n - 1);
  EXPECT_TRUE(has(question, "--question"));
  EXPECT_TRUE(has(question, "--no-markup"));
  EXPECT_TRUE(has(question, "--text=A file named \"Old.kelpa\" already exists. Replace it?"));
  EXPECT_TRUE(has(question, "--switch"));
  EXPECT_TRUE(has(question, "--extra-button=Replace"));
  EXPECT_TRUE(has(question, "--extra-button=Cancel"));
  EXPECT_TRUE(has(question, "--attach=4660"));
  EXPECT_FALSE(has(question, "--modal"));
  const std::vector<std::string> again = args(n);
  EXPECT_TRUE(has(again, "--save"));
  EXPECT_TRUE(has(again, "--filename=" + d + "Old"));
  EXPECT_TRUE(has(again, "--attach=4660"));
  // Or given another name there, which is saved.
  answer(++n, d + "Old\n", 0);
  answer(++n, "", 1);
  answer(++n, d + "New\n", 0);
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{d + "New.kelpa"});
  answer(++n, d + "Old\n", 0);
  answer(++n, "Replace\n", 1); // an extra button's label, and its code
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{d + "Old.kelpa"});
  // "Cancel" goes back as the window's closing does.
  answer(++n, d + "Old\n", 0);
  answer(++n, "Cancel\n", 1);
  answer(++n, "", 1);
  EXPECT_TRUE(run(dialogs, request).empty());
  EXPECT_TRUE(has(args(n), "--filename=" + d + "Old"));
  // A name typed with its ending was asked about by the dialog itself.
  answer(++n, d + "Old.kelpa\n", 0);
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{d + "Old.kelpa"});
  EXPECT_TRUE(has(args(n), "--confirm-overwrite"));
}

// Attached to the host's window, which keeps them above it; never modal, which would take the
// keyboard of the host's whole window group (openbox).
TEST_F(FakeDialogs, DialogsAreAttachedToTheHostWindowAndModalToNone)
{
  FileDialogRequest request;
  request.multiple = true;
  request.chooseFolders = true;
  request.parentWindow = 0x5a0001;
  const std::string id = std::to_string(0x5a0001);
  for (int step = 0; step < 4; ++step)
  {
    const bool ask = step == 0, folders = step == 2, replace = step == 3;
    FileDialogRequest r = request;
    r.save = replace;
    const std::vector<std::string> z = replace ? FileDialogs::ReplaceArguments("zenity", r, "/tmp/a.kelpa")
                                               : FileDialogs::Arguments("zenity", r, ask, folders);
    EXPECT_TRUE(has(z, "--attach=" + id)) << step;
    EXPECT_FALSE(has(z, "--modal")) << step;
    const std::vector<std::string> k = replace ? FileDialogs::ReplaceArguments("kdialog", r, "/tmp/a.kelpa")
                                               : FileDialogs::Arguments("kdialog", r, ask, folders);
    const auto at = std::find(k.begin(), k.end(), "--attach");
    ASSERT_NE(at, k.end()) << step;
    EXPECT_EQ(*(at + 1), id) << step;
    EXPECT_FALSE(has(k, "--modal")) << step;
  }
  request.parentWindow = 0;
  for (const std::string& a : FileDialogs::Arguments("zenity", request, false, false))
    EXPECT_EQ(a.find("--attach"), std::string::npos);
}

TEST(FileDialogOutput, EveryLegalNameSurvives)
{
  struct Case
  {
    std::string program;
    bool multiple;
    std::string output;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
    {"zenity", false, "/tmp/a\nb.wav\n", {"/tmp/a\nb.wav"}},
    {"zenity", false, "/tmp/ends in feed\n\n", {"/tmp/ends in feed\n"}},
    {"zenity", false, "/tmp/cr\r\n", {"/tmp/cr\r"}},
    {"zenity", false, "", {}},
    {"zenity", true, "/tmp/a\nb.wav\n//\n/tmp/c.wav\n", {"/tmp/a\nb.wav", "/tmp/c.wav"}},
    {"zenity", true, "/tmp/e\n\n//\n/tmp/\nf\n", {"/tmp/e\n", "/tmp/\nf"}},
    {"zenity", true, "/\n//\n/tmp/x\n", {"/", "/tmp/x"}},
    {"zenity", true, "/tmp/one\n", {"/tmp/one"}},
    {"kdialog", false, "/tmp/a\n/b.wav\n", {"/tmp/a\n/b.wav"}},
    {"kdialog", true, "/tmp/a\nb.wav\n/tmp/c.wav\n", {"/tmp/a\nb.wav", "/tmp/c.wav"}},
    {"kdialog", true, "/tmp/x\n\ny\n/tmp/z\n", {"/tmp/x\n\ny", "/tmp/z"}},
  };
  for (const Case& c : cases)
  {
    FileDialogRequest request;
    request.multiple = c.multiple;
    EXPECT_EQ(FileDialogs::ParsePaths(c.program, request, c.output), c.paths) << c.program << " " << c.output;
  }
}

TEST_F(FakeDialogs, KdialogServesWhenZenityIsMissing)
{
  install("kdialog", true);
  FileDialogs dialogs(loop, nullptr);
  FileDialogRequest request;
  request.startFolder = "-odd";
  request.types = "wav";
  request.multiple = true;
  request.chooseFolders = true;
  answer(1, "", 1); // "Folders"
  answer(2, "/tmp/drums\n", 0);
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{"/tmp/drums"});
  EXPECT_TRUE(has(args(1), "--yesnocancel"));
  // A start folder that looks like an option stays a path.
  EXPECT_EQ(args(2), (std::vector<std::string>{"--title", "Choose a folder", "--getexistingdirectory", "./-odd"}));
  answer(3, "", 0); // "Files"
  answer(4, "/tmp/a.wav\n/tmp/b.wav\n", 0);
  EXPECT_EQ(run(dialogs, request), (std::vector<std::string>{"/tmp/a.wav", "/tmp/b.wav"}));
  EXPECT_EQ(args(4), (std::vector<std::string>{"--title", "Open", "--getopenfilename", "./-odd", "*.wav|Files",
                                               "--multiple", "--separate-output"}));
  answer(5, "", 2); // Cancel
  EXPECT_TRUE(run(dialogs, request).empty());
}

TEST_F(FakeDialogs, NoDialogProgramTellsTheUserAndCallsBackOnce)
{
  setenv("PATH", dir.string().c_str(), 1);
  FileDialogs dialogs(loop, [&](const std::string& m) { messages.push_back(m); });
  EXPECT_TRUE(run(dialogs, FileDialogRequest{}).empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("zenity or kdialog"), std::string::npos);
}

TEST_F(FakeDialogs, ClosingTheEditorEndsAnOpenDialogWithNoPaths)
{
  install("zenity");
  std::ofstream(dir / "sleep.1") << "";
  int calls = 0;
  int refused = 0;
  {
    FileDialogs dialogs(loop, nullptr);
    dialogs.Run(FileDialogRequest{}, [&](std::vector<std::string>& paths) {
      ++calls;
      EXPECT_TRUE(paths.empty());
    });
    loop.runUntil(dialogs, [] { return false; }, 0.2);
    EXPECT_TRUE(dialogs.IsOpen());
    EXPECT_EQ(calls, 0);
    // One dialog at a time: a second one answers at once, with nothing.
    dialogs.Run(FileDialogRequest{}, [&](std::vector<std::string>& paths) {
      ++refused;
      EXPECT_TRUE(paths.empty());
    });
    EXPECT_EQ(refused, 1);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(loop.watched.empty());
}

TEST_F(FakeDialogs, LinksAndRevealGoThroughXdgOpenOnly)
{
  install("xdg-open");
  struct Case
  {
    std::string url;
    bool opened;
  };
  const Case cases[] = {{"https://example.com/manual?x=1&y=$(id)", true}, {"http://example.com", true},
                        {"mailto:help@example.com", true},          {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},             {"--help", false},
                        {"https://example.com/\nrm", false}};
  int n = 0;
  for (const Case& c : cases)
  {
    EXPECT_EQ(OpenURLWithSystem(c.url), c.opened) << c.url;
    if (!c.opened) continue;
    ++n;
    wintest::waitUntil([&] { return !args(n).empty(); });
    EXPECT_EQ(args(n), std::vector<std::string>{c.url});
  }
  // A file shows its folder; a folder itself; relative paths are refused.
  const fs::path file = dir / "sound.blob";
  std::ofstream(file) << "x";
  EXPECT_TRUE(RevealPathWithSystem(file.string()));
  wintest::waitUntil([&] { return !args(n + 1).empty(); });
  EXPECT_TRUE(RevealPathWithSystem(dir.string() + "/"));
  EXPECT_FALSE(RevealPathWithSystem("relative/path"));
  wintest::waitUntil([&] { return !args(n + 2).empty(); });
  EXPECT_EQ(args(n + 1), std::vector<std::string>{dir.string()});
  EXPECT_EQ(args(n + 2), std::vector<std::string>{dir.string()});
  usleep(100000);
  ChildProcess::ReapDetached();
}

// xdg-open runs apart from the editor: when it ends with a failure (no browser or file manager
// set up) the caller hears of it, once; a success or a refused address says nothing.
TEST_F(FakeDialogs, AFailingXdgOpenIsReportedOnce)
{
  install("xdg-open");
  answer(1, "", 3);
  answer(2, "", 0);
  answer(3, "", 4);
  std::vector<std::string> failed;
  {
    SystemOpeners openers;
    auto note = [&](const std::string& what) { return [&failed, what] { failed.push_back(what); }; };
    // One at a time: the fake numbers its answers by the order it is started in.
    auto waitForEnd = [&] {
      EXPECT_TRUE(wintest::waitUntil([&] {
        openers.Poll();
        return openers.Running() == 0;
      }));
    };
    EXPECT_TRUE(openers.OpenURL("https://example.com/manual", note("manual")));
    waitForEnd();
    EXPECT_EQ(failed, std::vector<std::string>{"manual"});
    EXPECT_TRUE(openers.RevealPath(dir.string(), note("folder ok")));
    waitForEnd();
    EXPECT_FALSE(openers.OpenURL("file:///etc/passwd", note("refused")));
    EXPECT_TRUE(openers.RevealPath(dir.string() + "/", note("folder")));
    waitForEnd();
    openers.Poll();
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"manual", "folder"}));
  EXPECT_EQ(args(2), std::vector<std::string>{dir.string()});
}

TEST_F(FakeDialogs, HostThatIgnoresChildSignalsStillGetsThePaths)
{
  install("zenity");
  // The exit codes are lost: the output decides.
  struct sigaction old{};
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old);
  FileDialogs dialogs(loop, nullptr);
  FileDialogRequest request;
  request.multiple = true;
  request.chooseFolders = true;
  answer(1, "", 0);
  answer(2, "/tmp/a.wav\n", 0);
  EXPECT_EQ(run(dialogs, request), std::vector<std::string>{"/tmp/a.wav"});
  answer(3, "", 0);
  answer(4, "", 1);
  EXPECT_TRUE(run(dialogs, request).empty());
  sigaction(SIGCHLD, &old, nullptr);
}

// kdialog's "Files" or "Folders" question prints nothing: in a host that ignores SIGCHLD its answer
// is read from the code its shell prints, so Folders opens the folder dialog and Cancel nothing.
TEST_F(FakeDialogs, KdialogsKindQuestionIsAnsweredInAHostThatIgnoresChildSignals)
{
  install("kdialog", true);
  struct sigaction old{};
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old);
  FileDialogRequest request;
  request.multiple = true;
  request.chooseFolders = true;
  const struct
  {
    int code; // the question's, lost in this host
    const char* second; // the option of the dialog that follows, if any
  } cases[] = {{0, "--getopenfilename"}, {1, "--getexistingdirectory"}, {2, nullptr}, {255, nullptr}};
  for (const auto& c : cases)
  {
    for (int n : {1, 2}) fs::remove(dir / ("args." + std::to_string(n)));
    fs::remove_all(dir / "count");
    FileDialogs dialogs(loop, nullptr);
    answer(1, "", c.code);
    answer(2, "/tmp/x\n", 0);
    const std::vector<std::string> got = run(dialogs, request);
    EXPECT_TRUE(has(args(1), "--yesnocancel")) << c.code;
    if (c.second)
    {
      EXPECT_TRUE(has(args(2), c.second)) << c.code;
      EXPECT_EQ(got, std::vector<std::string>{"/tmp/x"}) << c.code;
    }
    else
    {
      EXPECT_TRUE(args(2).empty()) << c.code;
      EXPECT_TRUE(got.empty()) << c.code;
    }
  }
  sigaction(SIGCHLD, &old, nullptr);
}

// A host that ignores SIGCHLD loses the exit code of the replace question as well: the answer is
// read from what the question prints, and one that cannot be read never replaces the file.
TEST_F(FakeDialogs, TheReplaceQuestionIsAnsweredInAHostThatIgnoresChildSignals)
{
  struct sigaction old{};
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old);
  std::ofstream(dir / "Old.kelpa") << "keep";
  const std::string d = dir.string() + "/";
  FileDialogRequest request;
  request.save = true;
  request.startFolder = dir.string();
  request.types = "kelpa";
  request.parentWindow = 4660;
  struct Case
  {
    const char* program;
    std::string answer; // what the question prints
    int code;           // lost in this host
    enum
    {
      kReplaced,
      kAskedAgain,
      kNotConfirmed
    } result;
  };
  const Case cases[] = {
    {"zenity", "Replace\n", 1, Case::kReplaced},  {"zenity", "Cancel\n", 1, Case::kAskedAgain},
    {"zenity", "", 1, Case::kNotConfirmed},       {"zenity", "", 0, Case::kNotConfirmed},
    {"zenity", "Other\n", 1, Case::kNotConfirmed}, {"kdialog", "", 0, Case::kReplaced},
    {"kdialog", "", 1, Case::kAskedAgain},        {"kdialog", "", 2, Case::kAskedAgain},
    {"kdialog", "", 255, Case::kNotConfirmed},
  };
  for (const Case& c : cases)
  {
    fs::remove_all(dir / "count");
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != "Old.kelpa") fs::remove(e.path());
    install(c.program, true);
    messages.clear();
    FileDialogs dialogs(loop, [&](const std::string& m) { messages.push_back(m); });
    const std::string label = std::string(c.program) + " " + c.answer + " " + std::to_string(c.code);
    answer(1, d + "Old\n", 0);
    answer(2, c.answer, c.code);
    answer(3, "", 1); // the save dialog again, cancelled there
    const std::vector<std::string> got = run(dialogs, request);
    switch (c.result)
    {
    case Case::kReplaced:
      EXPECT_EQ(got, std::vector<std::string>{d + "Old.kelpa"}) << label;
      EXPECT_TRUE(args(3).empty()) << label;
      EXPECT_TRUE(messages.empty()) << label;
      break;
    case Case::kAskedAgain:
      EXPECT_TRUE(got.empty()) << label;
      EXPECT_TRUE(has(args(3), c.program == std::string("zenity") ? "--filename=" + d + "Old" : d + "Old")) << label;
      EXPECT_TRUE(messages.empty()) << label;
      break;
    case Case::kNotConfirmed:
      EXPECT_TRUE(got.empty()) << label;
      EXPECT_TRUE(args(3).empty()) << label;
      ASSERT_EQ(messages.size(), 1u) << label;
      EXPECT_NE(messages[0].find("\"Old.kelpa\" could not be confirmed"), std::string::npos) << messages[0];
      break;
    }
    // The same plain question either way, with its two buttons.
    const std::vector<std::string> question = args(2);
    EXPECT_TRUE(has(question, "A file named \"Old.kelpa\" already exists. Replace it?") ||
                has(question, "--text=A file named \"Old.kelpa\" already exists. Replace it?"))
      << label;
    EXPECT_TRUE(has(question, "--extra-button=Replace") || has(question, "Replace")) << label;
  }
  EXPECT_EQ(std::ifstream(dir / "Old.kelpa").get(), 'k');
  sigaction(SIGCHLD, &old, nullptr);
}
