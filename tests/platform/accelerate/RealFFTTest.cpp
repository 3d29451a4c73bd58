// The contract a platform build of RealFFT must keep: in-place split data, forward gives twice
// the DFT packed (DC in re[0], Nyquist in im[0]), inverse of a plain DFT gives N times the signal.
#include "platform/accelerate/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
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
