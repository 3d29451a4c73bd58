/*
 * Writers append at the end and return the new size; readers copy from a caller-held position and
 * return the position after the data, so a loader feeds each returned position into the next Get
 * and stops on -1.
 */
#include "platform/iplug/IByteChunk.h"

#include <cstring>

namespace iplug
{

int IByteChunk::PutBytes(const void* data, int count)
{
  if (count > 0 && data)
  {
    const auto* p = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + count);
  }
  return Size();
}

int IByteChunk::GetBytes(void* out, int count, int startPos) const
{
  // Comparing count against Size() - startPos, rather than count + startPos against Size(), cannot
  // overflow.
  if (count < 0 || startPos < 0 || startPos > Size() || count > Size() - startPos) return -1;
  if (count > 0) memcpy(out, mBytes.data() + startPos, static_cast<size_t>(count));
  return startPos + count;
}

int IByteChunk::PutStr(const char* text)
{
  const int32_t n = text ? static_cast<int32_t>(strlen(text)) : 0;
  Put(&n);
  return PutBytes(text, n);
}

int IByteChunk::GetStr(WDL_String& text, int startPos) const
{
  int32_t n = 0;
  const int pos = Get(&n, startPos);
  // A negative or oversized stored length fails before any copy, and the text is left unchanged.
  if (pos < 0 || n < 0 || n > Size() - pos) return -1;
  text.Set("");
  std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
  if (n > 0) memcpy(buf.data(), mBytes.data() + pos, static_cast<size_t>(n));
  text.Set(buf.data());
  return pos + n;
}

int IByteChunk::PutChunk(const IByteChunk* other)
{
  return other ? PutBytes(other->GetData(), other->Size()) : Size();
}

int IByteChunk::Resize(int newSize)
{
  mBytes.resize(static_cast<size_t>(newSize > 0 ? newSize : 0), 0);
  return Size();
}

} // namespace iplug
