#pragma once
// The plug-in object: one per host instance. It is component, processor and controller at once
// (the framework's IPlugVST3), owns the engine and the step sequencer, offers the engine's
// host-marked Params as host parameters and listens to every engine Param.
//
// Threads: ProcessBlock, ProcessMidiMsg and OnParamChange (for automation) run on the audio
// thread and never lock, allocate or call the system. Every other entry point runs on the UI
// side under the framework's non-audio mutex.

#include "engine/BandSynth.h"
#include "foundation/Param.h"
#include "platform/iplug/IMidiQueue.h"
#include "platform/iplug/IPlugVST3.h"
#include "plugin/DrumSequencer.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

class GridGram;

class PulseGarden : public iplug::IPlugVST3, public Param::Listener
{
public:
    // One pending audio-analysis job: the folder (ending with "/" or empty) and the file
    // name relative to it.
    struct PathPair
    {
        std::string folder;
        std::string file;
    };

    static constexpr int kStateVersion = 0x20000;
    static constexpr int kStateBufferSize = 65536;
    static constexpr int kMaxPresetName = 4096;

    // Host thread that creates the instance (under the module's construction mutex).
    explicit PulseGarden(const iplug::InstanceInfo& info);
    ~PulseGarden() override;

    // The framework configuration this plug-in declares.
    static iplug::Config makeConfig();
    // Returns the configuration unchanged.
    static iplug::Config processConfig(const iplug::Config& config) { return config; }

    // ---- framework hooks ----
    // audio thread (automation) or the caller's thread (preset recall)
    void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override;
    // UI thread
    void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
    // UI thread
    void OnMidiMsgUI(const iplug::IMidiMsg& msg) override;
    // UI thread
    bool SerializeState(iplug::IByteChunk& chunk) override;
    // UI thread
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    // UI thread, every 20 ms
    void OnIdle() override;
    // UI thread
    void GetBusName(iplug::ERoute direction, int busIdx, int nBuses, WDL_String& name) const override;
    // audio thread
    void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;
    // host set-up thread
    void OnReset() override;
    // audio thread
    void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
    // the thread that changed the Param
    void didChangeVal(Param* param) override;

    // ---- audio block and activation ----
    // host set-up thread: prepares the engine for a rate; the first activation picks a preset.
    void init(float rate);
    // UI thread: play (1), stop (0) or toggle (negative); returns the new playing state.
    int setSequencerPlay(int state);
    // The preset the first activation picks from count listed ones by the processor clock; the
    // clock reports -1 when it is unavailable, which must never give a negative index. Any thread.
    static size_t firstPresetPick(long clockTicks, size_t count);

    // ---- state and presets ----
    // UI thread: writes the state chunk; returns its length (the bytes needed, without a buffer).
    int serializeState(uint8_t* buf, int size);
    // UI thread: reads a state chunk; the bytes read, 0 when refused.
    int unserializeState(const uint8_t* buf, int size);
    // UI thread
    bool readPreset(const std::string& path);
    bool writePreset(const std::string& path);
    // any thread: the rule of the preset's modified mark
    bool isModified() const;

    // ---- folders, settings and sound files (UI thread) ----
    const std::string& getSoundPath() const;
    const std::string& getPresetPath() const;
    const std::string& getDataPath() const;
    const std::string& getStylesPath() const;
    const std::string& getBlobCopyPath() const;
    std::string getSettingForKey(const std::string& key, bool reread);
    bool setSetting(const std::string& key, const std::string& value);
    bool writeSound(const GridGram& sound, const std::string& nameOrPath, bool isPath);
    void loadSoundFromPath(const std::string& path, int layer);

    // ---- messages (UI thread) ----
    void setErrorMessage(const char* text);
    // An open editor shows everything anew (nothing while no editor is open).
    void refreshGui();

    std::string presetName;
    int restoreCount = 0;
    std::atomic<int> sequencerPlaying{0};
    std::atomic<int> resetDone{0};
    int lastTransport = -1;
    int blobTool = 0;
    BandSynth engine;
    DrumSequencer sequencer;
    std::vector<PathPair> importQueue;
    int importIndex = -1;
    char statusText[512] = {};
    char errorText[512] = {};
    double statusTime = -1e9;
    double errorTime = -1e9;
    int currentTab = 0;
    std::map<std::string, std::string> settings;
    float sampleRate = 0.f;
    int currentPad = 0;
    int blockSize = -1;
    int outputChannels = -1;
    std::atomic<int> modifiedCount{0};
    int savedChangeCount = -1;
    iplug::IMidiQueue midiQueue;

private:
    void handleMidi(const iplug::IMidiMsg& msg, int frame);
    float synthTrack() const;
};
