// Fuzz target: decoding an audio file the user drops (WAV, AIFF, FLAC or anything else), then
// analysing its first second as an import would.

#include "FuzzSupport.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::writeScratch("dropped.wav", data, size);
    float rate = 0.f;
    int channels = 0;
    std::vector<std::vector<float>> out;
    decodeAudioFile(path.c_str(), &rate, &channels, out, false);
    require(static_cast<int>(out.size()) == channels);
    if (channels == 0)
    {
        require(rate == 0.f);
        return 0;
    }
    require(rate >= kAudioFileMinRate && rate <= kAudioFileMaxRate);
    for (const auto& ch : out)
    {
        require(ch.size() == out[0].size());
        for (float x : ch)
            require(std::isfinite(x));
    }
    std::vector<float> mono = audioFileToVector(path.c_str(), &rate, true);
    mono.resize(std::min(mono.size(), static_cast<size_t>(rate)));
    GridGram g;
    g.adaptFromPcm(mono, rate, true, false, 0);
    for (const auto& line : g.timeLines)
        for (float v : line)
            require(std::isfinite(v));
    return 0;
}
