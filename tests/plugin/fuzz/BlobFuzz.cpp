// Fuzz target: one ".blob" sound record. Rejected bytes leave the sound as it was; accepted ones
// give ordered knot lines inside the grid.

#include "FuzzSupport.h"
#include "model/GridGram.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GridGram g;
    g.regularize();
    const std::vector<float> before = g.vectorize();
    int pos = 0;
    const int used = g.unserialize(data, static_cast<int>(size), &pos);
    require(used >= 0 && pos >= 0);
    if (g.vectorize() == before)
        return 0;
    for (const auto* family : {&g.timeLines, &g.bandLines})
    {
        const float end = family == &g.timeLines ? GridGram::kTimeEnd : GridGram::kBandEnd;
        for (const auto& line : *family)
            for (size_t k = 0; k < line.size(); ++k)
            {
                // A record's line may end up to 0.05 from the axis end (its reading tolerance).
                require(std::isfinite(line[k]) && line[k] >= 0.f && line[k] <= end + 0.05f);
                require(k == 0 || line[k] >= line[k - 1]);
            }
    }
    // What was read writes and reads back.
    const std::vector<uint8_t> bytes = g.serializeToVec();
    GridGram again;
    require(again.unserialize(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()));
    return 0;
}
