#pragma once
// What the editor's load benchmarks share: a private data folder holding the factory library the
// build made, and a plug-in instance that plays a factory kit through the VST 3 process call, its
// audio timed on its own so that it can be taken out of the editor's figures.

#include "platform/iplug/Vst3TestKit.h"

#include "plugin/PulseGarden.h"

#include <ctime>
#include <filesystem>
#include <string>

namespace editorbench
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr const char* kKit = "Rock Steady"; // its kick (pad 0, the edited pad) plays on the pattern

enum View { kSound = 0, kSequence = 1, kModulate = 2, kMix = 3 };

inline double cpuNow(clockid_t clock)
{
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Points XDG_DATA_HOME at a private copy of the factory library (once per process).
inline bool prepareData(const char* folder)
{
  namespace fs = std::filesystem;
  static const bool ok = [folder] {
    const fs::path home = fs::temp_directory_path() / folder;
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home, ec);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const fs::path factory = fs::path(KELPA_FACTORY_DIR) / "Quillmark";
    if (!fs::is_directory(factory)) return false;
    fs::copy(factory, home / "Quillmark", fs::copy_options::recursive, ec);
    return !ec;
  }();
  return ok;
}

// One plug-in instance, active at 48 kHz with the kit loaded and pad 0 edited.
struct PlayingPlug
{
  PulseGarden* plug = nullptr;
  vst3test::Instance inst;
  vst3test::Outputs out{9, kBlock};
  std::string error;
  double audioCpu = 0.0; // thread CPU of all audio rendered so far
  long long rendered = 0; // frames

  explicit PlayingPlug(const char* dataFolder)
  {
    if (!prepareData(dataFolder))
    {
      error = "no factory library in " KELPA_FACTORY_DIR;
      return;
    }
    plug = new PulseGarden(iplug::InstanceInfo());
    inst.attach(static_cast<v3_component**>(plug->QueryInterfaceVST3(v3_component_iid)));
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, kBlock, kRate};
    vst3test::vt(inst.processor)->setup_processing(inst.processor, &setup);
    vst3test::vt(inst.component)->set_active(inst.component, 1);
    if (!plug->readPreset(plug->getPresetPath() + "Factory/" + kKit + ".kelpa"))
    {
      error = std::string("cannot read the kit ") + kKit;
      return;
    }
    plug->OnIdle();
    plug->currentPad = 0;
  }
  ~PlayingPlug()
  {
    if (inst.component)
    {
      vst3test::vt(inst.component)->set_active(inst.component, 0);
      inst.release();
    }
    if (plug) plug->ReleaseVST3();
  }
  PlayingPlug(const PlayingPlug&) = delete;
  PlayingPlug& operator=(const PlayingPlug&) = delete;

  // Renders whole blocks until `frames` frames have been rendered in all.
  void renderUntil(long long frames)
  {
    if (rendered >= frames) return;
    const double a0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
    for (; rendered < frames; rendered += kBlock) vst3test::processBlock(inst, kBlock, &out);
    audioCpu += cpuNow(CLOCK_THREAD_CPUTIME_ID) - a0;
  }
};

} // namespace editorbench
