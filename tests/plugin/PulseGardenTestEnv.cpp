/*
 * Gives the plug-in tests a private data folder. dataHome() makes one temporary folder on its
 * first call, or reuses a death-test parent's folder named in kChildDataHome, and points
 * XDG_DATA_HOME and HOME at it. A global gtest environment creates this folder before any test and
 * removes it after all of them. clearFolders() resets the folder between tests, PlugHolder makes
 * sure it exists before a plug-in is built, and the file helpers read and write whole files.
 */
#include "PulseGardenTestEnv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plugintest
{
namespace
{
struct Environment : ::testing::Environment
{
    // Sets the environment variables before any test can build a plug-in that computes its paths.
    void SetUp() override { dataHome(); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dataHome(), ec);
    }
};

[[maybe_unused]] ::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

const std::string& dataHome()
{
    // A function-local static, so every caller gets the same folder and its setup runs once.
    static const std::string s_home = [] {
        // A death test's child works in its parent's folder when told so (kChildDataHome).
        const char* parent = std::getenv(kChildDataHome);
        std::string templ = (std::filesystem::temp_directory_path() / "kelpa-plugin-XXXXXX").string();
        // A parent's folder is taken only if it is an absolute path; otherwise mkdtemp fills in
        // the XXXXXX in place and returns null on failure, which falls back to a fixed folder.
        char* made = parent && *parent == '/' ? nullptr : mkdtemp(templ.data());
        std::string home = parent && *parent == '/' ? std::string(parent)
                           : made                   ? std::string(made)
                                                    : std::string("/tmp/kelpa-plugin-test");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        return home;
    }();
    return s_home;
}

void clearFolders()
{
    // A new session's folders: no setting an earlier test could not save is carried into them.
    PulseGarden::discardUnsavedSettings();
    dataHome();
    std::error_code ec;
    // The error_code overload makes a missing maker folder a no-op instead of a throw.
    std::filesystem::remove_all(KelpaPaths::get().makerPath, ec);
}

PlugHolder::PlugHolder()
{
    dataHome();
    plug = new PulseGarden(iplug::InstanceInfo());
}

PlugHolder::~PlugHolder()
{
    // Released through ReleaseVST3 rather than deleted, since the object is reference counted.
    if (plug)
        plug->ReleaseVST3();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

} // namespace plugintest
