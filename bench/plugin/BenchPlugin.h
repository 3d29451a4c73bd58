#pragma once
// What the plug-in benchmarks share: a private data folder holding the factory library, and an
// instance opened the way a host opens it (nine stereo outputs, real-time processing, active),
// driven through the VST 3 interfaces with the test host's pieces.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/iplug/Vst3TestKit.h"
#include "plugin/PulseGarden.h"

namespace benchplug
{

namespace fs = std::filesystem;

// A private data folder holding a copy of the factory library, set before the first instance
// reads its paths.
struct DataFolder
{
    fs::path home;
    DataFolder()
    {
        std::string templ = (fs::temp_directory_path() / "kelpa-bench-XXXXXX").string();
        if (mkdtemp(templ.data()))
            home = templ;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        const fs::path src = fs::path(KELPA_FACTORY_DIR) / "Quillmark";
        std::error_code ec;
        for (const char* folder : {"Kelpa Sounds/Factory", "Kelpa Presets/Factory"})
        {
            fs::create_directories(home / "Quillmark" / folder, ec);
            fs::copy(src / folder, home / "Quillmark" / folder, fs::copy_options::recursive, ec);
        }
    }
    ~DataFolder()
    {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    struct Preset
    {
        std::string name;
        std::vector<uint8_t> state; // the preset file and the framework's bypass word after it
    };
    // The factory presets sorted by name; empty when the build could not make the library.
    std::vector<Preset> presets() const
    {
        std::vector<fs::path> paths;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home / "Quillmark" / "Kelpa Presets" / "Factory", ec))
            paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::vector<Preset> all;
        for (const fs::path& p : paths)
        {
            std::ifstream in(p, std::ios::binary);
            Preset preset{p.stem().string(),
                          std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
            preset.state.insert(preset.state.end(), 4, 0);
            all.push_back(std::move(preset));
        }
        return all;
    }
};

// One instance as a host holds it.
struct Plugin
{
    PulseGarden* plug = nullptr;
    vst3test::Instance inst;

    // Opens an instance for blocks of up to maxBlock frames at rate and loads state into it (the
    // loaded sounds reach the audio side at the idle tick that follows). False when the state
    // was refused.
    bool open(const std::vector<uint8_t>& state, int maxBlock, double rate)
    {
        using namespace vst3test;
        plug = new PulseGarden(iplug::InstanceInfo());
        inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid)));
        v3_speaker_arrangement nine[9];
        for (auto& a : nine)
            a = V3_SPEAKER_L | V3_SPEAKER_R;
        vt(inst.processor)->set_bus_arrangements(inst.processor, nullptr, 0, nine, 9);
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
        vt(inst.processor)->setup_processing(inst.processor, &setup);
        vt(inst.component)->set_active(inst.component, 1);
        vt(inst.processor)->set_processing(inst.processor, 1);
        MemoryStream stream;
        stream.bytes = state;
        const bool loaded = vt(inst.component)->set_state(inst.component, stream.ptr()) == V3_OK;
        plug->OnIdle(); // hands the loaded sounds to the audio side
        return loaded;
    }

    void close()
    {
        if (!plug)
            return;
        using namespace vst3test;
        vt(inst.processor)->set_processing(inst.processor, 0);
        vt(inst.component)->set_active(inst.component, 0);
        inst.release();
        plug->ReleaseVST3();
        plug = nullptr;
    }
};

} // namespace benchplug
