#pragma once
// The listener of an editor's window in the drop-target tests: it takes every drop and notes the
// files; nothing else it hears matters to them. Test code only.

#include "platform/window/X11Window.h"

#include <string>
#include <vector>

struct DropTaker : iplug::igraphics::X11WindowListener
{
  using WindowMods = iplug::igraphics::WindowMods;
  std::vector<std::string> dropped;

  void OnWindowMouseDown(float, float, int, const WindowMods&) override {}
  void OnWindowMouseUp(float, float, int, const WindowMods&) override {}
  void OnWindowMouseMove(float, float, float, float, unsigned, const WindowMods&) override {}
  void OnWindowMouseWheel(float, float, float, const WindowMods&) override {}
  void OnWindowMouseLeave() override {}
  bool OnWindowKey(const iplug::igraphics::WindowKey&) override { return false; }
  void OnWindowFocus(bool) override {}
  void OnWindowExpose(int, int, int, int) override {}
  bool OnWindowDropAllowed(float, float) override { return true; }
  void OnWindowDrop(const std::vector<std::string>& paths, float, float) override
  {
    dropped.insert(dropped.end(), paths.begin(), paths.end());
  }
};
