/*
 * Picks the kernel table of the active vector path and builds the per-band constant records and
 * rows the kernels load.
 */
#include "engine/VoiceKernels.h"

#include <algorithm>

namespace voice
{
namespace sse2
{
const Kernels& kernels();
}
namespace avx2
{
const Kernels& kernels();
}

// Asks activePath on every call instead of keeping a table, so a forced path shows up at the next
// lookup.
const Kernels& kernels() { return activePath() == Path::kAvx2 ? avx2::kernels() : sse2::kernels(); }

const Kernels& sse2Kernels() { return sse2::kernels(); }

void fillBandConsts(BandConsts* out, BandConstRows& rows, const float* quadC, const float* quadB, const float* quadA,
                    const float* fSharpBias, const float* tSharpScale, const float* lagScale)
{
    // Each source array must hold at least 80 floats; rows keeps one plain value per band.
    std::copy_n(quadC, 80, rows.quadC);
    std::copy_n(quadB, 80, rows.quadB);
    std::copy_n(quadA, 80, rows.quadA);
    std::copy_n(fSharpBias, 80, rows.fSharpBias);
    std::copy_n(tSharpScale, 80, rows.tSharpScale);
    std::copy_n(lagScale, 80, rows.lagScale);
    // Each record repeats its band's value across all kMaxLanes lanes, so a four-lane path reads
    // the first four floats of the same record an eight-lane path loads whole.
    for (int k = 0; k < 80; ++k)
    {
        BandConsts& c = out[k];
        std::fill_n(c.quadC, kMaxLanes, quadC[k]);
        std::fill_n(c.quadB, kMaxLanes, quadB[k]);
        std::fill_n(c.quadA, kMaxLanes, quadA[k]);
        std::fill_n(c.fSharpBias, kMaxLanes, fSharpBias[k]);
        std::fill_n(c.tSharpScale, kMaxLanes, tSharpScale[k]);
        std::fill_n(c.lagScale, kMaxLanes, lagScale[k]);
    }
}

} // namespace voice
