#include "transfer/SyncEngine.h"

#include <chrono>
#include <condition_variable>
#include <thread>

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
NativeString withSeparator(const Path& path)
{
    NativeString text = path.native();
    if (text.empty() || !isSeparator(text.back()))
        text.push_back(kSeparator);
    return text;
}

NativeString withoutSeparator(const Path& path)
{
    return platform::withoutTrailingSeparators(path.native());
}

NativeView fileNameOf(NativeView path)
{
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return path.substr(i);
}

// The "media" folders of the editor hold material that is shared between drafts: a target file whose path
// contains "media" plus a separator anywhere (the root included, case-sensitive) is never deleted as stale.
bool inMediaFolder(NativeView path)
{
    static constexpr NativeChar media[] = {'m', 'e', 'd', 'i', 'a', kSeparator, 0};
    if (path.find(media) != NativeView::npos)
        return true;
#ifdef _WIN32
    return path.find(L"media/") != NativeView::npos;
#else
    return false;
#endif
}

bool isMediaFolder(NativeView relative)
{
    return relative.size() == 5 && relative[0] == 'm' && relative[1] == 'e' && relative[2] == 'd' &&
           relative[3] == 'i' && relative[4] == 'a';
}

struct CountGuard
{
    std::atomic<bool>& flag;
    explicit CountGuard(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~CountGuard() { flag = false; }
};

} // namespace

SyncEngine::SyncEngine() = default;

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

void SyncEngine::reset()
{
    StopRequested = false;
    TotalFiles = 0;
    ProcessedFiles = 0;
    UpdatedFiles = 0;
    DeletedItems = 0;
    FailedItems = 0;
    StartTick = 0;
    PhaseTick = 0;
    std::lock_guard lock(m_mutex);
    m_failures.clear();
    m_status.clear();
}

void SyncEngine::setHook(Hook hook)
{
    m_hook = std::move(hook);
}

void SyncEngine::callHook()
{
    if (m_hook)
        m_hook();
}

bool SyncEngine::keepCopying()
{
    callHook();
    return !StopRequested;
}

void SyncEngine::addFailure(std::string action, const Path& path, const std::error_code& error)
{
    {
        std::lock_guard lock(m_mutex);
        m_failures.push_back({std::move(action), path, error.message()});
    }
    ++FailedItems;
}

// --- walk --------------------------------------------------------------------------------------------------------

bool SyncEngine::WalkFiles(const Path& root, FileVisitor onFile, FolderVisitor onFolder)
{
    NativeString path = withSeparator(root);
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
        } else {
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

    explicit CopyPool(SyncEngine& engine)
        : m_engine(engine)
    {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned workers = cores < 2 ? 0 : std::min(cores, 4u);
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { work(); });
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
        return !m_workers.empty() && info.kind == EntryKind::File && info.size <= kLargestPooledFile;
    }

    void submit(const NativeString& source, const EntryInfo& info, const NativeString& target)
    {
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
                m_engine.copyAndCount(job.source, job.info, job.target, [this] { return !m_engine.StopRequested; });
            lock.lock();
            --m_busy;
            m_freed.notify_all();
        }
    }

    SyncEngine& m_engine;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_freed;
    Job m_jobs[kSlots];
    std::size_t m_first = 0;
    std::size_t m_queued = 0;
    unsigned m_busy = 0;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};

// --- mirror ------------------------------------------------------------------------------------------------------

void SyncEngine::FolderSync()
{
    CountGuard running(Running);
    StartTick = steadyMs();
    std::error_code error;

    // A source that is not there would make every target file stale: refuse rather than empty the target.
    const NativeString sourceRoot = withoutSeparator(SrcRoot);
    const auto sourceInfo = platform::queryEntry(sourceRoot, error);
    if (error || sourceInfo.kind != EntryKind::Folder) {
        addFailure("list", SrcRoot, error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
        return;
    }
    const NativeString source = withSeparator(SrcRoot);
    const NativeString target = withSeparator(DstRoot);

    const auto targetInfo = platform::queryEntry(withoutSeparator(DstRoot), error);
    if (targetInfo.kind == EntryKind::Folder && !error) {
        staleFilePass(source);
        if (StopRequested)
            return;
    } else if (!targetCanBeMade(error)) {
        // One failure for the target, rather than one per source file that could not be copied there.
        addFailure("create folder", DstRoot, error);
        return;
    }

    PhaseTick = steadyMs();
    CopyPool pool(*this);
    WalkFiles(
        SrcRoot,
        [&](const NativeString& path, std::size_t relative, const EntryInfo& info, bool& abort) {
            if (StopRequested) {
                abort = true;
                return;
            }
            if (platform::isTempName(fileNameOf(path)))
                return;
            m_otherPath.assign(target);
            m_otherPath.append(path, relative, NativeString::npos);
            if (upToDate(info, m_otherPath))
                return;
            if (pool.takes(info))
                pool.submit(path, info, m_otherPath);
            else if (copyAndCount(path, info, m_otherPath, [this] { return keepCopying(); }) == SyncResult::Stopped)
                abort = true;
        },
        [](const NativeString&, std::size_t, const EntryInfo&) { return true; });
    pool.drain();
}

// False, with the reason, when DstRoot is not a folder and cannot become one: it, or the nearest of its parents
// that exists, is something other than a folder, or cannot be examined.
bool SyncEngine::targetCanBeMade(std::error_code& error) const
{
    for (Path folder = DstRoot; !folder.empty(); folder = folder.parent_path()) {
        const auto info = platform::queryEntry(withoutSeparator(folder), error);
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

void SyncEngine::staleFilePass(const NativeString& source)
{
    // The target's listing need only tell files from folders: the source side decides.
    NativeString root = withSeparator(DstRoot);
    bool aborted = false;
    walkFolder(
        root, root.size(),
        // FileDelProc
        [&](const NativeString& path, std::size_t relative, const EntryInfo& info, bool& abort) {
            if (StopRequested) {
                abort = true;
                return;
            }
            if (platform::isTempName(fileNameOf(path))) {
                platform::removeFile(path, info); // left by a stopped or killed run; not a user's file
                return;
            }
            m_otherPath.assign(source);
            m_otherPath.append(path, relative, NativeString::npos);
            std::error_code error;
            const auto sourceInfo = platform::queryEntry(m_otherPath, error);
            // Only "nothing there" makes a file stale; a source that cannot be examined keeps its target.
            if (error) {
                addFailure("examine", Path(m_otherPath), error);
                return;
            }
            if (sourceInfo.kind != EntryKind::Missing && sourceInfo.kind != EntryKind::Folder)
                return;
            if (inMediaFolder(path))
                return;
            setStatus("正在删除: ", path);
            if (auto removeError = platform::removeFile(path, info))
                addFailure("delete", Path(path), removeError);
            else
                ++DeletedItems;
        },
        // DirDelProc: ignores StopRequested; a deleted folder is not entered.
        [&](const NativeString& path, std::size_t relative, const EntryInfo&) {
            const NativeView relativePath = NativeView(path).substr(relative);
            m_otherPath.assign(source);
            m_otherPath.append(relativePath);
            std::error_code error;
            const auto sourceInfo = platform::queryEntry(m_otherPath, error);
            if (error) {
                addFailure("examine", Path(m_otherPath), error);
                return false;
            }
            if (sourceInfo.kind == EntryKind::Folder || isMediaFolder(relativePath))
                return true;
            setStatus("正在删除: ", path);
            if (DeleteFolder(Path(path), error))
                ++DeletedItems;
            else if (error)
                addFailure("delete", Path(path), error);
            return false;
        },
        aborted, platform::ListDetail::KindOnly);
}

SyncEngine::SyncResult SyncEngine::syncFile(const NativeString& source, const EntryInfo& sourceInfo,
                                            const NativeString& target)
{
    if (upToDate(sourceInfo, target))
        return SyncResult::UpToDate;
    return copyAndCount(source, sourceInfo, target, [this] { return keepCopying(); });
}

bool SyncEngine::upToDate(const EntryInfo& sourceInfo, const NativeString& target)
{
    // Sizes first; the time only when they agree, and exactly: no tolerance.
    std::error_code error;
    const auto targetInfo = platform::queryEntry(target, error);
    if (!error && targetInfo.kind == sourceInfo.kind && targetInfo.size == sourceInfo.size &&
        targetInfo.writeTimeNs == sourceInfo.writeTimeNs) {
        ++ProcessedFiles;
        return true;
    }
    return false;
}

SyncEngine::SyncResult SyncEngine::copyAndCount(const NativeString& source, const EntryInfo& sourceInfo,
                                                const NativeString& target, FunctionRef<bool()> keepGoing)
{
    setStatus("正在同步: ", source);
    std::error_code error;
    const auto result = platform::copyFileFailSafe(source, sourceInfo, target, keepGoing, error);
    if (result == CopyResult::Stopped)
        return SyncResult::Stopped;
    ++ProcessedFiles;
    if (result == CopyResult::Failed) {
        addFailure("copy", Path(source), error);
        return SyncResult::Failed;
    }
    ++UpdatedFiles;
    return SyncResult::Copied;
}

void SyncEngine::FileSyncProc2(const Path& source, const Path& target)
{
    if (StopRequested)
        return;
    std::error_code error;
    const auto sourceInfo = platform::queryEntry(source.native(), error);
    if (error || sourceInfo.kind == EntryKind::Missing || sourceInfo.kind == EntryKind::Folder) {
        ++ProcessedFiles;
        addFailure("copy", source,
                   error ? error
                         : std::make_error_code(sourceInfo.kind == EntryKind::Folder ? std::errc::is_a_directory
                                                                                     : std::errc::no_such_file_or_directory));
        return;
    }
    syncFile(source.native(), sourceInfo, target.native());
}

// --- count and tree copy -----------------------------------------------------------------------------------------

std::int64_t SyncEngine::CountFiles(const Path& folder)
{
    NativeString path = withSeparator(folder);
    return countFolder(path);
}

std::int64_t SyncEngine::countFolder(NativeString& path)
{
    const std::size_t base = path.size();
    std::int64_t count = 0;
    std::vector<NativeString> subfolders;
    const auto error = platform::listFolder(path, [&](NativeView name, const EntryInfo& info) {
        if (info.kind == EntryKind::Folder) {
            subfolders.emplace_back(name);
        } else {
            ++count;
            ++TotalFiles;
        }
        callHook();
        return true;
    }, platform::ListDetail::KindOnly);
    if (error) {
        addFailure("list", Path(path), error);
        return 0;
    }
    for (const auto& name : subfolders) {
        path.resize(base);
        path.append(name);
        path.push_back(kSeparator);
        count += countFolder(path);
    }
    path.resize(base);
    return count;
}

bool SyncEngine::CopyTree(const Path& source, const Path& target, bool overwrite)
{
    NativeString sourcePath = withSeparator(source);
    bool any = false;
    const auto error = platform::listFolder(sourcePath, [&](NativeView, const EntryInfo&) {
        any = true;
        return false;
    });
    if (error) {
        addFailure("list", source, error);
        return false;
    }
    if (!any)
        return false;
    NativeString targetPath = withSeparator(target);
    copyTreeFolder(sourcePath, targetPath, overwrite);
    return true;
}

void SyncEngine::copyTreeFolder(NativeString& source, NativeString& target, bool overwrite)
{
    // Entries are taken in listing order; the listing is read first so that no folder stays open while copying.
    std::vector<std::pair<NativeString, EntryInfo>> entries;
    const auto error = platform::listFolder(source, [&](NativeView name, const EntryInfo& info) {
        entries.emplace_back(NativeString(name), info);
        return true;
    });
    if (error) {
        addFailure("list", Path(source), error);
        return;
    }
    std::error_code targetError;
    if (platform::queryEntry(target, targetError).kind != EntryKind::Folder) {
        if (auto makeError = platform::createFolders(withoutSeparator(Path(target)))) {
            addFailure("create folder", Path(target), makeError);
            return;
        }
    }
    const std::size_t sourceBase = source.size();
    const std::size_t targetBase = target.size();
    for (const auto& [name, info] : entries) {
        callHook();
        if (StopRequested)
            break;
        source.resize(sourceBase);
        source.append(name);
        target.resize(targetBase);
        target.append(name);
        if (info.kind == EntryKind::Folder) {
            source.push_back(kSeparator);
            target.push_back(kSeparator);
            copyTreeFolder(source, target, overwrite);
            continue;
        }
        std::error_code copyError;
        if (!overwrite && platform::queryEntry(target, copyError).kind != EntryKind::Missing) {
            ++ProcessedFiles;
            continue;
        }
        setStatus("正在复制: ", source);
        const auto result =
            platform::copyFileFailSafe(source, info, target, [this] { return keepCopying(); }, copyError);
        if (result == CopyResult::Stopped)
            break;
        ++ProcessedFiles;
        if (result == CopyResult::Done)
            ++UpdatedFiles;
        else
            addFailure("copy", Path(source), copyError);
    }
    source.resize(sourceBase);
    target.resize(targetBase);
}

} // namespace vantor::transfer
