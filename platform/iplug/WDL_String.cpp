/*
 * Keeps the text in a std::string. Set clears the text and then appends. The formatted forms print
 * through one fixed stack buffer, so each formatted piece holds at most 4095 characters.
 */
#include "platform/iplug/WDL_String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int kMaxFormatted = 4095;

std::string formatText(int maxlen, const char* fmt, va_list args)
{
  if (!fmt) return {};
  // A maxlen of 0 or less, or of 4095 or more, gives the whole buffer.
  const int cap = (maxlen > 0 && maxlen < kMaxFormatted) ? maxlen : kMaxFormatted;
  char buf[kMaxFormatted + 1];
  const int n = vsnprintf(buf, static_cast<size_t>(cap) + 1, fmt, args);
  if (n < 0) return {};
  // vsnprintf returns the untruncated length; an n above cap means the text was cut, so only cap
  // bytes are kept.
  return std::string(buf, static_cast<size_t>(n < cap ? n : cap));
}
} // namespace

void WDL_String::Set(const char* text, int maxlen)
{
  mText.clear();
  Append(text, maxlen);
}

void WDL_String::Append(const char* text, int maxlen)
{
  if (!text) return;
  size_t n = strlen(text);
  if (maxlen > 0 && n > static_cast<size_t>(maxlen)) n = static_cast<size_t>(maxlen);
  mText.append(text, n);
}

void WDL_String::SetFormatted(int maxlen, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  mText = formatText(maxlen, fmt, args);
  va_end(args);
}

void WDL_String::AppendFormatted(int maxlen, const char* fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  mText += formatText(maxlen, fmt, args);
  va_end(args);
}

void WDL_String::SetLen(int len)
{
  mText.resize(len > 0 ? static_cast<size_t>(len) : 0, '\0');
}
