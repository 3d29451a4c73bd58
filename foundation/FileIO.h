#pragma once
// Whole-file reading and writing, folder listings, the key/value settings file and the process
// clock; the chief header of the foundation library (it brings in the string, path and byte-buffer
// helpers as well). File and folder access happens on the UI thread; getSecond on any thread.
// Failures are results: false, empty vectors and strings, 0 sizes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/FileEntry.h"
#include "foundation/ListOptions.h"
#include "foundation/ScopedFileStream.h"
#include "foundation/StringUtils.h"

// Set once when the module is loaded; getSecond counts from it.
extern const std::chrono::steady_clock::time_point kStartupTime;

// Every reader of a file opens only regular files: a FIFO, device or socket named by the user
// reads as missing, and nothing here ever waits on opening one.

// A descriptor for reading the regular file at path (close-on-exec), or -1 when it is anything
// else or cannot be opened (errno: EISDIR for a folder, ENOENT for anything else that is no
// regular file); the caller closes it.
int openRegularFile(const char* path);
// True when the path is a folder or a regular file that can be opened for reading; when false,
// errno tells why (ENOENT: missing, or anything else that is no regular file).
bool fileExists(const std::string& path);
// 2 for a folder, 1 for a readable regular file, 0 otherwise.
int getFileTypeFromPath(const std::string& path);
// Length from a seek to the end, restoring the position.
long getFileSize(FILE* file);
// Length of the regular file, 0 when it cannot be opened.
long getFileSizeInBytes(const std::string& path);

// The whole regular file; empty when it cannot be opened or read (errno tells why).
std::vector<uint8_t> fileToBuffer(const char* path);
std::string fileToString(const char* path);
std::vector<uint8_t> fileToUint8(const char* path);
// The same, for a file that can hold at most maxBytes: a larger one is refused before anything
// is read or held (empty, errno EFBIG), so that no file can take the memory or the time a reader
// has. Every reader of a file whose size has a bound uses these.
std::vector<uint8_t> fileToBuffer(const char* path, size_t maxBytes);
std::string fileToString(const char* path, size_t maxBytes);
// Writes length bytes as the file at path, whole or not at all: they go to a hidden temporary
// file in the same folder that is then renamed over path, so the old file stays whole until the
// new one is complete, no reader sees half a file, and a failed write leaves nothing behind.
// With createDirs a missing folder path is created. True exactly when every byte is in place.
// Temporaries left by processes that have gone are removed from the folder on the way.
// An existing file the caller may not write is left as it is (false, errno EACCES), as opening
// it for writing would refuse. On failure errno tells why (see fileErrorText).
bool bufferToFile(const void* data, size_t length, const char* path, bool createDirs);
// The same for a name that must be new: false (errno EEXIST) when anything has the name by the
// time the file is complete, which is then left as it was; the name is taken in one step, so of
// two writers only one gets it. Where the file system can neither rename nor link without
// replacing (FAT, exFAT), the name is taken by creating it empty just before the whole file
// replaces it: for that moment a reader finds an empty file. Such an empty file left by a writer
// killed in that moment holds the name only until it is older than any writer takes (the age
// after which leftover temporaries go): then the next new file of that name takes it back, never
// what another writer puts under the name meanwhile. Ages are judged by the folder's own clock
// (the time it gives the file just written), which on some mounts is hours off the host's. The
// writers of new names in a folder take turns (a lock on the folder) from judging the name to
// giving it their file; this one waits for its turn as long as the turn moves on (see NewFile) and
// fails (errno EAGAIN) once one holder has kept it over an unchanged folder for kTurnBoundSeconds.
bool bufferToNewFile(const void* data, size_t length, const char* path, bool createDirs);

// How long one writer may keep a folder's turn at new names, with nothing changing in the folder,
// before a writer waiting for it gives up: far longer than any writer holds it (judging a name and
// renaming one file), and no longer than the settings' own wait, so that a stopped process keeps
// an import from saving only that long. The import's message names it ("more than 1 s").
constexpr double kTurnBoundSeconds = 1.0;

// How one try at a new name ended (NewFile::tryName).
enum class NewName
{
    kNamed,   // the file has the name
    kTaken,   // something else has the name (errno EEXIST); the file waits for another name
    kWaiting, // another writer has the folder's turn, and it moves on (or not yet for the bound)
    kStuck,   // one holder has kept the turn over an unchanged folder for kTurnBoundSeconds
    kFailed,  // errno tells why; nothing of the file is left
};

// What the writers of new names in a folder have seen of a turn they could not have: the folder,
// who held the turn and what the folder's names were, and since when none of it changed. The
// tries of one batch of files share one, so that once a holder is judged stuck the batch's later
// files behind the same unchanged turn are refused at their first try. A turn had, or a change,
// starts it anew. One thread at a time.
class TurnWatch
{
public:
    // Forgets what was seen: the next refusal starts the bound anew.
    void reset() { seen = false; }

private:
    friend class NewFile;
    bool seen = false;
    unsigned long long device = 0, inode = 0; // the folder
    long holder = 0;                          // the turn's holder as the system tells it, 0 unknown
    unsigned long long names = 0;             // a print of the folder's named entries
    size_t count = 0;                         // how many there are
    double since = 0.0;                       // on the caller's clock
};

// A file of given bytes on its way to a new name (the terms of bufferToNewFile), for a caller that
// must never wait (the UI thread): each try takes the folder's turn only when it is free, and else
// says whether the turn moves on. The bytes are written once, whole and synced, to one of our hidden
// temporaries beside the name at the first try that finds the name free, and wait there, held
// locked so that no writer's clean-up takes them, for later tries and other names of that folder;
// a try repeats only the naming. The temporary goes when the file fails or the object goes, unless
// a name took it. A turn held over an unchanged folder is judged on the caller's clock, between its
// tries: "changed" means the folder's named entries (names and inode numbers; our temporaries
// coming and going are writers waiting, no progress), or the holder where the system tells who it
// is (Linux's /proc/locks); a mount that dates files coarsely or not at all still counts. Where the
// folder cannot be locked at all, writers go on without turns. One thread at a time.
class NewFile
{
public:
    NewFile(const void* data, size_t length, bool createDirs);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // One try at giving the file the name path, never waiting: every path tried must lie in the
    // folder of the first (else kFailed, errno EXDEV). now: the caller's clock, in seconds. After
    // kNamed the object has done its work.
    NewName tryName(const std::string& path, TurnWatch& watch, double now);
    const std::vector<uint8_t>& bytes() const { return data; }
    // The hidden temporary waiting for a name, empty while there is none.
    const std::string& temporary() const { return temp; }

private:
    NewName refused(TurnWatch& watch, double now);
    void discard();

    std::vector<uint8_t> data;
    bool invalid = false;
    bool createDirs = false;
    std::string folderPath;
    int folder = -1;
    std::string temp;
    int tempFd = -1;
    bool dated = false;
    time_t folderNow = 0;
};
bool stringToFile(const std::string& content, const char* path);
// The system's words for an errno value ("No space left on device"), for messages to the user.
std::string fileErrorText(int code);
// Creates every missing folder above the file named by path (mode 0774); false when a level
// cannot be created or exists as a file. A bare file name needs no folder.
bool createDirForPath(const std::string& path);

// One level of folder, for the folder menus; see ListOptions.
std::vector<FileEntry> getEntriesInDir(const std::string& folder, const ListOptions& options);
// Every regular file below folder, recursively, as paths relative to it, in scan order. Hidden
// names are skipped; links to folders are followed, but each real folder is listed once, where it
// is first met in scan order, so neither a folder that links to itself nor links that converge
// multiply the listing, and never one that leads back to folder or above it (`up -> ..`), which
// would list the whole tree around it.
std::vector<std::string> getFilesInDir(const std::string& folder, const ListOptions& options);
// The recursive worker of getFilesInDir: appends the files below folder + prefix, each as
// prefix + its path below that folder.
void addFilesInDir(const std::string& folder, std::vector<std::string>& result, const ListOptions& options,
                   const std::string& prefix);

// A real folder's identity, (st_dev, st_ino): the same through every link that leads to it.
using FolderId = std::pair<unsigned long long, unsigned long long>;

// The listing of addFilesInDir taken a given number of folder entries at a time, so that a huge
// tree can be walked in idle steps: the same files in the same order. Holds open at most one
// folder, the innermost: going deeper, it reads the rest of the folder it leaves first, in steps
// of the budget like everything else. UI thread.
class FolderWalk
{
public:
    FolderWalk(const std::string& folder, const ListOptions& options, const std::string& prefix = "");
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Looks at folder entries while budget lasts, one unit each, appending the files among them;
    // true once the walk is done (budget then keeps what is left).
    bool step(size_t& budget, std::vector<std::string>& result);
    bool done() const { return levels.empty(); }
    // Folder entries read from the system so far; no step reads more than its budget.
    size_t entriesRead = 0;
    // The folders met that could not be opened (unreadable, or gone), and the entries that are
    // neither folder nor regular file (a named pipe, a socket, a device, a link that leads
    // nowhere), each as its path relative to the walk's folder without a final '/' (the walk's
    // folder itself as its prefix), in the order met; they are missing from the listing. Callers
    // take them out as they go.
    std::vector<std::string> unreadable;

private:
    struct Level;
    void enter(const std::string& prefix, int depthLeft);

    std::string folder;
    std::vector<Level> levels;
    std::set<FolderId> seen;  // every folder entered so far
    std::set<FolderId> above; // the walk's folder and every folder above it, up to the root
};

// The name in precomposed Unicode (NFC); unchanged when it cannot be converted.
std::string precomposeFilename(const std::string& name);

// The settings file: every key, a line feed, its value and a line feed, in key order. The reader
// adds or overwrites the pairs found (the map is not cleared); a missing file reads as empty. A
// file that cannot be read is no empty one: false, errno telling why (EFBIG for a file larger than
// maxBytes, which is refused unread), map untouched. The writer refuses (false, file untouched) a
// key or value holding a line feed, which would shift every later pair, and replaces the file
// with bufferToFile, so that a failed write keeps the old settings.
bool readStringMapFromFile(const char* path, std::map<std::string, std::string>& map, size_t maxBytes = SIZE_MAX);
bool writeStringMapToFile(const char* path, const std::map<std::string, std::string>& map);

// Seconds since the module was loaded, from the steady clock. Any thread; never decreases.
double getSecond();
