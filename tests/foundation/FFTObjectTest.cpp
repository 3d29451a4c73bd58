/*
 * Checks FFTObject's real transforms against a double-precision DFT. realft turns N = 2^log2n
 * samples into a packed half spectrum. In the interleaved layout, DC and the Nyquist real part
 * take the first two floats, followed by re/im pairs. In the split layout, the reals run up to
 * Nyquist at N/2, followed by the imaginary parts. realift goes back without dividing by N, which
 * invN supplies. Further tests cover zero padding, separate re/im arrays, the power spectrum, and
 * an in-place inverse compared bit for bit.
 */
#include "foundation/FFTObject.h"
#include "foundation/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// A direct O(N²) sum in double for bins 0..N/2 that reads samples past the end of x as zeros, so a
// short x stands for a zero-padded one.
std::vector<std::complex<double>> naiveDft(const std::vector<float>& x, int size)
{
    std::vector<std::complex<double>> X((size_t)size / 2 + 1);
    for (int k = 0; k <= size / 2; ++k)
        for (int t = 0; t < size; ++t)
        {
            double v = t < (int)x.size() ? x[(size_t)t] : 0.0;
            X[(size_t)k] += v * std::polar(1.0, -2.0 * M_PI * k * t / size);
        }
    return X;
}

// The same seed always gives the same signal, so a failing case can be rerun exactly.
std::vector<float> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    std::vector<float> x((size_t)n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Expected packed layout of a plain DFT.
std::vector<float> packed(const std::vector<std::complex<double>>& X, int size, FFTObject::ComplexFormat format)
{
    // For a real input the imaginary parts of DC and Nyquist are zero, so neither layout stores
    // them: N floats hold N/2+1 real and N/2−1 imaginary parts.
    int half = size / 2;
    std::vector<float> out((size_t)size);
    if (format == FFTObject::kInterleaved)
    {
        out[0] = (float)X[0].real();
        out[1] = (float)X[(size_t)half].real();
        for (int k = 1; k < half; ++k)
        {
            out[(size_t)(2 * k)] = (float)X[(size_t)k].real();
            out[(size_t)(2 * k + 1)] = (float)X[(size_t)k].imag();
        }
    }
    else
    {
        out[0] = (float)X[0].real();
        out[(size_t)half] = (float)X[(size_t)half].real();
        for (int k = 1; k < half; ++k)
        {
            out[(size_t)k] = (float)X[(size_t)k].real();
            out[(size_t)(half + k)] = (float)X[(size_t)k].imag();
        }
    }
    return out;
}
} // namespace

TEST(FFTObject, ImpulseAndConstantAt16)
{
    FFTObject fft(4, FFTObject::kInterleaved);
    std::vector<float> x(16, 0.f), out(16);
    x[0] = 1.f;
    fft.realft(x.data(), out.data(), -1);
    // An impulse has a flat spectrum: every real part is 1 and every imaginary part 0, and out[1]
    // is the Nyquist real part.
    std::vector<float> expected = {1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    EXPECT_EQ(out, expected);
    std::fill(x.begin(), x.end(), 1.f);
    fft.realft(x.data(), out.data(), -1);
    expected.assign(16, 0.f);
    // All ones put their whole sum, 16, into DC and nothing anywhere else.
    expected[0] = 16.f;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
}

TEST(FFTObject, ForwardMatchesNaiveDftInBothLayouts)
{
    for (int log2n : {1, 2, 3, 4, 5, 8, 10})
        for (FFTObject::ComplexFormat format : {FFTObject::kInterleaved, FFTObject::kSplit})
        {
            int size = 1 << log2n;
            FFTObject fft(log2n, format);
            std::vector<float> x = randomSignal(size, (unsigned)log2n);
            std::vector<float> out((size_t)size);
            fft.realft(x.data(), out.data(), -1);
            std::vector<float> expected = packed(naiveDft(x, size), size, format);
            // The bound grows with N, for example 2e-6 × 1024 ≈ 0.002 at the largest size.
            float tol = 2e-6f * size;
            for (int i = 0; i < size; ++i)
                ASSERT_NEAR(out[(size_t)i], expected[(size_t)i], tol) << "N " << size << " format " << format << " i " << i;
        }
}

TEST(FFTObject, FormatTwoActsAsSplit)
{
    // 2 is not one of the named formats; it is expected to give the split output bit for bit.
    FFTObject a(4, (FFTObject::ComplexFormat)2), b(4, FFTObject::kSplit);
    std::vector<float> x = randomSignal(16, 7), oa(16), ob(16);
    a.realft(x.data(), oa.data(), -1);
    b.realft(x.data(), ob.data(), -1);
    EXPECT_EQ(oa, ob);
}

TEST(FFTObject, ZeroPaddingAndOddCount)
{
    FFTObject fft(4, FFTObject::kInterleaved);
    std::vector<float> x = randomSignal(16, 3), out(16);
    // used is how many samples count. An odd n drops its last sample (9 gives 8, 1 gives 0), while
    // n = -1 elsewhere means all N.
    struct Row { int n; int used; };
    for (Row r : {Row{10, 10}, Row{9, 8}, Row{1, 0}, Row{0, 0}})
    {
        // Garbage in the work buffer from an earlier full transform must not leak in.
        std::vector<float> full(16);
        fft.realft(x.data(), full.data(), -1);
        fft.realft(x.data(), out.data(), r.n);
        std::vector<float> head(x.begin(), x.begin() + r.used);
        // The reference is the DFT of the used head, zero-padded to 16.
        std::vector<float> expected = packed(naiveDft(head, 16), 16, FFTObject::kInterleaved);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(out[(size_t)i], expected[(size_t)i], 1e-5f) << "n " << r.n << " i " << i;
    }
}

TEST(FFTObject, RoundTripTimesOneOverN)
{
    for (int log2n : {1, 4, 8})
        for (FFTObject::ComplexFormat format : {FFTObject::kInterleaved, FFTObject::kSplit})
        {
            int size = 1 << log2n;
            FFTObject fft(log2n, format);
            std::vector<float> x = randomSignal(size, 11), spec((size_t)size), back((size_t)size);
            fft.realft(x.data(), spec.data(), -1);
            std::vector<float> keep = spec;
            // realift leaves N times the signal, which is why the result is multiplied by invN
            // before comparing with x.
            fft.realift(spec.data(), back.data());
            EXPECT_EQ(spec, keep);  // input unchanged
            for (int i = 0; i < size; ++i)
                ASSERT_NEAR(back[(size_t)i] * fft.invN, x[(size_t)i], 1e-6f) << size << " " << i;
            // In place.
            fft.realift(spec.data(), spec.data());
            for (int i = 0; i < size; ++i)
                ASSERT_NEAR(spec[(size_t)i] * fft.invN, x[(size_t)i], 1e-6f);
        }
}

TEST(FFTObject, InverseOfKnownSpectrum)
{
    // A single cosine bin: X3 = 8 for N = 16 gives x[t] = cos(2·pi·3·t/16), times N.
    FFTObject fft(4, FFTObject::kInterleaved);
    std::vector<float> spec(16, 0.f), out(16);
    // In the interleaved layout bin k's real part sits at index 2k, so index 6 is bin 3.
    spec[6] = 8.f;
    fft.realift(spec.data(), out.data());
    for (int t = 0; t < 16; ++t)
        EXPECT_NEAR(out[(size_t)t], 16.f * (float)std::cos(2.0 * M_PI * 3 * t / 16), 1e-5f) << t;
    // DC and Nyquist alone.
    std::fill(spec.begin(), spec.end(), 0.f);
    // spec[0] is DC and spec[1] the Nyquist real part, so 1 + 2·(−1)^t gives 3 on even samples and
    // −1 on odd ones.
    spec[0] = 1.f;
    spec[1] = 2.f;
    fft.realift(spec.data(), out.data());
    for (int t = 0; t < 16; ++t)
        EXPECT_NEAR(out[(size_t)t], (t % 2 ? -1.f : 3.f), 1e-6f) << t;
}

TEST(FFTObject, SeparateArrays)
{
    FFTObject fft(4, FFTObject::kSplit);
    std::vector<float> x = randomSignal(16, 5), packedOut(16);
    fft.realft(x.data(), packedOut.data(), -1);
    // Filled with -7 to show which entries get written: re takes N/2+1 values, Nyquist included,
    // and im[0] is set to 0.
    std::vector<float> re(9, -7.f), im(8, -7.f);
    fft.realft(x.data(), re.data(), im.data());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(re[(size_t)k], packedOut[(size_t)k]);
    EXPECT_EQ(re[8], packedOut[8]);  // Nyquist
    EXPECT_EQ(im[0], 0.f);
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(im[(size_t)k], packedOut[(size_t)(8 + k)]);
    // Contiguous: im starting at re + N/2 keeps the Nyquist term in place.
    std::vector<float> both(17, -7.f);
    fft.realft(x.data(), both.data(), both.data() + 8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(both[(size_t)i], packedOut[(size_t)i]);

    std::vector<float> back(16);
    // With the split packed spectrum, re and im overlap, so packedOut[8], the Nyquist real part,
    // is also im[0].
    fft.realift(packedOut.data(), packedOut.data() + 8, back.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back[(size_t)i] / 16.f, x[(size_t)i], 1e-6f);
}

TEST(FFTObject, PowerSpectrum)
{
    for (FFTObject::ComplexFormat format : {FFTObject::kInterleaved, FFTObject::kSplit})
    {
        FFTObject fft(4, format);
        std::vector<float> x = randomSignal(16, 9);
        std::vector<std::complex<double>> X = naiveDft(x, 16);
        // Nine slots filled with -1 show how many the call writes.
        std::vector<float> out(9, -1.f);
        // With the Nyquist bin included, it writes N/2+1 = 9 squared magnitudes |X_k|².
        EXPECT_EQ(fft.realpsd(x.data(), out.data(), -1, true), 9);
        for (int k = 0; k <= 8; ++k)
            EXPECT_NEAR(out[(size_t)k], (float)std::norm(X[(size_t)k]), 1e-4f) << k;
        std::fill(out.begin(), out.end(), -1.f);
        // Without the Nyquist bin it writes 8 values, and slot 8 keeps its -1.
        EXPECT_EQ(fft.realpsd(x.data(), out.data(), -1, false), 8);
        EXPECT_NEAR(out[0], (float)std::norm(X[0]), 1e-4f);  // DC power alone
        EXPECT_EQ(out[8], -1.f);
    }
}

// The in-place inverse leaves the samples realift writes, split into even and odd ones, bit for
// bit on every vector path.
TEST(FFTObject, InPlaceInverseIsTheSplitRealift)
{
    forEachVectorPath([](VectorPath path) {
        for (int log2n : {3, 5, 8, 10})
        {
            // re and im each hold N/2 floats, and the inverse fills 2·half = N samples.
            const int half = 1 << (log2n - 1);
            FFTObject fft(log2n, FFTObject::kInterleaved);
            std::mt19937 rng((unsigned)log2n);
            std::uniform_real_distribution<float> dist(-1.f, 1.f);
            std::vector<float> re((size_t)half), im((size_t)half), out((size_t)(2 * half));
            for (int k = 0; k < half; ++k)
            {
                re[(size_t)k] = dist(rng);
                // Every fifth imaginary part, im[0] among them, is −0: memcmp sees its sign bit
                // even though −0 == 0.
                im[(size_t)k] = k % 5 == 0 ? -0.f : dist(rng);
            }
            // The out-of-place inverse must run first, since realiftInPlace overwrites re and im.
            fft.realift(re.data(), im.data(), out.data());
            fft.realiftInPlace(re.data(), im.data());
            for (int i = 0; i < half; ++i)
            {
                // memcmp over 4 bytes compares bit patterns, so any difference in rounding or in
                // the sign of a zero fails the test.
                ASSERT_EQ(std::memcmp(&re[(size_t)i], &out[(size_t)(2 * i)], 4), 0) << (int)path << " " << log2n;
                ASSERT_EQ(std::memcmp(&im[(size_t)i], &out[(size_t)(2 * i + 1)], 4), 0) << (int)path << " " << log2n;
            }
        }
    });
}
