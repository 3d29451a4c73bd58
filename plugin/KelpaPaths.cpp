/*
 * Builds the plug-in's folder and file paths from XDG_DATA_HOME, then HOME, then the password
 * database, with each base ending in exactly one slash, and computes them once per process on
 * first use.
 */
#include "plugin/KelpaPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace
{
bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string withSlash(std::string path)
{
    // Collapses repeated trailing slashes to one: "/home/u//" becomes "/home/u/"; a lone "/" is
    // kept and an empty path becomes "/".
    while (path.size() > 1 && path[path.size() - 1] == '/' && path[path.size() - 2] == '/')
        path.pop_back();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The home folder from the password database, for a process started without HOME.
std::string passwordHome()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // A non-positive sysconf answer falls back to a 16384-byte buffer.
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // Only a found entry with an absolute home is used; any other outcome gives /tmp.
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return "/tmp";
}
} // namespace

KelpaPaths KelpaPaths::forEnvironment(const char* xdgDataHome, const char* home)
{
    std::string base;
    if (isAbsolute(xdgDataHome))
        base = withSlash(xdgDataHome);
    else
        base = withSlash(isAbsolute(home) ? std::string(home) : passwordHome()) + ".local/share/";

    KelpaPaths p;
    p.makerPath = base + "Quillmark/";
    p.soundPath = p.makerPath + "Kelpa Sounds/";
    p.presetPath = p.makerPath + "Kelpa Presets/";
    p.dataPath = p.makerPath + "Kelpa Data/";
    p.blobCopyPath = p.dataPath + "clipboard.blob";
    p.stylesPath = p.dataPath + "Theme/";
    p.midiExportPath = p.dataPath + "sequence_export.mid";
    p.userSettingsPath = p.dataPath + "userSettings.dat";
    return p;
}

const KelpaPaths& KelpaPaths::get()
{
    // Initialised once at the first call, so later changes to the environment are not seen.
    static const KelpaPaths s_paths = forEnvironment(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    return s_paths;
}
