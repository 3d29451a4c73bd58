// The portable vector operations: the unit-stride fast paths give the same bits as the strided
// loops they stand for.
#include "platform/accelerate/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// d = a·b + c over lengths around the four-lane blocks, into a separate d and in place on c
// (the accumulator form the synthesiser's overlap-add uses), against a stride-2 copy of the same
// data that takes the plain loop.
TEST(VectorOps, MultiplyAddUnitStrideMatchesStridedLoop)
{
    for (unsigned long n : {0ul, 1ul, 3ul, 4ul, 5ul, 8ul, 13ul, 64ul})
    {
        std::vector<float> a(n), b(n), c(n), a2(2 * n), b2(2 * n), c2(2 * n), d2(2 * n);
        for (unsigned long i = 0; i < n; ++i)
        {
            a[i] = a2[2 * i] = std::sin(0.37f * (float)i + 0.1f);
            b[i] = b2[2 * i] = 0.5f + 0.01f * (float)i;
            c[i] = c2[2 * i] = std::cos(1.1f * (float)i) * 1e-3f;
        }
        std::vector<float> d(n);
        accel::vma(a.data(), 1, b.data(), 1, c.data(), 1, d.data(), 1, n);
        accel::vma(a2.data(), 2, b2.data(), 2, c2.data(), 2, d2.data(), 2, n);
        accel::vma(a.data(), 1, b.data(), 1, c.data(), 1, c.data(), 1, n);
        for (unsigned long i = 0; i < n; ++i)
        {
            EXPECT_EQ(d[i], d2[2 * i]) << n << " " << i;
            EXPECT_EQ(c[i], d2[2 * i]) << n << " " << i;
        }
    }
}
