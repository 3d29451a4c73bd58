// Writes the seed corpora of the plug-in's fuzz targets (run by hand when a format changes):
//   plugin_fuzz_seeds <tests/plugin/fuzz/corpus>
// Each seed is a small valid or nearly valid input that leads the fuzzer into the format.

#include "FuzzSupport.h"
#include "foundation/FileIO.h"
#include "model/GridGram.h"
#include "plugin/PulseGarden.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
std::string s_root;

// Writes one seed into a subfolder named after the fuzz target, under the corpus root, so s_root
// must be set first.
void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = s_root + "/" + target + "/" + name;
    bufferToFile(bytes.data(), bytes.size(), path.c_str(), true);
}

// Takes the vector by value and keeps at most its first n bytes. A shorter input comes back whole.
std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n)
{
    v.resize(std::min(v.size(), n));
    return v;
}

// A decaying noise burst. The linear congruential generator starts at 7, so every run gives the
// same samples, and exp(-40 t) falls to about 37% after 25 ms.
std::vector<float> hit(int frames, int rate)
{
    std::vector<float> x(static_cast<size_t>(frames));
    uint32_t r = 7;
    for (int i = 0; i < frames; ++i)
    {
        r = r * 1664525u + 1013904223u;
        const float t = static_cast<float>(i) / static_cast<float>(rate);
        // r >> 8 keeps 24 bits, so dividing by 8388608 and subtracting 1 puts each sample in [-1,
        // 1) before the envelope is applied.
        x[static_cast<size_t>(i)] = std::exp(-t * 40.f) * (static_cast<float>(r >> 8) / 8388608.f - 1.f);
    }
    return x;
}

// Encodes the burst with libsndfile into a scratch file and returns that file's bytes. Samples are
// interleaved frame by frame, with channel 0 at full level and the others at half, so 200 stereo
// frames write 400 floats.
std::vector<uint8_t> audio(int format, int channels, int frames, int rate)
{
    const std::string path = fuzzsupport::scratchFolder() + "/seed.audio";
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info))
    {
        std::vector<float> mono = hit(frames, rate), inter;
        for (float v : mono)
            for (int c = 0; c < channels; ++c)
                inter.push_back(v * (c ? 0.5f : 1.f));
        sf_writef_float(f, inter.data(), frames);
        sf_close(f);
    }
    return fileToBuffer(path.c_str());
}

// Asks for the size with a null buffer, then serializes into a vector of exactly that size.
std::vector<uint8_t> stateOf(PulseGarden& plug)
{
    std::vector<uint8_t> s(static_cast<size_t>(plug.serializeState(nullptr, 0)));
    plug.serializeState(s.data(), static_cast<int>(s.size()));
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    s_root = argv[1];
    // Creates the scratch folder, and with it sets XDG_DATA_HOME, before the plug-in below is
    // constructed.
    fuzzsupport::scratchFolder();

    GridGram plain;
    plain.regularize();
    GridGram analysed;
    analysed.adaptFromPcm(hit(8000, 44100), 44100.f, true, false, 0);
    seed("blob", "default.blob", plain.serializeToVec());
    seed("blob", "analysed.blob", analysed.serializeToVec());
    seed("blob", "truncated.blob", cut(analysed.serializeToVec(), 300));

    // Released through its reference count, as a host releases it.
    PulseGarden& plug = *new PulseGarden(iplug::InstanceInfo());
    auto engineState = [&plug] {
        std::vector<uint8_t> s(static_cast<size_t>(plug.engine.writeState(nullptr, 0)));
        plug.engine.writeState(s.data(), static_cast<int>(s.size()));
        return s;
    };
    seed("engine_state", "fresh.bin", engineState());
    seed("plugin_state", "fresh.bin", stateOf(plug));
    seed("preset_file", "fresh.kelpa", stateOf(plug));

    // A measured sound on pad 1, notes on two tracks, a seven-step track and a name, so the later
    // seeds carry more than the fresh ones.
    plug.engine.pads[1].sound.a.copyFrom(analysed, false);
    plug.engine.pads[1].sound.a.name = "kit/analysed";
    plug.sequencer.addNote(0, 0, 1024, 100);
    plug.sequencer.addNote(2, 4096, 512, 80);
    plug.sequencer.setTrackLength(3, 7);
    plug.presetName = "Groove";
    const std::vector<uint8_t> full = stateOf(plug);
    seed("engine_state", "sound.bin", engineState());
    seed("plugin_state", "pattern.bin", full);
    std::vector<uint8_t> old = full;
    // Rewrites three bytes just after the 12-byte tag, so the unchanged body carries another
    // version number.
    old[12] = 0x10;
    old[13] = 0x00;
    old[14] = 0x01; // 0x10010: no name
    seed("plugin_state", "unnamed-version.bin", old);
    seed("plugin_state", "truncated.bin", cut(full, full.size() / 2));
    seed("preset_file", "pattern.kelpa", full);
    std::vector<uint8_t> longer = full;
    longer.push_back(1);
    seed("preset_file", "extra-byte.kelpa", longer);

    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    seed("settings_file", "theme.dat", text("ui_theme\nDefault.txt\n"));
    seed("settings_file", "two.dat", text("ui_size_percent\n150\nui_theme\nDark.txt\n"));
    // CRLF line endings, and a last key with neither a value line nor a final newline.
    seed("settings_file", "crlf-odd.dat", text("a\r\nb\r\nlonely"));

    seed("audio_file", "pcm16.wav", audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 300, 44100));
    seed("audio_file", "float-stereo.wav", audio(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 200, 48000));
    seed("audio_file", "pcm24.aiff", audio(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 200, 22050));
    seed("audio_file", "pcm16.flac", audio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 400, 44100));
    seed("audio_file", "truncated.wav", cut(audio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 300, 44100), 100));
    plug.ReleaseVST3();
    return 0;
}
