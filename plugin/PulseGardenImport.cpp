// Audio-file import: the user's recordings become sounds in "0 User/" of the sound library.
// One or two files are analysed at once into the edited pad's layers; more wait in the queue
// until the editor's analysis dialog starts the run, which then takes one file per idle tick.

#include "plugin/PulseGarden.h"

#include "engine/EngineCats.h"
#include "foundation/FileIO.h"
#include "model/AudioFile.h"
#include "model/GridGram.h"
#include "plugin/EditorLink.h"

#include <cerrno>
#include <cmath>

namespace
{
const std::vector<std::string> kAudioEndings = {".wav", ".aif", ".aiff", ".flac"};
constexpr const char* kUserSoundFolder = "0 User/";
constexpr size_t kImmediateLimit = 2;
} // namespace

bool PulseGarden::hasFileEndings(const std::string& name, const std::vector<std::string>& endings, bool ignoreCase)
{
    for (const std::string& ending : endings)
        if (hasSubString(name, ending, kAtEnd, ignoreCase))
            return true;
    return false;
}

void PulseGarden::analyzeWavFiles(const std::vector<std::string>& paths, int layer)
{
    // What an interrupted run could not import is told before the new run starts.
    reportImportFailures();
    importIndex = -1;
    importQueue.clear();
    // A new drop also replaces one whose folders are still being walked.
    dropWalk = std::make_unique<DropWalk>();
    dropWalk->paths = paths;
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
            if (!done)
                return false;
            drop.folder.reset();
            continue;
        }
        if (drop.next >= drop.paths.size())
            return true;
        const std::string& path = drop.paths[drop.next++];
        --budget;
        const int type = getFileTypeFromPath(path);
        if (type == 2)
        {
            std::string folder = path;
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
                folder.pop_back();
            splitPathAndFilename(folder, &drop.parent, &drop.name);
            // The default listing: names matched anywhere, depth 999, hidden names skipped.
            drop.folder = std::make_unique<FolderWalk>(folder + "/", ListOptions());
        }
        else if (type == 1 && hasFileEndings(path, kAudioEndings, true))
        {
            std::string folder, name;
            splitPathAndFilename(path, &folder, &name);
            drop.found.push_back({folder, name});
        }
    }
    return !drop.folder && drop.next >= drop.paths.size();
}

void PulseGarden::importDropped()
{
    importQueue = std::move(dropWalk->found);
    const int layer = dropWalk->layer;
    dropWalk.reset();
    // Three or more wait for the user to start the analysis dialog.
    if (importQueue.size() > kImmediateLimit)
        return;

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
    reportImportFailures();
}

bool PulseGarden::analyzeWav(const std::string& folder, const std::string& file, int layer)
{
    // A file the user asked for that gives no sound is told at the end of its batch.
    auto fail = [&](const std::string& why) {
        importFailures.push_back(file + " (" + why + ")");
        return false;
    };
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

    const std::string name = kUserSoundFolder + stripFileEnding(file);
    GridGram sound;
    if (!sound.adaptFromPcm(samples, rate, true, false, 0))
        return fail("cannot be analysed");
    if (!writeSound(sound, name, false))
        return fail("not saved: " + fileErrorText(errno));
    if (layer >= 0)
    {
        // As a sound chosen from the menu: one undo step, which brings the replaced sound back,
        // and the preset's modified mark. The pad stays the same, so the ring is not restarted.
        loadSoundFromPath(name, layer);
        if (EditorLink* editor = getGuiPtr(*this))
        {
            editor->setEditPad(currentPad, true);
            editor->Refresh();
        }
    }
    return true;
}

void PulseGarden::reportImportFailures()
{
    if (importFailures.empty())
        return;
    // One message record: one summary, as many names as fit, then how many more.
    const size_t n = importFailures.size();
    const size_t room = sizeof(errorText) - 1;
    std::string text = n == 1 ? "couldn't import " : "couldn't import " + std::to_string(n) + " files: ";
    for (size_t i = 0; i < n; ++i)
    {
        const std::string more = ", and " + std::to_string(n - i) + " more";
        const size_t after = text.size() + 2 + importFailures[i].size() + (i + 1 < n ? more.size() : 0);
        if (i > 0 && after > room)
        {
            text += more;
            break;
        }
        text += (i > 0 ? ", " : "") + importFailures[i];
    }
    importFailures.clear();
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
        importQueue.clear();
        importIndex = -1;
        reportImportFailures();
    }
    else if (importIndex >= 0)
    {
        const PathPair entry = importQueue[static_cast<size_t>(importIndex)];
        analyzeWav(entry.folder, entry.file, -1);
        ++importIndex;
    }
}
