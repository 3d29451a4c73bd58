#pragma once
// Character-code ("CC") text: integers, unit-range floats and short names written as printable
// text, six bits per character, so that a block of settings can travel as plain text. The Safe
// functions follow the byte-buffer contract: a field acts only when the buffer is present and it
// fits, and the position always advances by its full width.
//
// Digits: 0-9 '0'..'9', 10-35 'a'..'z', 36-61 'A'..'Z', 62 '(', 63 ')'; least significant first.
// Pure functions over caller-owned memory: any thread, no allocation.

#include "foundation/ByteBuffer.h"

// The n low 6-bit digits of value, without bounds.
void writeCharCode(int value, char* out, int n);
// n digits back into an integer; kSigned takes the top bit of the last digit as the sign.
// n below 1 reads 0.
int readCharCode(const char* text, int n, SignedType sign);

void writeCharCodeSafe(int value, char* buf, int& pos, int n, int size);
int readCharCodeSafe(const char* buf, int& pos, int n, SignedType sign, int size);
// x in 0..1 as the n-digit integer of x·(2^(6n) - 1) + 0.5 (x is clamped into 0..1 first).
void writeUnitFloatAsCCSafe(float x, char* buf, int& pos, int n, int size);
// The n-digit integer divided by 2^(6n) - 1; n = 0 reads 0 without moving.
float readUnitFloatFromCCSafe(const char* buf, int& pos, int n, int size);
// n = 4 stores the raw 4-byte float instead of digits; other widths as the unit float.
void writeCCorFloat(float x, char* buf, int& pos, int n, int size);
float readCCorFloat(const char* buf, int& pos, int n, int size);

// A raw length byte, then up to maxLen (below 128) characters of s, each not a digit or letter
// written as '-'. A null buf measures.
void writeCCStringSafe(const char* s, int maxLen, char* buf, int& pos, int size);
// Reads a CC string into out (characters beyond maxLen are skipped); terminates out when the
// length is below maxLen; returns the length (0 for a negative stored length).
int readCCStringSafe(const char* buf, int& pos, int size, char* out, int maxLen);

// True for '0'..'9', 'a'..'z' and 'A'..'Z'.
bool isAlphaNum(char c);
