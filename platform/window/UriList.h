#pragma once

#include <string>
#include <vector>

namespace iplug::igraphics
{

// The "text/uri-list" of file drag and drop: local file paths in and out.
namespace UriList
{
// The local paths of a uri-list, in order, each absolute: only file:// entries (empty host,
// "localhost" or this machine's name) whose percent escapes are valid and decode to no NUL and
// that hold no raw control byte; every other entry (other schemes, remote hosts, broken escapes)
// is left out. Comment lines are skipped; line ends may carry CR and the list a final NUL.
std::vector<std::string> ParseFilePaths(const std::string& text);
// The entries of a list cut short that arrived whole: everything up to its last line end. What
// follows is a cut entry, which could name another path than the one sent.
std::string WholeEntries(const std::string& cut);
// A uri-list of file:// entries for absolute paths, each line ended by CR LF.
std::string FromPaths(const std::vector<std::string>& paths);
} // namespace UriList

} // namespace iplug::igraphics
