#pragma once
// RealFFT's radix-2 stages eight lanes wide, for RealFFT.cpp only. Callable only where the
// processor runs AVX2; m complex points, half-size h >= 8 (h and 2h for the two-stage pass, with
// 4h <= m), twiddles wr[h + j] + i·wi[h + j] per stage as RealFFT keeps them.

namespace fftstages
{
void twoStagesAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
void oneStageAvx2(float* re, float* im, int m, int h, const float* wr, const float* wi);
} // namespace fftstages
