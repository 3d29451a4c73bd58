#include "platform/window/UriList.h"

#include <unistd.h>

#include <climits>

namespace iplug::igraphics::UriList
{
namespace
{
int hexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(const std::string& in, std::string& out)
{
  out.clear();
  for (size_t i = 0; i < in.size(); ++i)
  {
    if (in[i] != '%')
    {
      // A URI carries control bytes only percent-encoded: a raw one (a NUL above all, which would
      // cut the path short where the caller cannot see it) marks a broken or forged entry.
      const unsigned char raw = static_cast<unsigned char>(in[i]);
      if (raw < 0x20 || raw == 0x7F) return false;
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = hexValue(in[i + 1]);
    const int lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    const char c = static_cast<char>(hi * 16 + lo);
    // A NUL would cut the path short where the caller cannot see it.
    if (c == '\0') return false;
    out += c;
    i += 2;
  }
  return true;
}

bool isLocalHost(const std::string& host)
{
  if (host.empty() || host == "localhost") return true;
  char name[HOST_NAME_MAX + 1] = {};
  return gethostname(name, sizeof(name) - 1) == 0 && host == name;
}

bool startsWithNoCase(const std::string& s, const char* prefix)
{
  size_t i = 0;
  for (; prefix[i]; ++i)
  {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
} // namespace

std::vector<std::string> ParseFilePaths(const std::string& text)
{
  std::vector<std::string> paths;
  // Some programs end the list with a NUL terminator; it belongs to no entry.
  size_t size = text.size();
  while (size > 0 && text[size - 1] == '\0') --size;
  size_t pos = 0;
  while (pos < size)
  {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos || end > size) end = size;
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!startsWithNoCase(line, "file:")) continue;
    std::string rest = line.substr(5);
    std::string encoded;
    if (rest.compare(0, 2, "//") == 0)
    {
      const size_t slash = rest.find('/', 2);
      if (slash == std::string::npos) continue;
      if (!isLocalHost(rest.substr(2, slash - 2))) continue;
      encoded = rest.substr(slash);
    }
    else if (!rest.empty() && rest[0] == '/')
      encoded = rest; // file:/path, as some programs write it
    else
      continue;
    std::string path;
    if (!percentDecode(encoded, path) || path.empty()) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::string WholeEntries(const std::string& cut)
{
  const size_t end = cut.rfind('\n');
  return end == std::string::npos ? std::string() : cut.substr(0, end + 1);
}

std::string FromPaths(const std::vector<std::string>& paths)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const std::string& path : paths)
  {
    out += "file://";
    for (unsigned char c : path)
    {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                         c == '-' || c == '_' || c == '.' || c == '~';
      if (plain)
        out += static_cast<char>(c);
      else
      {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    out += "\r\n";
  }
  return out;
}

} // namespace iplug::igraphics::UriList
