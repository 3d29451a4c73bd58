/*
 * Byte-level string and path helpers. Case folding changes only ASCII A–Z, and the path functions
 * treat '/' and '\' alike through one backward scan. Functions that ignore case build lowered
 * copies and compare those.
 */
#include "foundation/StringUtils.h"

#include <algorithm>

namespace
{
// Bytes outside 'A'..'Z', including every UTF-8 lead and continuation byte, come back unchanged.
char lowerByte(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Scans indices end - 1 down to 0; an end of 0 finds nothing and returns npos.
size_t lastSeparator(const std::string& s, size_t end)
{
    for (size_t i = end; i-- > 0;)
        if (s[i] == '/' || s[i] == '\\')
            return i;
    return std::string::npos;
}
} // namespace

bool hasSubString(const std::string& s_, const std::string& sub_, StringPos pos, bool ignoreCase)
{
    // Checked first, so the kAtEnd offset s.size() - sub.size() below cannot wrap.
    if (sub_.size() > s_.size())
        return false;
    if (sub_.empty())
        return true;
    std::string s = ignoreCase ? toLowerCase(s_) : s_;
    std::string sub = ignoreCase ? toLowerCase(sub_) : sub_;
    // Any pos other than kAtStart and kAtEnd falls through to a search anywhere.
    if (pos == kAtStart)
        return s.compare(0, sub.size(), sub) == 0;
    if (pos == kAtEnd)
        return s.compare(s.size() - sub.size(), sub.size(), sub) == 0;
    return s.find(sub) != std::string::npos;
}

int findSubStringPos(const std::string& s, const std::string& sub)
{
    size_t p = s.find(sub);
    return p == std::string::npos ? -1 : (int)p;
}

std::string toLowerCase(std::string s)
{
    for (char& c : s)
        c = lowerByte(c);
    return s;
}

std::string standardizePath(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string stripFileEnding(const std::string& s)
{
    size_t p = s.rfind('.');
    return p == std::string::npos ? s : s.substr(0, p);
}

std::string stripEnding(const std::string& s, const std::string& ending)
{
    const bool has = s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0;
    return has ? s.substr(0, s.size() - ending.size()) : s;
}

std::string getFilenameFromPath(const std::string& s)
{
    if (s.size() < 2)
        return s;
    // The scan stops before the final character, so a trailing separator stays: "/x/y/" scans
    // indices 3 down to 0, finds '/' at 2 and returns "y/".
    size_t p = lastSeparator(s, s.size() - 1);
    return p == std::string::npos ? s : s.substr(p + 1);
}

void splitPathAndFilename(const std::string& path, std::string* folder, std::string* name)
{
    // Here the whole string is scanned: "a/b/" gives folder "a/b/" and an empty name.
    size_t p = lastSeparator(path, path.size());
    if (folder)
        *folder = p == std::string::npos ? std::string() : path.substr(0, p + 1);
    if (name)
        *name = p == std::string::npos ? path : path.substr(p + 1);
}

std::string stringUpToLastChar(const std::string& s, char c, bool include)
{
    size_t p = s.rfind(c);
    if (p == std::string::npos)
        return s;
    return s.substr(0, include ? p + 1 : p);
}

std::string stringFromLastChar(const std::string& s, char c, bool include)
{
    size_t p = s.rfind(c);
    // A missing c returns all of s, not an empty string; "a.b.c" with '.' gives "c", or ".c" with
    // include.
    if (p == std::string::npos)
        return s;
    return s.substr(include ? p : p + 1);
}

std::vector<std::string> splitString(const std::string& s, const std::string& delimiter)
{
    // An empty delimiter would never advance: the whole text is one piece.
    if (delimiter.empty())
        return {s};
    // An empty s still yields one empty piece.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        size_t p = s.find(delimiter, start);
        if (p == std::string::npos)
        {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, p - start));
        start = p + delimiter.size();
    }
}

std::vector<std::string> splitString(const std::string& s, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= s.size())
    {
        size_t p = s.find(delimiter, start);
        if (p == std::string::npos)
            p = s.size();
        // p == start means adjacent delimiters or one at either end; that empty piece is skipped,
        // so an empty s gives an empty vector.
        if (p > start)
            pieces.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    return pieces;
}

void sortStrings(std::vector<std::string>& strings)
{
    // Stable, so strings equal apart from case ("B", "b") keep their input order; each comparison
    // builds two lowered copies.
    std::stable_sort(strings.begin(), strings.end(), [](const std::string& a, const std::string& b) {
        return toLowerCase(a) < toLowerCase(b);
    });
}
