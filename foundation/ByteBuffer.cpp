/*
 * Implements the bounds-checked field writers and readers. Each one checks whether the whole field
 * lies inside the buffer, through fits or a clamp, and acts only then, yet moves the position by
 * the field's full size either way. Strings go through writeChars and storedLength, which share
 * the terminator rules of writers and readers. versionStringToInt turns a dotted version text into
 * one comparable number.
 */
#include "foundation/ByteBuffer.h"

#include <cstring>

namespace
{
// pos + n <= size without overflow; positions never become negative for a field to act.
bool fits(int pos, int n, int size)
{
    // The 64-bit sum keeps a position near the int limit from wrapping to a small value that would
    // pass the check.
    return pos >= 0 && n >= 0 && (int64_t)pos + n <= (int64_t)size;
}
} // namespace

// Stops at maxLen, so text need not be terminated within its first maxLen characters.
int stringLengthSafe(const char* text, int maxLen)
{
    if (!text || maxLen <= 0)
        return 0;
    int len = 0;
    while (len < maxLen && text[len] != 0)
        ++len;
    return len;
}

bool writeLESafe(uint8_t* buf, int& pos, int size, int value, int n)
{
    // A rejected field still advances pos by n, so a run without a buffer measures the block:
    // three 2-byte fields from pos 0 leave pos at 6.
    bool ok = buf && n >= 1 && n <= 4 && fits(pos, n, size);
    if (ok)
        for (int k = 0; k < n; ++k)
            buf[pos + k] = (uint8_t)((uint32_t)value >> (8 * k));
    pos += n;
    return ok;
}

bool writeBESafe(uint8_t* buf, int& pos, int size, int value, int n)
{
    bool ok = buf && n >= 1 && n <= 4 && fits(pos, n, size);
    if (ok)
        for (int k = 0; k < n; ++k)
            buf[pos + n - 1 - k] = (uint8_t)((uint32_t)value >> (8 * k));
    pos += n;
    return ok;
}

int readLESafe(const uint8_t* buf, int& pos, int size, int n, SignedType sign)
{
    uint32_t v = 0;
    // A field that does not fit leaves v at 0, which the sign step below keeps at 0.
    if (buf && n > 0 && n <= 4 && fits(pos, n, size))
        for (int k = 0; k < n; ++k)
            v |= (uint32_t)buf[pos + k] << (8 * k);
    pos += n;
    // Below 4 bytes a set top bit means a negative value: n 2 with bytes FF FF gives v 65535, and
    // 65535 - 65536 = -1. For n 4 the cast to int reinterprets the bits itself.
    if (sign == kSigned && n > 0 && n < 4 && v >= (1u << (8 * n - 1)))
        return (int)((int64_t)v - ((int64_t)1 << (8 * n)));
    return (int)v;
}

void writeFloatSafe(uint8_t* buf, int& pos, int size, float value)
{
    uint32_t bits;
    // memcpy takes the float's bit pattern without converting its value. The bytes then go out
    // least significant first, as in writeLESafe.
    std::memcpy(&bits, &value, 4);
    if (buf && fits(pos, 4, size))
        for (int k = 0; k < 4; ++k)
            buf[pos + k] = (uint8_t)(bits >> (8 * k));
    pos += 4;
}

float readFloatSafe(const uint8_t* buf, int& pos, int size)
{
    // bits stay 0 when the field misses, so the result is +0.0f.
    uint32_t bits = 0;
    if (buf && fits(pos, 4, size))
        for (int k = 0; k < 4; ++k)
            bits |= (uint32_t)buf[pos + k] << (8 * k);
    pos += 4;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

namespace
{
bool writeChars(uint8_t* buf, int& pos, int size, const char* text, int len)
{
    // Room for len characters and the terminator: pos + len < size.
    bool ok = buf && fits(pos, len + 1, size);
    if (ok)
    {
        if (len > 0)
            std::memcpy(buf + pos, text, (size_t)len);
        // The terminator goes in even for len 0, where the field is a single zero byte.
        buf[pos + len] = 0;
    }
    // Advancing len + 1 whether or not anything was written matches the readers, which also skip
    // the terminator.
    pos += len + 1;
    return ok;
}

// Characters from pos up to a zero byte or the end of the buffer; requires 0 <= pos < size.
int storedLength(const uint8_t* buf, int pos, int size)
{
    int len = 0;
    // Without a terminator the count stops at size - pos, so the string ends at the buffer's end.
    while (pos + len < size && buf[pos + len] != 0)
        ++len;
    return len;
}
} // namespace

bool writeStringSafe(uint8_t* buf, int& pos, int size, const char* text, int maxLen)
{
    return writeChars(buf, pos, size, text, stringLengthSafe(text, maxLen));
}

bool writeStringSafe(uint8_t* buf, int& pos, int size, const std::string& str)
{
    // strnlen stops at the first embedded zero, so a std::string holding one writes only its
    // prefix, which is also what a reader gets back.
    int len = (int)strnlen(str.c_str(), str.size());
    return writeChars(buf, pos, size, str.c_str(), len);
}

std::string readStringSafe(const uint8_t* buf, int& pos, int size)
{
    if (!buf || pos < 0 || pos >= size)
        return std::string();
    int len = storedLength(buf, pos, size);
    std::string result((const char*)buf + pos, (size_t)len);
    // Skipping len + 1 passes the terminator. An unterminated string leaves pos at size + 1, so
    // every later field fails its fits check.
    pos += len + 1;
    return result;
}

bool readStringSafe(const uint8_t* buf, int& pos, int size, char* out, int maxLen)
{
    if (!buf || pos < 0 || pos >= size)
    {
        if (out && maxLen > 0)
            out[0] = 0;
        // Unlike the std::string form, a start outside the buffer moves pos to size + 1, so later
        // reads also see a position past the end.
        pos = size + 1;
        return true;
    }
    int len = storedLength(buf, pos, size);
    if (out && len < maxLen)
    {
        std::memcpy(out, buf + pos, (size_t)len);
        out[len] = 0;
    }
    pos += len + 1;
    return true;
}

bool writeBytesSafe(uint8_t* buf, int& pos, int size, const void* src, int n)
{
    // count is what fits from pos, clamped to n, and the 64-bit difference cannot overflow.
    // Example: size 10, pos 8, n 4 copies 2 bytes, moves pos to 12 and returns false.
    int64_t count = (int64_t)size - pos;
    if (count > n)
        count = n;
    bool acts = buf && src && pos >= 0 && count > 0;
    if (acts)
        std::memcpy(buf + pos, src, (size_t)count);
    pos += n;
    // When nothing is copied, success only means an empty field (n 0) with a buffer present.
    return acts ? count == n : n == 0 && buf;
}

bool readBytesSafe(const uint8_t* buf, int& pos, int size, void* dst, int n)
{
    // Clamps the same way as writeBytesSafe and copies only the part that fits into dst.
    int64_t count = (int64_t)size - pos;
    if (count > n)
        count = n;
    bool acts = buf && dst && pos >= 0 && count > 0;
    if (acts)
        std::memcpy(dst, buf + pos, (size_t)count);
    pos += n;
    return acts ? count == n : n == 0 && buf;
}

bool compareStringSafe(const uint8_t* buf, int offset, int size, const char* tag, int maxLen)
{
    int stored = 0;
    // A missing buffer or an offset outside it counts as an empty stored string, which equals only
    // an empty tag.
    if (buf && offset >= 0 && offset < size)
        stored = storedLength(buf, offset, size);
    int tagLen = stringLengthSafe(tag, maxLen);
    if (stored != tagLen)
        return false;
    // Stored "abc" against tag "abcd" is equal with maxLen 3 and unequal with maxLen 4, because
    // the lengths differ.
    return tagLen == 0 || std::memcmp(buf + offset, tag, (size_t)tagLen) == 0;
}

void copyBytesSafe(const void* src, void* dst, int n)
{
    // memmove, so the two ranges may overlap.
    if (n > 0 && src && dst)
        std::memmove(dst, src, (size_t)n);
}

int versionStringToInt(const char* text)
{
    static const uint32_t kMultipliers[4] = {10000000, 100000, 1000, 1};
    if (!text)
        return 0;
    // Parts past the fourth carry no weight.
    auto weight = [](int part) { return part < 4 ? kMultipliers[part] : 0u; };
    // Unsigned arithmetic: absurdly long digit runs wrap instead of overflowing.
    uint32_t c = 0, t = 0;
    int p = 0;
    // Scans at most 64 characters; the terminator returns the sum with the last part added in.
    for (int i = 0; i < 64; ++i)
    {
        char ch = text[i];
        if (ch >= '0' && ch <= '9')
            c = 10 * c + (uint32_t)(ch - '0');
        else if (ch == '.')
        {
            // Each '.' closes a part. For "2.1.3" this adds 2 x 10000000 and 1 x 100000, and the
            // terminator adds 3 x 1000, giving 20103000.
            t += c * weight(p);
            ++p;
            c = 0;
        }
        else if (ch == 'b' && std::strncmp(text + i, "beta", 4) == 0)
        {
            // "beta" closes its part like a dot but subtracts 100, so "2.0beta" gives 20000000 -
            // 100 = 19999900. i += 3 and the loop's ++i skip "eta".
            t += c * weight(p) - 100;
            ++p;
            c = 0;
            i += 3;
        }
        else if (ch == 0)
            return (int)(t + c * weight(p));
        else
            return 0;
    }
    // Reached only after 64 characters without a terminator; the part in progress in c is not
    // added.
    return (int)t;
}
