#pragma once
// The plug-in object: one per host instance. It is component, processor and controller at once
// (the framework's IPlugVST3), owns the engine and the step sequencer, offers the engine's
// host-marked Params as host parameters and listens to every engine Param.
//
// Threads: ProcessBlock, ProcessMidiMsg and OnParamChange (for automation) run on the audio
// thread and never lock, allocate or call the system. Every other entry point runs on the UI
// side under the framework's non-audio mutex.

#include "engine/BandSynth.h"
#include "foundation/FileIO.h"
#include "foundation/Param.h"
#include "platform/iplug/IMidiQueue.h"
#include "platform/iplug/IPlugVST3.h"
#include "plugin/DrumSequencer.h"
#include "plugin/EditorLink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
    // The largest preset file read; anything larger is refused unread. The largest the writer
    // makes: the 16-byte header; the engine's block of 2 + 4 x 281 parameter bytes, per pad two
    // layers of a present byte, a name of at most 4096 characters and its zero and a 1137-byte
    // sound, and a velocity curve (a count and at most 255 points of 12 bytes), then four such
    // LFO shapes and 4 bytes of mute and solo: about 122 KB; the pattern's eight tracks of two
    // bytes and at most 255 notes of 6 bytes, and its parameters: about 13 KB; the name, 4098
    // bytes with its mark and zero. About 140 KB in all (the fullest kit saves about 90 KB, as
    // curves and tracks hold fewer points and notes than their counts could say): 1 MiB leaves
    // room for a larger format, and nothing that large can be a preset.
    static constexpr size_t kMaxPresetBytes = size_t(1) << 20;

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
    // UI thread: the editor's graphics context, 792 x 602 points at the stored size setting
    iplug::igraphics::IGraphics* CreateGraphics() override;
    // UI thread: builds the editor through the layout the editor library installed
    void LayoutUI(iplug::igraphics::IGraphics* graphics) override;
    // UI thread
    bool SerializeState(iplug::IByteChunk& chunk) override;
    // UI thread
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    // UI thread, every 20 ms; also writes the settings not written before (never waiting)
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
    // The chunk without its last field, the preset name: the same bytes whatever the name.
    int serializeStateBody(uint8_t* buf, int size);
    // UI thread: reads a state chunk; the bytes read, 0 when refused.
    int unserializeState(const uint8_t* buf, int size);
    // UI thread. The reader refuses a file in which a field runs past the end, before anything
    // changes; both post a message saying why when they fail.
    bool readPreset(const std::string& path);
    bool writePreset(const std::string& path);
    // UI thread. A preset as it was when the user asked to save it: the state chunk up to its name,
    // and the counters that tell, when the file is written, whether the instance changed meanwhile.
    struct PresetSnapshot
    {
        std::vector<uint8_t> body;
        int restoreCount = 0;
        int modifiedCount = 0;
        int changeCount = 0;
    };
    PresetSnapshot presetSnapshot();
    // Writes the snapshot named after path's file. The instance takes that name (and counts as
    // unmodified but for the edits made since the snapshot) unless a state was loaded meanwhile,
    // which the file does not hold.
    bool writePreset(const std::string& path, const PresetSnapshot& snapshot);
    // any thread: the rule of the preset's modified mark
    bool isModified() const;

    // ---- folders, settings and sound files (UI thread) ----
    const std::string& getSoundPath() const;
    const std::string& getPresetPath() const;
    const std::string& getDataPath() const;
    const std::string& getStylesPath() const;
    const std::string& getBlobCopyPath() const;
    // The largest settings file read; a larger one is refused unread and kept as it is, and the
    // defaults serve. A settings file holds two short lines per key (a theme's file name, a size):
    // a few hundred bytes.
    static constexpr size_t kMaxSettingsBytes = size_t(64) << 10;
    // Every read of the file (reread, a new instance) has this process's unsaved changes made on
    // what it holds: a value that could not be saved holds for the session.
    std::string getSettingForKey(const std::string& key, bool reread);
    // Stores the value and rewrites the settings file; when the file cannot be written, false,
    // and a message when the value was not stored already. A value kept to be written later is a
    // choice that replaces the one the file held: once another writer saves a newer one for the
    // key, the user's latest choice is that one, and the kept value gives way.
    bool setSetting(const std::string& key, const std::string& value);
    // The same with the value change(value stored), read and written as one update of the file:
    // no other writer (an instance in this process or another, another thread) comes between.
    // A change that is not written is kept in the process and made again on the freshest file by
    // the next update written or an idle tick once the file is free, whatever other writers
    // stored meanwhile (an addition to a value others add to, as the dropped-program record): it
    // must own what it uses (capture by value), as it outlives the call.
    using SettingChange = std::function<std::string(const std::string& stored)>;
    bool updateSetting(const std::string& key, const SettingChange& change);
    // That update on the file alone, from any thread: neither this instance's copy nor a message;
    // false when the file was not written (the change is kept all the same).
    static bool updateSettingsFile(const std::string& key, const SettingChange& change);
    // How a change kept to be written later meets a value another writer saved meanwhile.
    enum class SettingChangeKind
    {
        Replaces, // a choice (setSetting): gives way to the newer value
        AddsTo,   // an addition (updateSetting): made on the newer value
    };
    // How long a writer of the settings waits for another to finish: the host's GUI thread never
    // waits longer on a writer that is stuck (a host stopped while it wrote). The writes
    // themselves take milliseconds; an idle tick's write of unsaved changes never waits.
    static inline double settingsWaitSeconds = 1.0;
    // The clock, in seconds, of what the idle tick waits for and tries again: the unsaved settings'
    // tries, the sounds folder's turn (tests replace it).
    static inline double (*idleClock)() = getSecond;
    // Tests: forgets the changes not yet written, as a new session would not have them.
    static void discardUnsavedSettings();
    // False when nothing was written, errno telling why; the old file stays whole.
    bool writeSound(const GridGram& sound, const std::string& nameOrPath, bool isPath);
    // The sound's file bytes; false (errno EINVAL) when it cannot be serialised.
    static bool soundBytes(const GridGram& sound, std::vector<uint8_t>& bytes);
    void loadSoundFromPath(const std::string& path, int layer);

    // ---- audio-file import (UI thread) ----
    // How many folder entries a drop's walk looks at in the drop's own call and then in each
    // idle tick (about 13 ms of listing at the rate a large system folder was measured at), so
    // that dropping a huge folder never freezes the host; a usual folder of sounds still takes
    // one step.
    static constexpr size_t kDropEntriesPerStep = 512;
    // Collects the audio files among paths (files and folders): one or two are analysed at once
    // into the edited pad's layers (starting with layer, or the one the layer mix favours when
    // layer is negative); three or more wait in importQueue for the analysis dialog. Folders too
    // large for one step are walked on in idle ticks (dropWalk), and all that follows waits for
    // the end of the walk. With oneFile (a drop on a sound selector, which fills one layer) only
    // the first path is taken, and the others are named in the batch's message as left out.
    void analyzeWavFiles(const std::vector<std::string>& paths, int layer, bool oneFile = false);
    // Analyses folder + file into the user sound "0 User/<file without ending>" (or the first free
    // "... 2", "... 3" when a different sound has that name); with a layer of 0 or more also loads
    // it there, into the edited pad. Never waits for the sounds folder's turn: a sound whose turn
    // is taken joins importWaiting and is named (and loaded, unless the kit was replaced meanwhile)
    // at a later idle tick. False when nothing is saved or waiting; the file and the reason then
    // join importFailures.
    bool analyzeWav(const std::string& folder, const std::string& file, int layer);
    // A sound of the import on its way to a name of its own in the sounds folder.
    struct SoundSave
    {
        SoundSave(const std::string& file, const std::string& name, const std::vector<uint8_t>& bytes, int pad,
                  int layer);
        std::string file; // the imported file, as importFailures names it
        std::string name; // relative to the sound folder, without ".blob" nor number: "0 User/kick"
        int number = 1;   // the name tried next: name, then "name 2", "name 3", ...
        int pad = 0;      // where it is loaded once named, when layer is 0 or more
        int layer = -1;
        NewFile sound;    // its bytes, and once written their temporary in the folder
        // Its pad's kit was replaced while it waited: it is saved into no kit, and told so.
        bool kitReplaced = false;
    };
    // One try, never waiting, at saving the sound as its name or, when a file of other bytes has
    // that name, as "name 2", "name 3", ..., up to kMaxSoundNumber; never over another file. The
    // same bytes under a name are the same sound, which keeps it. kNamed with the name used in
    // named; kWaiting while the folder's turn is another's and moves on; kStuck once its holder has
    // kept it over an unchanged folder for the bound (importTurn); kFailed with errno saying why.
    static constexpr int kMaxSoundNumber = 9999;
    NewName saveUserSound(SoundSave& save, std::string& named);
    // What the status line says of a sound (file as imported) that waits for the sounds folder's
    // turn (kWaiting), or whose wait ended (kNamed: saved; anything else: not saved).
    static std::string soundWaitStatus(const std::string& file, NewName state);
    // Posts one error message naming the files of importFailures and why, and those of
    // importSkipped with the endings that are read, then empties both.
    void reportImportFailures();
    // The kit is replaced (a preset, a random kit, the host's state): the sounds waiting for their
    // names stay waiting but go into no kit, and their batch's message says so. Tries nothing.
    void leaveWaitingSoundsUnloaded();
    // The endings of the files an import reads (".wav", ...), lower case; case is ignored.
    static const std::vector<std::string>& importEndings();
    // Whether name ends with one of the endings; false for none.
    static bool hasFileEndings(const std::string& name, const std::vector<std::string>& endings, bool ignoreCase);
    // The import part of OnIdle: a step of a drop's walk while there is one, else one more try for
    // each sound waiting for its name, else one queued file per call while a run is going. A queued
    // file that waits keeps the run at it (the dialog shows it) until it is named or refused.
    void importStep();

    // ---- sound undo ring (UI thread) ----
    static constexpr int kUndoSlots = 89;
    // Records the edited pad's sound; reset (or a ring never started) restarts the ring with it.
    void addBlobUndo(bool reset);
    // d < 0 undoes -d steps, d > 0 redoes d steps; ignored beyond what the ring holds.
    void undo(int d);
    // Undo steps available for d < 0, redo steps for d > 0, -1 for 0.
    int numUndoLevels(int d) const;
    // Ctrl+Z undoes and Ctrl+Shift+Z redoes (key-down only, never with Alt); true when taken.
    bool onKeypress(int key, bool isKeyUp, bool control, bool shift, bool alt);
    // Mirrors the edited pad's audible layers in time (0) or frequency (1), then records it.
    void reflect(int axis);

    // ---- random kit (UI thread) ----
    enum GenRandom
    {
        kGenSounds = 1,
        kGenPattern = 2,
        kGenAll = 3
    };
    // Renews what mode names from the sound library and the step weights, seeded by the clock.
    void makeRandomPreset(int mode);
    // The same with a given seed (tests).
    void makeRandomPreset(int mode, uint32_t seed);

    // ---- MIDI export (UI thread) ----
    // Writes the pattern as "sequence_export.mid" in the data folder; its path, empty on failure.
    std::string exportMidi();

    // ---- state as numbers (UI thread; nothing calls these yet) ----
    // The unit positions of the engine's non-integer Params, then every pad's two layers.
    void stateToVector(std::vector<float>& out) const;
    // The inverse, clamping each number to its range; returns the sum of squared amounts cut off.
    float vectorToState(const std::vector<float>& v);
    // value held to lo..hi; the square of what was cut off is added to errorSum.
    static float regClamp(float& errorSum, float value, float lo, float hi);

    // ---- editor (UI thread) ----
    // The editor library's layout: builds the editor in a new graphics context. The plug-in knows
    // nothing of the editor; the bundle installs it before any instance opens an editor.
    using EditorLayoutFunc = void (*)(PulseGarden& plug, iplug::igraphics::IGraphics* graphics);
    static void setEditorLayout(EditorLayoutFunc layout);
    // The user setting ui_size_percent as a scale: 10 to 1000 percent, anything else 100.
    float editorScaleSetting();

    // ---- messages (UI thread) ----
    void setErrorMessage(const char* text);
    // An open editor shows everything anew (nothing while no editor is open).
    void refreshGui();
    // The product-information text, lines ended by "\r\n".
    std::string getDebugInfo() const;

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
    // A drop whose paths are still being looked at: its audio files join importQueue at the end.
    struct DropWalk
    {
        std::vector<std::string> paths;
        size_t next = 0;                    // the next path to look at
        std::unique_ptr<FolderWalk> folder; // the walk of the folder path before next, if any
        std::string parent, name;           // that folder's parent (with its '/') and name
        std::vector<PathPair> found;
        // The dropped names and the subfolders met that cannot be read, as importFailures holds them.
        std::vector<std::string> unreadable;
        int layer = -1;
    };
    std::unique_ptr<DropWalk> dropWalk;
    // Kept for the editor between its openings (UI thread).
    std::unique_ptr<EditorKeep> editorKeep;
    // The files of the current import that gave no sound, and the names of its drop that cannot
    // be read (a FIFO, a file or folder without permission), each "name (reason)".
    std::vector<std::string> importFailures;
    // The files of the current drop left out as they are no audio files, named as in the queue.
    std::vector<std::string> importSkipped;
    // The paths of a drop on a sound selector after its first, left out as it takes one file.
    std::vector<std::string> importBeyondOne;
    // The files of the current import saved but loaded into no kit: it was replaced while they waited.
    std::vector<std::string> importUnloaded;
    // The sounds of the current import whose name waits for the sounds folder's turn (the one or
    // two of an immediate import, or the queued run's current file), tried again at each idle
    // tick. A new import, a cancelled run or the instance's close gives them one last try, and
    // then up.
    std::vector<std::unique_ptr<SoundSave>> importWaiting;
    // What the current import has seen of the folder's turn: a batch waits once for a holder that
    // keeps it over an unchanged folder, and its later files behind that same turn are refused at
    // their first try. Each import starts with a fresh one.
    TurnWatch importTurn;
    char statusText[512] = {};
    char errorText[512] = {};
    double statusTime = -1e9;
    double errorTime = -1e9;
    int currentTab = 0;
    std::map<std::string, std::string> settings;
    // The settings file was too large when last read (never written over then).
    bool settingsTooLarge = false;
    float sampleRate = 0.f;
    int currentPad = 0;
    int blockSize = -1;
    int outputChannels = -1;
    std::atomic<int> modifiedCount{0};
    // Counts the states read (host states, presets, the first activation's preset); an open
    // editor brings itself up to date at its display tick when it changed.
    std::atomic<int> stateLoads{0};
    int savedChangeCount = -1;
    // One snapshot of the edited pad's two layers.
    struct UndoData
    {
        PadData sound;
    };
    std::vector<UndoData> undoRing;
    int undoPos = 0;
    int undoTop = 0;
    // The oldest position still held: a dropped redo branch lowers undoTop, but the slots the
    // branch reused before it was dropped stay lost.
    int undoBottom = 0;
    iplug::IMidiQueue midiQueue;

    // ---- latency (audio thread) ----
    // The declared latency: engine input reaches the engine at the first control tick at least
    // this many frames after its own frame.
    static constexpr int kLatency = 64;
    static constexpr int kEventQueueSize = 1024;
    // One engine input waiting for its tick; frame counts from the first block after activation.
    struct EngineEvent
    {
        enum Kind
        {
            kNote,        // data: note, value: velocity (0 for note-off)
            kController,  // data: the engine's controller kind, value: its value
            kKeyPressure  // data: note, value: pressure
        };
        int64_t frame = 0;
        int kind = kNote;
        int data = 0;
        float value = 0.f;
        int channel = 0;
    };
    std::array<EngineEvent, kEventQueueSize> eventQueue{};
    int eventCount = 0;
    int64_t frameClock = 0;
    // Tests and tools: told about every engine input as it is queued (audio thread; must not
    // allocate or block). Null in normal use.
    using EventTap = void (*)(void* user, const EngineEvent& e);
    EventTap eventTap = nullptr;
    void* eventTapUser = nullptr;

private:
    // Whether a field of the chunk runs past its end; read into scratch copies, changing nothing.
    bool chunkIsCut(const uint8_t* buf, int size) const;
    // Host parameters take the engine's values (stepped and clamped) and the engine takes them
    // back. Telling the host is the caller's part: a state the host set is never announced back.
    void syncHostParams();
    void handleMidi(const iplug::IMidiMsg& msg, int64_t frame);
    void queueEngineEvent(const EngineEvent& e);
    void deliverEngineEvent(const EngineEvent& e);
    // Hands the engine everything due by the tick at tickFrame.
    void deliverDueEvents(int64_t tickFrame);
    void clearEngineEvents();
    // Queues the due events of tracks 0..last, found by a step over the sub-block of n frames
    // starting at frame start.
    void sequencerEvents(int last, int64_t start, int n);
    float synthTrack() const;
    // Reads the settings file into settings; false when it cannot be read (too large:
    // settingsTooLarge).
    bool readSettings();
    // setSetting and updateSetting: the update, the copy and the message.
    bool storeSetting(const std::string& key, const SettingChange& change, SettingChangeKind kind);
    // The settings file's path and why it is refused, for messages.
    std::string settingsTooLargeText() const;
    // Looks at dropWalk's paths and folders while budget lasts; true once all are taken.
    bool walkDrop(size_t budget);
    // Moves what dropWalk found into importQueue and imports it, or leaves it for the dialog.
    void importDropped();
    // One try at the waiting sound's name: named (and loaded where it goes), failed (and joined
    // importFailures), or waiting (kWaiting). With last, a sound still waiting is given up.
    NewName trySoundSave(SoundSave& save, bool last);
    // One try for each sound of importWaiting, those settled leaving it; true once it is empty.
    bool retryWaitingSounds(bool last);
};
