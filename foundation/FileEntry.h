#pragma once
// One entry of a one-level folder listing.

#include <string>

struct FileEntry
{
    std::string name;  // precomposed Unicode (NFC) in UTF-8
    bool isDir = false;

    // Listing order: folders first, then names compared after ASCII upper-casing, each byte as a
    // signed value (bytes above 127 sort before every ASCII character); a prefix comes first.
    bool operator<(const FileEntry& other) const;
};
