/*
 * Returns the AVX2 kernel table when the active vector path is AVX2, otherwise the SSE2 table.
 */
#include "model/ReaderKernels.h"

#include "foundation/VectorPath.h"

namespace reader {
namespace sse2 {
const Kernels& kernels();
}
namespace avx2 {
const Kernels& kernels();
}

const Kernels& kernels() { return activeVectorPath() == VectorPath::kAvx2 ? avx2::kernels() : sse2::kernels(); }

} // namespace reader
