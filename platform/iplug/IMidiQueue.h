#pragma once

#include "platform/iplug/IMidiMsg.h"

#include <vector>

namespace iplug
{

// MIDI messages waiting for the audio block, kept sorted by frame offset (messages with
// equal offsets keep their arrival order). The capacity is fixed by the constructor or
// Resize; Add never allocates, so the queue is safe on the audio thread. A full queue
// drops the new message.
class IMidiQueue
{
public:
  explicit IMidiQueue(int size = 512);

  // not the audio thread: sets the capacity and empties the queue
  void Resize(int size);

  // audio thread: inserts in offset order; false when the queue is full
  bool Add(const IMidiMsg& msg);
  // audio thread: drops the front message
  void Remove();
  // audio thread: the front message (only when not Empty)
  const IMidiMsg& Peek() const { return mBuf[mFront]; }
  bool Empty() const { return mFront == mBack; }
  int ToDo() const { return mBack - mFront; }
  int GetSize() const { return static_cast<int>(mBuf.size()); }
  void Clear() { mFront = mBack = 0; }
  // audio thread: moves the remaining messages to the front and makes their offsets
  // relative to the next block by subtracting nFrames.
  void Flush(int nFrames);

private:
  void compact();

  std::vector<IMidiMsg> mBuf;
  int mFront = 0;
  int mBack = 0;
};

} // namespace iplug
