#pragma once
// Bounds-checked byte-buffer writers and readers shared by every binary format of the program.
//
// The contract of the whole family: a field is written or read only when the buffer is present
// and the whole field fits, but the position always advances by the field's full size. A writer
// can therefore run once without a buffer to measure a block, and a reader that meets a truncated
// buffer ends with a position beyond the size instead of reading past the end.
// Integers are little-endian (big-endian only for the MIDI file), floats are their 4 raw IEEE
// bytes, strings are NUL-terminated without a length prefix.
//
// All functions are pure over caller-owned memory: any thread, no allocation except the
// std::string forms.

#include <cstdint>
#include <string>

// Whether readLESafe (and the character-code readers) sign-extend integers shorter than 4 bytes.
enum SignedType : int32_t
{
    kUnsigned = 0,
    kSigned = 1
};

// Number of characters before the first zero byte, at most maxLen (0 for a null text or maxLen <= 0).
int stringLengthSafe(const char* text, int maxLen);

// Writes the n (1..4) low bytes of value, least significant first; true when they fitted.
bool writeLESafe(uint8_t* buf, int& pos, int size, int value, int n);
// Writes the n (1..4) low bytes of value, most significant first (MIDI file only).
bool writeBESafe(uint8_t* buf, int& pos, int size, int value, int n);
// Reads n (1..4) little-endian bytes; 0 when they do not fit. kSigned sign-extends n < 4.
int readLESafe(const uint8_t* buf, int& pos, int size, int n, SignedType sign);

// The float's 4 IEEE bytes, least significant first.
void writeFloatSafe(uint8_t* buf, int& pos, int size, float value);
// The float stored at pos; 0 when it does not fit.
float readFloatSafe(const uint8_t* buf, int& pos, int size);

// Writes up to maxLen characters of text and a zero byte; true when all of it fitted.
bool writeStringSafe(uint8_t* buf, int& pos, int size, const char* text, int maxLen);
// The same for the characters of str before its first zero byte.
bool writeStringSafe(uint8_t* buf, int& pos, int size, const std::string& str);
// Reads the characters from pos up to the first zero byte or the end of the buffer; the position
// moves past the terminator (one past the size when there is none). At or beyond the end, or
// without a buffer, returns an empty string and leaves the position unchanged.
std::string readStringSafe(const uint8_t* buf, int& pos, int size);
// Reads as above and copies the string with its terminator into out only when its length is
// below maxLen. At or beyond the end the output becomes empty and the position size + 1.
bool readStringSafe(const uint8_t* buf, int& pos, int size, char* out, int maxLen);

// Copies min(size - pos, n) bytes; true when all n were copied. The position advances by n.
bool writeBytesSafe(uint8_t* buf, int& pos, int size, const void* src, int n);
bool readBytesSafe(const uint8_t* buf, int& pos, int size, void* dst, int n);

// True when the string stored at offset (up to a zero byte or size) equals the first maxLen
// characters of tag. Moves no position; the stored string need not be terminated.
bool compareStringSafe(const uint8_t* buf, int offset, int size, const char* tag, int maxLen);

// Copies n bytes; nothing when n is not positive.
void copyBytesSafe(const void* src, void* dst, int n);

// "2.0.0" -> 20000000: parts weighted 10000000, 100000, 1000 and 1; a "beta" part lowers the
// number just below the release. Any other character gives 0.
int versionStringToInt(const char* text);
