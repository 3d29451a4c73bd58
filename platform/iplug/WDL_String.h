#pragma once

#include <string>

// Growable text with the WDL names. Never used on the audio thread.
class WDL_String
{
public:
  WDL_String() = default;
  explicit WDL_String(const char* text) { Set(text); }

  // Replaces the text; maxlen > 0 copies at most maxlen characters.
  void Set(const char* text, int maxlen = 0);
  // Appends; maxlen > 0 appends at most maxlen characters.
  void Append(const char* text, int maxlen = 0);
  // printf into the text, at most maxlen characters (maxlen <= 0: no limit beyond 4095).
  void SetFormatted(int maxlen, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void AppendFormatted(int maxlen, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // Cuts or zero-extends the text to len characters.
  void SetLen(int len);

  const char* Get() const { return mText.c_str(); }
  int GetLength() const { return static_cast<int>(mText.size()); }

private:
  std::string mText;
};
