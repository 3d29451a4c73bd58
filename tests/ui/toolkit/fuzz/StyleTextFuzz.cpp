// Fuzz target of the theme parser: theme files are outside input. Built with libFuzzer under
// KELPA_FUZZ; the test suite replays the seed corpus through the same entry point.

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/toolkit/StyleData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int n = size > (size_t)INT_MAX ? INT_MAX : (int)size;
    StyleData style;
    // Parsed twice: the second pass overlays the first and resolves variables the first defined.
    style.setFromString(reinterpret_cast<const char*>(data), n, false);
    style.setFromString(reinterpret_cast<const char*>(data), n, true);

    for (const auto& entry : style.values)
        if (!std::isfinite(entry.second))
            std::abort();
    for (const auto& entry : style.colours)
    {
        const iplug::igraphics::IColor& c = entry.second;
        if (c.A < 0 || c.A > 255 || c.R < 0 || c.R > 255 || c.G < 0 || c.G > 255 || c.B < 0 || c.B > 255)
            std::abort();
    }
    return 0;
}
