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

const Kernels& kernels() { return activePath() == Path::kAvx2 ? avx2::kernels() : sse2::kernels(); }

const Kernels& sse2Kernels() { return sse2::kernels(); }

void fillBandConsts(BandConsts* out, const float* quadC, const float* quadB, const float* quadA,
                    const float* fSharpBias, const float* tSharpScale, const float* lagScale)
{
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
