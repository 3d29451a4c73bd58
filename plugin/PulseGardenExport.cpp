// The pattern as a MIDI file and the product-information text, both asked for by the editor.

#include "plugin/PulseGarden.h"

#include "foundation/FileIO.h"
#include "plugin/KelpaPaths.h"
#include "plugin/MidiExport.h"
#include "plugin/ProductInfo.h"

std::string PulseGarden::exportMidi()
{
    const std::vector<uint8_t> file = MidiExport::fileFromEvents(sequencer.writePatternAsMidi());
    const std::string& path = KelpaPaths::get().midiExportPath;
    // Written beside and renamed over the old file: a host reading the drag never sees half a file.
    if (!bufferToFile(file.data(), file.size(), path.c_str(), true))
        return std::string();
    return path;
}

std::string PulseGarden::getDebugInfo() const
{
    return ProductInfo::text(ProductInfo::hostPath(), ProductInfo::osName(), blockSize, sampleRate, outputChannels);
}
