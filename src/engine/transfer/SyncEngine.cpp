#include "transfer/SyncEngine.h"

#include "transfer/TreeListing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <unordered_map>

namespace vantor::transfer {

using platform::CopyResult;
using platform::EntryInfo;
using platform::EntryKind;
using platform::FunctionRef;
using platform::kSeparator;
using platform::NativeChar;
using platform::NativeString;
using platform::NativeView;

namespace {

std::uint64_t steadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool isSeparator(NativeChar c)
{
    return c == NativeChar('/') || c == kSeparator;
}

// The native text of `path` with a trailing separator, the form the walks extend in place.
NativeString withSeparator(NativeString text)
{
    if (text.empty() || !isSeparator(text.back()))
        text.push_back(kSeparator);
    return text;
}

NativeString withoutSeparator(const NativeString& text)
{
    return platform::withoutTrailingSeparators(text);
}

NativeString folderOf(const NativeString& path)
{
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return i == 0 ? NativeString(1, NativeChar('.')) : path.substr(0, i);
}

// The "media" folders of the editor hold material that is shared between drafts: a target file whose path below
// the mirror's target root (`relative`) contains "media" plus a separator (case-sensitive) is never deleted as
// stale. The folders above the root never count: removable drives are mounted under /media/<user>/ on Linux.
bool inMediaFolder(NativeView relative)
{
    static constexpr NativeChar media[] = {'m', 'e', 'd', 'i', 'a', kSeparator, 0};
    if (relative.find(media) != NativeView::npos)
        return true;
#ifdef _WIN32
    return relative.find(L"media/") != NativeView::npos;
#else
    return false;
#endif
}

bool isMediaFolder(NativeView relative)
{
    return relative.size() == 5 && relative[0] == 'm' && relative[1] == 'e' && relative[2] == 'd' &&
           relative[3] == 'i' && relative[4] == 'a';
}

std::string utf8(const NativeString& text)
{
    std::string out;
    platform::appendUtf8(out, text);
    return out;
}

// The reason of a refusal for overlapping roots, naming the other root.
std::string overlapReason(platform::Overlap overlap, const Path& target)
{
    const std::string quoted = "\"" + utf8(target.native()) + "\"";
    switch (overlap) {
    case platform::Overlap::Same:
        return "目标 " + quoted + " 是同一个文件夹";
    case platform::Overlap::FirstInsideSecond:
        return "它在目标 " + quoted + " 之内";
    default:
        return "目标 " + quoted + " 在它之内";
    }
}

} // namespace

// One call outside a run is a run of its own: Running set while it works, StartTick stamped. Inside a run, the run's
// own state stays. Also tells how the call ended, from the failures it added and the stop flag.
class SyncEngine::Operation
{
public:
    explicit Operation(SyncEngine& engine)
        : m_engine(engine)
        , m_own(!engine.m_inRun)
        , m_failedBefore(engine.FailedItems.load())
    {
        if (m_own) {
            m_engine.StartTick = steadyMs();
            m_engine.Running = true;
        }
    }
    ~Operation()
    {
        if (m_own)
            m_engine.Running = false;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool own() const { return m_own; }
    Outcome outcome() const
    {
        if (m_engine.StopRequested)
            return Outcome::Stopped;
        return m_engine.FailedItems.load() > m_failedBefore ? Outcome::WithFailures : Outcome::Complete;
    }

private:
    SyncEngine& m_engine;
    bool m_own;
    std::int64_t m_failedBefore;
};

SyncEngine::SyncEngine() = default;
SyncEngine::~SyncEngine() = default;

std::string SyncEngine::StatusText() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void SyncEngine::setStatusText(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(text);
}

void SyncEngine::setStatus(const char* prefix, NativeView path)
{
    std::lock_guard lock(m_mutex);
    m_status.assign(prefix); // keeps its capacity: no allocation per file once it is large enough
    platform::appendUtf8(m_status, path);
}

std::vector<Failure> SyncEngine::failures() const
{
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void SyncEngine::clearRunState(std::uint64_t startTick)
{
    TotalFiles = 0;
    ProcessedFiles = 0;
    TotalBytes = 0;
    ProcessedBytes = 0;
    UpdatedFiles = 0;
    DeletedItems = 0;
    FailedItems = 0;
    PhaseTick = 0;
    StartTick = startTick;
    std::lock_guard lock(m_mutex);
    m_failures.clear();
    m_status.clear();
    m_cleanedFolders.clear();
}

void SyncEngine::beginRun()
{
    clearRunState(steadyMs());
    m_inRun = true;
    Running = true;
}

void SyncEngine::beginPhase()
{
    PhaseTick = steadyMs();
}

void SyncEngine::endRun()
{
    m_inRun = false;
    Running = false;
}

void SyncEngine::reset()
{
    StopRequested = false;
    clearRunState(0);
}

void SyncEngine::setHook(Hook hook)
{
    auto shared = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(shared);
    ++m_hookVersion;
}

void SyncEngine::callHook()
{
    // Only the running thread calls the hook; it takes the current one under the lock when it was replaced.
    const std::uint64_t version = m_hookVersion.load(std::memory_order_acquire);
    if (version != m_runningHookVersion) {
        std::lock_guard lock(m_hookMutex);
        m_runningHook = m_hook;
        m_runningHookVersion = m_hookVersion.load(std::memory_order_relaxed);
    }
    if (m_runningHook)
        (*m_runningHook)();
}

bool SyncEngine::keepCopying()
{
    callHook();
    return !StopRequested;
}

void SyncEngine::addFailure(std::string action, const Path& path, const std::error_code& error)
{
    addFailure(std::move(action), path, platform::errorText(error));
}

void SyncEngine::addFailure(std::string action, const Path& path, std::string reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_failures.push_back({std::move(action), path, std::move(reason)});
    }
    ++FailedItems;
}

// --- walk --------------------------------------------------------------------------------------------------------

bool SyncEngine::WalkFiles(const Path& root, FileVisitor onFile, FolderVisitor onFolder)
{
    // The root is taken as what it points to; below it no link is followed.
    std::error_code error;
    NativeString real = platform::existingRealPath(root.native(), error);
    NativeString path = withSeparator(real.empty() ? root.native() : real);
    bool abort = false;
    walkFolder(path, path.size(), onFile, onFolder, abort, platform::ListDetail::Full);
    return !abort;
}

void SyncEngine::walkFolder(NativeString& path, std::size_t relative, FileVisitor onFile, FolderVisitor onFolder,
                            bool& abort, platform::ListDetail detail)
{
    const std::size_t base = path.size(); // `path` ends with a separator
    std::vector<std::pair<NativeString, EntryInfo>> subfolders;
    const auto error = platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        if (info.kind == EntryKind::Folder) {
            subfolders.emplace_back(NativeString(name), info);
        } else if (!platform::isLeftover(name, info)) {
            path.resize(base);
            path.append(name);
            onFile(path, relative, info, abort);
        }
        callHook();
        return !abort;
    }, detail);
    path.resize(base);
    if (error) {
        addFailure("list", Path(path), error);
        return;
    }
    for (const auto& [name, info] : subfolders) {
        if (abort)
            return;
        path.resize(base);
        path.append(name);
        if (onFolder(path, relative, info)) {
            path.push_back(kSeparator);
            walkFolder(path, relative, onFile, onFolder, abort, detail);
        }
    }
    path.resize(base);
}

// Copies of small files on helper threads while the walk goes on: on a first mirror of many files the copies,
// not the walk, take the time, and the kernel copies two files side by side about as fast as one. Large files
// stay on the running thread, where the hook sees their progress. Jobs sit in a fixed ring whose strings keep
// their capacity, so no file allocates after the first ones. Helper threads never call the hook: the running
// thread calls it while it waits for a free slot or for the last copies.
class CopyPool
{
public:
    static constexpr std::int64_t kLargestPooledFile = 4 << 20;

    // `status`: what StatusText says of a copy ("正在同步: " in the mirror, "正在复制: " in the tree copy).
    // The helper threads start with the first copy: an operation that copies nothing (a backup onto a complete one)
    // starts none.
    explicit CopyPool(SyncEngine& engine, const char* status = "正在同步: ")
        : m_engine(engine)
        , m_status(status)
    {
        const unsigned cores = std::thread::hardware_concurrency();
        m_workerCount = cores < 2 ? 0 : std::min(cores, 4u);
    }
    ~CopyPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_all();
        for (auto& worker : m_workers)
            worker.join();
    }

    bool takes(const EntryInfo& info) const
    {
        return m_workerCount > 0 && info.kind == EntryKind::File && info.size <= kLargestPooledFile;
    }

    void submit(const NativeString& source, const EntryInfo& info, const NativeString& target)
    {
        if (m_workers.empty()) {
            for (unsigned i = 0; i < m_workerCount; ++i)
                m_workers.emplace_back([this] { work(); });
        }
        std::unique_lock lock(m_mutex);
        while (m_queued == kSlots)
            waitWithHook(lock, m_freed);
        Job& job = m_jobs[(m_first + m_queued) % kSlots];
        job.source.assign(source);
        job.target.assign(target);
        job.info = info;
        ++m_queued;
        lock.unlock();
        m_ready.notify_one();
    }

    // Returns when every submitted copy has ended (or been dropped after a stop).
    void drain()
    {
        std::unique_lock lock(m_mutex);
        while (m_queued > 0 || m_busy > 0)
            waitWithHook(lock, m_freed);
    }

private:
    struct Job
    {
        NativeString source;
        NativeString target;
        EntryInfo info;
    };
    static constexpr std::size_t kSlots = 64;

    void waitWithHook(std::unique_lock<std::mutex>& lock, std::condition_variable& condition)
    {
        condition.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        m_engine.callHook();
        lock.lock();
    }

    void work()
    {
        Job job;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return m_closing || m_queued > 0; });
            if (m_queued == 0)
                return;
            std::swap(job, m_jobs[m_first]); // the slot keeps this worker's previous strings and their capacity
            m_first = (m_first + 1) % kSlots;
            --m_queued;
            ++m_busy;
            lock.unlock();
            // After a stop, queued copies are dropped uncounted, like the files the walk did not reach.
            if (!m_engine.StopRequested)
                m_engine.copyAndCount(job.source, job.info, job.target, [this] { return !m_engine.StopRequested; },
                                      m_status, true);
            lock.lock();
            --m_busy;
            m_freed.notify_all();
        }
    }

    SyncEngine& m_engine;
    const char* m_status;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_freed;
    Job m_jobs[kSlots];
    std::size_t m_first = 0;
    std::size_t m_queued = 0;
    unsigned m_busy = 0;
    bool m_closing = false;
    unsigned m_workerCount = 0;
    std::vector<std::thread> m_workers;
};

// Folder permission bits and last-write times of the copies (POSIX; see copyFolderAttributes), set as cp -a and
// rsync -a set them: once everything in a folder is written, that is after the pool's last copy, deepest folders
// first (a folder's time changes with every entry made or removed in it, never with what happens deeper down).
// A copy that its source's mode left read-only is opened for writing while the run writes into it; one that gets no
// source's mode in the end (a kept "media" folder, a stopped run) gets its own back. Running thread only.
class FolderFinisher
{
public:
    explicit FolderFinisher(SyncEngine& engine)
        : m_engine(engine)
    {
    }

    // Before something is written into or removed from `folder` (described by `info`): its owner gets the rights
    // when its mode keeps them out, once per run.
    void open(const NativeString& folder, const EntryInfo& info)
    {
        if (!platform::folderNeedsOpening(info) || m_opened.count(folder) != 0)
            return;
        if (const std::uint32_t previous = platform::makeFolderRemovable(folder))
            m_opened.emplace(folder, previous);
    }
    // Everything in `folder` is written (or handed to the pool): it is to take the mode and time of `source`.
    void add(NativeString folder, const EntryInfo& source)
    {
        if (!m_opened.empty())
            m_opened.erase(folder);
        m_folders.emplace_back(std::move(folder), source);
    }
    // After the last copy, also after a stop: the folders in the order they were added, then the rights of the
    // folders opened and not added put back. A mode or time that cannot be set is one "set attributes" failure.
    void finish()
    {
        for (const auto& [folder, source] : m_folders) {
            if (auto error = platform::copyFolderAttributes(folder, source))
                m_engine.addFailure("set attributes", Path(folder), error);
        }
        for (const auto& [folder, previous] : m_opened)
            platform::restoreFolder(folder, previous);
        m_folders.clear();
        m_opened.clear();
    }

private:
    SyncEngine& m_engine;
    std::vector<std::pair<NativeString, EntryInfo>> m_folders;
    std::unordered_map<NativeString, std::uint32_t> m_opened;
};

// The state of one tree copy that its folders share.
struct SyncEngine::TreeCopy
{
    bool overwrite;
    std::int64_t timeStep; // the coarser of the two file systems' time steps, for the folders' times
    CopyPool& pool;
    FolderFinisher& folders;
    bool stopped = false;
};

// --- roots -------------------------------------------------------------------------------------------------------

bool SyncEngine::resolvePair(const Path& source, const Path& target, NativeString& realSource,
                             NativeString& realTarget, bool files)
{
    std::error_code error;
    realSource = platform::realPath(source.native(), error);
    if (error) {
        addFailure("examine", source, error);
        return false;
    }
    realTarget = platform::realPath(target.native(), error);
    if (error) {
        addFailure("examine", target, error);
        return false;
    }
    platform::Overlap overlap = platform::Overlap::None;
    if (files) {
        const auto id = platform::fileIdOf(realSource);
        if (id.valid && id == platform::fileIdOf(realTarget))
            overlap = platform::Overlap::Same;
    } else {
        overlap = platform::folderOverlap(realSource, realTarget, error);
        if (error) {
            addFailure("examine", target, error);
            return false;
        }
    }
    if (overlap != platform::Overlap::None) {
        // Copying a folder into itself would nest it deeper on every run; mirroring one onto a folder inside it, or
        // onto itself, would delete it.
        addFailure(files ? "copy" : "mirror", source, overlapReason(overlap, target));
        return false;
    }
    return true;
}

void SyncEngine::removeLeftovers(const NativeString& folder)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_cleanedFolders.insert(folder).second)
            return;
    }
    NativeString path = withSeparator(folder);
    const std::size_t base = path.size();
    std::vector<std::pair<NativeString, EntryInfo>> leftovers;
    platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        if (platform::isLeftover(name, info))
            leftovers.emplace_back(name, info);
        return true;
    }, platform::ListDetail::KindOnly);
    for (const auto& [name, info] : leftovers) {
        path.resize(base);
        path.append(name);
        platform::removeFile(path, info);
    }
}

// False, with the reason, when `target` is not a folder and cannot become one: it, or the nearest of its parents
// that exists, is something other than a folder, or cannot be examined.
bool SyncEngine::targetCanBeMade(const Path& target, std::error_code& error) const
{
    for (Path folder = target; !folder.empty(); folder = folder.parent_path()) {
        const auto info = platform::queryTarget(withoutSeparator(folder.native()), error);
        if (error)
            return false;
        if (info.kind == EntryKind::Folder)
            return true;
        if (info.kind != EntryKind::Missing) {
            error = std::make_error_code(std::errc::not_a_directory);
            return false;
        }
        if (folder == folder.parent_path())
            break;
    }
    return true;
}

// --- mirror ------------------------------------------------------------------------------------------------------

// The mirror of one folder pair. Both trees are listed into memory first, side by side (the target on a helper
// thread), so that each entry costs one metadata query on each side and no query by path; then the stale pass
// runs over the target's listing and the copy pass over the source's. A name the other listing does not hold
// byte for byte is asked of the file system, which decides as it always does (letter case on Windows, say).
class SyncEngine::Mirror
{
public:
    Mirror(SyncEngine& engine, NativeString source, NativeString target, std::int64_t timeStep)
        : m_engine(engine)
        , m_source(std::move(source))
        , m_target(std::move(target))
        , m_timeStep(timeStep)
        , m_folders(engine)
    {
    }

    // Lists both trees; false when a stop ended the listing. `targetExists`: the target root is a folder.
    bool list(bool targetExists)
    {
        std::vector<std::pair<NativeString, std::error_code>> targetErrors;
        std::future<void> targetListed;
        if (targetExists) {
            // The helper thread touches only the target's listing and its own error list; it never calls the hook.
            targetListed = std::async(std::launch::async, [&] {
                m_targetTree.list(
                    m_target, [&] { return !m_engine.StopRequested; },
                    [&](const NativeString& folder, const std::error_code& error) {
                        targetErrors.emplace_back(folder, error);
                    });
            });
        }
        m_sourceTree.list(
            m_source, [&] { return m_engine.keepCopying(); },
            [&](const NativeString& folder, const std::error_code& error) {
                m_engine.addFailure("list", Path(folder), error);
            });
        if (targetListed.valid()) {
            while (targetListed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                m_engine.callHook();
            targetListed.get();
        }
        for (const auto& [folder, error] : targetErrors)
            m_engine.addFailure("list", Path(folder), error);
        return !m_engine.StopRequested;
    }

    // FileDelProc and DirDelProc over the target's listing (`targetInfo`: the target root). False when a stop
    // ended it.
    bool stalePass(const EntryInfo& targetInfo)
    {
        if (m_targetTree.empty())
            return true;
        m_changed.assign(m_targetTree.folders().size(), 0);
        NativeString target = m_target;
        NativeString source = m_source;
        return staleFolder(0, targetInfo, m_sourceTree.empty() ? TreeListing::kNone : 0, target, source);
    }

    // FileSyncProc over the source's listing (`sourceInfo`, `targetInfo`: the roots; the target's Missing when it
    // is not a folder). False when a stop ended it.
    bool copyPass(CopyPool& pool, const EntryInfo& sourceInfo, const EntryInfo& targetInfo)
    {
        NativeString source = m_source;
        NativeString target = m_target;
        return copyFolder(0, sourceInfo, m_targetTree.empty() ? TreeListing::kNone : 0, targetInfo, source, target,
                          pool);
    }

    // After the last copy of the pool, also after a stop: the folders' modes and times.
    void finishFolders() { m_folders.finish(); }

private:
    // The counterpart in `other` of an entry named `name`: from the listing when it holds the name, else asked of
    // the file system (`path`). Missing without asking when the other folder is known not to exist.
    EntryInfo counterpart(TreeListing& other, std::size_t folder, bool folderExists, NativeView name,
                          const NativeString& path, std::size_t& index, std::error_code& error)
    {
        error.clear();
        index = other.find(folder, name);
        if (index != TreeListing::kNone)
            return other.items()[index].info;
        if (!folderExists)
            return {};
        return platform::queryEntry(path, error);
    }

    // Visits the entries of `folder` in `tree`, files before folders (as a walk visits them), with `own` and `other`
    // extended by each name, and calls the hook after each. A visitor returns false to end the whole pass.
    template <class OnFile, class OnFolder>
    bool forEachEntry(TreeListing& tree, std::size_t folder, NativeString& own, NativeString& other, OnFile onFile,
                      OnFolder onFolder)
    {
        const auto& range = tree.folders()[folder];
        const std::size_t ownBase = own.size();
        const std::size_t otherBase = other.size();
        auto& items = tree.items();
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = range.first; i < range.first + range.count; ++i) {
                TreeListing::Item& item = items[i];
                const bool isFolder = item.info.kind == EntryKind::Folder;
                if (isFolder != (round == 1))
                    continue;
                const NativeView name = tree.name(item);
                own.resize(ownBase);
                own.append(name);
                other.resize(otherBase);
                other.append(name);
                if (!isFolder && m_engine.StopRequested)
                    return false;
                if (!(isFolder ? onFolder(item, name) : onFile(item, name)))
                    return false;
                m_engine.callHook();
            }
        }
        own.resize(ownBase);
        other.resize(otherBase);
        return true;
    }

    // `folder` (described by `info`) in the target's listing.
    bool staleFolder(std::size_t folder, const EntryInfo& info, std::size_t sourceFolder, NativeString& target,
                     NativeString& source)
    {
        const std::size_t relative = m_target.size();
        return forEachEntry(
            m_targetTree, folder, target, source,
            [&](TreeListing::Item& item, NativeView name) {
                staleFile(item, name, folder, info, sourceFolder, target, source);
                return true;
            },
            [&](TreeListing::Item& item, NativeView name) {
                if (!staleSubfolder(item, folder, info, sourceFolder, target, source, relative))
                    return true;
                target.push_back(kSeparator);
                source.push_back(kSeparator);
                const std::size_t index = m_sourceTree.find(sourceFolder, name);
                const std::size_t sourceChild =
                    index == TreeListing::kNone ? TreeListing::kNone : m_sourceTree.items()[index].folder;
                // A source folder that was there but could not be listed (it vanished since its parent was
                // listed, or refused): nothing is known of its entries, so nothing in its target is deleted. Its
                // listing failure is in the log already.
                if (index != TreeListing::kNone
                    && (sourceChild == TreeListing::kNone || !m_sourceTree.folders()[sourceChild].listed))
                    return true;
                return staleFolder(item.folder, item.info, sourceChild, target, source);
            });
    }

    // Before the entry `target` (named `name`) is removed from target folder `folder` (described by `info`): the
    // folder is opened when its mode keeps its owner out, and its time is to be set again.
    void beforeRemoval(std::size_t folder, const EntryInfo& info, NativeView name, const NativeString& target)
    {
        m_changed[folder] = 1;
        if (platform::folderNeedsOpening(info))
            m_folders.open(target.substr(0, target.size() - name.size() - 1), info);
    }

    void staleFile(TreeListing::Item& item, NativeView name, std::size_t folder, const EntryInfo& folderInfo,
                   std::size_t sourceFolder, const NativeString& target, const NativeString& source)
    {
        if (platform::isLeftover(name, item.info)) {
            beforeRemoval(folder, folderInfo, name, target);
            platform::removeFile(target, item.info); // left by a stopped or killed run; not a user's file
            item.info.kind = EntryKind::Missing;
            return;
        }
        if (inMediaFolder(NativeView(target).substr(m_target.size())))
            return;
        std::size_t index = TreeListing::kNone;
        std::error_code error;
        const auto sourceInfo = counterpart(m_sourceTree, sourceFolder, true, name, source, index, error);
        // Only "nothing there" makes a file stale; a source that cannot be examined keeps its target.
        if (error) {
            m_engine.addFailure("examine", Path(source), error);
            return;
        }
        if (sourceInfo.kind != EntryKind::Missing && sourceInfo.kind != EntryKind::Folder)
            return;
        if (!sourceRootStays())
            return;
        m_engine.setStatus("正在删除: ", target);
        beforeRemoval(folder, folderInfo, name, target);
        if (auto removeError = platform::removeFile(target, item.info)) {
            m_engine.addFailure("delete", Path(target), removeError);
            return;
        }
        item.info.kind = EntryKind::Missing;
        ++m_engine.DeletedItems;
    }

    // Whether the source root is still a folder. An entry is stale because the source lacks it; when the source
    // root itself has gone since it was listed (a drive unplugged, a copy folder removed during a reverse sync),
    // "missing" says nothing about the entry, and nothing more is deleted in this mirror: one failure names the
    // root. Asked only for entries about to be deleted.
    bool sourceRootStays()
    {
        if (m_sourceGone)
            return false;
        std::error_code error;
        const NativeString root = withoutSeparator(m_source);
        if (platform::queryEntry(root, error).kind == EntryKind::Folder && !error)
            return true;
        m_sourceGone = true;
        m_engine.addFailure("examine", Path(root),
                            error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }

    // DirDelProc: ignores StopRequested. True when the folder stays and is to be entered. `folder`, `folderInfo`:
    // the target folder that holds it.
    bool staleSubfolder(TreeListing::Item& item, std::size_t folder, const EntryInfo& folderInfo,
                        std::size_t sourceFolder, const NativeString& target, const NativeString& source,
                        std::size_t relative)
    {
        if (item.folder == TreeListing::kNone)
            return false; // not listed: nothing is known of it, so nothing in it is deleted
        std::size_t index = TreeListing::kNone;
        std::error_code error;
        const NativeView name = m_targetTree.name(item);
        const auto sourceInfo = counterpart(m_sourceTree, sourceFolder, true, name, source, index, error);
        if (error) {
            m_engine.addFailure("examine", Path(source), error);
            return false;
        }
        if (sourceInfo.kind == EntryKind::Folder || isMediaFolder(NativeView(target).substr(relative)))
            return true;
        if (!sourceRootStays())
            return false;
        m_engine.setStatus("正在删除: ", target);
        beforeRemoval(folder, folderInfo, name, target);
        if (DeleteFolder(Path(target), error)) {
            ++m_engine.DeletedItems;
            item.info.kind = EntryKind::Missing;
        } else if (error) {
            m_engine.addFailure("delete", Path(target), error);
        }
        return false;
    }

    // Source folder `folder` (described by `sourceInfo`) onto its target counterpart: `targetFolder` in the
    // target's listing (kNone: not listed) described by `targetInfo` (Missing: not there, made as the parent of the
    // first copy). Once its entries are done, the target folder is to take the source's mode and time, unless it
    // has them and nothing was made or removed in it.
    bool copyFolder(std::size_t folder, const EntryInfo& sourceInfo, std::size_t targetFolder,
                    const EntryInfo& targetInfo, NativeString& source, NativeString& target, CopyPool& pool)
    {
        const bool targetExists = targetInfo.kind == EntryKind::Folder;
        if (targetExists && platform::folderNeedsOpening(targetInfo))
            m_folders.open(withoutSeparator(target), targetInfo);
        bool changed = !targetExists || targetFolder == TreeListing::kNone || m_changed[targetFolder];
        const bool complete = forEachEntry(
            m_sourceTree, folder, source, target,
            [&](TreeListing::Item& item, NativeView name) {
                return copyFile(item, name, targetFolder, targetExists, source, target, pool, changed);
            },
            [&](TreeListing::Item& item, NativeView name) {
                std::size_t targetChild = TreeListing::kNone;
                EntryInfo childInfo;
                if (item.folder == TreeListing::kNone ||
                    !targetSubfolder(name, targetFolder, targetExists, target, targetChild, childInfo))
                    return true;
                if (childInfo.kind != EntryKind::Folder)
                    changed = true; // made in it with the child's first copy
                source.push_back(kSeparator);
                target.push_back(kSeparator);
                return copyFolder(item.folder, item.info, targetChild, childInfo, source, target, pool);
            });
        if (complete && (changed || !platform::folderAttributesMatch(targetInfo, sourceInfo, m_timeStep)))
            m_folders.add(withoutSeparator(target), sourceInfo);
        return complete;
    }

    // FileSyncProc for one file; `changed` is set when the target folder gets an entry made or replaced. False
    // when a stop ended the copy of a large file.
    bool copyFile(const TreeListing::Item& item, NativeView name, std::size_t targetFolder, bool targetExists,
                  const NativeString& source, const NativeString& target, CopyPool& pool, bool& changed)
    {
        if (platform::isLeftover(name, item.info))
            return true;
        if (item.info.kind == EntryKind::Special) {
            m_engine.countProcessed(item.info);
            m_engine.addFailure("copy", Path(source), platform::notRegularFileError());
            return true;
        }
        std::size_t index = TreeListing::kNone;
        std::error_code error;
        const auto targetInfo = counterpart(m_targetTree, targetFolder, targetExists, name, target, index, error);
        if (!error && SyncEngine::sameFile(item.info, targetInfo, m_timeStep)) {
            m_engine.countProcessed(item.info);
            return true;
        }
        changed = true;
        if (pool.takes(item.info)) {
            pool.submit(source, item.info, target);
            return true;
        }
        return m_engine.copyAndCount(source, item.info, target, [this] { return m_engine.keepCopying(); }) !=
               SyncResult::Stopped;
    }

    // The target's counterpart of a source folder (`info`: Missing when it is to be made): a folder is entered;
    // nothing there is made as the parent of the first copy; a link (one the media rule kept from the stale pass)
    // is removed, counted as a deletion, and replaced, never written through; a file in the way is one failure and
    // the folder's files are not copied.
    bool targetSubfolder(NativeView name, std::size_t targetFolder, bool targetExists, const NativeString& target,
                         std::size_t& child, EntryInfo& childInfo)
    {
        std::size_t index = TreeListing::kNone;
        std::error_code error;
        const auto info = counterpart(m_targetTree, targetFolder, targetExists, name, target, index, error);
        if (error) {
            m_engine.addFailure("examine", Path(target), error);
            return false;
        }
        childInfo = {};
        switch (info.kind) {
        case EntryKind::Folder:
            child = index == TreeListing::kNone ? TreeListing::kNone : m_targetTree.items()[index].folder;
            childInfo = info;
            return true;
        case EntryKind::Missing:
            return true;
        case EntryKind::Link:
            m_engine.setStatus("正在删除: ", target);
            if (auto removeError = platform::removeFile(target, info)) {
                m_engine.addFailure("delete", Path(target), removeError);
                return false;
            }
            ++m_engine.DeletedItems;
            return true;
        default:
            m_engine.addFailure("create folder", Path(target), std::make_error_code(std::errc::not_a_directory));
            return false;
        }
    }

    SyncEngine& m_engine;
    NativeString m_source; // real paths, ending with a separator
    NativeString m_target;
    std::int64_t m_timeStep;
    TreeListing m_sourceTree;
    bool m_sourceGone = false; // the source root vanished during the stale pass: nothing more is deleted
    TreeListing m_targetTree;
    std::vector<char> m_changed; // per folder of the target's listing: the stale pass removed something from it
    FolderFinisher m_folders;
};

Outcome SyncEngine::FolderSync()
{
    Operation operation(*this);
    if (StopRequested)
        return Outcome::Stopped;
    const Path sourceRoot = SrcRoot;
    const Path targetRoot = DstRoot;

    NativeString source, target;
    if (!resolvePair(sourceRoot, targetRoot, source, target, false))
        return operation.outcome();
    // A source that is not there would make every target file stale: refuse rather than empty the target.
    std::error_code error;
    const auto sourceInfo = platform::queryEntry(source, error);
    if (error || sourceInfo.kind != EntryKind::Folder) {
        addFailure("list", sourceRoot, error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
        return operation.outcome();
    }
    const auto targetInfo = platform::queryEntry(target, error);
    const bool targetExists = !error && targetInfo.kind == EntryKind::Folder;
    if (!targetExists && !targetCanBeMade(Path(target), error)) {
        // One failure for the target, rather than one per source file that could not be copied there.
        addFailure("create folder", targetRoot, error);
        return operation.outcome();
    }

    // Copies on a file system that keeps coarser times than the source carry the time rounded to its step, so
    // "the same time" means within the coarser step of the two.
    const std::int64_t timeStep = std::max(platform::timePrecisionNs(source), platform::timePrecisionNs(target));
    Mirror mirror(*this, withSeparator(source), withSeparator(target), timeStep);
    if (!mirror.list(targetExists))
        return operation.outcome();
    if (mirror.stalePass(targetInfo)) {
        if (operation.own())
            PhaseTick = steadyMs();
        CopyPool pool(*this);
        mirror.copyPass(pool, sourceInfo, targetExists ? targetInfo : EntryInfo{});
        pool.drain();
    }
    mirror.finishFolders();
    return operation.outcome();
}

bool SyncEngine::sameFile(const EntryInfo& source, const EntryInfo& target, std::int64_t timeStep)
{
    // Sizes first; the time only when they agree, to within the coarser file system's step (exactly on file
    // systems that keep nanoseconds).
    if (target.kind != source.kind || target.size != source.size)
        return false;
    return platform::timesWithin(source.writeTime, target.writeTime, timeStep);
}

SyncEngine::SyncResult SyncEngine::copyAndCount(const NativeString& source, const EntryInfo& sourceInfo,
                                                const NativeString& target, FunctionRef<bool()> keepGoing,
                                                const char* status, bool pooled)
{
    // The status names the file being copied: a pooled small copy does not take it from a large one under way.
    if (pooled) {
        if (m_largeCopies.load(std::memory_order_relaxed) == 0)
            setStatus(status, source);
    } else {
        ++m_largeCopies;
        setStatus(status, source);
    }
    std::error_code error;
    platform::CopyProgress progress{&ProcessedBytes};
    const auto result = platform::copyFileFailSafe(source, sourceInfo, target, keepGoing, error, &progress);
    if (!pooled)
        --m_largeCopies;
    if (result == CopyResult::Stopped)
        return SyncResult::Stopped;
    // Examined: the whole file counts, whatever was written of it (a failed copy, a file that changed its size).
    ++ProcessedFiles;
    ProcessedBytes += sourceInfo.size - progress.added;
    if (result == CopyResult::Failed) {
        // The source names the file; the reason names the copy it was going to, which may be what refused.
        std::string reason = "目标 \"";
        platform::appendUtf8(reason, target);
        addFailure("copy", Path(source), reason + "\": " + platform::errorText(error));
        return SyncResult::Failed;
    }
    ++UpdatedFiles;
    return SyncResult::Copied;
}

bool SyncEngine::prepareOneFile(const Path& source, const Path& target, NativeString& realSource,
                                NativeString& realTarget, EntryInfo& sourceInfo)
{
    if (!resolvePair(source, target, realSource, realTarget, true)) {
        ++ProcessedFiles;
        return false;
    }
    std::error_code error;
    sourceInfo = platform::queryEntry(realSource, error);
    if (error || sourceInfo.kind != EntryKind::File) {
        countProcessed(sourceInfo);
        addFailure("copy", source,
                   error                                   ? error
                   : sourceInfo.kind == EntryKind::Missing ? std::make_error_code(std::errc::no_such_file_or_directory)
                   : sourceInfo.kind == EntryKind::Folder  ? std::make_error_code(std::errc::is_a_directory)
                                                           : platform::notRegularFileError());
        return false;
    }
    removeLeftovers(folderOf(realTarget));
    return true;
}

Outcome SyncEngine::FileSyncProc2(const Path& source, const Path& target)
{
    if (StopRequested)
        return Outcome::Stopped;
    Operation operation(*this);
    NativeString realSource, realTarget;
    EntryInfo sourceInfo;
    if (!prepareOneFile(source, target, realSource, realTarget, sourceInfo))
        return operation.outcome();
    std::error_code error;
    const auto targetInfo = platform::queryEntry(realTarget, error);
    const std::int64_t timeStep = std::max(platform::timePrecisionNs(realSource), platform::timePrecisionNs(realTarget));
    if (!error && sameFile(sourceInfo, targetInfo, timeStep)) {
        countProcessed(sourceInfo);
        return operation.outcome();
    }
    copyAndCount(realSource, sourceInfo, realTarget, [this] { return keepCopying(); });
    return operation.outcome();
}

SyncEngine::FileCopy SyncEngine::CopyOneFile(const Path& source, const Path& target, bool overwrite)
{
    if (StopRequested)
        return FileCopy::Stopped;
    Operation operation(*this);
    NativeString realSource, realTarget;
    EntryInfo sourceInfo;
    if (!prepareOneFile(source, target, realSource, realTarget, sourceInfo))
        return FileCopy::Failed;
    std::error_code error;
    if (!overwrite && platform::queryEntry(realTarget, error).kind != EntryKind::Missing && !error) {
        countProcessed(sourceInfo);
        return FileCopy::Skipped;
    }
    switch (copyAndCount(realSource, sourceInfo, realTarget, [this] { return keepCopying(); }, "正在复制: ")) {
    case SyncResult::Copied:
        return FileCopy::Copied;
    case SyncResult::Stopped:
        return FileCopy::Stopped;
    default:
        return FileCopy::Failed;
    }
}

// --- count and tree copy -----------------------------------------------------------------------------------------

std::int64_t SyncEngine::CountFiles(const Path& folder, bool sizes)
{
    Operation operation(*this);
    std::error_code error;
    const NativeString real = platform::existingRealPath(folder.native(), error);
    NativeString path = withSeparator(real.empty() ? folder.native() : real);
    bool stopped = false;
    return countFolder(path, sizes, stopped);
}

std::int64_t SyncEngine::countFolder(NativeString& path, bool sizes, bool& stopped)
{
    const std::size_t base = path.size();
    std::int64_t count = 0;
    std::vector<NativeString> subfolders;
    const auto error = platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        if (StopRequested) {
            stopped = true;
            return false;
        }
        if (info.kind == EntryKind::Folder) {
            subfolders.emplace_back(name);
        } else if (info.kind != EntryKind::Special && !platform::isLeftover(name, info)) {
            ++count;
            ++TotalFiles;
            if (sizes)
                TotalBytes += info.size;
        }
        callHook();
        return true;
    }, sizes ? platform::ListDetail::Full : platform::ListDetail::KindOnly);
    if (error) {
        addFailure("list", Path(path), error);
        return count;
    }
    for (const auto& name : subfolders) {
        if (stopped)
            break;
        path.resize(base);
        path.append(name);
        path.push_back(kSeparator);
        count += countFolder(path, sizes, stopped);
    }
    path.resize(base);
    return count;
}

Outcome SyncEngine::CopyTree(const Path& source, const Path& target, bool overwrite)
{
    Operation operation(*this);
    if (StopRequested)
        return Outcome::Stopped;
    NativeString realSource, realTarget;
    if (!resolvePair(source, target, realSource, realTarget, false))
        return operation.outcome();
    NativeString sourcePath = withSeparator(realSource);
    bool any = false;
    const auto error = platform::listFolder(sourcePath, [&](NativeView, const EntryInfo&) {
        any = true;
        return false;
    });
    if (error) {
        addFailure("list", source, error);
        return operation.outcome();
    }
    if (!any)
        return Outcome::NothingThere;
    NativeString targetPath = withSeparator(realTarget);
    // The root's mode and time (an error leaves them unknown: none is carried over).
    std::error_code queryError;
    const EntryInfo sourceInfo = platform::queryEntry(realSource, queryError);
    FolderFinisher folders(*this);
    {
        CopyPool pool(*this, "正在复制: ");
        TreeCopy copy{overwrite,
                      std::max(platform::timePrecisionNs(realSource), platform::timePrecisionNs(realTarget)), pool,
                      folders};
        copyTreeFolder(sourcePath, sourceInfo, targetPath, copy);
        pool.drain();
    }
    folders.finish();
    return operation.outcome();
}

bool SyncEngine::copyTreeFolder(NativeString& source, const EntryInfo& sourceInfo, NativeString& target,
                                TreeCopy& copy)
{
    // Entries are taken in listing order; the listing is read first so that no folder stays open while copying.
    // Without overwrite most files are usually there already: the listing then gives kinds only, and only a file
    // that is copied (and each folder, for its mode and time) is examined.
    const bool overwrite = copy.overwrite;
    std::vector<std::pair<NativeString, EntryInfo>> entries;
    const auto error = platform::listFolder(source, [&](NativeView name, const EntryInfo& info) {
        entries.emplace_back(NativeString(name), info);
        return true;
    }, overwrite ? platform::ListDetail::Full : platform::ListDetail::KindOnly);
    if (error) {
        addFailure("list", Path(source), error);
        return false;
    }
    // The target folder: made when missing; a link in its place is replaced by a real folder, never written
    // through; what is in it is listed once (kinds only) for the existence test and the leftovers of killed runs.
    const NativeString targetFolder = withoutSeparator(target);
    std::error_code targetError;
    const auto targetInfo = platform::queryEntry(targetFolder, targetError);
    std::vector<NativeString> present;
    bool listed = false;
    if (targetError) {
        addFailure("examine", Path(target), targetError);
        return false;
    }
    if (targetInfo.kind == EntryKind::Link) {
        if (auto removeError = platform::removeFile(targetFolder, targetInfo)) {
            addFailure("delete", Path(targetFolder), removeError);
            return false;
        }
    }
    // Whether the folder's own time changes in this copy: it is made now, or an entry is made or removed in it.
    bool changed = targetInfo.kind != EntryKind::Folder;
    if (targetInfo.kind == EntryKind::Folder) {
        copy.folders.open(targetFolder, targetInfo);
        const std::size_t base = target.size();
        platform::listFolder(target, [&](NativeView name, const EntryInfo& info) {
            if (platform::isLeftover(name, info)) {
                target.resize(base);
                target.append(name);
                platform::removeFile(target, info);
                changed = true;
            } else {
                present.emplace_back(name);
            }
            return true;
        }, platform::ListDetail::KindOnly);
        target.resize(base);
        std::sort(present.begin(), present.end());
        listed = true;
    } else if (auto makeError = platform::createFolders(targetFolder)) {
        addFailure("create folder", Path(targetFolder), makeError);
        return targetInfo.kind == EntryKind::Link; // the link is gone all the same
    }
    const std::size_t sourceBase = source.size();
    const std::size_t targetBase = target.size();
    for (const auto& [name, info] : entries) {
        callHook();
        if (StopRequested) {
            copy.stopped = true;
            break;
        }
        if (platform::isLeftover(name, info))
            continue;
        source.resize(sourceBase);
        source.append(name);
        target.resize(targetBase);
        target.append(name);
        if (info.kind == EntryKind::Folder) {
            EntryInfo folderInfo = info;
            if (!overwrite) {
                std::error_code queryError;
                folderInfo = platform::queryEntry(source, queryError);
            }
            source.push_back(kSeparator);
            target.push_back(kSeparator);
            // Made in it, or put in the place of a link that the listing held under this name.
            if (copyTreeFolder(source, folderInfo, target, copy))
                changed = true;
            if (copy.stopped)
                break;
            continue;
        }
        if (info.kind == EntryKind::Special) {
            ++ProcessedFiles;
            addFailure("copy", Path(source), platform::notRegularFileError());
            continue;
        }
        if (!overwrite) {
            // A name the listing holds exists; one it does not is asked of the file system (letter case).
            std::error_code queryError;
            const bool exists = std::binary_search(present.begin(), present.end(), name) ||
                                (listed && platform::queryEntry(target, queryError).kind != EntryKind::Missing);
            if (exists) {
                countProcessed(info); // its size where the listing gives it: no query for a file that stays
                continue;
            }
        }
        EntryInfo fileInfo = info;
        if (!overwrite) {
            std::error_code queryError;
            fileInfo = platform::queryEntry(source, queryError);
            if (queryError || fileInfo.kind == EntryKind::Missing) {
                ++ProcessedFiles;
                addFailure("copy", Path(source),
                           queryError ? queryError : std::make_error_code(std::errc::no_such_file_or_directory));
                continue;
            }
        }
        changed = true;
        // Small files on the pool's helper threads, large ones here, where the hook sees their progress.
        if (copy.pool.takes(fileInfo)) {
            copy.pool.submit(source, fileInfo, target);
            continue;
        }
        if (copyAndCount(source, fileInfo, target, [this] { return keepCopying(); }, "正在复制: ") ==
            SyncResult::Stopped) {
            copy.stopped = true;
            break;
        }
    }
    source.resize(sourceBase);
    target.resize(targetBase);
    // The folder's mode and time once its entries are done, unless it has them and nothing changed in it; none when
    // the source folder's own could not be read.
    if (!copy.stopped && sourceInfo.kind == EntryKind::Folder &&
        (changed || !platform::folderAttributesMatch(targetInfo, sourceInfo, copy.timeStep)))
        copy.folders.add(targetFolder, sourceInfo);
    return targetInfo.kind != EntryKind::Folder;
}

// --- check of a copied tree --------------------------------------------------------------------------------------

SyncEngine::TreeCheck SyncEngine::CheckTreeCopy(const Path& source, const Path& target)
{
    TreeCheck check;
    std::error_code error;
    const NativeString realSource = platform::realPath(source.native(), error);
    const NativeString realTarget = error ? NativeString() : platform::realPath(target.native(), error);
    if (error) {
        check.outcome = Outcome::WithFailures;
        check.path = source;
        check.reason = platform::errorText(error);
        return check;
    }
    const std::int64_t timeStep = std::max(platform::timePrecisionNs(realSource), platform::timePrecisionNs(realTarget));
    NativeString sourcePath = withSeparator(realSource);
    NativeString targetPath = withSeparator(realTarget);
    checkFolder(sourcePath, targetPath, timeStep, check);
    return check;
}

bool SyncEngine::checkFolder(NativeString& source, NativeString& target, std::int64_t timeStep, TreeCheck& check)
{
    const auto differ = [&](const NativeString& path, std::string reason) {
        check.outcome = Outcome::WithFailures;
        check.path = Path(path);
        check.reason = std::move(reason);
        return false;
    };
    std::vector<std::pair<NativeString, EntryInfo>> entries;
    const auto error = platform::listFolder(source, [&](NativeView name, const EntryInfo& info) {
        entries.emplace_back(NativeString(name), info);
        return true;
    });
    if (error)
        return differ(source, "无法列出其内容: " + platform::errorText(error));
    const std::size_t sourceBase = source.size();
    const std::size_t targetBase = target.size();
    for (const auto& [name, info] : entries) {
        callHook();
        if (StopRequested) {
            check.outcome = Outcome::Stopped;
            return false;
        }
        if (platform::isLeftover(name, info))
            continue;
        source.resize(sourceBase);
        source.append(name);
        if (info.kind == EntryKind::Special)
            return differ(source, "不是普通文件，未复制");
        target.resize(targetBase);
        target.append(name);
        std::error_code queryError;
        const auto copy = platform::queryEntry(target, queryError);
        if (queryError)
            return differ(source, "无法查看副本: " + platform::errorText(queryError));
        if (copy.kind == EntryKind::Missing) {
            check.missing = true;
            return differ(source, "副本中没有它");
        }
        if (copy.kind != info.kind)
            return differ(source, "副本的类型不同");
        if (info.kind == EntryKind::Folder) {
            source.push_back(kSeparator);
            target.push_back(kSeparator);
            if (!checkFolder(source, target, timeStep, check))
                return false;
            continue;
        }
        if (!sameFile(info, copy, timeStep))
            return differ(source, copy.size != info.size ? "副本大小不同" : "副本修改时间不同");
    }
    source.resize(sourceBase);
    target.resize(targetBase);
    return true;
}

} // namespace vantor::transfer
