#pragma once

#include <cstdint>

namespace iplug
{

// One short MIDI message: frame offset within the block, status byte and two data bytes.
// Plain data of exactly 8 bytes, copied freely between threads and queues.
struct IMidiMsg
{
  enum EStatusMsg
  {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
    : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

  // The high nibble of a channel message, kNone for system messages.
  EStatusMsg StatusMsg() const;
  int Channel() const { return mStatus & 0x0F; }
  int NoteNumber() const;        // note on/off and poly pressure, else -1
  int Velocity() const;          // note on/off, else -1
  int PolyAfterTouch() const;    // poly pressure, else -1
  int ChannelAfterTouch() const; // channel pressure, else -1
  int ControlChangeIdx() const;  // controller number, else -1
  double ControlChange() const;  // controller value 0..1
  // Pitch bend -1..1, centred exactly at 8192; 0 for other messages.
  double PitchWheel() const;

  void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0);
  void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0);
  // value -1..1; the 14-bit value is 8192 + value x 8192, limited to 0..16383
  void MakePitchWheelMsg(double value, int channel = 0, int offset = 0);
  // value 0..1
  void MakeControlChangeMsg(int idx, double value, int channel = 0, int offset = 0);
  void MakeChannelATMsg(int pressure, int offset, int channel);
  void MakePolyATMsg(int noteNumber, int pressure, int offset, int channel);
  void Clear() { *this = IMidiMsg(); }
};

static_assert(sizeof(IMidiMsg) == 8, "IMidiMsg is 8 bytes");

} // namespace iplug
