#pragma once
// Whole-file reading and writing, folder listings, the key/value settings file and the process
// clock; the chief header of the foundation library (it brings in the string, path and byte-buffer
// helpers as well). File and folder access happens on the UI thread; getSecond on any thread.
// Failures are results: false, empty vectors and strings, 0 sizes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/FileEntry.h"
#include "foundation/ListOptions.h"
#include "foundation/ScopedFileStream.h"
#include "foundation/StringUtils.h"

// Set once when the module is loaded; getSecond counts from it.
extern const std::chrono::steady_clock::time_point kStartupTime;

// True when the path can be opened for reading (a folder counts).
bool fileExists(const std::string& path);
// 2 for a folder, 1 for another readable file, 0 otherwise.
int getFileTypeFromPath(const std::string& path);
// Length from a seek to the end, restoring the position.
long getFileSize(FILE* file);
// Length of the file, 0 when it cannot be opened.
long getFileSizeInBytes(const std::string& path);

// The whole file; empty when it cannot be opened (or is not a regular file).
std::vector<uint8_t> fileToBuffer(const char* path);
std::string fileToString(const char* path);
std::vector<uint8_t> fileToUint8(const char* path);
// Writes length bytes, replacing the file; with createDirs a missing folder path is created.
// True exactly when every byte was written.
bool bufferToFile(const void* data, size_t length, const char* path, bool createDirs);
bool stringToFile(const std::string& content, const char* path);
// As bufferToFile, but the bytes go to a new file beside path that is then renamed over it, so
// the old file stays whole until the new one is complete and no reader sees a half-written one.
bool replaceFile(const void* data, size_t length, const char* path, bool createDirs);
// Creates every missing folder above the file named by path (mode 0774); false when a level
// cannot be created or exists as a file. A bare file name needs no folder.
bool createDirForPath(const std::string& path);

// One level of folder, for the folder menus; see ListOptions.
std::vector<FileEntry> getEntriesInDir(const std::string& folder, const ListOptions& options);
// Every file below folder, recursively, as paths relative to it, in scan order. Hidden names
// are skipped; links to folders are followed, but never into a folder that is already being
// scanned, so a folder that links to itself cannot loop.
std::vector<std::string> getFilesInDir(const std::string& folder, const ListOptions& options);
// The recursive worker of getFilesInDir: scans folder + prefix.
void addFilesInDir(const std::string& folder, std::vector<std::string>& result, const ListOptions& options,
                   const std::string& prefix);
// The name in precomposed Unicode (NFC); unchanged when it cannot be converted.
std::string precomposeFilename(const std::string& name);

// The settings file: every key, a line feed, its value and a line feed, in key order. The reader
// adds or overwrites the pairs found (the map is not cleared) and is always true; a missing file
// reads as empty. The writer refuses (false, file untouched) a key or value holding a line feed,
// which would shift every later pair, and replaces the file through a temporary file so that a
// failed write keeps the old settings.
bool readStringMapFromFile(const char* path, std::map<std::string, std::string>& map);
bool writeStringMapToFile(const char* path, const std::map<std::string, std::string>& map);

// Seconds since the module was loaded, from the steady clock. Any thread; never decreases.
double getSecond();
