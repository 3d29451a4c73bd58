// The frames of pads that hold only their voices' noise, written straight into the lanes of
// the transforms side by side. Audio thread.
#include "engine/BandSynth.h"
#include "engine/SpectrumLanes.h"
#include "engine/VoiceKernels.h"

void BandSynth::noiseFramesSideBySide(const int* padIndex, int count, const float* sums)
{
    constexpr int kLanes = 8;
    AddSynth* synths[kLanes];
    for (int i = 0; i < count; ++i)
        synths[i] = pads[padIndex[i]].synth.get();
    const int half = synths[0]->getFFTSize() / 2;
    float* laneRe = temps.fftLanes.data();

    // The pads' sums side by side: element q of pad i at v[8 q + i] (spare lanes repeat the
    // first), so value j's real parts are at v + 16 j and its imaginary parts 8 further.
    const float* v = sums;
    if (!v)
    {
        const float* src[kLanes];
        for (int i = 0; i < kLanes; ++i)
            src[i] = temps.padSums[i < count ? i : 0].data();
        voice::kernels().interleave(src, kLanes, 2 * tabs.numBandsBins, kLanes, temps.sumLanes.data());
        v = temps.sumLanes.data();
    }
    spectrumlanes::write({v, tabs.numBands, tabs.bandBin.data(), tabs.bandWeightLo.data(), tabs.bandWeightHi.data(),
                          tabs.firstBin, tabs.numBins, half, laneRe, laneRe + kLanes * half});
    AddSynth::processLaneFrames(synths, count, laneRe);
}
