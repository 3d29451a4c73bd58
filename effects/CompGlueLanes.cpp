/*
 * Compiles the shared lane code four wide into a kernel table, and returns the eight-wide table
 * instead whenever the active vector path is AVX2.
 */
#include "effects/CompGlueLanes.h"

#include "effects/FastMathLanes.h"
#include "foundation/VectorPath.h"

namespace glue
{
namespace sse2
{
namespace
{
using V = lanes::F4;
#include "effects/CompGlueLanes.inl"
} // namespace

constexpr Kernels s_kernels = {targets, gains};
} // namespace sse2

namespace avx2
{
const Kernels& kernels();
}

const Kernels& kernels() { return activeVectorPath() == VectorPath::kAvx2 ? avx2::kernels() : sse2::s_kernels; }

} // namespace glue
