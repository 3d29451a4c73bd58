#pragma once
// Unicode normalisation of file names: the one place that knows which library does it.
// Folder listings show names precomposed (NFC), whatever form the file system stores.

#include <string>

namespace unicode
{
// Writes the NFC form of the UTF-8 text into out; false (out untouched) when the text is not
// valid UTF-8 or cannot be converted. Any thread; allocates.
bool precompose(const std::string& text, std::string& out);
} // namespace unicode
