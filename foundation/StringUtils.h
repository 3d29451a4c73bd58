#pragma once
// String and path helpers of the file library. All take and return strings by value, work on
// bytes (UTF-8 passes through untouched apart from ASCII case folding) and run on any thread.

#include <cstdint>
#include <string>
#include <vector>

// Where hasSubString looks; every value of 2 or more acts as kAnywhere.
enum StringPos : int32_t
{
    kAtStart = 0,
    kAtEnd = 1,
    kAnywhere = 2
};

// False when sub is longer than s; true when sub is empty; ignoreCase lower-cases both first.
bool hasSubString(const std::string& s, const std::string& sub, StringPos pos, bool ignoreCase);
// Position of the first occurrence, 0 for an empty sub, -1 when absent.
int findSubStringPos(const std::string& s, const std::string& sub);
std::string toLowerCase(std::string s);
// Every '\' becomes '/'.
std::string standardizePath(std::string s);
// s cut before its last '.', wherever it is; unchanged without a '.'.
std::string stripFileEnding(const std::string& s);
// s without ending when it ends with exactly that ending (".blob"); unchanged otherwise, so a name
// that holds dots of its own ("Kick v1.2") keeps them.
std::string stripEnding(const std::string& s, const std::string& ending);
// What follows the last '/' or '\' before the final character ("/x/y/" gives "y/").
std::string getFilenameFromPath(const std::string& s);
// folder up to and including the last separator, name the rest; a null pointer skips its part.
void splitPathAndFilename(const std::string& path, std::string* folder, std::string* name);
std::string stringUpToLastChar(const std::string& s, char c, bool include);
std::string stringFromLastChar(const std::string& s, char c, bool include);
// Splits at every delimiter, keeping empty pieces ("a,,b," gives a, "", b, "").
std::vector<std::string> splitString(const std::string& s, const std::string& delimiter);
// Splits at the delimiter, dropping empty pieces.
std::vector<std::string> splitString(const std::string& s, char delimiter);
// Ascending, ignoring case; a prefix before the longer string.
void sortStrings(std::vector<std::string>& strings);
