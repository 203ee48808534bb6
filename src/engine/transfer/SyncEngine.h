#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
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

// The folder mirror, tree copy and count, with the run state that a window thread polls while a worker thread
// runs them. Counters and flags are atomics; StatusText and the failure list are read through their accessors.
// One run at a time per engine object.
class SyncEngine
{
public:
    SyncEngine();

    // --- run state -------------------------------------------------------------------------------------------
    std::atomic<bool> Running{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<std::int64_t> TotalFiles{0};     // files counted (FileCntProc, CountFiles)
    std::atomic<std::int64_t> ProcessedFiles{0}; // files examined by the copy step, copied or not
    std::atomic<std::int64_t> UpdatedFiles{0};   // files copied
    std::atomic<std::int64_t> DeletedItems{0};   // stale files plus stale folders deleted
    std::atomic<std::int64_t> FailedItems{0};    // operations that failed (never counted above)
    std::atomic<std::uint64_t> StartTick{0};     // steady-clock milliseconds when the run began
    std::atomic<std::uint64_t> PhaseTick{0};     // when the processing phase began; 0 before it
    Path SrcRoot;                                // set by the caller before FolderSync
    Path DstRoot;

    std::string StatusText() const;
    void setStatusText(std::string text);
    std::vector<Failure> failures() const;
    // Clears the counters, the failures and StopRequested.
    void reset();

    // Called after every directory entry and at least every 50 ms inside a large file, on the running thread.
    using Hook = std::function<void()>;
    void setHook(Hook hook);

    // --- operations ------------------------------------------------------------------------------------------
    // Makes DstRoot an image of SrcRoot: the stale pass (FileDelProc, DirDelProc), then the copy pass
    // (FileSyncProc). Size first, then the last-write time exactly; the "media" rules; folders made only as
    // parents of copied files. Fail-safe: a file is replaced through a temporary file beside it.
    void FolderSync();
    // Brings one file up to date (the copy decision of FolderSync for one pair).
    void FileSyncProc2(const Path& source, const Path& target);
    // Files under `folder`, recursively, links not followed; adds to TotalFiles and returns the count.
    std::int64_t CountFiles(const Path& folder);
    // Copies the tree `source` into `target`; without `overwrite` an existing target file stays. False when the
    // source listing found no entry. A source folder that cannot be listed is a failure (listed, counted).
    bool CopyTree(const Path& source, const Path& target, bool overwrite);

    // The directory walk under the passes. Every file entry of a folder (links included: they are never
    // followed) is visited in listing order before any of its subfolders; `onFolder` gets each subfolder before the
    // walk descends and returns whether to descend. Both get the full native path and the offset where the part
    // relative to `root` begins. `onFile` sets `abort` to end the whole walk at the next entry. The hook runs after
    // every entry; a folder that cannot be listed is one "list" failure. Returns false when aborted.
    using FileVisitor = platform::FunctionRef<void(const platform::NativeString& path, std::size_t relative,
                                                   const platform::EntryInfo& info, bool& abort)>;
    using FolderVisitor = platform::FunctionRef<bool(const platform::NativeString& path, std::size_t relative,
                                                     const platform::EntryInfo& info)>;
    bool WalkFiles(const Path& root, FileVisitor onFile, FolderVisitor onFolder);

    void addFailure(std::string action, const Path& path, const std::error_code& error);

private:
    enum class SyncResult { UpToDate, Copied, Failed, Stopped };
    SyncResult syncFile(const platform::NativeString& source, const platform::EntryInfo& sourceInfo,
                        const platform::NativeString& target);
    // The copy decision's first half: true (and counted as processed) when the target is up to date.
    bool upToDate(const platform::EntryInfo& sourceInfo, const platform::NativeString& target);
    // The second half: copies and counts. `keepGoing` is asked during the copy.
    SyncResult copyAndCount(const platform::NativeString& source, const platform::EntryInfo& sourceInfo,
                            const platform::NativeString& target, platform::FunctionRef<bool()> keepGoing);
    friend class CopyPool;
    void walkFolder(platform::NativeString& path, std::size_t relative, FileVisitor onFile, FolderVisitor onFolder,
                    bool& abort, platform::ListDetail detail);
    void staleFilePass(const platform::NativeString& source);
    bool targetCanBeMade(std::error_code& error) const;
    std::int64_t countFolder(platform::NativeString& path);
    void copyTreeFolder(platform::NativeString& source, platform::NativeString& target, bool overwrite);
    void setStatus(const char* prefix, platform::NativeView path);
    void callHook();
    bool keepCopying();


    mutable std::mutex m_mutex;
    std::string m_status;
    std::vector<Failure> m_failures;
    Hook m_hook;
    platform::NativeString m_otherPath; // reused per file: the counterpart path in the other tree
};

// File utilities.
int IsFileOrDir(const Path& path);                    // 0 nothing there, 1 a folder, 2 a file (links not followed)
void DeleteTree(const Path& folder);                  // removes what it can; read-only files stay; links removed, not followed
bool DeleteFolder(const Path& folder, std::error_code& error); // clears attributes, removes everything and the folder
bool ForceFolder(const Path& folder);                 // creates the folder and its missing parents
// Trimmed of blanks and control characters; AddSlash adds the native separator unless '/' or '\\' ends the text
// (an empty text stays empty), DropSlash removes one trailing '/' or '\\'.
std::string AddSlash(const std::string& text);
std::string DropSlash(const std::string& text);
std::wstring AddSlash(const std::wstring& text);
std::wstring DropSlash(const std::wstring& text);
std::int64_t FileSizeOf(const Path& path);            // -1 for nothing or a folder
std::int64_t FileTimeOf(const Path& path);            // last-write time in ns since 1970 UTC; 0 for nothing or a folder

} // namespace vantor::transfer
