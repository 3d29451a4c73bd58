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

#if defined(__SANITIZE_ADDRESS__) // g++
#define KELPA_TEST_ASAN 1
#elif defined(__has_feature) // clang
#if __has_feature(address_sanitizer)
#define KELPA_TEST_ASAN 1
#endif
#endif

#if defined(KELPA_TEST_ASAN)
// LeakSanitizer checks at exit and cannot match suppressions to a library already unloaded (its
// frames show as an unknown module): under AddressSanitizer the module stays mapped after dlclose,
// so the load-time allocations of the libraries it pulls in (pixman, Mesa) are matched by name.
constexpr int kModuleLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int kModuleLoadFlags = RTLD_NOW | RTLD_LOCAL;
#endif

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
        handle = dlopen(path, kModuleLoadFlags);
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
