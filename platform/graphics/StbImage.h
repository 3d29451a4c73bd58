#pragma once

// The one stb_image of the binary: its implementation is compiled in this library (NanoVG is
// built without its own copy). Include this header to use stb_image's functions.
#include <stb/stb_image.h>
