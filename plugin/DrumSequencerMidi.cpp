// One pass of the pattern as MIDI note events, with the swing and loose timing and velocity
// of playback, for the MIDI file export.

#include "plugin/DrumSequencer.h"

#include "plugin/MidiExport.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kDrumKeyBase = 36;
constexpr int kNoteOffVelocity = 64;
} // namespace

std::vector<uint8_t> DrumSequencer::writePatternAsMidi()
{
    std::vector<Note> events;
    events.reserve(512);
    const float swing = params[kSwing].getEffective() / 100.f;
    const float looseTime = params[kLooseTime].getEffective();
    const float looseVelo = params[kLooseVelo].getEffective();

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const size_t first = events.size();
        float prev = 0.f;
        float walk = 0.f;
        for (const Note& n : tracks[t].notes)
        {
            const float p = static_cast<float>(n.position) / static_cast<float>(kTicksPerStep);
            const float dt = 2.f * (p - prev);
            const float a = 1.f - dt / (dt + 0.2f);
            // Lists are sorted, so dt >= 0 and a lies in 0..1; the guard keeps a hand-made
            // unsorted list from producing NaN.
            const float u1 = randUnit();
            walk = walk * a + (2.f * u1 - 1.f) * std::sqrt(std::max(1.f - a * a, 0.f)) * (looseTime * 0.2f / 100.f);
            const float y = p + walk;
            const float u2 = randUnit();
            const int velocity = std::clamp(static_cast<int>(std::trunc((u2 - 0.5f) * looseVelo)) + n.velocity, 1, 127);
            // Loose timing can pull a first note before the pattern start: it then starts at 0.
            const float onTicks = std::trunc(shuffleFwd(y, swing) * static_cast<float>(kTicksPerStep) + 0.5f);
            const uint16_t on = static_cast<uint16_t>(std::isfinite(onTicks) ? std::clamp(onTicks, 0.f, 65535.f) : 0.f);

            Note noteOn;
            noteOn.position = on;
            noteOn.length = n.length;
            noteOn.velocity = static_cast<uint8_t>(velocity);
            noteOn.track = static_cast<uint8_t>(t);
            Note noteOff;
            noteOff.position = static_cast<uint16_t>(on + n.length - 1);
            noteOff.track = static_cast<uint8_t>(t);
            events.push_back(noteOn);
            events.push_back(noteOff);
            prev = p;
        }
        // No event of a track comes after the one that follows it: a note-off never outlasts
        // the next onset, and an onset pulled earlier pulls the events before it along.
        for (size_t i = events.size(); i-- > first + 1;)
            events[i - 1].position = std::min(events[i - 1].position, events[i].position);
    }

    std::stable_sort(events.begin(), events.end());

    std::vector<uint8_t> out;
    size_t pos = 0;
    uint16_t last = 0;
    for (const Note& e : events)
    {
        MidiExport::writeVLValue(out, pos, static_cast<uint32_t>(e.position - last));
        last = e.position;
        const uint8_t key = static_cast<uint8_t>(kDrumKeyBase + e.track);
        const uint8_t message[3] = {static_cast<uint8_t>(e.velocity ? 0x90 : 0x80), key,
                                    static_cast<uint8_t>(e.velocity ? e.velocity : kNoteOffVelocity)};
        out.insert(out.end(), message, message + 3);
        pos += 3;
    }
    return out;
}
