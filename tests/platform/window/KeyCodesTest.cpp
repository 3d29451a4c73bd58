// X keysyms to the framework's virtual key codes: each range of keys at both of its ends, and the
// keysym just past each end, which is another key or none.
#include "platform/window/KeyCodes.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using iplug::igraphics::VirtualKeyFromKeysym;

TEST(KeyCodes, EveryRangeAtBothEndsAndJustPast)
{
  const struct { unsigned long keysym; int vk; } rows[] = {
    {XK_a, 0x41},       {XK_z, 0x5A},       {XK_A, 0x41},      {XK_Z, 0x5A},
    {XK_grave, 0},      {XK_braceleft, 0},  {XK_at, 0},        {XK_bracketleft, 0},
    {XK_0, 0x30},       {XK_9, 0x39},       {XK_slash, 0},     {XK_colon, 0},
    {XK_KP_0, 0x60},    {XK_KP_9, 0x69},    {XK_KP_9 + 1, 0},  {XK_KP_Divide, 0x6F},
    {XK_F1, 0x70},      {XK_F12, 0x7B},     {XK_F24, 0x87},    {XK_F1 - 1, 0},
    {XK_F24 + 1, 0},
    // Keys of their own, and their keypad twins.
    {XK_BackSpace, 0x08}, {XK_Tab, 0x09},    {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},  {XK_Escape, 0x1B}, {XK_space, 0x20},        {XK_Prior, 0x21},
    {XK_KP_Next, 0x22},   {XK_Left, 0x25},   {XK_KP_Down, 0x28},      {XK_Delete, 0x2E},
    {XK_KP_Delete, 0x2E}, {XK_Scroll_Lock, 0x91}, {XK_VoidSymbol, 0}, {0, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(VirtualKeyFromKeysym(r.keysym), r.vk) << std::hex << r.keysym;
}
