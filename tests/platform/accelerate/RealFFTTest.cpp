// The contract a platform build of RealFFT must keep: in-place split data, forward gives twice
// the DFT packed (DC in re[0], Nyquist in im[0]), inverse of a plain DFT gives N times the signal.
#include "platform/accelerate/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <vector>

TEST(RealFFT, ForwardIsTwiceTheDft)
{
    for (int log2n : {1, 2, 3, 6, 9})
    {
        int n = 1 << log2n, m = n / 2;
        std::vector<float> x((size_t)n);
        for (int t = 0; t < n; ++t)
            x[(size_t)t] = (float)std::sin(0.7 * t) + 0.25f * (float)(t % 3);
        std::vector<float> re((size_t)m), im((size_t)m);
        for (int i = 0; i < m; ++i)
        {
            re[(size_t)i] = x[(size_t)(2 * i)];
            im[(size_t)i] = x[(size_t)(2 * i + 1)];
        }
        RealFFT fft(log2n);
        EXPECT_EQ(fft.size(), n);
        fft.forward(re.data(), im.data());
        for (int k = 0; k <= m; ++k)
        {
            std::complex<double> X;
            for (int t = 0; t < n; ++t)
                X += (double)x[(size_t)t] * std::polar(1.0, -2.0 * M_PI * k * t / n);
            double tol = 1e-5 * n;
            if (k == 0)
                EXPECT_NEAR(re[0], 2 * X.real(), tol);
            else if (k == m)
                EXPECT_NEAR(im[0], 2 * X.real(), tol);
            else
            {
                EXPECT_NEAR(re[(size_t)k], 2 * X.real(), tol) << n << " " << k;
                EXPECT_NEAR(im[(size_t)k], 2 * X.imag(), tol) << n << " " << k;
            }
        }
        // Forward then inverse scales by 2N.
        fft.inverse(re.data(), im.data());
        for (int i = 0; i < m; ++i)
        {
            EXPECT_NEAR(re[(size_t)i] / (2.f * n), x[(size_t)(2 * i)], 1e-5f);
            EXPECT_NEAR(im[(size_t)i] / (2.f * n), x[(size_t)(2 * i + 1)], 1e-5f);
        }
    }
}

TEST(RealFFT, SizeIsClamped)
{
    EXPECT_EQ(RealFFT(0).size(), 2);
    EXPECT_EQ(RealFFT(-3).size(), 2);
}

namespace
{
// FNV-1a over the bit patterns of both halves, so that a changed rounding or sign of zero shows.
uint64_t hashBits(const std::vector<float>& re, const std::vector<float>& im)
{
    uint64_t h = 1469598103934665603ull;
    for (const std::vector<float>* v : {&re, &im})
        for (float x : *v)
        {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}
} // namespace

// Faster schedules of the transform must keep every operation of every output value: the bit
// patterns of forward and inverse results over sizes and inputs (with zeros of both signs, as
// spectra written by the synthesiser hold) hash to the values the radix-2 schedule gave.
TEST(RealFFT, ResultsAreBitForBitAsRecorded)
{
    struct Case
    {
        int log2n;
        uint64_t forward, inverse;
    } cases[] = {
        {1, 0x9a6913da4548b8fbull, 0x9a6913da4548b8fbull},  {2, 0x6e8cb47da5fac4eeull, 0xafc8eacf512145a1ull},
        {3, 0xd9609d1171153a62ull, 0x27503c3e8a2db9f2ull},  {4, 0x192a20508efe6b57ull, 0xcca3e2aaf65cabb7ull},
        {5, 0x5de0b376ebc7fbf4ull, 0xf2f25a2ec401068cull},  {6, 0xe315a76b29bcd99full, 0xcc80a1d8a655083cull},
        {7, 0xe2dd4eb5bb8d224dull, 0x54c402dfa2379b47ull},  {8, 0x1671283ca019edc1ull, 0x43a4cd8402eebf17ull},
        {9, 0xbc74990a16449871ull, 0xb997ddca192922ddull},  {10, 0x599f3b437182db1bull, 0xe36f015bfda50d70ull},
        {12, 0x37660eed92dd256dull, 0x2701ae8ae2c04426ull},
    };
    // Eight lanes wide too where this processor runs AVX2.
    for (bool wide : {false, true})
    for (const Case& c : cases)
    {
        if (wide && !__builtin_cpu_supports("avx2"))
            continue;
        const int m = 1 << (c.log2n - 1);
        std::vector<float> re((size_t)m), im((size_t)m);
        uint32_t r = 99u + (uint32_t)c.log2n;
        for (int i = 0; i < m; ++i)
        {
            r = r * 1664525u + 1013904223u;
            const float v = (float)(int32_t)r * 4.656613e-10f;
            // About one value in eight a zero of either sign.
            re[(size_t)i] = (r >> 8) % 8 == 0 ? ((r >> 12) % 2 ? -0.f : 0.f) : v;
            im[(size_t)i] = (r >> 9) % 8 == 0 ? ((r >> 13) % 2 ? -0.f : 0.f) : 0.37f * v - 0.1f;
        }
        std::vector<float> fr = re, fi = im;
        RealFFT fft(c.log2n);
        fft.forward(fr.data(), fi.data(), wide);
        fft.inverse(re.data(), im.data(), wide);
        EXPECT_EQ(hashBits(fr, fi), c.forward) << c.log2n << (wide ? " wide" : "");
        EXPECT_EQ(hashBits(re, im), c.inverse) << c.log2n << (wide ? " wide" : "");
    }
}

// Eight spectra side by side, one per lane, come out as the same bits as each through the
// inverse alone: every size, both widths, inputs with zeros of both signs and values that differ
// from lane to lane.
TEST(RealFFT, SideBySideInverseIsEachInverseToTheBit)
{
    for (bool wide : {false, true})
        for (int log2n = 1; log2n <= 10; ++log2n)
        {
            if (wide && !__builtin_cpu_supports("avx2"))
                continue;
            const int m = 1 << (log2n - 1);
            RealFFT fft(log2n);
            std::vector<float> laneRe((size_t)(8 * m)), laneIm((size_t)(8 * m));
            std::vector<std::vector<float>> aloneRe(8), aloneIm(8);
            uint32_t r = 7u + (uint32_t)log2n;
            for (int i = 0; i < 8; ++i)
            {
                aloneRe[(size_t)i].resize((size_t)m);
                aloneIm[(size_t)i].resize((size_t)m);
                for (int k = 0; k < m; ++k)
                {
                    r = r * 1664525u + 1013904223u;
                    const float v = (float)(int32_t)r * 4.656613e-10f * (float)(i + 1);
                    const float re = (r >> 8) % 6 == 0 ? ((r >> 12) % 2 ? -0.f : 0.f) : v;
                    const float im = (r >> 9) % 6 == 0 ? ((r >> 13) % 2 ? -0.f : 0.f) : 0.37f * v - 0.1f;
                    aloneRe[(size_t)i][(size_t)k] = laneRe[(size_t)(8 * k + i)] = re;
                    aloneIm[(size_t)i][(size_t)k] = laneIm[(size_t)(8 * k + i)] = im;
                }
                fft.inverse(aloneRe[(size_t)i].data(), aloneIm[(size_t)i].data());
            }
            fft.inverseSideBySide(laneRe.data(), laneIm.data(), wide);
            for (int i = 0; i < 8; ++i)
                for (int k = 0; k < m; ++k)
                {
                    uint32_t a, b, c, d;
                    std::memcpy(&a, &laneRe[(size_t)(8 * k + i)], 4);
                    std::memcpy(&b, &aloneRe[(size_t)i][(size_t)k], 4);
                    std::memcpy(&c, &laneIm[(size_t)(8 * k + i)], 4);
                    std::memcpy(&d, &aloneIm[(size_t)i][(size_t)k], 4);
                    ASSERT_EQ(a, b) << "size " << (1 << log2n) << " lane " << i << " re " << k << (wide ? " wide" : "");
                    ASSERT_EQ(c, d) << "size " << (1 << log2n) << " lane " << i << " im " << k << (wide ? " wide" : "");
                }
        }
}
