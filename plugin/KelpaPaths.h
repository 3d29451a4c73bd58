#pragma once
// The folders the plug-in keeps outside the host project. On Linux the maker's folder is
// ${XDG_DATA_HOME:-$HOME/.local/share}/Quillmark/ with "Kelpa Sounds/", "Kelpa Presets/" and
// "Kelpa Data/" inside; every file name inside them is the one the program has always used.

#include <string>

struct KelpaPaths
{
    std::string makerPath;        // .../Quillmark/
    std::string soundPath;        // .../Kelpa Sounds/
    std::string presetPath;       // .../Kelpa Presets/
    std::string dataPath;         // .../Kelpa Data/
    std::string blobCopyPath;     // .../Kelpa Data/clipboard.blob
    std::string stylesPath;       // .../Kelpa Data/Theme/
    std::string midiExportPath;   // .../Kelpa Data/sequence_export.mid
    std::string userSettingsPath; // .../Kelpa Data/userSettings.dat

    // The folders for an environment: xdgDataHome is used only when absolute; home (or, when it
    // is unset or not absolute, the user's entry in the password database) otherwise. Any thread.
    static KelpaPaths forEnvironment(const char* xdgDataHome, const char* home);
    // The folders of this process, computed once from the environment at the first call
    // (instance construction). Any thread.
    static const KelpaPaths& get();
};
