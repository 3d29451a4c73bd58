#pragma once
// Standard MIDI File bytes for the pattern export: one format-0 file of 4096 ticks per quarter
// note (a sequencer tick is a file tick), no tempo event.

#include <cstddef>
#include <cstdint>
#include <vector>

class MidiExport
{
public:
    static constexpr int kTicksPerQuarter = 4096;
    // Header, track header, track name, two time signatures, end of track.
    static constexpr int kFramingBytes = 46;

    // Appends value (up to 28 bits) as a variable-length quantity at pos and advances pos: 7 bits
    // per byte, the high bit set on all but the last. Any thread.
    static void writeVLValue(std::vector<uint8_t>& buf, size_t& pos, uint32_t value);
    // The whole file around a track's event bytes. Any thread.
    static std::vector<uint8_t> fileFromEvents(const std::vector<uint8_t>& events);
};
