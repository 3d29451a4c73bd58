/*
 * Builds and reads short channel messages. The Make functions clamp their inputs into valid data
 * bytes and pack the kind into the high nibble of the status byte. The accessors decode that
 * nibble through StatusMsg, so each one returns its sentinel (-1 or 0) for any other kind.
 */
#include "platform/iplug/IMidiMsg.h"

#include <algorithm>
#include <cmath>

namespace iplug
{
namespace
{
// Out-of-range values saturate: velocity 200 becomes 127, and -5 becomes 0.
uint8_t dataByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 127)); }
// Only the low four bits of channel are kept, so channel 17 lands on channel 1.
uint8_t statusByte(int kind, int channel) { return static_cast<uint8_t>((kind << 4) | (channel & 0x0F)); }
} // namespace

IMidiMsg::EStatusMsg IMidiMsg::StatusMsg() const
{
  const int hi = mStatus >> 4;
  // High nibbles 8..14 are channel messages; 15 (system messages) and anything below 8 map to
  // kNone.
  return (hi >= kNoteOff && hi <= kPitchWheel) ? static_cast<EStatusMsg>(hi) : kNone;
}

int IMidiMsg::NoteNumber() const
{
  const EStatusMsg s = StatusMsg();
  return (s == kNoteOn || s == kNoteOff || s == kPolyAftertouch) ? mData1 : -1;
}

int IMidiMsg::Velocity() const
{
  const EStatusMsg s = StatusMsg();
  return (s == kNoteOn || s == kNoteOff) ? mData2 : -1;
}

int IMidiMsg::PolyAfterTouch() const { return StatusMsg() == kPolyAftertouch ? mData2 : -1; }
int IMidiMsg::ChannelAfterTouch() const { return StatusMsg() == kChannelAftertouch ? mData1 : -1; }
int IMidiMsg::ControlChangeIdx() const { return StatusMsg() == kControlChange ? mData1 : -1; }
double IMidiMsg::ControlChange() const { return StatusMsg() == kControlChange ? mData2 / 127.0 : 0.0; }

double IMidiMsg::PitchWheel() const
{
  if (StatusMsg() != kPitchWheel) return 0.0;
  // Data1 holds the low 7 bits and data2 the high 7 bits. For example, data1 0 with data2 64 gives
  // 8192, which returns 0.0, and 16383 returns about 0.99988.
  const int v = mData2 * 128 + mData1;
  return (v - 8192) / 8192.0;
}

void IMidiMsg::MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel)
{
  *this = IMidiMsg(offset, statusByte(kNoteOn, channel), dataByte(noteNumber), dataByte(velocity));
}

void IMidiMsg::MakeNoteOffMsg(int noteNumber, int offset, int channel)
{
  *this = IMidiMsg(offset, statusByte(kNoteOff, channel), dataByte(noteNumber), 0);
}

void IMidiMsg::MakePitchWheelMsg(double value, int channel, int offset)
{
  double v = std::isfinite(value) ? value : 0.0;
  // A value of 1.0 yields 16384, which is clamped to 16383; -1.0 yields 0; NaN and infinities are
  // treated as the centre.
  const int i = std::clamp(8192 + static_cast<int>(std::lround(v * 8192.0)), 0, 16383);
  *this = IMidiMsg(offset, statusByte(kPitchWheel, channel), static_cast<uint8_t>(i & 0x7F),
                   static_cast<uint8_t>((i >> 7) & 0x7F));
}

void IMidiMsg::MakeControlChangeMsg(int idx, double value, int channel, int offset)
{
  const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  *this = IMidiMsg(offset, statusByte(kControlChange, channel), dataByte(idx),
                   dataByte(static_cast<int>(std::lround(v * 127.0))));
}

void IMidiMsg::MakeChannelATMsg(int pressure, int offset, int channel)
{
  *this = IMidiMsg(offset, statusByte(kChannelAftertouch, channel), dataByte(pressure), 0);
}

void IMidiMsg::MakePolyATMsg(int noteNumber, int pressure, int offset, int channel)
{
  *this = IMidiMsg(offset, statusByte(kPolyAftertouch, channel), dataByte(noteNumber), dataByte(pressure));
}

} // namespace iplug
