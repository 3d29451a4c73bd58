// Audio-file import: the user's recordings become sounds in "0 User/" of the sound library.
// One or two files are analysed at once into the edited pad's layers; more wait in the queue
// until the editor's analysis dialog starts the run, which then takes one file per idle tick. The
// host's UI thread never waits for the sounds folder's turn at new names: a sound whose turn is
// taken is named at a later idle tick.

#include "plugin/PulseGarden.h"

#include "engine/EngineCats.h"
#include "foundation/FileIO.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"
#include "plugin/EditorLink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace
{
const std::vector<std::string> kAudioEndings = {".wav", ".aif", ".aiff", ".flac"};
constexpr const char* kUserSoundFolder = "0 User/";
constexpr size_t kImmediateLimit = 2;
// Why a dropped name gives no sound when it is no regular file the user may read: a FIFO, a
// device, a file or folder without read permission, one gone since the drop.
constexpr const char* kUnreadable = "cannot be read";
// Why a sound is not saved when its name holds a character that FAT and exFAT cannot store.
constexpr const char* kNameNotStorable = "the name cannot be stored on this data folder";
// A writer of the sounds folder that kept its turn at new names over an unchanged folder for the
// whole bound (kTurnBoundSeconds: a stopped process).
constexpr const char* kFolderBusy = "not saved: another Kelpa kept the sounds folder locked for more than 1 s";
// A sound still waiting for the folder's turn when a new import or a cancel ended its run.
constexpr const char* kStoppedWaiting = "not saved: the import was stopped while another Kelpa held the sounds folder";
// A sound dropped on a pad, saved once its turn came, after the kit it was dropped on was replaced.
constexpr const char* kNotLoaded = "saved in 0 User, not loaded: another kit was loaded while the sounds folder was busy";

// Whether a save of the sound named name failed with error for a character of its name that FAT
// and exFAT cannot store. Their mounts refuse such a name with a cause that is none: the kernel's
// drivers with EINVAL, fusefat with EPERM, exfat-fuse with ENOENT (for a file or a folder alike).
// Only those errors of a name that holds such a character count; any other failure keeps the
// system's words.
bool nameNotStorable(const std::string& name, int error)
{
    return (error == EINVAL || error == EPERM || error == ENOENT) && name.find_first_of("?:*\"<>|") != std::string::npos;
}

std::string shortened(const std::string& name, size_t max);

// The editor's status line (its help box) says text.
void setStatus(PulseGarden& plug, const std::string& text)
{
    std::snprintf(plug.statusText, sizeof(plug.statusText), "%s", text.c_str());
    plug.statusTime = getSecond();
}
} // namespace

std::string PulseGarden::soundWaitStatus(const std::string& file, NewName state)
{
    // The file's own name, shortened: the help box holds three short lines at every size.
    std::string name;
    splitPathAndFilename(file, nullptr, &name);
    name = shortened(name.empty() ? file : name, 32);
    return name + (state == NewName::kWaiting ? " waits for another Kelpa saving sounds"
                   : state == NewName::kNamed ? " is saved"
                                              : " is not saved");
}

bool PulseGarden::hasFileEndings(const std::string& name, const std::vector<std::string>& endings, bool ignoreCase)
{
    for (const std::string& ending : endings)
        if (hasSubString(name, ending, kAtEnd, ignoreCase))
            return true;
    return false;
}

void PulseGarden::analyzeWavFiles(const std::vector<std::string>& paths, int layer, bool oneFile)
{
    // What an interrupted run could not import is told before the new run starts (a sound still
    // waiting for its name has one last try); what a walk given up would have left out does not
    // matter any more.
    retryWaitingSounds(true);
    importSkipped.clear();
    importBeyondOne.clear();
    reportImportFailures();
    importIndex = -1;
    importQueue.clear();
    importTurn.reset();
    // A new drop also replaces one whose folders are still being walked.
    dropWalk = std::make_unique<DropWalk>();
    dropWalk->paths = paths;
    if (oneFile && paths.size() > 1)
    {
        dropWalk->paths.resize(1);
        for (size_t i = 1; i < paths.size(); ++i)
        {
            std::string path = paths[i], name;
            while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
                path.pop_back();
            splitPathAndFilename(path, nullptr, &name);
            importBeyondOne.push_back(name.empty() ? path : name);
        }
    }
    dropWalk->layer = layer;
    if (walkDrop(kDropEntriesPerStep))
        importDropped();
}

bool PulseGarden::walkDrop(size_t budget)
{
    DropWalk& drop = *dropWalk;
    while (budget > 0)
    {
        if (drop.folder)
        {
            // Every sound keeps the dropped folder's own name as part of its name.
            std::vector<std::string> files;
            const bool done = drop.folder->step(budget, files);
            for (const std::string& rel : files)
                if (hasFileEndings(rel, kAudioEndings, true))
                    drop.found.push_back({drop.parent, drop.name + "/" + rel});
                else
                    importSkipped.push_back(drop.name + "/" + rel);
            // A subfolder the walk could not open hides files the user may have meant.
            for (const std::string& rel : drop.folder->unreadable)
                drop.unreadable.push_back((rel.empty() ? drop.name : drop.name + "/" + rel) + " (" + kUnreadable + ")");
            drop.folder->unreadable.clear();
            if (!done)
                return false;
            drop.folder.reset();
            continue;
        }
        if (drop.next >= drop.paths.size())
            return true;
        const std::string& path = drop.paths[drop.next++];
        --budget;
        // Nothing that is no folder or regular file is opened here: opening a FIFO would wait.
        const int type = getFileTypeFromPath(path);
        std::string folder = path;
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        if (type == 2)
        {
            splitPathAndFilename(folder, &drop.parent, &drop.name);
            // The default listing: names matched anywhere, depth 999, hidden names skipped.
            drop.folder = std::make_unique<FolderWalk>(folder + "/", ListOptions());
        }
        else if (type == 1)
        {
            std::string folder, name;
            splitPathAndFilename(path, &folder, &name);
            if (hasFileEndings(name, kAudioEndings, true))
                drop.found.push_back({folder, name});
            else
                importSkipped.push_back(name);
        }
        else
        {
            std::string name;
            splitPathAndFilename(folder, nullptr, &name);
            drop.unreadable.push_back((name.empty() ? folder : name) + " (" + kUnreadable + ")");
        }
    }
    return !drop.folder && drop.next >= drop.paths.size();
}

void PulseGarden::importDropped()
{
    importQueue = std::move(dropWalk->found);
    importFailures.insert(importFailures.end(), dropWalk->unreadable.begin(), dropWalk->unreadable.end());
    const int layer = dropWalk->layer;
    dropWalk.reset();
    // Three or more wait for the user to start the analysis dialog, who learns now what the
    // count it shows leaves out.
    if (importQueue.size() > kImmediateLimit)
    {
        reportImportFailures();
        return;
    }

    int base = layer;
    if (base < 0)
    {
        const Param& transform = engine.params[static_cast<size_t>(
            engine.cats.id(EngineCats::kTracks, currentPad, EngineCats::Track::kTransform))];
        base = transform.convertValToUnit(transform.value) > 0.5f ? 1 : 0;
    }
    for (size_t i = 0; i < importQueue.size(); ++i)
        analyzeWav(importQueue[i].folder, importQueue[i].file, static_cast<int>((i + static_cast<size_t>(base)) % 2));
    importQueue.clear();
    // A sound waiting for its name ends the batch later, at the idle tick that settles it.
    if (importWaiting.empty())
        reportImportFailures();
}

bool PulseGarden::analyzeWav(const std::string& folder, const std::string& file, int layer)
{
    // A file the user asked for that gives no sound is told at the end of its batch.
    auto fail = [&](const std::string& why) {
        importFailures.push_back(file + " (" + why + ")");
        return false;
    };
    // Told apart from a file that is read and not understood; a FIFO is never opened.
    if (getFileTypeFromPath(folder + file) != 1)
        return fail(kUnreadable);
    float rate = 0.f;
    const std::vector<float> samples = audioFileToVector((folder + file).c_str(), &rate, true);
    if (rate < 1.f || samples.empty())
        return fail("cannot be decoded, or its rate is outside " + std::to_string(kAudioFileMinRate) + " to " +
                    std::to_string(kAudioFileMaxRate) + " Hz");
    double sum = 0.0;
    size_t i = 0;
    while (i < samples.size() && sum <= 1e-30)
        sum += std::fabs(samples[i++]);
    if (sum <= 1e-30)
        return fail("silent");

    GridGram sound;
    if (!sound.adaptFromPcm(samples, rate, true, false, 0))
        return fail("cannot be analysed");
    std::vector<uint8_t> bytes;
    if (!soundBytes(sound, bytes))
        return fail("not saved: " + fileErrorText(errno));
    auto save = std::make_unique<SoundSave>(file, kUserSoundFolder + stripFileEnding(file), bytes, currentPad, layer);
    const NewName result = trySoundSave(*save, false);
    if (result != NewName::kWaiting)
        return result == NewName::kNamed;
    // The user sees why nothing happens yet; the layer keeps its sound until the name is had.
    setStatus(*this, soundWaitStatus(file, NewName::kWaiting));
    importWaiting.push_back(std::move(save));
    return true;
}

PulseGarden::SoundSave::SoundSave(const std::string& file, const std::string& name, const std::vector<uint8_t>& bytes,
                                  int pad, int layer)
    : file(file), name(name), pad(pad), layer(layer), sound(bytes.data(), bytes.size(), true)
{
}

NewName PulseGarden::saveUserSound(SoundSave& save, std::string& named)
{
    // Presets name their sounds: a different sound never takes the file of one already saved
    // (a second kick.wav from another folder), it gets the first free "name 2", "name 3", ...
    // The same bytes under a name are the same sound, which keeps it. The name is taken only once
    // the file is whole, and never from another writer that took it first. A try that waits
    // starts again at the name it waited for, which another writer may have taken meanwhile.
    const std::vector<uint8_t>& bytes = save.sound.bytes();
    for (; save.number <= kMaxSoundNumber; ++save.number)
    {
        const std::string candidate = save.number == 1 ? save.name : save.name + " " + std::to_string(save.number);
        const std::string path = getSoundPath() + candidate + ".blob";
        if (fileToBuffer(path.c_str(), bytes.size()) == bytes)
        {
            named = candidate;
            return NewName::kNamed;
        }
        const NewName result = save.sound.tryName(path, importTurn, idleClock());
        if (result == NewName::kNamed)
            named = candidate;
        if (result != NewName::kTaken)
            return result;
    }
    errno = EEXIST;
    return NewName::kFailed;
}

NewName PulseGarden::trySoundSave(SoundSave& save, bool last)
{
    std::string name;
    const NewName result = saveUserSound(save, name);
    if (result == NewName::kWaiting && !last)
        return result;
    if (result != NewName::kNamed)
    {
        const int error = errno;
        importFailures.push_back(save.file + " (" +
                                 (result == NewName::kWaiting ? kStoppedWaiting
                                  : result == NewName::kStuck ? kFolderBusy
                                  : nameNotStorable(stripFileEnding(save.file), error)
                                      ? kNameNotStorable
                                      : "not saved: " + fileErrorText(error)) +
                                 ")");
        return NewName::kFailed;
    }
    if (save.kitReplaced)
        importUnloaded.push_back(save.file);
    if (save.layer >= 0)
    {
        if (save.pad == currentPad)
        {
            // As a sound chosen from the menu: one undo step, which brings the replaced sound
            // back, and the preset's modified mark. The pad stays the same, so the ring is not
            // restarted.
            loadSoundFromPath(name, save.layer);
            if (EditorLink* editor = getGuiPtr(*this))
            {
                editor->setEditPad(currentPad, true);
                editor->Refresh();
            }
        }
        else
        {
            // Another pad was chosen while the sound waited: it still goes where it was dropped,
            // outside the edited pad's undo ring, which follows the edited pad only.
            engine.loadSoundFromPath(save.pad, save.layer, name);
            modifiedCount.fetch_add(1, std::memory_order_relaxed);
            refreshGui();
        }
    }
    return result;
}

void PulseGarden::leaveWaitingSoundsUnloaded()
{
    // The pad and layer a sound was dropped on belong to a kit that is gone: it is saved only, as
    // a run's sounds are.
    for (const std::unique_ptr<SoundSave>& save : importWaiting)
        if (save->layer >= 0)
        {
            save->layer = -1;
            save->kitReplaced = true;
        }
}

bool PulseGarden::retryWaitingSounds(bool last)
{
    for (size_t i = 0; i < importWaiting.size();)
    {
        const NewName result = trySoundSave(*importWaiting[i], last);
        if (result == NewName::kWaiting)
        {
            ++i;
            continue;
        }
        // The wait the status line told of is over; a failure is told with the batch.
        setStatus(*this, soundWaitStatus(importWaiting[i]->file, result));
        // Its temporary, if it was not named, goes with it.
        importWaiting.erase(importWaiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return importWaiting.empty();
}

namespace
{
// name, cut in its middle to at most max bytes when it is longer (whole UTF-8 characters, "..."
// where bytes are left out), keeping its start and its end: its ending and why it is named.
std::string shortened(const std::string& name, size_t max)
{
    const std::string mark = "...";
    constexpr size_t kShortest = 16;
    max = std::max(max, kShortest);
    if (name.size() <= max)
        return name;
    const size_t keep = max - mark.size();
    size_t head = keep / 2;
    size_t from = name.size() - (keep - head);
    while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80)
        --head;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        ++from;
    return name.substr(0, head) + mark + name.substr(from);
}

// The room left in room bytes once used are taken, and more besides.
size_t roomLeft(size_t room, size_t used)
{
    return room > used ? room - used : 0;
}

// head, then as many of names as fit in room bytes (", "-separated), then how many more. The
// first is always named, shortened when it alone would take more than the room.
std::string nameList(std::string text, const std::vector<std::string>& names, size_t room)
{
    const size_t n = names.size();
    for (size_t i = 0; i < n; ++i)
    {
        const std::string more = ", and " + std::to_string(n - i) + " more";
        const size_t after = text.size() + 2 + names[i].size() + (i + 1 < n ? more.size() : 0);
        if (i > 0 && after > room)
        {
            text += more;
            break;
        }
        if (i == 0)
            // Room is kept for how many more there are.
            text += shortened(names[0], roomLeft(room, text.size() + (n > 1 ? more.size() : 0)));
        else
            text += ", " + names[i];
    }
    return text;
}

// "only .wav, .aif, .aiff and .flac files are read"
std::string endingsRead()
{
    std::string text = "only ";
    for (size_t i = 0; i < kAudioEndings.size(); ++i)
        text += (i == 0 ? "" : i + 1 < kAudioEndings.size() ? ", " : " and ") + kAudioEndings[i];
    return text + " files are read";
}

// before, then "left out" and the names with why: "left out x.ogg (why)", or "left out 3 files
// (why): x.ogg, ..." as far as room goes. Every kind of file a drop leaves out is told so.
std::string leftOut(const std::string& before, const std::vector<std::string>& names, const std::string& why,
                    size_t room)
{
    const std::string head = before.empty() ? "" : before + "; ";
    if (names.size() == 1)
    {
        const std::string front = head + "left out ", back = " (" + why + ")";
        return front + shortened(names[0], roomLeft(room, front.size() + back.size())) + back;
    }
    return nameList(head + "left out " + std::to_string(names.size()) + " files (" + why + "): ", names, room);
}
} // namespace

const std::vector<std::string>& PulseGarden::importEndings()
{
    return kAudioEndings;
}

void PulseGarden::reportImportFailures()
{
    if (importFailures.empty() && importSkipped.empty() && importBeyondOne.empty() && importUnloaded.empty())
        return;
    // One message record: one summary of each kind, as many names as fit, then how many more.
    // Each kind but the last keeps to its share of the room, so that every kind is told.
    const size_t room = sizeof(errorText) - 1;
    const size_t kinds =
        !importFailures.empty() + !importSkipped.empty() + !importBeyondOne.empty() + !importUnloaded.empty();
    size_t told = 0;
    std::string text;
    auto part = [&](const std::string& summary) {
        text = summary;
        ++told;
    };
    auto share = [&] { return told + 1 < kinds ? room * (told + 1) / kinds : room; };
    if (const size_t n = importFailures.size())
        part(nameList(n == 1 ? "couldn't import " : "couldn't import " + std::to_string(n) + " files: ",
                      importFailures, share()));
    // What was dropped and is not taken would otherwise do nothing without a word.
    if (!importSkipped.empty())
        part(leftOut(text, importSkipped, endingsRead(), share()));
    if (!importBeyondOne.empty())
        part(leftOut(text, importBeyondOne, "a sound selector takes one file", share()));
    if (!importUnloaded.empty())
        part(leftOut(text, importUnloaded, kNotLoaded, share()));
    importFailures.clear();
    importSkipped.clear();
    importBeyondOne.clear();
    importUnloaded.clear();
    setErrorMessage(text.c_str());
}

void PulseGarden::importStep()
{
    if (dropWalk)
    {
        if (walkDrop(kDropEntriesPerStep))
            importDropped();
        return;
    }
    if (importIndex >= static_cast<int>(importQueue.size()))
    {
        // The run is over, or cancelled (the queue emptied) while its file waited.
        retryWaitingSounds(true);
        importQueue.clear();
        importIndex = -1;
        reportImportFailures();
    }
    else if (!importWaiting.empty())
    {
        if (!retryWaitingSounds(false))
            return;
        // The immediate import's batch ends with its last sound; a run goes on with its next file.
        if (importIndex < 0)
            reportImportFailures();
        else
            ++importIndex;
    }
    else if (importIndex >= 0)
    {
        const PathPair entry = importQueue[static_cast<size_t>(importIndex)];
        analyzeWav(entry.folder, entry.file, -1);
        if (importWaiting.empty())
            ++importIndex;
    }
}
