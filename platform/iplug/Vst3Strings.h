#pragma once

#include <cstdint>
#include <string>

namespace iplug
{

// Texts between our UTF-8 strings and the UTF-16 fields of the VST 3 interfaces.
struct Vst3Strings
{
  // Writes text as UTF-16 into out[0..capacity-1], always terminated; characters that do not fit are cut.
  static void toUtf16(const char* text, int16_t* out, int capacity);
  // Reads a terminated UTF-16 text of at most capacity units (capacity < 0: no limit) as UTF-8.
  static std::string fromUtf16(const int16_t* text, int capacity = -1);
  // Copies text into a char field of the given capacity, always terminated.
  static void copy(const char* text, char* out, int capacity);
};

} // namespace iplug
