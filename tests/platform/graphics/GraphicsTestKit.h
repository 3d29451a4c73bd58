#pragma once

// Fakes for tests of anything drawn with IGraphics (the layer, the toolkit, the editor):
// a clock moved by hand, a scripted platform, a delegate that logs what reaches the host,
// and a graphics context on the recording back-end wired to all three.

#include "platform/graphics/IGraphics.h"
#include "platform/graphics/RecordingBackend.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kelpa_test
{
using namespace iplug::igraphics;

struct FakeClock
{
  double now = 100.0;
  void Advance(double seconds) { now += seconds; }
};

// Logs every call as a line of text; file dialogs answer from `filesToReturn` (front first;
// an empty queue answers "cancelled").
struct FakePlatform : IGraphicsPlatform
{
  std::vector<std::string> calls;
  std::deque<std::string> filesToReturn;
  int screenWidth = 0, screenHeight = 0; // the largest window that fits, device pixels; 0: any

  bool WindowFitsScreen(int w, int h) override
  {
    return (screenWidth <= 0 || w <= screenWidth) && (screenHeight <= 0 || h <= screenHeight);
  }

  void PlatformResize(int w, int h) override { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  void HideMouseCursor(bool hide, bool lock) override
  {
    calls.push_back(std::string("cursor ") + (hide ? "hide" : "show") + (lock ? " lock" : ""));
  }
  void PromptForFile(EFileAction action, const std::string& fileName, const std::string& dir, const std::string& ext,
                     IFileDialogCompletionHandlerFunc completion) override
  {
    calls.push_back(std::string(action == EFileAction::Save ? "save " : "open ") + fileName + "|" + dir + "|" + ext);
    std::string path;
    if (!filesToReturn.empty())
    {
      path = filesToReturn.front();
      filesToReturn.pop_front();
    }
    if (completion)
      completion(path);
  }
  // With openFails set, the program that shows an address or folder fails at once.
  bool openFails = false;
  bool OpenURL(const char* url, IOpenFailedFunc onFailed) override
  {
    calls.push_back(std::string("url ") + url);
    if (openFails && onFailed)
      onFailed();
    return true;
  }
  bool RevealPathInExplorerOrFinder(const char* path, bool select, IOpenFailedFunc onFailed) override
  {
    calls.push_back(std::string("reveal ") + path + (select ? " select" : ""));
    if (openFails && onFailed)
      onFailed();
    return true;
  }
  bool InitiateExternalFileDragDrop(const char* path, const IRECT& r) override
  {
    calls.push_back(std::string("drag ") + path + " " + std::to_string(int(r.L)) + "," + std::to_string(int(r.T)));
    return true;
  }
};

struct FakeDelegate : IGEditorDelegate
{
  std::vector<std::string> calls;
  bool hostMenu = false; // answer for PopupHostContextMenuForParam

  void SendParameterValueFromUI(int idx, double v) override
  {
    calls.push_back("value " + std::to_string(idx) + " " + std::to_string(v));
  }
  void BeginInformHostOfParamChangeFromUI(int idx) override { calls.push_back("begin " + std::to_string(idx)); }
  void EndInformHostOfParamChangeFromUI(int idx) override { calls.push_back("end " + std::to_string(idx)); }
  bool PopupHostContextMenuForParam(int idx, float, float) override
  {
    calls.push_back("hostmenu " + std::to_string(idx));
    return hostMenu;
  }
};

// An editor-sized graphics context on the recorder, with fake clock, platform and delegate.
struct TestGraphics
{
  FakeClock clock;
  FakePlatform platform;
  FakeDelegate delegate;
  std::unique_ptr<IGraphics> g;
  RecordingBackend* rec = nullptr;

  explicit TestGraphics(int w = 792, int h = 602, float scale = 1.f)
  {
    g = std::make_unique<IGraphics>(&delegate, w, h, 60, scale);
    auto backend = std::make_unique<RecordingBackend>();
    rec = backend.get();
    g->SetBackend(std::move(backend));
    g->SetPlatform(&platform);
    g->SetClock([this] { return clock.now; });
    g->EnableMouseOver(true);
  }

  // One display frame: tick, then draw what is dirty. Returns whether anything was drawn.
  bool Frame()
  {
    g->OnDisplayTick();
    IRECTList dirty;
    if (!g->IsDirty(dirty))
      return false;
    g->Draw(dirty);
    return true;
  }
  void Click(float x, float y, const IMouseMod& mod = IMouseMod(true))
  {
    g->OnMouseDown(x, y, mod);
    g->OnMouseUp(x, y, mod);
  }
  void Key(int vk, const char* utf8 = "", bool shift = false, bool ctrl = false)
  {
    g->OnKeyDown(0.f, 0.f, IKeyPress(utf8, vk, shift, ctrl));
    g->OnKeyUp(0.f, 0.f, IKeyPress(utf8, vk, shift, ctrl));
  }
  void Type(const std::string& text)
  {
    // One key press per UTF-8 character.
    for (size_t i = 0; i < text.size();)
    {
      size_t n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
        ++n;
      Key(0, text.substr(i, n).c_str());
      i += n;
    }
  }
};

// A fragment program of small functions calling each other `levels` deep, four calls each: the
// software renderer inlines 4^levels calls, and eight levels hold its compiler for many minutes.
inline std::string NestedShaderProgram(int levels)
{
  std::string s = "#version 150 core\nout vec4 o;\nfloat f0(float x) { return sin(x) * 0.5 + x; }\n";
  for (int i = 1; i <= levels; ++i)
  {
    const std::string p = "f" + std::to_string(i - 1);
    s += "float f" + std::to_string(i) + "(float x) { return " + p + "(x) + " + p + "(x + 1.0) + " + p +
         "(x * 2.0) + " + p + "(x - 1.0); }\n";
  }
  return s + "void main() { o = vec4(f" + std::to_string(levels) + "(gl_FragCoord.x) * 0.001); }\n";
}

} // namespace kelpa_test
