#include "foundation/VectorMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

TEST(VectorMath, Log2Exact)
{
    struct Row { int v; int expected; };
    for (Row r : {Row{1, 0}, Row{256, 8}, Row{INT_MIN, 31}, Row{0, -1}, Row{3, -1}, Row{-4, -1}, Row{65, -1},
                  Row{1 << 30, 30}})
        EXPECT_EQ(log2exact(r.v), r.expected) << r.v;
}

TEST(VectorMath, Clamp)
{
    EXPECT_EQ(clamp(5.f, 0.f, 1.f), 1.f);
    EXPECT_EQ(clamp(-1.f, 0.f, 1.f), 0.f);
    EXPECT_EQ(clamp(0.5f, 0.f, 1.f), 0.5f);
    EXPECT_TRUE(std::isnan(clamp(NAN, 0.f, 1.f)));
    EXPECT_EQ(clamp(-1.f, 2.f, 1.f), 2.f);  // lo > hi: below lo gives lo
    EXPECT_EQ(clamp(2.5f, 2.f, 1.f), 1.f);  // anything else gives hi
    EXPECT_EQ(clamp(1.5f, 2.f, 1.f), 2.f);
    EXPECT_EQ(clamp(7, 0, 3), 3);
    EXPECT_EQ(clamp(-7, 0, 3), 0);
}

TEST(VectorMath, MaxMin)
{
    const float a[] = {1, 3, 3};
    int index = -1;
    EXPECT_EQ(vectorMax(a, 3, &index), 3.f);
    EXPECT_EQ(index, 1);
    const float b[] = {2, 1, 1};
    EXPECT_EQ(vectorMin(b, 3, &index), 1.f);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(vectorMax(b, 1, &index), 2.f);
    EXPECT_EQ(index, 0);
}

TEST(VectorMath, EmptyCountsReadNothing)
{
    // A null array would crash if any element were read.
    int index = -1;
    EXPECT_EQ(vectorMax(nullptr, 0, &index), 0.f);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(vectorMin(nullptr, 0, &index), 0.f);
    float pos = -1.f;
    EXPECT_EQ(vectorMaxParabolic(nullptr, 0, &pos), 0.f);
    EXPECT_EQ(pos, 0.f);
    EXPECT_EQ(vectorSum(nullptr, 0, 1), 0.f);
    EXPECT_EQ(vectorSumSquare(nullptr, 0, 1), 0.f);
    EXPECT_EQ(vectorSumSquare(nullptr, -3, 1), 0.f);
    EXPECT_EQ(vectorInnerProduct(nullptr, nullptr, 0), 0.f);
    vectorCopy(nullptr, nullptr, 0);
    vectorMove(nullptr, nullptr, 0);
    vectorSet(nullptr, 1, 0, 1.f);
    vectorScale(nullptr, 2.f, nullptr, 0);
    vectorScale(nullptr, 2.f, -1);
    vectorAccum(nullptr, nullptr, 0);
    vectorDownsample(nullptr, nullptr, 0, 0, 3);
    copyFromRing(nullptr, 4, 0, nullptr, 0, nullptr);
    complexPairsToSplit(nullptr, 0, nullptr, nullptr);
    vectorComplexAbs2(nullptr, nullptr, 0, true);
    vectorAbs2SplitC(nullptr, nullptr, 0, true);
    vectorMultSplitC(nullptr, nullptr, nullptr, 0, false, true);
}

TEST(VectorMath, Parabolic)
{
    const float a[] = {0, 1, 0};
    float pos = -1.f;
    EXPECT_FLOAT_EQ(vectorMaxParabolic(a, 3, &pos), 1.f);
    EXPECT_FLOAT_EQ(pos, 1.f);
    const float b[] = {0, 1, 1, 0};
    EXPECT_FLOAT_EQ(vectorMaxParabolic(b, 4, &pos), 1.125f);
    EXPECT_FLOAT_EQ(pos, 1.5f);
    const float c[] = {5, 1, 0};  // maximum at the edge: no refinement
    EXPECT_EQ(vectorMaxParabolic(c, 3, &pos), 5.f);
    EXPECT_EQ(pos, 0.f);
    float peak = 0.f;
    EXPECT_FLOAT_EQ(parabolicPeakPos(&b[1], &peak), 0.5f);
    EXPECT_FLOAT_EQ(peak, 1.125f);
}

TEST(VectorMath, CopyFromRing)
{
    const float ring[] = {10, 11, 12, 13};
    float out[6];
    copyFromRing(ring, 4, -1, out, 6, nullptr);
    const float expected[] = {13, 10, 11, 12, 13, 10};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]);
    const float window[] = {1, 2, 3};
    copyFromRing(ring, 4, 9, out, 3, window);  // 9 mod 4 = 1
    EXPECT_EQ(out[0], 11.f);
    EXPECT_EQ(out[1], 24.f);
    EXPECT_EQ(out[2], 39.f);
}

TEST(VectorMath, Downsample)
{
    float in[10];
    for (int i = 0; i < 10; ++i)
        in[i] = (float)i;
    float out[4] = {};
    vectorDownsample(in, out, 10, 0, 3);
    EXPECT_EQ(out[0], 3.f);
    EXPECT_EQ(out[1], 12.f);
    EXPECT_EQ(out[2], 21.f);
    EXPECT_EQ(out[3], 9.f);
    float out9[3] = {};
    vectorDownsample(in, out9, 9, 0, 3);
    EXPECT_EQ(out9[2], 21.f);
}

TEST(VectorMath, ElementwiseAndStrided)
{
    const float a[] = {1, 2, 3, 4};
    const float b[] = {10, 20, 30, 40};
    float out[4] = {};
    vectorAdd(a, b, out, 4);
    EXPECT_EQ(out[3], 44.f);
    vectorMult(a, b, out, 4);
    EXPECT_EQ(out[2], 90.f);
    vectorMultAdd(a, b, a, out, 4);
    EXPECT_EQ(out[1], 42.f);
    vectorScaleAdd(a, 1, 2.f, b, 1, out, 1, 4);
    EXPECT_EQ(out[0], 12.f);
    float strided[4] = {0, 0, 0, 0};
    vectorMultAdd(a, 2, b, 2, strided, 2, strided, 2, 2);  // every other element
    EXPECT_EQ(strided[0], 10.f);
    EXPECT_EQ(strided[1], 0.f);
    EXPECT_EQ(strided[2], 90.f);
    vectorSet(strided, 2, 2, 5.f);
    EXPECT_EQ(strided[0], 5.f);
    EXPECT_EQ(strided[2], 5.f);
    EXPECT_EQ(vectorInnerProduct(a, b, 4), 300.f);
    EXPECT_EQ(vectorInnerProduct(a, 2, b, 2, 2), 100.f);
    EXPECT_EQ(vectorSum(a, 2, 2), 4.f);
    EXPECT_EQ(vectorSumSquare(a, 4, 1), 30.f);
    float acc[4] = {1, 1, 1, 1};
    vectorAccum(acc, a, 4);
    EXPECT_EQ(acc[3], 5.f);
    vectorAccumScale(acc, 2.f, a, 4);
    EXPECT_EQ(acc[3], 13.f);
    float x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8};
    vectorSwap(x, y, 2, 2, 1);
    EXPECT_EQ(x[0], 5.f);
    EXPECT_EQ(x[2], 6.f);
    EXPECT_EQ(y[1], 3.f);
    vectorScale(x, 0.5f, 4);
    EXPECT_EQ(x[0], 2.5f);
}

TEST(VectorMath, ComplexLayouts)
{
    const float re[] = {1, 2}, im[] = {3, 4};
    float pairs[4];
    complexSplitToPairs(re, im, 2, pairs);
    EXPECT_EQ(std::vector<float>(pairs, pairs + 4), (std::vector<float>{1, 3, 2, 4}));
    float split[4];
    complexPairsToSplit(pairs, 2, split, nullptr);
    EXPECT_EQ(std::vector<float>(split, split + 4), (std::vector<float>{1, 2, 3, 4}));
    float inter[4];
    vectorSplit2C(split, inter, 4);
    EXPECT_EQ(std::vector<float>(inter, inter + 4), (std::vector<float>{1, 3, 2, 4}));
    vectorC2Split(inter, split, 4);
    EXPECT_EQ(std::vector<float>(split, split + 4), (std::vector<float>{1, 2, 3, 4}));

    const float packedPairs[] = {2, 9, 3, 4};  // DC 2, Nyquist 9, bin 1 = 3 + 4i
    float mags[2];
    vectorComplexAbs2(packedPairs, mags, 2, true);
    EXPECT_EQ(mags[0], 4.f);
    EXPECT_EQ(mags[1], 25.f);

    float splitPacked[] = {2, 3, 9, 4};  // DC 2, bin 1 re 3 | Nyquist 9, bin 1 im 4
    float out[3];
    vectorAbs2SplitC(splitPacked, out, 4, true);
    EXPECT_EQ(out[0], 4.f);
    EXPECT_EQ(out[1], 25.f);
    EXPECT_EQ(out[2], 81.f);
    EXPECT_EQ(splitPacked[2], 0.f);
}

TEST(VectorMath, MultSplitC)
{
    const float a[] = {2, 1, 3, 2};  // DC 2, bin 1 = 1 + 2i, Nyquist 3
    const float b[] = {5, 3, 7, 4};  // DC 5, bin 1 = 3 + 4i, Nyquist 7
    float out[4];
    vectorMultSplitC(a, b, out, 4, false, true);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{10, -5, 21, 10}));
    vectorMultSplitC(a, b, out, 4, true, true);  // conj(1 + 2i)(3 + 4i) = 11 - 2i
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{10, 11, 21, -2}));
    vectorMultSplitC(a, b, out, 4, false, false);  // bin 0 as the complex 2 + 3i times 5 + 7i
    EXPECT_EQ(out[0], -11.f);
    EXPECT_EQ(out[2], 29.f);
    const float ar[] = {1}, ai[] = {2}, br[] = {3}, bi[] = {4};
    float r[2];
    vectorInnerProductC(ar, ai, br, bi, r, 1);
    EXPECT_EQ(r[0], 11.f);
    EXPECT_EQ(r[1], -2.f);
}

TEST(VectorMath, Convolution)
{
    const float a[] = {1, 2, 3, 4, 5};
    const float f[] = {1, 10};
    float out[4];
    vectorConvolution(a, 1, f, 1, out, 1, 4, 2);  // correlation
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{21, 32, 43, 54}));
    vectorConvolution(a, 1, f + 1, -1, out, 1, 4, 2);  // convolution
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{12, 23, 34, 45}));
}

TEST(VectorMath, MatrixMultiply)
{
    // Column-major A (2x3) = [1 2 3; 4 5 6], B (3x2) = [1 0; 0 1; 1 1].
    const float A[] = {1, 4, 2, 5, 3, 6};
    const float B[] = {1, 0, 1, 0, 1, 1};
    float C[4] = {100, 100, 100, 100};
    int rows = 0, cols = 0;
    matrixMultiply(nullptr, 2, 3, false, nullptr, 3, 2, false, nullptr, 0, 1.f, 0.f, &rows, &cols, -1, -1, -1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 2);
    matrixMultiply(A, 2, 3, false, B, 3, 2, false, C, 0, 1.f, 0.f, &rows, &cols, -1, -1, -1);
    EXPECT_EQ(std::vector<float>(C, C + 4), (std::vector<float>{4, 10, 5, 11}));
    float D[9];
    matrixMultiply(A, 2, 3, true, A, 2, 3, false, D, 0, 1.f, 0.f, &rows, &cols, -1, -1, -1);  // A'A is 3x3
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(D[0], 17.f);
    EXPECT_EQ(D[4], 29.f);
}

TEST(VectorMath, LeastSquares)
{
    std::vector<float> one(8, 1.f), ramp(8), y(8);
    for (int i = 0; i < 8; ++i)
    {
        ramp[(size_t)i] = (float)i;
        y[(size_t)i] = 2.f + 0.5f * (float)i;
    }
    const float* basis[] = {one.data(), ramp.data()};
    float coeffs[2];
    matrixLeastSquares(y.data(), 8, basis, 2, coeffs);
    EXPECT_NEAR(coeffs[0], 2.f, 1e-4f);
    EXPECT_NEAR(coeffs[1], 0.5f, 1e-4f);
}

TEST(VectorMath, CheckMessage)
{
    testing::internal::CaptureStdout();
    _check(true, "fine");
    _check(false, "size");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "=== WARNING! Check failed: size\n");
    EXPECT_FALSE(isDebugBuild());
}
