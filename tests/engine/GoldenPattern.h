#pragma once
// The golden pattern's script, shared by the hashed golden render and the sound reference.
// Kit part: a 16-step pattern at 120 BPM over all eight pads, a send on pad 2, several voices at
// once on pads 0 and 3. Synth part: a short phrase on pad 6 as the synth track.

#include <memory>
#include <vector>

#include "engine/EngineHarness.h"

namespace golden
{

constexpr int kStep = 5504;             // a sixteenth at 120 BPM, on the tick grid
constexpr int kKitLength = 16 * kStep;  // the kit part
constexpr int kPhraseLength = 32768;    // the synth phrase after it
constexpr int kLength = kKitLength + kPhraseLength;
constexpr int kSynthPad = 6;

inline bool padHitsOnStep(int pad, int step) { return (step + pad) % 3 == 0; }

// The note-on times of one pad over the whole pattern, in samples.
inline std::vector<int> noteOnTimes(int pad)
{
    std::vector<int> t;
    for (int i = 0; i < 16; ++i)
        if (padHitsOnStep(pad, i))
            t.push_back(i * kStep);
    if (pad == kSynthPad)
    {
        t.push_back(kKitLength);
        t.push_back(kKitLength + 8192);
    }
    return t;
}

// Renders the pattern in 128-sample host blocks into h.out. With ownBuses each pad plays on its
// own bus (pad p on Bus p + 1, channels 2p + 2 and 2p + 3, past every effect); otherwise pad 5
// plays on Bus 1 and the rest on Main, as the hashed render has it.
inline void renderPattern(BandSynth& s, harness::Harness& h, bool ownBuses)
{
    using harness::NoteEvent;
    s.params[20 * 5 + 6].setVal(1);
    s.params[20 * 2 + 4].setVal(0.5f);
    s.params[20 * 3 + 1].setVal(-40);
    s.params[20 * 4 + 9].setVal(200);
    s.params[20 * 7 + 14].setVal(60);
    s.params[20 * 0 + 17].setVal(4); // overlapping voices on pads 0 and 3
    s.params[20 * 3 + 17].setVal(8);
    if (ownBuses)
        for (int p = 0; p < BandSynth::kNumPads; ++p)
            s.params[(size_t)(20 * p + 6)].setVal((float)(p + 1));
    s.init(44100.f, 2);

    std::vector<NoteEvent> ev;
    for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 8; ++p)
            if (padHitsOnStep(p, i))
                ev.push_back({i * kStep, 36 + p, 0.5f + 0.03f * (float)p});
    h.render(kKitLength, 128, ev);

    s.params[270].setVal(kSynthPad);
    const int t0 = (int)h.time;
    std::vector<NoteEvent> phrase = {{t0, 45, 0.9f}, {t0 + 8192, 45, 0.f}, {t0 + 8192, 52, 0.7f}, {t0 + 20480, 52, 0.f}};
    h.render(kPhraseLength, 128, phrase);
}

} // namespace golden
