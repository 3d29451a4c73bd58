// Fuzz target: a ".kelpa" preset file. A refused file changes neither the name nor the state.

#include "FuzzSupport.h"
#include "plugin/PulseGarden.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("fuzz.kelpa", data, size);
    static PulseGarden* s_plug = new PulseGarden(iplug::InstanceInfo());
    PulseGarden& plug = *s_plug;
    // The instance is static and keeps whatever an earlier input loaded, so the name is reset to a
    // marker before each read.
    plug.presetName = "before";
    const int len = plug.serializeState(nullptr, 0);
    std::vector<uint8_t> before(static_cast<size_t>(len));
    plug.serializeState(before.data(), len);
    const bool whole = plug.readPreset(path);
    // If the marker is untouched, the file was refused: readPreset must then have returned false
    // and left the serialized state the same, byte for byte.
    if (plug.presetName == "before")
    {
        require(!whole);
        std::vector<uint8_t> after(static_cast<size_t>(plug.serializeState(nullptr, 0)));
        plug.serializeState(after.data(), static_cast<int>(after.size()));
        require(after == before);
    }
    return 0;
}
