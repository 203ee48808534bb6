#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/FileSystem.h"

namespace vantor::transfer {

using Path = std::filesystem::path;

// One file operation that failed: what was done ("copy", "delete", "list", "set attributes", ...), on which path,
// and the operating system's text.
struct Failure
{
    std::string action;
    Path path;
    std::string reason;
};

class CopyPool;

// How an operation (or a whole run) ended.
enum class Outcome : std::uint8_t {
    Complete,     // everything it was asked to do is done
    WithFailures, // it went to its end, but something failed (a refusal is one failure): see failures()
    Stopped,      // StopRequested ended it before its end
    NothingThere, // CopyTree only: the source listing found no entry, nothing was done
};

// A value that one thread sets while another reads it (the roots).
template <class T>
class Guarded
{
public:
    Guarded& operator=(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        return *this;
    }
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    operator T() const { return get(); } // NOLINT: reads like the plain field it replaces

private:
    mutable std::mutex m_mutex;
    T m_value;
};

// The folder mirror, tree copy and count, with the run state that a window thread polls while a worker thread
// runs them. Counters and flags are atomics; StatusText, the failure list, the roots and the hook are safe to read
// and set from any thread. One run at a time per engine object.
//
// A run over many rows: the owner clears StopRequested when the run is asked for, the worker calls beginRun(),
// counts (CountFiles), calls beginPhase(), runs the operations row by row and ends with endRun(). Running,
// StartTick and the counters then belong to the whole run. An operation called outside a run is a run of its own:
// Running is set while it works and StartTick (and, for the mirror, PhaseTick) are stamped by it.
class SyncEngine
{
public:
    SyncEngine();
    ~SyncEngine();

    // --- run state -------------------------------------------------------------------------------------------
    std::atomic<bool> Running{false};
    std::atomic<bool> StopRequested{false};      // read at every directory entry and inside large files; never
                                                 // cleared by the engine's operations or by beginRun()
    std::atomic<std::int64_t> TotalFiles{0};     // files counted (FileCntProc, CountFiles)
    std::atomic<std::int64_t> ProcessedFiles{0}; // files examined by the copy step, copied or not
    std::atomic<std::int64_t> TotalBytes{0};     // the sizes of the files counted (CountFiles with sizes)
    std::atomic<std::int64_t> ProcessedBytes{0}; // the sizes of the files examined, a file being copied with what
                                                 // of it is written so far (a file a tree copy without overwrite
                                                 // keeps: its size where the listing gives it, else 0)
    std::atomic<std::int64_t> UpdatedFiles{0};   // files copied
    std::atomic<std::int64_t> DeletedItems{0};   // entries the mirror removed as stale, each once: files, links
                                                 // (also one replaced by a folder) and folders with what they held;
                                                 // leftover temporary files are no user's items and not counted
    std::atomic<std::int64_t> FailedItems{0};    // operations that failed (never counted above)
    std::atomic<std::uint64_t> StartTick{0};     // steady-clock milliseconds when the run began
    std::atomic<std::uint64_t> PhaseTick{0};     // when the processing phase began; 0 before it
    Guarded<Path> SrcRoot;                       // set by the caller before FolderSync
    Guarded<Path> DstRoot;

    std::string StatusText() const;
    void setStatusText(std::string text);
    std::vector<Failure> failures() const;

    // A run begins: counters, failures and StatusText cleared, StartTick now, PhaseTick 0, Running set.
    // StopRequested stays as it is, so a stop asked for before the worker got here is not lost.
    void beginRun();
    // The processing phase begins (after the count): PhaseTick now.
    void beginPhase();
    // The run has ended: Running cleared.
    void endRun();
    // Clears the counters, ticks, failures, StatusText and StopRequested: for a new run from idle, when no other
    // thread may be asking for a stop (tests, one-shot commands).
    void reset();

    // Called after every directory entry and at least every 50 ms inside a large file, on the running thread.
    // May be set from any thread; a call under way finishes with the hook it began with.
    using Hook = std::function<void()>;
    void setHook(Hook hook);

    // --- operations ------------------------------------------------------------------------------------------
    // Makes DstRoot an image of SrcRoot: the stale pass (FileDelProc, DirDelProc), then the copy pass
    // (FileSyncProc). Size first, then the last-write time, to the coarser of the two file systems' time steps;
    // the "media" rules, on the part of a path below DstRoot only: a folder "media" directly under it stays, and so
    // does a stale file whose path below it holds "media" and a separator. Folders are made only as parents of
    // copied files; they take their source's permission bits and last-write time (POSIX), also after a stop, and a
    // copy left read-only by them is opened while the run writes into it. Fail-safe: a file is replaced through a
    // temporary file beside it. The roots are taken as what they point to (a root that is a link is followed);
    // links inside the trees are never followed. Refused (one failure naming both roots) when the roots are one
    // folder or one lies inside the other, and when the source root is not a folder.
    Outcome FolderSync();
    // Brings one file up to date (the copy decision of FolderSync for one pair). Both paths are taken as what they
    // point to. Nothing at all happens while StopRequested is set (Stopped).
    Outcome FileSyncProc2(const Path& source, const Path& target);
    // Files under `folder`, recursively, links not followed, leftover temporary files (regular files of a temporary
    // name: a folder of such a name is counted into) and FIFOs, sockets and devices left out; adds to TotalFiles and
    // returns the count; with `sizes` also their sizes to TotalBytes (POSIX then examines every entry; without, the
    // listing's kinds suffice). Ends early (with what it has counted) when StopRequested is set. A folder that
    // cannot be listed is one "list" failure and counts 0.
    std::int64_t CountFiles(const Path& folder, bool sizes = false);
    // Copies the tree `source` into `target`; without `overwrite` an existing target file stays. NothingThere when
    // the source listing found no entry (nothing is made). A source folder that cannot be listed, a file that
    // cannot be copied, a FIFO or device, a folder whose mode or time cannot be set: one failure each, and the copy
    // goes on (WithFailures). Every folder is made, and takes its source's permission bits and last-write time
    // (POSIX) once its entries are written, also after a stop; a copy left read-only by them is opened while the copy
    // writes into it. A link in the target where the source has a folder is replaced by a folder, never written
    // through (not counted in DeletedItems). Refused like the mirror when the folders overlap.
    Outcome CopyTree(const Path& source, const Path& target, bool overwrite);

    enum class FileCopy : std::uint8_t { Copied, Skipped, Failed, Stopped };
    // Copies one file (a media entry): without `overwrite` an existing target stays (Skipped, counted as
    // processed). Both paths are taken as what they point to. A missing source is a failure. Counts like the copy
    // step (ProcessedFiles, UpdatedFiles, failures).
    FileCopy CopyOneFile(const Path& source, const Path& target, bool overwrite);

    // What a check of a copied tree found: Complete when every folder, file and link of `source` (leftover
    // temporary files aside) is in `target` with the same kind, and every file and link with the same size and
    // last-write time (to the coarser time step of the two file systems; links as links, with the same text);
    // otherwise WithFailures and the first difference (`path` in the source, `reason`, `missing` when the target
    // lacks it), or Stopped. Folder modes and
    // times are not compared. Records no failure; honours StopRequested and calls the hook after every entry.
    struct TreeCheck
    {
        Outcome outcome = Outcome::Complete;
        Path path;
        std::string reason;
        bool missing = false; // the difference is an entry the target does not have
    };
    TreeCheck CheckTreeCopy(const Path& source, const Path& target);

    // The directory walk under the passes. Every file entry of a folder (links included: they are never
    // followed) is visited in listing order before any of its subfolders; `onFolder` gets each subfolder before the
    // walk descends and returns whether to descend. Both get the full native path and the offset where the part
    // relative to `root` begins. `onFile` sets `abort` to end the whole walk at the next entry. The hook runs after
    // every entry; a folder that cannot be listed is one "list" failure. Leftover temporary files of the fail-safe
    // copy (regular files only; a folder of such a name is walked) are passed over. Returns false when aborted.
    using FileVisitor = platform::FunctionRef<void(const platform::NativeString& path, std::size_t relative,
                                                   const platform::EntryInfo& info, bool& abort)>;
    using FolderVisitor = platform::FunctionRef<bool(const platform::NativeString& path, std::size_t relative,
                                                     const platform::EntryInfo& info)>;
    bool WalkFiles(const Path& root, FileVisitor onFile, FolderVisitor onFolder);

    void addFailure(std::string action, const Path& path, const std::error_code& error);
    void addFailure(std::string action, const Path& path, std::string reason);
    // Calls the hook (on the running thread only).
    void callHook();
    // The copy decision: kind and size first, then the last-write time to within `timeStep` ns (1: exactly), for
    // times of any distance.
    static bool sameFile(const platform::EntryInfo& source, const platform::EntryInfo& target, std::int64_t timeStep);

private:
    class Operation;
    class Mirror;
    friend class CopyPool;
    friend class Mirror;

    enum class SyncResult { UpToDate, Copied, Failed, Stopped };
    // Copies and counts (ProcessedFiles, ProcessedBytes as the copy goes, UpdatedFiles, a failure). `keepGoing` is
    // asked during the copy. `pooled`: a small copy on one of the pool's threads.
    SyncResult copyAndCount(const platform::NativeString& source, const platform::EntryInfo& sourceInfo,
                            const platform::NativeString& target, platform::FunctionRef<bool()> keepGoing,
                            const char* status = "正在同步: ", bool pooled = false);
    // The pair of real paths of a named source and target, or a failure (and false) when they overlap.
    bool resolvePair(const Path& source, const Path& target, platform::NativeString& realSource,
                     platform::NativeString& realTarget, bool files);
    // Counters, PhaseTick, failures, StatusText and the leftover bookkeeping cleared; StartTick set.
    void clearRunState(std::uint64_t startTick);
    // The start of the one-file copies: the real paths, the refusal of one file copied onto itself, the source a
    // regular file, the leftovers beside the target removed. False (counted as processed, one failure) otherwise.
    bool prepareOneFile(const Path& source, const Path& target, platform::NativeString& realSource,
                        platform::NativeString& realTarget, platform::EntryInfo& sourceInfo);
    // Removes leftover temporary files of the fail-safe copy from `folder`, once per folder and run.
    void removeLeftovers(const platform::NativeString& folder);
    void walkFolder(platform::NativeString& path, std::size_t relative, FileVisitor onFile, FolderVisitor onFolder,
                    bool& abort, platform::ListDetail detail);
    bool targetCanBeMade(const Path& target, std::error_code& error) const;
    std::int64_t countFolder(platform::NativeString& path, bool sizes, bool& stopped);
    struct TreeCopy;
    // `sourceInfo`: the source folder's own (Missing when unknown: its mode and time are not carried over). True
    // when the target folder was made, or put in the place of a link: an entry of its parent changed.
    bool copyTreeFolder(platform::NativeString& source, const platform::EntryInfo& sourceInfo,
                        platform::NativeString& target, TreeCopy& copy);
    bool checkFolder(platform::NativeString& source, platform::NativeString& target, std::int64_t timeStep,
                     TreeCheck& check);
    void setStatus(const char* prefix, platform::NativeView path);
    bool keepCopying();
    // A file examined and left as it is (or refused before any copy): counted with its size.
    void countProcessed(const platform::EntryInfo& info)
    {
        ++ProcessedFiles;
        ProcessedBytes += info.size;
    }

    mutable std::mutex m_mutex;
    std::string m_status;
    std::vector<Failure> m_failures;
    std::unordered_set<platform::NativeString> m_cleanedFolders; // folders freed of leftovers in this run
    std::atomic<bool> m_inRun{false};
    // Copies of large files under way on the running thread: while one is, the status keeps naming it (the pool's
    // small copies do not take it over).
    std::atomic<int> m_largeCopies{0};

    // The hook: set from any thread, called on the running thread, which keeps its own copy until the version moves.
    mutable std::mutex m_hookMutex;
    std::shared_ptr<const Hook> m_hook;
    std::atomic<std::uint64_t> m_hookVersion{0};
    std::shared_ptr<const Hook> m_runningHook;
    std::uint64_t m_runningHookVersion = 0;

    platform::NativeString m_otherPath; // reused per file: the counterpart path in the other tree
};

// File utilities. A path that the caller names (a draft folder, a target folder, a media file) is taken as what it
// points to when it is examined, read from or copied into; a deletion of such a path removes a link alone, never
// what it points to. Links inside the trees are never followed.
int IsFileOrDir(const Path& path); // 0 nothing there, 1 a folder, 2 a file (a link: what it points to; 2 if nothing)
// Removes what it can; read-only files stay (and the folders holding them); a link is removed, never followed.
void DeleteTree(const Path& folder);
// The same, telling whether everything went: false with the first error (readOnlyKeptError() for a read-only file
// that stayed) when anything is left. Nothing there: true.
bool DeleteTree(const Path& folder, std::error_code& error);
std::error_code readOnlyKeptError();
// Clears attributes, removes everything and the folder; a folder that then cannot be removed gets its rights back.
bool DeleteFolder(const Path& folder, std::error_code& error);
// Deletes one file (clearing its read-only attribute; a link goes, what it points to stays). Nothing there: true.
bool DeleteOneFile(const Path& path, std::error_code& error);
bool ForceFolder(const Path& folder); // creates the folder and its missing parents
// Moves a folder (or file) to `to` by renaming it, when both are on one file system and `to` does not exist yet.
// False with the reason otherwise (MovedToOtherFileSystem tells the caller to copy instead); nothing is copied.
bool MoveByRename(const Path& from, const Path& to, std::error_code& error);
bool MovedToOtherFileSystem(const std::error_code& error);
// Bytes the current user may still write on the file system of `folder` (-1 with `error` when it cannot be asked).
std::int64_t FreeSpaceOf(const Path& folder, std::error_code& error);
// Whether `first` and `second` are one folder or one lies inside the other, on the real folders.
platform::Overlap FoldersOverlap(const Path& first, const Path& second, std::error_code& error);
// Trimmed of blanks and control characters; AddSlash adds the native separator unless '/' or '\\' ends the text
// (an empty text stays empty), DropSlash removes one trailing '/' or '\\'.
std::string AddSlash(const std::string& text);
std::string DropSlash(const std::string& text);
std::wstring AddSlash(const std::wstring& text);
std::wstring DropSlash(const std::wstring& text);
std::int64_t FileSizeOf(const Path& path);            // -1 for nothing or a folder
// The last-write time (of what a link points to); {0, 0}, 1970, for nothing or a folder.
platform::FileTime FileTimeOf(const Path& path);

} // namespace vantor::transfer
