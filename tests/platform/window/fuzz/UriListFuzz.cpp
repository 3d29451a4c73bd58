// Fuzz target: the drop list ("text/uri-list") another program hands over on a drop. Every path
// it yields is absolute and holds no NUL (the file layer would cut it there), and a list made of
// those paths reads back as the same paths.

#include "plugin/fuzz/FuzzSupport.h"
#include "platform/window/UriList.h"

using namespace iplug::igraphics;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = UriList::ParseFilePaths(text);
    for (const std::string& path : paths)
    {
        require(!path.empty() && path[0] == '/');
        require(path.find('\0') == std::string::npos);
    }
    require(UriList::ParseFilePaths(UriList::FromPaths(paths)) == paths);
    return 0;
}
