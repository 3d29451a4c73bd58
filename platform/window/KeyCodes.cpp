/*
 * Converts an X keysym to the framework's virtual key number. Letter, digit, keypad-digit and
 * function-key ranges are handled by offset, the remaining supported keys by one switch, and
 * anything else gives 0.
 */
#include "platform/window/KeyCodes.h"

#include <X11/keysym.h>

namespace iplug::igraphics
{

int VirtualKeyFromKeysym(unsigned long keysym)
{
  // Lower and upper case share the 0x41 block, so shift does not change the code: XK_c gives 2 +
  // 0x41 = 0x43, the same as XK_C.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>(keysym - XK_a) + 0x41;
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym - XK_A) + 0x41;
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym - XK_0) + 0x30;
  // Keypad digits get their own block, 0x60 to 0x69, apart from the top-row digits at 0x30.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(keysym - XK_KP_0) + 0x60;
  // The F1 to F24 keysyms are consecutive, so XK_F5 gives 4 + 0x70 = 0x74.
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<int>(keysym - XK_F1) + 0x70;
  switch (keysym)
  {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    // Shift+Tab arrives as ISO_Left_Tab and still reports Tab.
    case XK_ISO_Left_Tab: return 0x09;
    case XK_Clear: return 0x0C;
    case XK_Return:
    case XK_KP_Enter: return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R: return 0x10;
    case XK_Control_L:
    case XK_Control_R: return 0x11;
    case XK_Alt_L:
    case XK_Alt_R: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior:
    // Keypad navigation keysyms, as sent with Num Lock off, map to the same codes as the main
    // navigation keys.
    case XK_KP_Prior: return 0x21;
    case XK_Next:
    case XK_KP_Next: return 0x22;
    case XK_End:
    case XK_KP_End: return 0x23;
    case XK_Home:
    case XK_KP_Home: return 0x24;
    case XK_Left:
    case XK_KP_Left: return 0x25;
    case XK_Up:
    case XK_KP_Up: return 0x26;
    case XK_Right:
    case XK_KP_Right: return 0x27;
    case XK_Down:
    case XK_KP_Down: return 0x28;
    case XK_Select: return 0x29;
    case XK_Print: return 0x2C;
    case XK_Insert:
    case XK_KP_Insert: return 0x2D;
    case XK_Delete:
    case XK_KP_Delete: return 0x2E;
    case XK_Help: return 0x2F;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Separator: return 0x6C;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    default: return 0;
  }
}

} // namespace iplug::igraphics
