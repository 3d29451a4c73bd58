/*
 * Builds the SSE2 lane writer from the shared inline body at four lanes per register; write takes
 * the AVX2 one where the processor runs it.
 */
#include "engine/SpectrumLanes.h"

#include "foundation/LaneMath.h"
#include "foundation/VectorPath.h"

namespace spectrumlanes
{
namespace sse2
{
namespace
{
using V = lanes::F4;
#include "engine/SpectrumLanes.inl"
} // namespace
} // namespace sse2

void write(const Args& a)
{
    if (activeVectorPath() == VectorPath::kAvx2)
        avx2::write(a);
    else
        sse2::writeLanes(a);
}
} // namespace spectrumlanes
