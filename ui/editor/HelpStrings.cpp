/*
 * Splits help text into id to text pairs at line feeds and bars, and fills the process-wide table
 * once from the embedded file during static initialisation.
 */
#include "ui/editor/HelpStrings.h"

#include "ui/editor/Binary.h"

HelpTable parseHelpStrings(std::string_view text)
{
    HelpTable table;
    size_t start = 0;
    // The <= lets the last line be read even without a final line feed; the empty remainder after
    // a final one has no bar and adds nothing.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        size_t bar = line.find('|');
        if (bar != std::string_view::npos) {
            std::string_view rest = line.substr(bar + 1);
            table[std::string(line.substr(0, bar))] = std::string(rest.substr(0, rest.find('|')));
        }
        start = end + 1;
    }
    return table;
}

const HelpTable s_helpstrings = parseHelpStrings(
    std::string_view(reinterpret_cast<const char*>(Binary::helpStrings_txt.data), (size_t)Binary::helpStrings_txt.size));
