// The module as the build made it, read as a file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string fileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The installed module runs only the shader trial's helper that lies beside it: it names no
// helper of the build tree (a folder others may write to, on another machine), to fall back on.
TEST(ModuleFiles, TheModuleNamesNoHelperOfTheBuildTree)
{
    const std::string module = fileBytes(KELPA_MODULE_PATH);
    ASSERT_FALSE(module.empty()) << KELPA_MODULE_PATH;
    EXPECT_NE(module.find("kelpa-shader-trial"), std::string::npos); // the helper beside it
    const std::string built = KELPA_SHADER_TRIAL_HELPER;
    EXPECT_EQ(module.find(built), std::string::npos) << built;
    EXPECT_EQ(module.find(built.substr(0, built.rfind('/'))), std::string::npos);
}
