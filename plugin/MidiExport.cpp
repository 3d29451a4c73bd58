/*
 * Writes Standard MIDI File bytes: variable-length delta values placed at a moving position in a
 * buffer, and a format-0 file built from a header, a track header, fixed meta events, the given
 * event bytes and an end-of-track event, with multi-byte fields big-endian.
 */
#include "plugin/MidiExport.h"

namespace
{
void putBE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putBytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }
} // namespace

void MidiExport::writeVLValue(std::vector<uint8_t>& buf, size_t& pos, uint32_t value)
{
    // Bits above 28 are dropped, so at most four 7-bit groups are needed; 200 gives groups 0x48,
    // 0x01, written as 0x81 0x48.
    value &= 0x0FFFFFFF;
    uint8_t groups[4];
    int n = 0;
    do
    {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 4);
    // The buffer grows only when the value runs past its end; bytes already at pos are
    // overwritten.
    if (buf.size() < pos + static_cast<size_t>(n))
        buf.resize(pos + static_cast<size_t>(n));
    for (int i = n - 1; i >= 0; --i)
        buf[pos++] = static_cast<uint8_t>(groups[i] | (i > 0 ? 0x80 : 0x00));
}

std::vector<uint8_t> MidiExport::fileFromEvents(const std::vector<uint8_t>& events)
{
    std::vector<uint8_t> out;
    out.reserve(events.size() + kFramingBytes);
    putBytes(out, {'M', 'T', 'h', 'd'});
    putBE(out, 6, 4);
    putBE(out, 0, 2); // format 0
    putBE(out, 1, 2); // one track
    putBE(out, kTicksPerQuarter, 2);
    putBytes(out, {'M', 'T', 'r', 'k'});
    // The length counts the events plus 24 framing bytes: name 4, two time signatures 16, end of
    // track 4.
    putBE(out, static_cast<uint32_t>(events.size() + 24), 4);
    putBytes(out, {0x00, 0xFF, 0x03, 0x00}); // track name, empty
    // 4/4, 36 clocks per click, 8 thirty-seconds per quarter; the file has always carried it twice.
    for (int i = 0; i < 2; ++i)
        putBytes(out, {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x24, 0x08});
    out.insert(out.end(), events.begin(), events.end());
    putBytes(out, {0x00, 0xFF, 0x2F, 0x00});
    return out;
}
