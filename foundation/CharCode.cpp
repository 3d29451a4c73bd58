/*
 * Encodes integers and unit floats as fixed-width text codes over the 64-character alphabet
 * kDigits, with 6 bits per character and the least significant digit first, and decodes them back.
 * The Safe forms follow the byte-buffer contract: they act only when the whole field fits, yet
 * always advance the position by the field width. writeCCorFloat switches to raw float bytes at
 * width 4. Short names are stored as a signed length byte followed by their characters.
 */
#include "foundation/CharCode.h"

#include <cstdint>

namespace
{
// Index = digit value: 0-9 give 0-9, a-z give 10-35, A-Z give 36-61, '(' gives 62 and ')' gives
// 63.
const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ()";

uint64_t digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return (uint64_t)(c - '0');
    if (c >= 'a' && c <= 'z')
        return (uint64_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return (uint64_t)(c - 'A' + 36);
    // '(' and ')' give 62 and 63; any other byte is no valid digit.
    return (uint64_t)(unsigned char)c + 22;
}

bool fits(const char* buf, int pos, int n, int size)
{
    return buf && n >= 1 && pos >= 0 && (int64_t)pos + n <= (int64_t)size;
}

// Widths beyond 6 digits would shift past 64 bits.
int digitsOf(int n)
{
    return n > 10 ? 10 : n;
}

// The largest code of n digits, which 1.0 maps to: 63 for n 1, 4095 for n 2.
float unitScale(int n)
{
    return (float)(((uint64_t)1 << (6 * digitsOf(n))) - 1);
}
} // namespace

bool isAlphaNum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Digit k holds bits 6k to 6k+5 of value. For 100 with n 2 this writes 'A' (100 & 63 = 36) and
// then '1' (100 >> 6 = 1). A negative value shifts in ones, so -1 writes ')' in every place.
void writeCharCode(int value, char* out, int n)
{
    int64_t v = value;
    for (int k = 0; k < n; ++k)
        out[k] = kDigits[(v >> (6 * digitsOf(k))) & 63];
}

int readCharCode(const char* text, int n, SignedType sign)
{
    if (n < 1)
        return 0;
    n = digitsOf(n);
    uint64_t v = 0;
    for (int k = 0; k < n; ++k)
        v += digitValue(text[k]) << (6 * k);
    // For kSigned the top bit of the n digits is the sign: "))" reads as 4095, bit 11 is set, and
    // subtracting 4096 gives -1.
    if (sign == kSigned && (v >> (6 * n - 1)) & 1)
        v -= (uint64_t)1 << (6 * n);
    // Only the low 32 bits of v are kept.
    return (int)(uint32_t)v;
}

void writeCharCodeSafe(int value, char* buf, int& pos, int n, int size)
{
    if (fits(buf, pos, n, size))
        writeCharCode(value, buf + pos, n);
    pos += n;
}

int readCharCodeSafe(const char* buf, int& pos, int n, SignedType sign, int size)
{
    // A field that does not fit reads as 0.
    int v = fits(buf, pos, n, size) ? readCharCode(buf + pos, n, sign) : 0;
    pos += n;
    return v;
}

void writeUnitFloatAsCCSafe(float x, char* buf, int& pos, int n, int size)
{
    if (fits(buf, pos, n, size))
    {
        // Outside 0..1 (or NaN) the integer conversion would be undefined.
        x = x > 1.f ? 1.f : (x >= 0.f ? x : 0.f);
        // Rounds to the nearest code: x 0.5 with n 1 gives 31.5 + 0.5 = 32, written as 'w', which
        // reads back as 32 / 63, about 0.508.
        writeCharCode((int)(uint32_t)(x * unitScale(n) + 0.5f), buf + pos, n);
    }
    pos += n;
}

float readUnitFloatFromCCSafe(const char* buf, int& pos, int n, int size)
{
    // Width 0 gives 0 and leaves pos unchanged.
    if (n == 0)
        return 0.f;
    if (!fits(buf, pos, n, size))
    {
        pos += n;
        return 0.f;
    }
    float v = (float)(uint32_t)readCharCode(buf + pos, n, kUnsigned) / unitScale(n);
    pos += n;
    return v;
}

void writeCCorFloat(float x, char* buf, int& pos, int n, int size)
{
    // Width 4 means the raw 4 float bytes rather than a 4-digit code; both advance pos by 4.
    if (n == 4)
        writeFloatSafe((uint8_t*)buf, pos, size, x);
    else
        writeUnitFloatAsCCSafe(x, buf, pos, n, size);
}

float readCCorFloat(const char* buf, int& pos, int n, int size)
{
    if (n == 4)
        return readFloatSafe((const uint8_t*)buf, pos, size);
    return readUnitFloatFromCCSafe(buf, pos, n, size);
}

void writeCCStringSafe(const char* s, int maxLen, char* buf, int& pos, int size)
{
    // The length byte is read back as a signed value.
    if (maxLen > 127)
        maxLen = 127;
    // The length byte's slot is reserved first and filled after counting, so it holds every
    // character taken, even those that fell past the end.
    int lenPos = pos++;
    int count = 0;
    while (s && count < maxLen && s[count] != 0)
    {
        if (buf && pos >= 0 && pos < size)
            buf[pos] = isAlphaNum(s[count]) ? s[count] : '-';
        ++pos;
        ++count;
    }
    if (buf && lenPos >= 0 && lenPos < size)
        buf[lenPos] = (char)count;
}

int readCCStringSafe(const char* buf, int& pos, int size, char* out, int maxLen)
{
    int len = 0;
    if (buf && pos >= 0 && pos < size)
    {
        // A negative length byte from foreign text reads as an empty name.
        len = (signed char)buf[pos];
        if (len < 0)
            len = 0;
    }
    // pos moves past the length byte and then by len, whatever maxLen is, so the next field starts
    // in the right place.
    ++pos;
    for (int i = 0; i < len; ++i)
    {
        // A name cut off by the end of the buffer ends there rather than holding stale bytes.
        if (out && i < maxLen)
            out[i] = pos >= 0 && pos < size ? buf[pos] : 0;
        ++pos;
    }
    if (out && len < maxLen)
        out[len] = 0;
    // Returns the stored length, which can exceed maxLen.
    return len;
}
