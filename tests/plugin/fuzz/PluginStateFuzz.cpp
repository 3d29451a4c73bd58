// Fuzz target: the plug-in's state chunk as a host hands it back. Whatever is read, the pattern
// stays playable and the state saves and loads again.

#include "FuzzSupport.h"
#include "plugin/PulseGarden.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::scratchFolder();
    static PulseGarden* s_plug = new PulseGarden(iplug::InstanceInfo());
    PulseGarden& plug = *s_plug;
    // A chunk shorter than its fields reads as zeros there: the position may pass its end.
    require(plug.unserializeState(data, static_cast<int>(size)) >= 0);
    for (const auto& t : plug.sequencer.tracks)
        require(t.lengthSteps >= 1 && t.lengthSteps <= plug.sequencer.numSteps);
    for (int i = 0; i < 8; ++i)
    {
        const int r = plug.sequencer.step(0.03);
        for (int t = 0; t <= r; ++t)
            plug.sequencer.getNoteEventForSlot(t);
    }
    plug.sequencer.writePatternAsMidi();

    const int len = plug.serializeState(nullptr, 0);
    std::vector<uint8_t> saved(static_cast<size_t>(len));
    require(plug.serializeState(saved.data(), len) == len);
    require(plug.unserializeState(saved.data(), len) == len);
    return 0;
}
