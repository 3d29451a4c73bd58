/*
 * Builds the SSE2 shelf kernel from the shared inline body at four lanes per register and picks a
 * kernel per processor; filterSideBySide loads the filters into one Lanes block, filters
 * interleaved blocks of at most kBlock samples, then writes each lane's state back.
 */
#include "engine/ShelfLanes.h"

#include <algorithm>

#include "effects/WidenerLanes.h"
#include "foundation/LaneMath.h"
#include "foundation/VectorPath.h"

static_assert(shelf::kLanes == widener::kLanes, "the shelf lanes share the wideners' interleaving");

namespace shelf
{
namespace sse2
{
namespace
{
// Four lanes per register, two registers side by side.
using V = lanes::F4;
inline V loadV(const float* p) { return lanes::load<V>(p); }
inline void storeV(float* p, V x) { lanes::store(p, x); }
#include "engine/ShelfLanes.inl"
} // namespace
} // namespace sse2

namespace avx2
{
Kernel kernel();
}

Kernel sse2Kernel() { return sse2::run; }

Kernel avx2Kernel() { return avx2::kernel(); }

Kernel kernel() { return activeVectorPath() == VectorPath::kAvx2 ? avx2::kernel() : sse2::run; }

void filterSideBySide(const Job* jobs, int count, int n)
{
    // Jobs past kLanes are ignored.
    count = std::min(count, kLanes);
    if (n < 1 || count < 1)
        return;
    const Kernel run = kernel();
    Lanes s = {}; // lanes past count filter silence with zero coefficients
    for (int j = 0; j < count; ++j)
    {
        const FirstOrderFilter& f = *jobs[j].filter;
        s.state[j] = f.state[0];
        s.a1[j] = f.a1;
        s.b0[j] = f.b0;
        s.b1[j] = f.b1;
    }
    alignas(32) float io[kBlock * kLanes];
    float unused[kBlock] = {}; // stays silent: zero in, zero state and coefficients
    // Rows are handed back in fours: count 5 gives 8 and count 3 gives 4; rows past count point at
    // unused.
    const int rowsOut = (count + 3) & ~3;
    for (int first = 0; first < n; first += kBlock)
    {
        // The last block may be short: n = 150 gives 64, 64, then 22.
        const int m = std::min(kBlock, n - first);
        float* rows[kLanes];
        for (int j = 0; j < kLanes; ++j)
            rows[j] = j < count ? jobs[j].buf + first : unused;
        widener::interleave(rows, io, m);
        run(s, io, m);
        widener::deinterleave(io, rows, m, rowsOut);
    }
    // Only the state changes; the coefficients stay as they were in the filters.
    for (int j = 0; j < count; ++j)
        jobs[j].filter->state[0] = s.state[j];
}

} // namespace shelf
