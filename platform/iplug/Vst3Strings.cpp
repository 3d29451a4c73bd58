/*
 * Converts between UTF-8 and the UTF-16 fields of VST 3. toUtf16 decodes UTF-8 by hand and writes
 * surrogate pairs. fromUtf16 joins pairs and encodes UTF-8 again. copy fills a fixed char field.
 * Each writer keeps one slot of its buffer for the terminator.
 */
#include "platform/iplug/Vst3Strings.h"

namespace iplug
{

void Vst3Strings::toUtf16(const char* text, int16_t* out, int capacity)
{
  if (!out || capacity <= 0) return;
  int n = 0;
  // A null text writes only the terminator.
  const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*s)
  {
    // Decode one UTF-8 sequence; a malformed byte stands for itself.
    uint32_t cp = *s;
    int len = 1;
    // The continuation checks stop at the terminator, since 0 never matches 10xxxxxx, so a lead
    // byte at the end of the text is taken alone.
    if (cp >= 0xF0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80)
    {
      cp = ((cp & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
      len = 4;
    }
    else if (cp >= 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80)
    {
      // E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
      cp = ((cp & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
      len = 3;
    }
    else if (cp >= 0xC0 && (s[1] & 0xC0) == 0x80)
    {
      cp = ((cp & 0x1Fu) << 6) | (s[1] & 0x3Fu);
      len = 2;
    }
    if (cp >= 0x10000)
    {
      // capacity - 1 keeps the last slot for the terminator; a pair that would not fit whole ends
      // the text rather than writing half of it.
      if (n + 2 > capacity - 1) break;
      // U+1F600 leaves 0xF600, which splits into 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00.
      cp -= 0x10000;
      out[n++] = static_cast<int16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<int16_t>(0xDC00 + (cp & 0x3FF));
    }
    else
    {
      if (n + 1 > capacity - 1) break;
      out[n++] = static_cast<int16_t>(cp);
    }
    s += len;
  }
  out[n] = 0;
}

std::string Vst3Strings::fromUtf16(const int16_t* text, int capacity)
{
  std::string out;
  if (!text) return out;
  for (int i = 0; capacity < 0 || i < capacity; ++i)
  {
    uint32_t cp = static_cast<uint16_t>(text[i]);
    if (cp == 0) break;
    // A high surrogate joins the next unit only when that unit is within capacity and is a low
    // surrogate; otherwise it is encoded alone as three bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && (capacity < 0 || i + 1 < capacity))
    {
      const uint32_t lo = static_cast<uint16_t>(text[i + 1]);
      if (lo >= 0xDC00 && lo < 0xE000)
      {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x80)
      out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

void Vst3Strings::copy(const char* text, char* out, int capacity)
{
  if (!out || capacity <= 0) return;
  int i = 0;
  // Stops at the terminator, a null text or capacity - 1 characters, so out[i] below stays in
  // range.
  for (; text && text[i] && i < capacity - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

} // namespace iplug
