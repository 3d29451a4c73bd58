#pragma once

#include "platform/iplug/WDL_String.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace iplug
{

// A growable block of bytes for the state. Growth is zero-filled. Readers take a start
// position and return the position after the data, or -1 when the data does not fit,
// so nothing is ever read outside the block.
class IByteChunk
{
public:
  // Appends count bytes; returns the new size.
  int PutBytes(const void* data, int count);
  // Copies count bytes from startPos; returns the end position or -1 (nothing copied).
  int GetBytes(void* out, int count, int startPos) const;

  template <typename T> int Put(const T* value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  template <typename T> int Get(T* value, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  // A string as a 32-bit length followed by its bytes.
  int PutStr(const char* text);
  int GetStr(WDL_String& text, int startPos) const;
  // Appends another chunk's bytes.
  int PutChunk(const IByteChunk* other);

  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  // Cuts or grows (zero-filled) to newSize bytes; returns the size.
  int Resize(int newSize);
  uint8_t* GetData() { return mBytes.data(); }
  const uint8_t* GetData() const { return mBytes.data(); }
  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
  std::vector<uint8_t> mBytes;
};

} // namespace iplug
