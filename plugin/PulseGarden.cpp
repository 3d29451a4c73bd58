#include "plugin/PulseGarden.h"

#include "foundation/FileIO.h"
#include "model/GridGram.h"
#include "platform/iplug/DenormalGuard.h"
#include "plugin/EditorLink.h"
#include "plugin/KelpaPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

using namespace iplug;

namespace
{
constexpr const char* kStateHeader = "PulGarState";
constexpr int kStateHeaderLen = 11;
constexpr int kOldestStateVersion = 0x903;
constexpr int kNamedStateVersion = 0x10011;
constexpr int kStateEngineOffset = 16;
constexpr const char* kUnrecognizedMessage = "The saved data is not recognized, possibly corrupted data.";

// A trailing '*' on a stored preset name marks a state saved while modified.
constexpr int kModifiedMark = 100;

int fourCC(const char* s)
{
    return (static_cast<int>(s[0]) << 24) | (static_cast<int>(s[1]) << 16) | (static_cast<int>(s[2]) << 8) |
           static_cast<int>(s[3]);
}
} // namespace

namespace
{
// Every instance of every process (and the editor's watchdog thread) reads the settings file,
// changes it and writes it whole: each update holds this process's mutex (its threads and
// instances take turns, even where the file system has no locks) and an open file description
// lock on a file beside the settings that is never replaced, as the settings file is by every
// write (other processes), so that none writes back the file without another's last value. Both
// waits are bounded.
class SettingsLock
{
public:
    enum State
    {
        Held,
        Busy,     // another writer held it for longer than the wait
        Unusable, // the lock file is there but cannot be opened: a writer would write unlocked
        Unlocked, // written without the lock: no lock file can be made, or the file system has no such locks
    };
    explicit SettingsLock(double waitSeconds)
    {
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(waitSeconds));
        {
            Turns& turns = processTurns();
            std::unique_lock<std::mutex> lock(turns.mutex);
            if (!turns.free.wait_until(lock, giveUp, [&] { return !turns.taken; }))
                return;
            turns.taken = mTurn = true;
        }
        const std::string path = KelpaPaths::get().userSettingsPath + ".lock";
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (mFd < 0 && errno == ENOENT && createDirForPath(path))
            mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (mFd < 0)
        {
            const int error = errno;
            struct stat st = {};
            // Where no lock file can be made (a folder the user may not write, a read-only file
            // system), the settings cannot be written either: the write says why.
            if (error == EROFS || ::lstat(path.c_str(), &st) != 0)
            {
                mState = Unlocked;
                return;
            }
            // One that is there but cannot be opened (a folder, a link into a missing folder,
            // another user's file) stops every writer of this user alike: unlocked, they would
            // write over each other's values.
            struct stat target = {};
            mState = Unusable;
            mWhy = S_ISDIR(st.st_mode)                                          ? "it is a folder"
                   : S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) != 0 ? "it is a link into a missing folder"
                                                                               : fileErrorText(error);
            return;
        }
        for (;;)
        {
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (::fcntl(mFd, F_OFD_SETLK, &whole) == 0)
                break;
            if (errno == EINTR)
                continue;
            // A file system without such locks (an old kernel, a network folder without its lock
            // service) is written as before, unlocked.
            if (errno != EAGAIN && errno != EACCES)
            {
                mState = Unlocked;
                return;
            }
            if (std::chrono::steady_clock::now() >= giveUp)
                return;
            // Polled, not waited for (F_OFD_SETLKW), which no limit would end.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mState = Held;
    }
    ~SettingsLock()
    {
        if (mFd >= 0)
            ::close(mFd); // ends the lock
        if (!mTurn)
            return;
        Turns& turns = processTurns();
        {
            std::lock_guard<std::mutex> lock(turns.mutex);
            turns.taken = false;
        }
        turns.free.notify_one();
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    State state() const { return mState; }
    bool mayWrite() const { return mState == Held || mState == Unlocked; }
    // Why an Unusable lock file cannot be opened.
    const std::string& why() const { return mWhy; }

private:
    // This process's turns (a timed mutex would do, but ThreadSanitizer does not see its timed
    // lock).
    struct Turns
    {
        std::mutex mutex;
        std::condition_variable free;
        bool taken = false;
    };
    static Turns& processTurns()
    {
        static Turns turns;
        return turns;
    }
    bool mTurn = false;
    int mFd = -1;
    State mState = Busy;
    std::string mWhy;
};

// The updates of this process that did not reach the file (another writer held it, the write
// failed, the file is too large to replace or cannot be read). Each holds for the session over
// every later read of the file, and the next update that is written, or an idle tick once the file
// can be written, carries them. They are kept as changes, not values, so that one made to a value
// other writers add to (the dropped-program record) is made anew on the freshest file and loses
// none of theirs; a choice that replaces a value is made only over the value it found.
struct UnsavedSettings
{
    struct Entry
    {
        uint64_t id = 0;
        std::string key;
        PulseGarden::SettingChange change;
        PulseGarden::SettingChangeKind kind = PulseGarden::SettingChangeKind::AddsTo;
        // A choice's key in the file when it was made (none: absent), unless the file could not
        // be read then (too large, unreadable): no writer replaces such a file, so a value found
        // once it can be read is no newer choice, and the choice holds over it.
        bool foundKnown = false;
        std::optional<std::string> found;
    };
    std::mutex mutex; // guards what follows; never held over a file or a change
    std::vector<Entry> entries;
    uint64_t lastId = 0;
    double noRetryBefore = 0.0;
};

UnsavedSettings& unsavedSettings()
{
    static UnsavedSettings unsaved;
    return unsaved;
}

std::optional<std::string> valueOf(const std::map<std::string, std::string>& map, const std::string& key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void keepUnsaved(UnsavedSettings::Entry entry)
{
    UnsavedSettings& unsaved = unsavedSettings();
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    entry.id = ++unsaved.lastId;
    unsaved.entries.push_back(std::move(entry));
}

// Makes the unsaved changes on map, the file as read (nothing when it could not be read), in the
// order they were made; the id of the last one made. A choice whose key the file holds at
// another value than the one it found gives way for good: another writer saved it since. A file
// without the key (a missing one too) holds no newer choice, and the choice waits on.
uint64_t applyUnsaved(std::map<std::string, std::string>& map, bool read)
{
    UnsavedSettings& unsaved = unsavedSettings();
    std::vector<UnsavedSettings::Entry> entries;
    {
        std::lock_guard<std::mutex> lock(unsaved.mutex);
        entries = unsaved.entries;
    }
    // Judged on the file's own values, before any change is made on them.
    std::vector<uint64_t> superseded;
    for (const UnsavedSettings::Entry& e : entries)
    {
        const std::optional<std::string> now = valueOf(map, e.key);
        if (read && e.kind == PulseGarden::SettingChangeKind::Replaces && e.foundKnown && now && now != e.found)
            superseded.push_back(e.id);
    }
    for (const UnsavedSettings::Entry& e : entries)
    {
        if (std::find(superseded.begin(), superseded.end(), e.id) != superseded.end())
            continue;
        const auto it = map.find(e.key);
        std::string value = e.change(it == map.end() ? std::string() : it->second);
        // A line feed could never be written, and would keep every later write out of the file.
        if (value.find('\n') == std::string::npos)
            map[e.key] = std::move(value);
    }
    if (!superseded.empty())
    {
        std::lock_guard<std::mutex> lock(unsaved.mutex);
        std::erase_if(unsaved.entries, [&](const auto& e) {
            return std::find(superseded.begin(), superseded.end(), e.id) != superseded.end();
        });
    }
    return entries.empty() ? 0 : entries.back().id;
}

// The file holds the changes up to id now.
void dropUnsaved(uint64_t id)
{
    UnsavedSettings& unsaved = unsavedSettings();
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    auto& entries = unsaved.entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id <= id; }),
                  entries.end());
}

// Reads the settings file, makes this process's unsaved changes on what it holds and puts the
// result into map (over what map holds); false when the file cannot be read (errno tells why:
// EFBIG when it is too large). file gets what the file itself holds.
bool ReadSettings(std::map<std::string, std::string>& map, uint64_t* applied = nullptr,
                  std::map<std::string, std::string>* file = nullptr)
{
    std::map<std::string, std::string> stored;
    const bool read =
        readStringMapFromFile(KelpaPaths::get().userSettingsPath.c_str(), stored, PulseGarden::kMaxSettingsBytes);
    const int error = errno;
    if (file)
        *file = stored;
    const uint64_t last = applyUnsaved(stored, read);
    if (applied)
        *applied = last;
    for (auto& [key, value] : stored)
        map[key] = std::move(value);
    errno = error;
    return read;
}

enum class SettingsUpdate
{
    Written,
    TooLarge,     // the file is too large to be read: left as it is
    Busy,         // another writer held it for longer than the wait
    LockUnusable, // its lock file cannot be opened (why says so)
    Failed,       // not read (left as it is) or not written: errno tells why
};

// Reads the settings file into map (over what it holds, with the unsaved changes made on it),
// sets key to change(its value) there and writes the map back whole, as one update under the
// lock; changed tells whether the value differs from the one the settings held. An update that
// is not written is kept with the unsaved ones, as kind says. Without a change it only writes
// what is unsaved, and reads nothing unless it may write.
SettingsUpdate UpdateSettings(std::map<std::string, std::string>& map, const std::string& key,
                              const PulseGarden::SettingChange* change, PulseGarden::SettingChangeKind kind,
                              bool& changed, double waitSeconds, std::string* why = nullptr)
{
    const std::string& path = KelpaPaths::get().userSettingsPath;
    SettingsLock lock(waitSeconds);
    changed = false;
    if (why)
        *why = lock.why();
    // An idle tick behind another's lock would read the file for nothing at every tick, in every
    // instance.
    if (!change && !lock.mayWrite())
        return lock.state() == SettingsLock::Busy ? SettingsUpdate::Busy : SettingsUpdate::LockUnusable;
    // A change reads even without the lock (each write replaces the file whole): the value stays
    // in force for this session.
    uint64_t applied = 0;
    std::map<std::string, std::string> file;
    const bool read = ReadSettings(map, &applied, &file);
    const int readError = errno;
    std::string value;
    if (change)
    {
        const auto it = map.find(key);
        value = (*change)(it == map.end() ? std::string() : it->second);
        changed = it == map.end() || it->second != value;
        map[key] = value;
    }
    SettingsUpdate done = SettingsUpdate::Written;
    // A file that cannot be read is not written over: it may hold what others saved.
    if (!read)
    {
        done = readError == EFBIG ? SettingsUpdate::TooLarge : SettingsUpdate::Failed;
        errno = readError;
    }
    else if (lock.state() == SettingsLock::Busy)
        done = SettingsUpdate::Busy;
    else if (lock.state() == SettingsLock::Unusable)
        done = SettingsUpdate::LockUnusable;
    else
    {
        errno = EINVAL; // what a refused line feed leaves
        if (!writeStringMapToFile(path.c_str(), map))
            done = SettingsUpdate::Failed;
    }
    const int error = errno;
    if (done == SettingsUpdate::Written)
        dropUnsaved(applied);
    else if (changed && value.find('\n') == std::string::npos)
        keepUnsaved({0, key, *change, kind, read, valueOf(file, key)});
    errno = error;
    return done;
}

// Writes what this process could not write before, when the file can be written without waiting
// (any thread). Only a lock that is busy is tried again at the next tick: a write that failed, a
// file too large or unreadable or a lock file that cannot be opened wait a second, as they rarely
// mend sooner.
void RetryUnsaved()
{
    UnsavedSettings& unsaved = unsavedSettings();
    const double now = PulseGarden::idleClock();
    {
        std::lock_guard<std::mutex> lock(unsaved.mutex);
        if (unsaved.entries.empty() || now < unsaved.noRetryBefore)
            return;
    }
    std::map<std::string, std::string> map;
    bool changed = false;
    const SettingsUpdate done =
        UpdateSettings(map, std::string(), nullptr, PulseGarden::SettingChangeKind::AddsTo, changed, 0.0);
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    unsaved.noRetryBefore = done == SettingsUpdate::Busy || done == SettingsUpdate::Written ? 0.0 : now + 1.0;
}

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g s", seconds);
    return text;
}
} // namespace

Config PulseGarden::makeConfig()
{
    Config c;
    c.nParams = 0;
    c.nPresets = 0;
    c.channelIOStr = "0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2 "
                     "0-2.2.2.2.2.2.2.2 0-2.2.2.2.2.2.2.2.2";
    c.pluginName = "Kelpa";
    c.productName = "Kelpa";
    c.mfrName = "Quillmark";
    c.vendorVersion = 0x20000;
    c.uniqueID = fourCC("Kelp");
    c.mfrID = fourCC("Qmrk");
    c.latency = 64;
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugType = kInstrument;
    c.plugHasUI = true;
    c.plugWidth = 792;
    c.plugHeight = 602;
    c.plugHostResize = false;
    c.plugMinWidth = 264;
    c.plugMinHeight = 200;
    c.plugMaxWidth = 2000;
    c.plugMaxHeight = 2000;
    c.bundleID = "com.Quillmark.vst3.Kelpa";
    c.appGroupID = "group.com.Quillmark.Kelpa";
    return c;
}

PulseGarden::PulseGarden(const InstanceInfo& info)
    : IPlugVST3(info, makeConfig()), sequencer(8, 16, 32), midiQueue(512)
{
    // One host parameter per host-listed engine Param, in list order.
    for (int id : engine.hostParams)
    {
        const Param& p = engine.params[static_cast<size_t>(id)];
        const bool grouped = p.prefix && p.prefix[0];
        char name[100];
        if (grouped)
            std::snprintf(name, sizeof(name), "%s %s", p.prefix, p.name ? p.name : "");
        else
            std::snprintf(name, sizeof(name), "%s", p.name ? p.name : "");
        const float lo = p.convertUnitToVal(0.f);
        const float hi = p.convertUnitToVal(1.f);
        IParam* hp = AddParam();
        if (p.mapType == Param::kInteger)
        {
            const int min = static_cast<int>(lo);
            hp->InitInt(name, static_cast<int>(p.value), min, static_cast<int>(hi));
            // Value names are numbered from the minimum, as the engine's own display numbers them.
            if (p.descList)
                for (int i = 0; i < p.numDescs; ++i)
                    if (p.descList[i])
                        hp->SetDisplayText(min + i, p.descList[i]);
        }
        else
        {
            IParam::Shape shape = IParam::ShapeLinear();
            if (p.mapType == Param::kPower)
                shape = IParam::ShapePowCurve(p.shape);
            else if (p.mapType == Param::kExponential)
                shape = IParam::ShapeExp();
            hp->InitDouble(name, p.value, lo, hi, 0.001, "", 0, grouped ? p.prefix : "", shape);
        }
    }

    engine.soundFolder = getSoundPath();
    engine.fxSlotsOn = true;
    for (Param& p : engine.params)
        p.listener = this;

    // The settings file: created holding only the theme when it is missing (and not by another
    // process meanwhile). One that is there is only read, which takes no turn (every write
    // replaces it whole): a writer stuck with the lock holds up no instance the host makes. One
    // that cannot be read (another user's, a folder in its place) is not missing: it may hold what
    // others saved.
    const std::string& path = KelpaPaths::get().userSettingsPath;
    const auto missing = [&] { return !fileExists(path) && errno == ENOENT; };
    if (missing())
    {
        SettingsLock lock(settingsWaitSeconds);
        if (missing())
        {
            // With this process's choices still waiting, made on the file as it is (none): the
            // default theme is no newer choice than theirs.
            const uint64_t applied = applyUnsaved(settings, true);
            settings.try_emplace("ui_theme", "Default.txt");
            if (lock.mayWrite() && writeStringMapToFile(path.c_str(), settings))
                dropUnsaved(applied);
        }
    }
    if (!readSettings())
        settings.try_emplace("ui_theme", "Default.txt");
}

PulseGarden::~PulseGarden()
{
    // A sound still waiting for its name has one last try, which never waits; there is no kit left
    // to load it into.
    leaveWaitingSoundsUnloaded();
    retryWaitingSounds(true);
    for (Param& p : engine.params)
        p.listener = nullptr;
}

// ---- host callbacks ----

void PulseGarden::OnParamChange(int paramIdx, EParamSource source, int)
{
    if (paramIdx < 0 || source == kReset || paramIdx >= static_cast<int>(engine.hostParams.size()))
        return;
    const IParam* hp = GetParam(paramIdx);
    if (!hp)
        return;
    engine.params[static_cast<size_t>(engine.hostParams[static_cast<size_t>(paramIdx)])].setVal(
        static_cast<float>(hp->Value()));
}

void PulseGarden::OnParamChangeUI(int paramIdx, EParamSource)
{
    // Only an open editor shows host automation.
    if (EditorLink* editor = getGuiPtr(*this))
        editor->paramChangeWithHostId(paramIdx);
}

void PulseGarden::OnMidiMsgUI(const IMidiMsg& msg)
{
    // Only an open editor is told of played notes; a note-on of velocity 0 still counts as on.
    const int kind = msg.mStatus & 0xF0;
    if (kind != 0x90 && kind != 0x80)
        return;
    if (EditorLink* editor = getGuiPtr(*this))
        editor->padNoteEvent(msg.mData1 % 12, kind == 0x90 ? 1 : 0);
}

void PulseGarden::didChangeVal(Param*)
{
    // A state load (until the next idle tick) and the effect swaps set values without making
    // the preset modified.
    if (!engine.restorePending.load(std::memory_order_relaxed) && !engine.swapping.load(std::memory_order_relaxed))
        modifiedCount.fetch_add(1, std::memory_order_relaxed);
}

void PulseGarden::GetBusName(ERoute direction, int busIdx, int, WDL_String& name) const
{
    if (direction != kOutput)
        name.Set("");
    else if (busIdx == 0)
        name.Set("Main");
    else
        name.SetFormatted(64, "Bus %d", busIdx);
}

void PulseGarden::OnIdle()
{
    engine.asyncUpdate();
    importStep();
    RetryUnsaved();
}

void PulseGarden::OnReset() { init(static_cast<float>(GetSampleRate())); }

bool PulseGarden::isModified() const
{
    return modifiedCount.load(std::memory_order_relaxed) >= 1 || sequencer.changeCount != savedChangeCount;
}

// ---- audio thread ----

float PulseGarden::synthTrack() const
{
    return engine.params[static_cast<size_t>(engine.cats[BandSynth::Cats::kSynth][0])].getEffective();
}

// ---- activation ----

size_t PulseGarden::firstPresetPick(long clockTicks, size_t count)
{
    if (count == 0)
        return 0;
    return static_cast<size_t>(clockTicks < 0 ? 0 : clockTicks) % count;
}

void PulseGarden::init(float rate)
{
    // Engine input still waiting for its tick belongs to the processing that stops here.
    clearEngineEvents();
    if (rate == sampleRate)
    {
        engine.reset(0);
        return;
    }
    sampleRate = rate;
    engine.init(rate, 2);
    if (restoreCount != 0)
        return;

    ListOptions options;
    options.matchPos = kAnywhere;
    options.maxDepth = 999;
    options.skipHidden = 1;
    const std::string& folder = getPresetPath();
    const std::vector<std::string> presets = getFilesInDir(folder, options);
    bool loaded = false;
    for (const std::string& rel : presets)
    {
        if (hasSubString(rel, "start", kAnywhere, true) && readPreset(folder + rel))
        {
            loaded = true;
            break;
        }
    }
    if (!loaded && !presets.empty())
        loaded = readPreset(folder + presets[firstPresetPick(static_cast<long>(clock()), presets.size())]);
    // An empty sound library leaves the kit the engine was built with.
    if (!loaded)
        makeRandomPreset(kGenAll);
    ++restoreCount;
}

// ---- state ----

namespace
{
// The chunk's last field.
void writePresetName(uint8_t* buf, int& pos, int size, const std::string& name)
{
    writeStringSafe(buf, pos, size, name.c_str(), PulseGarden::kMaxPresetName + 1);
}
} // namespace

int PulseGarden::serializeStateBody(uint8_t* buf, int size)
{
    int pos = 0;
    writeStringSafe(buf, pos, size, kStateHeader, kStateHeaderLen);
    writeLESafe(buf, pos, size, kStateVersion, 4);
    auto at = [&](int p) { return (buf && p <= size) ? buf + p : nullptr; };
    auto left = [&](int p) { return std::max(size - p, 0); };
    pos += engine.writeState(at(pos), left(pos));
    pos += sequencer.serialize(at(pos), left(pos));
    return pos;
}

int PulseGarden::serializeState(uint8_t* buf, int size)
{
    int pos = serializeStateBody(buf, size);
    std::string name = presetName.substr(0, kMaxPresetName);
    if (isModified())
        name += "*";
    writePresetName(buf, pos, size, name);
    return pos;
}

int PulseGarden::unserializeState(const uint8_t* buf, int size)
{
    ++restoreCount;
    if (!buf || size < 0 || !compareStringSafe(buf, 0, std::min(kStateHeaderLen, size), kStateHeader, kStateHeaderLen) ||
        size < kStateHeaderLen)
    {
        setErrorMessage(kUnrecognizedMessage);
        return 0;
    }
    int pos = 12;
    const int version = readLESafe(buf, pos, size, 4, kSigned);
    if (version > kStateVersion)
    {
        setErrorMessage("This preset was created with a newer version of Kelpa. You need to upgrade to load this.");
        return 0;
    }
    if (version <= kOldestStateVersion)
    {
        setErrorMessage("This preset is too old to open with your version of Kelpa, sorry!");
        return 0;
    }

    pos = kStateEngineOffset;
    const int engineBytes = engine.loadState(buf + std::min(pos, size), std::max(size - pos, 0));
    if (engineBytes < 0)
    {
        // The engine refused its block and kept what it had: nothing else is read.
        setErrorMessage(kUnrecognizedMessage);
        return 0;
    }
    pos += engineBytes;
    // A sound still waiting for its name was dropped on the kit just replaced.
    leaveWaitingSoundsUnloaded();

    syncHostParams();

    currentPad = std::max(0, static_cast<int>(synthTrack()));

    pos += sequencer.deserialize(pos <= size ? buf + pos : nullptr, std::max(size - pos, 0), version);
    // Undo never reaches back into the sound that was there before the load.
    addBlobUndo(true);

    presetName.clear();
    modifiedCount.store(0);
    savedChangeCount = sequencer.changeCount;
    if (version >= kNamedStateVersion)
    {
        std::string name = readStringSafe(buf, pos, size);
        if (!name.empty() && name.back() == '*')
        {
            name.pop_back();
            modifiedCount.store(kModifiedMark);
        }
        presetName = name;
    }
    // An open editor shows the loaded kit at its next display tick, whoever loaded it: never
    // from inside a host's call.
    stateLoads.fetch_add(1, std::memory_order_relaxed);
    return pos;
}

void PulseGarden::syncHostParams()
{
    const int n = std::min(static_cast<int>(engine.hostParams.size()), NParams());
    for (int i = 0; i < n; ++i)
        GetParam(i)->Set(relaxedLoad(engine.params[static_cast<size_t>(engine.hostParams[static_cast<size_t>(i)])].value));
    for (int i = 0; i < n; ++i)
    {
        OnParamChange(i, kPresetRecall, -1);
        OnParamChangeUI(i, kPresetRecall);
    }
}

bool PulseGarden::SerializeState(IByteChunk& chunk)
{
    // Sized from the measured length: long layer names can take a state past any fixed buffer.
    const int start = chunk.Size();
    const int need = serializeState(nullptr, 0);
    chunk.Resize(start + need);
    const int n = serializeState(chunk.GetData() + start, need);
    chunk.Resize(start + std::min(n, need));
    return n == need;
}

int PulseGarden::UnserializeState(const IByteChunk& chunk, int startPos)
{
    if (startPos < 0 || startPos > chunk.Size())
        return startPos;
    return startPos + unserializeState(chunk.GetData() + startPos, chunk.Size() - startPos);
}

bool PulseGarden::chunkIsCut(const uint8_t* buf, int size) const
{
    // Chunks the reader refuses for their tag or version are left to it and its messages.
    if (!buf || size < kStateHeaderLen || !compareStringSafe(buf, 0, kStateHeaderLen, kStateHeader, kStateHeaderLen))
        return false;
    if (size < kStateEngineOffset)
        return true;
    int pos = 12;
    const int version = readLESafe(buf, pos, size, 4, kSigned);
    if (version > kStateVersion || version <= kOldestStateVersion)
        return false;
    // The readers run over the end, position still advancing, so a scratch read measures the
    // chunk exactly as the real one would read it.
    pos = kStateEngineOffset;
    const auto engineCopy = std::make_unique<BandSynth>();
    const int engineBytes = engineCopy->loadState(buf + pos, size - pos);
    if (engineBytes < 0)
        return false;
    pos += engineBytes;
    if (pos > size)
        return true;
    DrumSequencer sequencerCopy(static_cast<int>(sequencer.tracks.size()), sequencer.numSteps, 0);
    pos += sequencerCopy.deserialize(buf + pos, size - pos, version);
    if (version >= kNamedStateVersion)
    {
        // The name needs at least its NUL.
        if (pos >= size)
            return true;
        readStringSafe(buf, pos, size);
    }
    return pos > size;
}

bool PulseGarden::readPreset(const std::string& path)
{
    errno = 0;
    const std::vector<uint8_t> data = fileToBuffer(path.c_str(), kMaxPresetBytes);
    if (data.empty() && errno == EFBIG)
    {
        // Far larger than any preset can be: refused unread, like any file that is not a preset.
        ++restoreCount;
        setErrorMessage(kUnrecognizedMessage);
        return false;
    }
    if (data.empty())
    {
        setErrorMessage(("couldn't open preset: " + path).c_str());
        return false;
    }
    // A file cut short would load as far as it reaches, which loses the kit the user has: it is
    // refused before anything changes. Host state chunks still load whatever is readable.
    if (chunkIsCut(data.data(), static_cast<int>(data.size())))
    {
        ++restoreCount;
        setErrorMessage(kUnrecognizedMessage);
        return false;
    }
    Param& hostSync = sequencer.params[DrumSequencer::kHostSync];
    const bool syncOn = hostSync.getEffective() != 0.f;
    const int read = unserializeState(data.data(), static_cast<int>(data.size()));
    // A refused file changed nothing: it must not show as loaded, or saving would overwrite it.
    if (read <= 0)
        return false;
    // Loading a preset never changes host sync.
    hostSync.setFromUnit(syncOn ? 1.f : 0.f);
    presetName = stripFileEnding(getFilenameFromPath(path));
    modifiedCount.store(0);
    refreshGui();
    // The plug-in loaded this itself: the host learns of the new values. (A state the host sets
    // is never announced back to it.)
    InformHostOfParamValuesChange();
    return read == static_cast<int>(data.size());
}

bool PulseGarden::writePreset(const std::string& path) { return writePreset(path, presetSnapshot()); }

PulseGarden::PresetSnapshot PulseGarden::presetSnapshot()
{
    PresetSnapshot snapshot;
    const int need = serializeStateBody(nullptr, 0);
    snapshot.body.assign(static_cast<size_t>(std::max(need, 0)), 0);
    if (need <= 0 || serializeStateBody(snapshot.body.data(), need) != need)
        snapshot.body.clear();
    snapshot.restoreCount = restoreCount;
    snapshot.modifiedCount = modifiedCount.load();
    snapshot.changeCount = sequencer.changeCount;
    return snapshot;
}

bool PulseGarden::writePreset(const std::string& path, const PresetSnapshot& snapshot)
{
    // The file stores the new name, unmodified; the old file stays whole until the new one is
    // complete.
    const std::string name = stripFileEnding(getFilenameFromPath(path));
    std::vector<uint8_t> buf = snapshot.body;
    const bool made = !buf.empty();
    if (made)
    {
        const std::string stored = name.substr(0, kMaxPresetName);
        int pos = static_cast<int>(buf.size());
        int end = pos;
        writePresetName(nullptr, end, 0, stored);
        buf.resize(static_cast<size_t>(end), 0);
        writePresetName(buf.data(), pos, end, stored);
    }
    const bool ok = made && bufferToFile(buf.data(), buf.size(), path.c_str(), true);
    if (!ok)
    {
        const std::string why = made ? fileErrorText(errno) : "the state could not be written out";
        setErrorMessage(("couldn't save preset: " + path + " (" + why + ")").c_str());
        return false;
    }
    // A state loaded while the dialog was open is another preset, which keeps its own name.
    if (restoreCount == snapshot.restoreCount)
    {
        presetName = name;
        modifiedCount.store(std::max(0, modifiedCount.load() - snapshot.modifiedCount));
        savedChangeCount = snapshot.changeCount;
    }
    return true;
}

// ---- folders, settings, sounds ----

const std::string& PulseGarden::getSoundPath() const { return KelpaPaths::get().soundPath; }
const std::string& PulseGarden::getPresetPath() const { return KelpaPaths::get().presetPath; }
const std::string& PulseGarden::getDataPath() const { return KelpaPaths::get().dataPath; }
const std::string& PulseGarden::getStylesPath() const { return KelpaPaths::get().stylesPath; }
const std::string& PulseGarden::getBlobCopyPath() const { return KelpaPaths::get().blobCopyPath; }

bool PulseGarden::readSettings()
{
    const bool read = ReadSettings(settings);
    settingsTooLarge = !read && errno == EFBIG;
    return read;
}

std::string PulseGarden::settingsTooLargeText() const
{
    return KelpaPaths::get().userSettingsPath + " (larger than " + std::to_string(kMaxSettingsBytes >> 10) +
           " KB, more than any settings file holds)";
}

std::string PulseGarden::getSettingForKey(const std::string& key, bool reread)
{
    if (reread)
        readSettings();
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

bool PulseGarden::setSetting(const std::string& key, const std::string& value)
{
    // Kept by value: a change that is not written is made again later.
    return storeSetting(key, [value](const std::string&) { return value; }, SettingChangeKind::Replaces);
}

bool PulseGarden::updateSetting(const std::string& key, const SettingChange& change)
{
    return storeSetting(key, change, SettingChangeKind::AddsTo);
}

bool PulseGarden::storeSetting(const std::string& key, const SettingChange& change, SettingChangeKind kind)
{
    const std::string& path = KelpaPaths::get().userSettingsPath;
    // The editor stores its theme at every opening: a value the settings hold already is not lost
    // when the file cannot be written, and asks for no message.
    bool changed = false;
    std::string why;
    const SettingsUpdate done = UpdateSettings(settings, key, &change, kind, changed, settingsWaitSeconds, &why);
    settingsTooLarge = done == SettingsUpdate::TooLarge;
    if (done == SettingsUpdate::Written)
        return true;
    if (!changed)
        return false;
    // A file too large to be read is not ours to replace: it stays for the user to look at, and
    // the choice holds for this session only.
    if (done == SettingsUpdate::TooLarge)
        setErrorMessage(("couldn't save the settings: " + settingsTooLargeText() + "; the file is left as it is").c_str());
    else if (done == SettingsUpdate::Busy)
        setErrorMessage(("couldn't save the settings: " + path + " (another Kelpa kept it locked for more than " +
                         secondsText(settingsWaitSeconds) + ")")
                            .c_str());
    else if (done == SettingsUpdate::LockUnusable)
        setErrorMessage(
            ("couldn't save the settings: " + path + " (its lock file " + path + ".lock cannot be opened: " + why + ")")
                .c_str());
    // Otherwise the choice would be gone at the next start without a word.
    else
        setErrorMessage(("couldn't save the settings: " + path + " (" + fileErrorText(errno) + ")").c_str());
    return false;
}

bool PulseGarden::updateSettingsFile(const std::string& key, const SettingChange& change)
{
    std::map<std::string, std::string> map;
    bool changed = false;
    return UpdateSettings(map, key, &change, SettingChangeKind::AddsTo, changed, settingsWaitSeconds) ==
           SettingsUpdate::Written;
}

void PulseGarden::discardUnsavedSettings()
{
    UnsavedSettings& unsaved = unsavedSettings();
    std::lock_guard<std::mutex> lock(unsaved.mutex);
    unsaved.entries.clear();
    unsaved.noRetryBefore = 0.0;
}

bool PulseGarden::soundBytes(const GridGram& sound, std::vector<uint8_t>& bytes)
{
    const int n = sound.serialize(nullptr, 0);
    if (n <= 0)
    {
        errno = EINVAL;
        return false;
    }
    bytes.assign(static_cast<size_t>(n), 0);
    if (sound.serialize(bytes.data(), n) != n)
    {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool PulseGarden::writeSound(const GridGram& sound, const std::string& nameOrPath, bool isPath)
{
    std::vector<uint8_t> buf;
    if (!soundBytes(sound, buf))
        return false;
    const std::string target = isPath ? nameOrPath : getSoundPath() + nameOrPath + ".blob";
    return bufferToFile(buf.data(), buf.size(), target.c_str(), true);
}

void PulseGarden::loadSoundFromPath(const std::string& path, int layer)
{
    engine.loadSoundFromPath(currentPad, layer, path);
    addBlobUndo(false);
}

void PulseGarden::setErrorMessage(const char* text)
{
    std::snprintf(errorText, sizeof(errorText), "%s", text ? text : "");
    errorTime = getSecond();
}

void PulseGarden::refreshGui()
{
    if (EditorLink* editor = getGuiPtr(*this))
        editor->Refresh();
}
