// The frames of pads that hold only their voices' noise, written straight into the lanes of
// the transforms side by side. Audio thread.
#include <algorithm>

#include "engine/BandSynth.h"
#include "engine/VoiceKernels.h"
#include "foundation/LaneMath.h"

void BandSynth::noiseFramesSideBySide(const int* padIndex, int count)
{
    constexpr int kLanes = 8;
    AddSynth* synths[kLanes];
    for (int i = 0; i < count; ++i)
        synths[i] = pads[padIndex[i]].synth.get();
    const int half = synths[0]->getFFTSize() / 2;
    const int NB = tabs.numBands;
    float* laneRe = temps.fftLanes.data();
    float* laneIm = laneRe + kLanes * half;
    for (float* at = laneRe; at < laneIm + kLanes * half; at += 16)
    {
        lanes::store(at, lanes::F4(0.f));
        lanes::store(at + 4, lanes::F4(0.f));
        lanes::store(at + 8, lanes::F4(0.f));
        lanes::store(at + 12, lanes::F4(0.f));
    }

    // The pads' sums side by side: element q of pad i at v[8 q + i] (spare lanes repeat the
    // first), so value j's real parts are at v + 16 j and its imaginary parts 8 further.
    const float* src[kLanes];
    for (int i = 0; i < kLanes; ++i)
        src[i] = temps.padSums[i < count ? i : 0].data();
    float* v = temps.sumLanes.data();
    voice::kernels().interleave(src, kLanes, 2 * tabs.numBandsBins, kLanes, v);

    // What AddSynth::addBands and addBins add into each spectrum, in their order: band b its
    // value times its low weight into bin bandBin[b] and times its high weight into the bin above
    // (bins past N/2 - 2 dropped), then bin firstBin + i its value.
    using lanes::F4;
    auto add = [](float* at, F4 x) { lanes::store(at, lanes::load<F4>(at) + x); };
    for (int b = 0; b < NB; ++b)
    {
        const int a = tabs.bandBin[(size_t)b];
        if ((unsigned)a > (unsigned)(half - 2))
            continue;
        const F4 wLo(tabs.bandWeightLo[(size_t)b]), wHi(tabs.bandWeightHi[(size_t)b]);
        for (int h = 0; h < kLanes; h += 4)
        {
            const F4 re = lanes::load<F4>(v + 16 * b + h), im = lanes::load<F4>(v + 16 * b + 8 + h);
            add(laneRe + kLanes * a + h, re * wLo);
            add(laneIm + kLanes * a + h, im * wLo);
            add(laneRe + kLanes * (a + 1) + h, re * wHi);
            add(laneIm + kLanes * (a + 1) + h, im * wHi);
        }
    }
    const int first = tabs.firstBin;
    const int to = std::min(tabs.numBins, half - first);
    for (int i = std::max(0, -first); i < to; ++i)
    {
        const float* x = v + 16 * (NB + i);
        for (int h = 0; h < kLanes; h += 4)
        {
            add(laneRe + kLanes * (first + i) + h, lanes::load<F4>(x + h));
            add(laneIm + kLanes * (first + i) + h, lanes::load<F4>(x + 8 + h));
        }
    }
    AddSynth::processLaneFrames(synths, count, laneRe);
}
