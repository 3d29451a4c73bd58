#pragma once
// Options of a folder listing. Every listing of the program uses the defaults (one caller sets
// filter to ".blob"); the listing functions do not apply filter themselves.

#include <cstdint>
#include <string>

#include "foundation/StringUtils.h"

struct ListOptions
{
    StringPos matchPos = kAnywhere;
    std::string filter;
    int32_t maxDepth = 999;
    uint8_t skipHidden = 1;   // skip names that begin with '.'
    uint8_t sortEntries = 1;  // sort the one-level listing
    uint8_t reserved1 = 1;    // read by no listing
    uint8_t reserved2 = 1;    // read by no listing

    // False for an empty name and, with skipHidden, for a hidden one; otherwise whether name
    // holds filter at matchPos (case-sensitive). Any thread.
    bool passesFilter(const std::string& name) const;
};
