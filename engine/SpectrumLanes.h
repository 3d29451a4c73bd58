#pragma once
// The noise-only pads' spectra written straight into the lanes of the transforms side by side
// (AddSynth::processLaneFrames): what AddSynth::addBands and addBins add into each cleared
// spectrum, in their order, a pad per lane. One version per vector width, each lane the scalar
// operations: every path gives the same bits. Audio thread; nothing allocates.

namespace spectrumlanes
{
struct Args
{
    // The pads' band values, then bin values, side by side: value j's real parts at
    // sums[16 j + i] and its imaginary parts at sums[16 j + 8 + i] for lane i.
    const float* sums;
    int numBands;
    const int* bandBin; // band b adds x weightLo[b] to bin bandBin[b], x weightHi[b] to the one above
    const float* weightLo;
    const float* weightHi;
    int firstBin, numBins; // bin firstBin + i adds value numBands + i
    int half;              // bins per lane (the transforms' N / 2)
    float* re;             // the lanes, cleared here first: bin k of lane i at re[8 k + i]
    float* im;
};

void write(const Args& a);

namespace avx2
{
void write(const Args& a); // only where the processor runs AVX2
}
} // namespace spectrumlanes
