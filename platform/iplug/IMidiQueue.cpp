/*
 * Holds messages in mBuf between mFront and mBack. Remove advances mFront, and compact slides the
 * live range down to index 0 when Add reaches the end or Flush runs.
 */
#include "platform/iplug/IMidiQueue.h"

#include <cstddef>

namespace iplug
{

IMidiQueue::IMidiQueue(int size) { Resize(size); }

void IMidiQueue::Resize(int size)
{
  mBuf.assign(static_cast<size_t>(size > 0 ? size : 1), IMidiMsg());
  mFront = mBack = 0;
}

void IMidiQueue::compact()
{
  if (mFront == 0) return;
  for (int i = mFront; i < mBack; ++i) mBuf[static_cast<size_t>(i - mFront)] = mBuf[static_cast<size_t>(i)];
  mBack -= mFront;
  mFront = 0;
}

bool IMidiQueue::Add(const IMidiMsg& msg)
{
  if (mBack >= GetSize()) compact();
  if (mBack >= GetSize()) return false;
  // Insert after the last message whose offset is not later: sorted and stable.
  int i = mBack;
  // Shifting each message with a later offset up one slot keeps the range sorted; an equal offset
  // stops the scan, so a new message goes after existing ones with the same offset.
  while (i > mFront && mBuf[static_cast<size_t>(i - 1)].mOffset > msg.mOffset)
  {
    mBuf[static_cast<size_t>(i)] = mBuf[static_cast<size_t>(i - 1)];
    --i;
  }
  mBuf[static_cast<size_t>(i)] = msg;
  ++mBack;
  return true;
}

void IMidiQueue::Remove()
{
  if (mFront < mBack) ++mFront;
  if (mFront == mBack) mFront = mBack = 0;
}

void IMidiQueue::Flush(int nFrames)
{
  compact();
  for (int i = 0; i < mBack; ++i) mBuf[static_cast<size_t>(i)].mOffset -= nFrames;
}

} // namespace iplug
