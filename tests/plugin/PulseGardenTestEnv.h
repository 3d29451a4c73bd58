#pragma once
// The plug-in tests run against a private data folder: XDG_DATA_HOME points at a temporary
// folder before the first instance computes its paths, and each test starts from an empty one.

#include "plugin/KelpaPaths.h"
#include "plugin/PulseGarden.h"

#include "platform/iplug/Vst3TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace plugintest
{

// The temporary folder that stands for XDG_DATA_HOME.
const std::string& dataHome();
// Set to dataHome() around a death test whose child should write where its parent looks.
constexpr const char* kChildDataHome = "KELPA_TEST_CHILD_DATA_HOME";

// Empties the maker's folder and forgets the settings not saved yet, as a new session would.
void clearFolders();

// A plug-in object owned by the test, released through its reference count.
struct PlugHolder
{
    PulseGarden* plug = nullptr;
    PlugHolder();
    ~PlugHolder();
    PlugHolder(const PlugHolder&) = delete;
    PlugHolder& operator=(const PlugHolder&) = delete;
    PulseGarden* operator->() { return plug; }
};

// Writes a file, creating its folders.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

struct FolderTest : ::testing::Test
{
    void SetUp() override { clearFolders(); }
    void TearDown() override { clearFolders(); }
};

} // namespace plugintest
