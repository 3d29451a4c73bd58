// Fuzz target: the user settings file. What is read writes and reads back as the same map.

#include "FuzzSupport.h"
#include "foundation/FileIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("userSettings.dat", data, size);
    std::map<std::string, std::string> map;
    require(readStringMapFromFile(path.c_str(), map));
    const std::string copy = fuzzsupport::scratchFolder() + "/copy.dat";
    require(writeStringMapToFile(copy.c_str(), map));
    std::map<std::string, std::string> back;
    readStringMapFromFile(copy.c_str(), back);
    require(back == map);
    return 0;
}
