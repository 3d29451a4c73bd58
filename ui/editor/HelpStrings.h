#pragma once
// The help texts shown in the bottom bar: help id -> text, parsed once per process from the
// embedded "helpStrings.txt".

#include <map>
#include <string>
#include <string_view>

using HelpTable = std::map<std::string, std::string>;

// Parses help text: lines separated by LF, each "id|text" (further "|" pieces are ignored; a
// later line with the same id replaces an earlier one). A line without "|" carries no entry
// and is skipped, so blank lines and a final line feed are harmless. Any thread.
HelpTable parseHelpStrings(std::string_view text);

// The process-wide table, filled from the embedded file before the first editor exists.
extern const HelpTable s_helpstrings;
