#pragma once
// The built Kelpa.so as a host loads it: dlopen, the module entry, and HOME and XDG_DATA_HOME in
// a temporary folder of its own, so that test hosts never touch the user's sounds and settings.
// close() undoes all of it; call both from a test environment's SetUp and TearDown.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vst3test
{

struct LoadedModule
{
    void* handle = nullptr;
    void* (*getFactory)() = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    std::string home;

    // Loads the module at path; prefix names the temporary home ("kelpa-host" and so on).
    void open(const char* path, const std::string& prefix)
    {
        std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        home = templ;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        getFactory = reinterpret_cast<void* (*)()>(dlsym(handle, "GetPluginFactory"));
        entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
        ASSERT_TRUE(getFactory && entry && exit);
        ASSERT_TRUE(entry(handle));
    }

    void close()
    {
        if (exit) {
            EXPECT_TRUE(exit());
        }
        if (handle)
            dlclose(handle);
        handle = nullptr;
        getFactory = nullptr;
        entry = nullptr;
        exit = nullptr;
        std::error_code ec;
        if (!home.empty())
            std::filesystem::remove_all(home, ec);
    }
};

} // namespace vst3test
