// The binary's only stb_image implementation (NanoVG is compiled with NVG_NO_STB).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_DEFAULT_IMPLEMENTATION
#include "platform/graphics/StbImage.h"
