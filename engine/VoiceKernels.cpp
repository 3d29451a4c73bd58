#include "engine/VoiceKernels.h"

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

} // namespace voice
