#pragma once

namespace iplug::igraphics
{

// The framework's virtual key code (kVK_*, the Windows key numbers) of an X keysym; 0 for keys
// that have none.
int VirtualKeyFromKeysym(unsigned long keysym);

} // namespace iplug::igraphics
