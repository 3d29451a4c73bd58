#pragma once
// Drives a BandSynth as the plug-in core does: host blocks cut into sub-blocks that end at the
// engine's 64-sample control tick, note events applied before the sub-block that holds them,
// the idle step (asyncUpdate) before the first note and every 14 ticks (about 20 ms), and
// flush-to-zero set while rendering.

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/BandSynth.h"
#include "engine/VoiceKernels.h"

namespace harness
{

struct NoteEvent
{
    int time;       // engine sample at which the event is due
    int note;
    float velocity; // 0 releases
    int channel = 0;
};

// Every generator with process-wide state starts where a fresh process starts, so two renders
// of the same script in one test process give the same bits.
void reseedGenerators();

// A new engine built after the generators start over: its LFOs and curves draw from the C
// library's rand as they are built, so an engine built before the reseed depends on what ran
// before it.
inline std::unique_ptr<BandSynth> freshEngine()
{
    reseedGenerators();
    return std::make_unique<BandSynth>();
}

// A pad sound with real content: the regular grid, regularised.
inline void giveSounds(BandSynth& synth, int pads = BandSynth::kNumPads)
{
    for (int p = 0; p < pads; ++p)
    {
        synth.pads[p].sound.a.clear();
        synth.pads[p].sound.b.clear();
    }
}

class Harness
{
public:
    static constexpr int kIdleTicks = 14; // 896 samples: about 20 ms at 44.1 kHz

    explicit Harness(BandSynth& s, int channels = BandSynth::kNumOutChannels) : synth(s), nChannels(channels) {}

    // Renders n samples in host blocks of blockSize; output is appended to `out`.
    void render(int n, int blockSize, std::vector<NoteEvent> events = {})
    {
        std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
        size_t next = 0;
        const unsigned csr = _mm_getcsr();
        _mm_setcsr(csr | 0x8040); // flush-to-zero and denormals-are-zero, as the plug-in core sets them
        std::vector<float> block[BandSynth::kNumOutChannels];
        int done = 0;
        while (done < n)
        {
            const int hostLen = std::min(blockSize, n - done);
            for (int c = 0; c < nChannels; ++c)
                block[c].assign((size_t)hostLen, zeroed ? 0.f : 123.f); // else the engine must overwrite it
            float* ptrs[BandSynth::kNumOutChannels];
            for (int c = 0; c < nChannels; ++c)
                ptrs[c] = block[c].data();
            int start = 0;
            while (start < hostLen)
            {
                int len = synth.samplesToTick > 0 ? synth.samplesToTick : 64;
                len = std::min(len, hostLen - start);
                if (time % (kIdleTicks * 64) == 0 && synth.samplesToTick == 0 && idle)
                    synth.asyncUpdate();
                while (next < events.size() && events[next].time < time + len)
                {
                    const NoteEvent& e = events[next++];
                    synth.noteEvent(e.note, e.velocity, 0, e.channel);
                }
                synth.process(ptrs, len, nChannels, start);
                if (afterProcess)
                    afterProcess();
                start += len;
                time += len;
            }
            for (int c = 0; c < nChannels; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].end());
            done += hostLen;
        }
        _mm_setcsr(csr);
    }

    BandSynth& synth;
    int nChannels;
    bool idle = true; // call asyncUpdate on the idle grid
    bool zeroed = false; // hand the engine zeroed outputs, as the plug-in core does
    std::function<void()> afterProcess; // checks that must hold after every call into the engine
    long long time = 0;
    std::vector<float> out[BandSynth::kNumOutChannels];
};

// Runs body(name) once per vector path this processor runs, with that path forced; every path
// must pass the same checks.
template <class Body> void forEachVectorPath(Body&& body)
{
    ::forEachVectorPath([&](VectorPath) { body(voice::kernels().name); });
}

inline bool allZero(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0.f)
            return false;
    return true;
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

inline double energy(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += (double)x[i] * x[i];
    return e;
}

inline long firstNonZero(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.f)
            return (long)i;
    return -1;
}

} // namespace harness
