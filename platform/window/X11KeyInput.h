#pragma once
// Keys of the editor's window: what they type, handed to the listener, and those it does not use
// passed on to the host's top-level window, whose returns through a GTK socket are recognised.
// UI thread.

#include "platform/window/X11Window.h"

#include <X11/Xlib.h>

#include <array>
#include <cstddef>

namespace iplug::igraphics
{

struct X11KeyInput
{
  Display* display = nullptr;
  Window window = 0;
  X11WindowListener* listener = nullptr;

  // The keys last passed on to the host. A host that embeds us in a GTK socket sends every key its
  // window gets straight back to its focused child, so each would come back: one such return is
  // recognised by its type, key and time (GTK keeps these, not the rest) and dropped.
  struct SentKey
  {
    int type = 0;
    unsigned keycode = 0;
    Time time = 0;
  };
  std::array<SentKey, 16> sentKeys{};
  size_t nextSentKey = 0;

  // A key going down or up, with its modifiers and time.
  void handleKey(XKeyEvent& ev, bool down, bool repeat, const WindowMods& mods);
  // Whether ev is a key this window passed on, sent back by the host (forgotten once seen).
  bool isReturnedKey(const XKeyEvent& ev);
};

} // namespace iplug::igraphics
