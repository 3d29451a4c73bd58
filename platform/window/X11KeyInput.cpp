#include "platform/window/X11KeyInput.h"

#include "platform/window/KeyCodes.h"
#include "platform/window/X11Connection.h"

#include <X11/Xutil.h>

#include <cstdint>

namespace iplug::igraphics
{
namespace
{
void encodeUtf8(uint32_t cp, char* out)
{
  if (cp < 0x80)
    out[0] = static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x110000)
  {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}
} // namespace

void X11KeyInput::handleKey(XKeyEvent& ev, bool down, bool repeat, const WindowMods& mods)
{
  WindowKey key;
  key.down = down;
  key.repeat = repeat;
  key.mods = mods;
  char text[16] = {};
  KeySym sym = 0;
  const int n = XLookupString(&ev, text, sizeof(text) - 1, &sym, nullptr);
  key.keysym = sym;
  key.vk = VirtualKeyFromKeysym(sym);
  uint32_t cp = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    cp = static_cast<uint32_t>(sym);
  else if ((sym & 0xFF000000) == 0x01000000)
    cp = static_cast<uint32_t>(sym & 0x00FFFFFF);
  else if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F)
    cp = static_cast<unsigned char>(text[0]); // keypad digits and operators
  // Control combinations type nothing.
  if (cp && !key.mods.ctrl) encodeUtf8(cp, key.utf8);
  if (listener->OnWindowKey(key)) return;
  // A key another client sent us is the host's already (a host that focuses its own window passes
  // keys on this way): it reaches the host at most once, so it never goes back.
  if (ev.send_event) return;
  // A key the editor does not use belongs to the host (its transport and shortcuts). It goes to
  // the host's top-level window, the one the window manager gives the keyboard and whose key
  // handling applies the host's shortcuts: sent to our parent, it would reach no further than the
  // first client that listens for keys there (propagation stops at it).
  const Window top = topLevel(display, window);
  XEvent forward{};
  forward.xkey = ev;
  forward.xkey.window = top;
  forward.xkey.subwindow = None;
  sentKeys[nextSentKey] = {ev.type, ev.keycode, ev.time};
  nextSentKey = (nextSentKey + 1) % sentKeys.size();
  ErrorTrap trap(display);
  XSendEvent(display, top, False, down ? KeyPressMask : KeyReleaseMask, &forward);
  trap.failed(display);
}

bool X11KeyInput::isReturnedKey(const XKeyEvent& ev)
{
  if (!ev.send_event) return false;
  for (SentKey& k : sentKeys)
    if (k.type == ev.type && k.keycode == ev.keycode && k.time == ev.time && k.time != 0)
    {
      k = SentKey{};
      return true;
    }
  return false;
}

} // namespace iplug::igraphics
