#pragma once
// The overlap-add of up to eight frames that came out of the inverse transform side by side:
// sample 2k of frame i in re[8k + i], sample 2k + 1 in im[8k + i] (the lanes of
// RealFFT::inverseSideBySide). Frame i goes into rings[i] as AddSynth's own overlap-add puts
// it, from starts[i] (a multiple of eight; the rings are N long, N >= 16 a power of two):
// rings[i][(starts[i] + j) mod N] += frame[(j + N/2) mod N] x win[j]. The lanes are turned
// into rows of samples on the way, and every sample takes the same product and sum as alone,
// so every path gives the same bits. Audio thread; nothing allocates.

namespace overlap
{
void addFromLanes(float* const* rings, const int* starts, int count, const float* re, const float* im,
                  const float* win, int N);

namespace avx2
{
// Eight frames at a time (spare lanes are not added); only where the processor runs AVX2.
void addEight(float* const* rings, const int* starts, int count, const float* re, const float* im,
              const float* win, int N);
} // namespace avx2
} // namespace overlap
